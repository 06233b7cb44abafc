/*
 * Finds keypads still in legacy mode and switches them to converted mode through a legacy driver.
 * DeviceConfiguration1Click runs the whole pass: it opens the driver, closing any running legacy
 * tool after reading its start command, and looks in the HID list for legacy product ids, asking
 * the user. It then reopens the handle, reads the device state, sends it back with the converted
 * mode, waits and re-enumerates, and finally closes the driver and starts the tool again. Every
 * request goes through LegacyIoControl, which keeps one request in flight on a shared event, while
 * Ready, Converted and Found carry results between the steps.
 */
#include "manager/legacy_conversion.h"

#include "qvbus/public.h"
#include "tavlo/clock.h"
#include "vcl/services.h"
#include "win/errors.h"
#include "win/registry.h"

#include <algorithm>
#include <cstdio>

namespace manager {

namespace {

// This value is written into byte 8 of the set-state request and recognised in byte 0 of a state
// that was read.
constexpr int ConvertedMode = 8;
constexpr int StateSettleMs = 20;
constexpr int ReenumerateWaitMs = 2000;
constexpr std::size_t EventTextLimit = 63;
constexpr const char* RunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* ToolValue = "Tavlo Programming";

// An id as the system's list of devices writes it: four hex digits in small letters.
std::string idText(std::uint16_t id) {
    // Eight bytes hold the four digits and the terminator: 0x00ab gives "00ab".
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned{id});
    return text;
}

bool isLegacyId(const std::string& text) {
    return std::any_of(std::begin(qvbus::LegacyProductIds), std::end(qvbus::LegacyProductIds),
                       [&](std::uint16_t id) { return idText(id) == text; });
}

// Ends that need no word to the user.
bool quiet(std::uint32_t code) {
    return code == win::ERROR_MORE_DATA || code == win::ERROR_OPERATION_ABORTED ||
           code == win::ERROR_IO_DEVICE;
}

// Ends after which the keypad is not tried again in this check.
bool final(std::uint32_t code) {
    return code == win::ERROR_ACCESS_DENIED || code == win::ERROR_INVALID_HANDLE ||
           code == win::ERROR_INVALID_USER_BUFFER;
}

void converterBox(const std::string& text, bool systemModal) {
    vcl::messageBox(text, ConverterCaption, vcl::Buttons::OK, vcl::Icon::None, systemModal);
}

std::string gettingState(std::uint32_t code) {
    return "Error getting state " + std::to_string(code) + ", ";
}

} // namespace

LegacyConversion::LegacyConversion(Runwright& core, RunwrightActions& actions,
                                   LegacyConversionHost& host, legacy::Driver& driver)
    : core_(core), actions_(actions), host_(host), driver_(driver) {}

// With devices already found, nothing is converted, and the message shows only outside the first
// tick after start or resume. Otherwise, a legacy id in the HID list leads through the user pages,
// and conversion needs QuarnAnswer 1. Without such an id, an opened legacy handle leads to a
// yes/no question. The driver is closed on every path that opened it.
void LegacyConversion::DeviceConfiguration1Click() {
    if (core_.DeviceCount > 0) {
        if (!core_.Playback.FirstTickAfterStart && !core_.Playback.FirstTickAfterResume)
            vcl::messageBox("Tavlo devices found in proper configuration.  Use the Device "
                            "pulldown box to view all attached devices.",
                            Title);
        return;
    }
    OpenLegacyDriver();
    if (FindIncompatibleDevices() == 1) {
        if (QuarnAnswer == 1) {
            ReopenLegacyDevice();
            if (Found)
                convert();
        }
    } else {
        ReopenLegacyDevice();
        if (Found && vcl::messageBox(QuarnQuestion, Title, vcl::Buttons::YesNo) == vcl::IDYES)
            convert();
    }
    CloseLegacyDriver();
}

// The conversion's result is not checked; devices are listed again only after ReenumerateWaitMs.
void LegacyConversion::convert() {
    vcl::services().setCursor(vcl::Cursor::HourGlass);
    ConvertLegacyDevice();
    actions_.processMessages();
    vcl::services().setCursor(vcl::Cursor::Arrow);
    tavlo::sleepMs(ReenumerateWaitMs);
    core_.EnumerateDevices();
}

// Resets the busy count and binds Overlapped to a new event. If the event cannot be made, an error
// box shows and nothing else is opened. A running legacy tool is closed after its command is read
// from the machine's Run key, and ToolClosed lets CloseLegacyDriver start it again.
void LegacyConversion::OpenLegacyDriver() {
    BusyCount = 0;
    std::uint32_t error = 0;
    Event = driver_.CreateEvent(&error);
    if (Event == legacy::NoEvent) {
        std::string text = win::errorText(error);
        text.resize(std::min(text.size(), EventTextLimit));
        vcl::messageBox("Error creating event flag: " + std::to_string(error) + ", " + text,
                        DriverCaption, vcl::Buttons::OK, vcl::Icon::None, true);
        return;
    }
    Overlapped = legacy::Overlapped{0, 0, Event};
    LegacyHandle = legacy::InvalidHandle;
    Ready = QueryLegacyDevice();
    if (host_.LegacyToolRunning()) {
        win::RegKey run;
        if (run.open(win::Hive::LocalMachine, RunKey, false) == win::RegStatus::Ok) {
            ToolCommand = run.queryString(ToolValue).value;
            run.close();
        }
        host_.CloseLegacyTool();
        ToolClosed = true;
    }
}

// Returns true whenever a handle is open; the probe goes only to a keypad not yet known to be
// converted.
bool LegacyConversion::QueryLegacyDevice() {
    if (!OpenLegacyDeviceHandle())
        return false;
    if (Converted)
        return true;
    // The probe's answer lands in the request's own bytes and is not looked at.
    std::array<std::uint8_t, 7> probe = LegacyProbeRequest;
    std::uint32_t bytes = 0, code = 0;
    LegacyIoControl(probe, probe, bytes, code);
    return true;
}

bool LegacyConversion::OpenLegacyDeviceHandle() {
    // Tries the names ending in 0 to 9 and stops at the first that opens; a handle that is already
    // valid skips the loop.
    for (int n = 0; n <= 9 && LegacyHandle == legacy::InvalidHandle; ++n)
        LegacyHandle =
            driver_.CreateFile(std::string(legacy::DeviceNamePrefix) + std::to_string(n), nullptr);
    actions_.processMessages();
    return LegacyHandle != legacy::InvalidHandle;
}

void LegacyConversion::closeHandle() {
    if (LegacyHandle != legacy::InvalidHandle)
        driver_.CloseHandle(LegacyHandle);
    LegacyHandle = legacy::InvalidHandle;
}

// Found mirrors whether a handle opened. A new handle starts with no request in flight, hence the
// busy count reset.
void LegacyConversion::ReopenLegacyDevice() {
    if (LegacyHandle != legacy::InvalidHandle) {
        closeHandle();
        Ready = false;
    }
    if (OpenLegacyDeviceHandle()) {
        Ready = true;
        BusyCount = 0;
        Found = true;
    } else {
        Found = false;
    }
}

bool LegacyConversion::ConvertLegacyDevice() {
    if (!Ready) {
        ReopenLegacyDevice();
        if (!Found)
            return false;
    }
    const bool set = SetLegacyDeviceMode();
    closeHandle();
    return set;
}

// A final code shows one system-modal box and sets Ready false. Any other code leaves Ready true
// and shows a second, non-modal box.
void LegacyConversion::reportStateFailure(std::uint32_t code) {
    const std::string text = win::errorText(code);
    converterBox(gettingState(code) + "Calls: ----, " + text, true);
    Ready = !final(code);
    if (Ready)
        converterBox(gettingState(code) + text, false);
}

// On success, only a mode byte of 4 or ConvertedMode updates Converted; other values leave it as
// it was. Quiet codes also return true, leaving state untouched. When failedCode is given, it
// receives the failing code.
bool LegacyConversion::GetLegacyDeviceState(std::array<std::uint8_t, 5>& state,
                                            std::uint32_t* failedCode) {
    std::uint32_t bytes = 0, code = 0;
    if (LegacyIoControl(LegacyGetStateRequest, state, bytes, code)) {
        if (state[0] == 4 || state[0] == ConvertedMode)
            Converted = state[0] == ConvertedMode;
        Ready = true;
        tavlo::sleepMs(StateSettleMs);
        return true;
    }
    if (failedCode)
        *failedCode = code;
    if (quiet(code))
        return true;
    reportStateFailure(code);
    return false;
}

bool LegacyConversion::SetLegacyDeviceMode() {
    const bool remembered = Converted;
    std::array<std::uint8_t, 5> state{};
    std::uint32_t code = 0;
    // A failed read is reported, but the set request still goes out with state as it stands.
    if (!GetLegacyDeviceState(state, &code))
        converterBox(gettingState(code) + "Calls: ----, ", true);

    std::array<std::uint8_t, 13> request{};
    std::copy(LegacySetStateRequest.begin(), LegacySetStateRequest.end(), request.begin());
    request[8] = ConvertedMode;
    // Bytes 1 to 4 of the state go to bytes 9 to 12: state {m, a, b, c, d} gives request[9..12] =
    // a, b, c, d.
    std::copy(state.begin() + 1, state.end(), request.begin() + 9);
    std::uint32_t bytes = 0;
    // Converted is taken as true at once. A quiet failure puts back the earlier value and still
    // returns true; any other failure is reported and returns false.
    const bool sent = LegacyIoControl(request, {}, bytes, code);
    Converted = true;
    if (!sent) {
        if (!quiet(code)) {
            reportStateFailure(code);
            return false;
        }
        Converted = remembered;
    }
    Ready = false;
    return true;
}

// BusyCount allows only one request in flight at a time. A call made while one is outstanding
// fails with ERROR_BUSY. Once refusals and pending sends together pass MaxBusyRetries, a refusal
// cancels the outstanding request and resets both counters. A send that succeeds at once still
// waits for the event. The call returns true only when the event signals, and output and bytes are
// then filled from the overlapped result.
bool LegacyConversion::LegacyIoControl(std::span<const std::uint8_t> input,
                                       std::span<std::uint8_t> output, std::uint32_t& bytes,
                                       std::uint32_t& code) {
    bytes = 0;
    std::uint32_t error = 0;
    if (driver_.WaitForEvent(Event, 0, &error) == legacy::WaitResult::Signalled) {
        // The request that was still on its way has ended; its answer is dropped.
        BusyCount = 0;
        driver_.ResetEvent(Event);
    }
    if (BusyCount >= 1) {
        code = win::ERROR_BUSY;
        if (++BusyRetryCount > MaxBusyRetries) {
            driver_.CancelIo(LegacyHandle);
            tavlo::sleepMs(RequestWaitMs);
            BusyRetryCount = 0;
            BusyCount = 0;
        }
        return false;
    }
    ++BusyCount;
    const std::uint32_t sent = driver_.DeviceIoControl(
        LegacyHandle, legacy::IOCTL_LEGACY_VENDOR_REQUEST, input, output, Overlapped);
    if (sent == win::ERROR_IO_PENDING) {
        ++BusyRetryCount;
    } else if (sent != win::ERROR_SUCCESS) {
        code = sent;
        --BusyCount;
        return false;
    }
    switch (driver_.WaitForEvent(Event, RequestWaitMs, &error)) {
    case legacy::WaitResult::Signalled:
        // An ended request counts as carried out: a keypad that switches over may leave
        // before it has finished answering.
        driver_.GetOverlappedResult(LegacyHandle, output, &bytes);
        --BusyCount;
        driver_.ResetEvent(Event);
        return true;
    case legacy::WaitResult::Timeout:
        code = win::ERROR_BUSY; // still on its way; the busy count keeps the next one back
        return false;
    case legacy::WaitResult::Failed:
        break;
    }
    code = error;
    --BusyCount;
    return false;
}

// Reads the HID list up to its first empty entry, looking for the vendor's digits and a legacy
// product id after "Pid". Once a legacy id is found, it shows the user pages and returns 1. The
// second page's answer replaces the first only when the first answer was 1. If no legacy id is
// found, it returns 0.
int LegacyConversion::FindIncompatibleDevices() {
    const auto values = host_.HidUsbEnum();
    if (!values)
        return 0;
    // Our vendor, looked for by its digits after the leading zero.
    const std::string vendor = idText(qvbus::VendorId).substr(1);
    bool incompatible = false;
    for (const std::string& value : *values) {
        if (value.empty())
            break;
        if (value.find(vendor) == std::string::npos)
            continue;
        const auto pid = value.find("Pid");
        if (pid == std::string::npos)
            continue;
        // "Pid", its separator, then the four digits.
        const std::string id = value.substr(std::min(value.size(), pid + 4), 4);
        if (isLegacyId(id)) {
            incompatible = true;
            break;
        }
    }
    if (!incompatible)
        return 0;
    QuarnAnswer = host_.ShowQuarn(QuarnPage::Question);
    if (QuarnAnswer != 1)
        return 1;
    QuarnAnswer = host_.ShowQuarn(QuarnPage::Important);
    return 1;
}

// Releases the event and the handle, then starts the legacy tool again if it was closed. A result
// of 32 or less from the shell counts as a failure.
void LegacyConversion::CloseLegacyDriver() {
    driver_.ResetEvent(Event);
    driver_.CloseEvent(Event);
    Event = legacy::NoEvent;
    Overlapped.hEvent = legacy::NoEvent;
    closeHandle();
    if (ToolClosed && !ToolCommand.empty() && host_.ShellOpenCommand(ToolCommand) <= 32)
        vcl::messageBox("Error:  DEZarIza.exe not found in default directory " + ToolCommand,
                        Title);
}

} // namespace manager
