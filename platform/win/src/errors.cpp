/*
 * Maps Win32 error codes to fixed message text.
 */
#include "win/errors.h"

namespace win {

std::string errorText(std::uint32_t code) {
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION:
        return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough storage is available to process this command.";
    case ERROR_GEN_FAILURE:
        return "A device attached to the system is not functioning.";
    case ERROR_NOT_SUPPORTED:
        return "The request is not supported.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER:
        return "The data area passed to a system call is too small.";
    case ERROR_BUSY:
        return "The requested resource is in use.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_OPERATION_ABORTED:
        return "The I/O operation has been aborted because of either a thread exit or an "
               "application request.";
    case ERROR_IO_PENDING:
        return "Overlapped I/O operation is in progress.";
    case ERROR_IO_DEVICE:
        return "The request could not be performed because of an I/O device error.";
    case ERROR_INVALID_USER_BUFFER:
        return "The supplied user buffer is not valid for the requested operation.";
    // Any code not listed gives "Unknown error N." with N in decimal; for example, 1450 gives
    // "Unknown error 1450.".
    default:
        return "Unknown error " + std::to_string(code) + ".";
    }
}

} // namespace win
