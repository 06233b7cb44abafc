#pragma once

// Device Configuration: when no keypad was found, looks for keypads that still run in the
// older configuration (served by the legacy keyboard driver, unseen by the device library)
// and, with the user's consent, switches one over with vendor requests through the legacy
// driver, then enumerates again. Runs on the UI thread and blocks it during the requests.

#include "legacy/driver.h"
#include "manager/runwright_core.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace manager {

constexpr const char* QuarnQuestion =
    "Device configuration incompatible.  Would you like to make it compatible?";
constexpr const char* QuarnImportant =
    "Important!\n\nPut the Program Switch in the program position, wait 5 seconds, then click "
    "OK.\n\nTavlo Pad20, Bank58, JogPad and JoyPad:  Switch located on upper right side.  "
    "Program position is Up.\n\nTavlo ContactBox:  Switch located on right side.  Program "
    "position is Left.\n\nTavlo Treadle:  Switch located under center pedal.  Program position "
    "is Right.\n\nTavlo Row16:  Switch located on left side.  Program position is Up.";
constexpr const char* ConverterCaption = "Tavlo QUARN Converter";
constexpr const char* LegacyToolClass = "TQZ2KFrm";
constexpr const char* LegacyToolTitle = "DEZarIza";
constexpr const char* DriverCaption = "Tavlo Driver";

// The two ways TFrmQUARN is shown: the question (Yes, No) and the instructions (OK).
enum class QuarnPage { Question, Important };

// What the check needs from the manager's window and the desktop.
class LegacyConversionHost {
public:
    virtual ~LegacyConversionHost() = default;
    // TFrmQUARN with the page's text, shown modally; its answer: 1 Yes (or OK), 0 No.
    virtual int ShowQuarn(QuarnPage page) = 0;
    // The attached USB HID devices as the system lists them ("USB\Vid_0d9a&Pid_0273\..."),
    // or nothing when the list cannot be read.
    virtual std::optional<std::vector<std::string>> HidUsbEnum() = 0;
    // Whether the legacy programming tool's window (LegacyToolClass, LegacyToolTitle) exists;
    // closing sends it WM_CLOSE and waits until it is handled.
    virtual bool LegacyToolRunning() = 0;
    virtual void CloseLegacyTool() = 0;
    // The shell's "open" on a command, without parameters or working folder, with a normal
    // window; above 32 means started.
    virtual int ShellOpenCommand(const std::string& command) = 0;
};

class LegacyConversion {
public:
    static constexpr std::array<std::uint8_t, 7> LegacyProbeRequest = {0xC2, 0x03, 0x00, 0x00,
                                                                       0x00, 0x00, 0x07};
    static constexpr std::array<std::uint8_t, 8> LegacyGetStateRequest = {0xC2, 0x09, 0x00, 0x00,
                                                                          0x00, 0x00, 0x05, 0x00};
    // Followed by the mode 8 and state bytes 1-4.
    static constexpr std::array<std::uint8_t, 8> LegacySetStateRequest = {0x42, 0x09, 0x00, 0x00,
                                                                          0x00, 0x00, 0x05, 0x00};
    static constexpr int RequestWaitMs = 200;
    static constexpr int MaxBusyRetries = 10;

    LegacyConversion(Runwright& core, RunwrightActions& actions, LegacyConversionHost& host,
                     legacy::Driver& driver);

    // The menu item "Device &Configuration"; the first poll tick after start and after a
    // resume runs it too, and then says nothing when keypads were found.
    void DeviceConfiguration1Click();

    // The steps of the check.
    void OpenLegacyDriver();
    // 1 when the system lists a keypad in the older configuration (QuarnAnswer then holds
    // the user's consent), else 0.
    int FindIncompatibleDevices();
    void ReopenLegacyDevice();
    bool ConvertLegacyDevice();
    void CloseLegacyDriver();
    bool QueryLegacyDevice();
    bool OpenLegacyDeviceHandle();
    // `code` gets the failed request's code.
    bool GetLegacyDeviceState(std::array<std::uint8_t, 5>& state, std::uint32_t* code = nullptr);
    bool SetLegacyDeviceMode();
    // One vendor request, waited for up to 200 ms; on failure `code` holds the reason.
    bool LegacyIoControl(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytes, std::uint32_t& code);

    // State of the check; the converted flag, the busy retries and the tool's command and
    // closed flag last for the process.
    legacy::Handle Event = legacy::NoEvent;
    legacy::Overlapped Overlapped;
    legacy::Handle LegacyHandle = legacy::InvalidHandle;
    bool Ready = false;
    bool Found = false;
    bool Converted = false;
    int BusyCount = 0;
    int BusyRetryCount = 0;
    int QuarnAnswer = 0;
    std::string ToolCommand;
    bool ToolClosed = false;

private:
    void convert();
    void closeHandle();
    // The boxes of a failed get-state or set-state; a final code leaves the keypad alone for
    // the rest of the check (ready flag clear).
    void reportStateFailure(std::uint32_t code);

    Runwright& core_;
    RunwrightActions& actions_;
    LegacyConversionHost& host_;
    legacy::Driver& driver_;
};

} // namespace manager
