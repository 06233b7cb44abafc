/*
 * Turns a shell open result into the message shown when a help file cannot be opened.
 */
#include "tavlo/help.h"

namespace tavlo {

std::string HelpFailedText(std::intptr_t shellResult) {
    const char* reason = "Unknown Error";
    // Only 0, 2, 3, 11 and 31 have reasons; any other value gives "Unknown Error".
    switch (shellResult) {
    case 0:
        reason = "Out of Memory or Resources";
        break;
    case 2:
        reason = "File Not Found";
        break;
    case 3:
        reason = "Directory Not Found";
        break;
    case 11:
        reason = "File or Associated App Corrupted";
        break;
    case 31:
        reason = "Windows Does Not Recognize the File Extension";
        break;
    }
    return std::string("Opening help file failed - ") + reason;
}

} // namespace tavlo
