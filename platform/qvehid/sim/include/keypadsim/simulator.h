#pragma once

// Simulated keypads: each device type's input and analog reports built from a key and control
// state, change-only "new report" reads, and a record of every output report written to a
// device. Thread-safe: the socket server and a test may drive one simulator together.

#include "legacy/protocol.h"
#include "qvehid/backend.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keypadsim {

struct DeviceType {
    const char* name;  // as typed on the command line: "pad20", "treadle268", ...
    int type;          // the manager's device type
    std::uint32_t pid; // the product id it enumerates with
    int unitByte;      // input report byte holding the unit ID
    int switchByte;    // byte whose bit 4 is the programming switch; 0 = none
    bool hasAnalog;    // JoyPad and JogPad send a second, analog report
    // A keypad in the older configuration ("legacy"): the product id it comes back with once
    // it is switched over (the fields above are already those of that keypad); 0 for others.
    std::uint32_t convertsTo = 0;
};

const std::vector<DeviceType>& deviceTypes();
// Keypads in the older configuration ("legacy"), 0x273 first.
const std::vector<DeviceType>& legacyDeviceTypes();
const DeviceType* typeByName(const std::string& name);
const DeviceType* typeByPid(std::uint32_t pid);

// Report byte and bit of a key, as the manager's key map reads them; nothing when the type has
// no such key bit.
std::optional<std::pair<int, int>> keyBit(const DeviceType& type, int key);

// One device given on the command line: a type name or a product id, with an optional ":unit".
struct DeviceSpec {
    const DeviceType* type = nullptr;
    std::uint32_t pid = 0;
    int unit = 0;
};
std::optional<DeviceSpec> parseDeviceSpec(const std::string& text, std::string* error);

using OutputReport = std::array<std::uint8_t, 9>; // bytes 0-8 of the written buffer

struct DeviceInfo {
    int index;
    std::string name;
    std::uint32_t pid;
    int unit;
    bool plugged;
    bool switchOn;
    std::optional<std::string> display; // what an LCD pad's display shows
};

// The LCD pad's display, fed by the data reports written to the pad (byte 1 0xED, byte 2 the
// count n of 1..6, then n bytes of a stream). A stream frame runs from 0x02 to 0x03: "Y0" and a
// text shows that text from the first place (the pad's 32 characters at most), "C" clears.
class LcdDisplay {
public:
    static constexpr std::size_t Width = 32;
    void write(const OutputReport& report);
    const std::string& text() const { return text_; }

private:
    std::string frame_;
    bool inFrame_ = false;
    std::string text_;
};

class Simulator {
public:
    static constexpr int MaxDevices = 25;
    static constexpr std::size_t MaxRecordedOutputs = 4096;

    // The device's index (its device library index), or -1 when 25 devices exist already or
    // the unit ID is outside 0..127.
    int add(const DeviceSpec& spec);
    int count() const;
    std::vector<DeviceInfo> list() const;

    // A device by "@INDEX", or by type name or product id with an optional ":unit" (the first
    // device that matches); -1 and a text when there is none.
    int find(const std::string& designator, std::string* error) const;

    // Controls; false and a text when the device has no such key or control.
    bool setKey(int index, int key, bool down, std::string* error);
    bool setSwitch(int index, bool on, std::string* error);
    bool setPlugged(int index, bool plugged, std::string* error);
    bool setShuttle(int index, int position, std::string* error);
    bool turnJog(int index, int steps, std::string* error);
    bool turnTwist(int index, int steps, std::string* error);
    bool setJoystick(int index, int x, int y, std::string* error);

    std::vector<OutputReport> outputs(int index) const;
    // The text on an LCD pad's display; nothing for other devices.
    std::optional<std::string> display(int index) const;
    int unitId(int index) const;

    // Keypads in the older configuration. How late they answer vendor requests (0 at once,
    // nothing: never, until cancelled); a number of requests to refuse with `outcome` (done:
    // answer them), queued behind earlier ones; the requests received (SETUP packet and data
    // stage); mode and state bytes 1-4.
    bool setLegacyDelay(int index, std::optional<int> ms, std::string* error);
    bool failLegacy(int index, legacy::Outcome outcome, int count, std::string* error);
    std::vector<std::vector<std::uint8_t>> legacyRequests(int index) const;
    std::optional<std::array<std::uint8_t, 5>> legacyState(int index) const;
    // Hears every plug and unplug, after the change and outside the simulator's lock; from
    // whichever thread made it.
    using PlugObserver = std::function<void(int index, std::uint32_t productId, bool plugged)>;
    void setPlugObserver(PlugObserver observer);

    // The reports as the device would send them now.
    qvehid::HidReportBuffer inputReport(int index) const;
    qvehid::HidReportBuffer analogReport(int index) const;

private:
    friend class Session;

    struct Device {
        DeviceSpec spec;
        int unit = 0;
        bool switchOn = false;
        bool plugged = true;
        std::array<bool, 128> keys{};
        int shuttle = 0;
        std::uint8_t twist = 0;
        std::uint8_t jog = 0;
        std::uint8_t joyX = 0x80;
        std::uint8_t joyY = 0x80;
        // Bumped by every change of what the device reports, so readers can tell new from old.
        std::uint64_t version = 1;
        std::uint64_t analogVersion = 1;
        // Bumped when the device is unplugged: handles opened before it are dead.
        std::uint64_t generation = 1;
        std::deque<OutputReport> outputs;
        LcdDisplay lcd;
        struct Legacy {
            // Byte 0 is the mode (4, or 8 once switched over); the simulator's own bytes 1-4.
            std::array<std::uint8_t, 5> state{4, 0x01, 0x02, 0x03, 0x04};
            std::optional<int> delayMs = 0;
            std::deque<legacy::Outcome> failures;
            std::deque<std::vector<std::uint8_t>> requests;
        } legacy;
    };

    Device* device(int index, std::string* error);
    Device* legacyDevice(int index, std::string* error);
    // Answers a vendor request to a legacy keypad; a mode 8 set there switches it over, which
    // `switchedFrom` tells with the product id the keypad had.
    legacy::Completion answerLegacy(Device& d, const legacy::SetupPacket& setup,
                                    std::span<const std::uint8_t> data,
                                    std::optional<std::uint32_t>& switchedFrom);
    qvehid::HidReportBuffer inputReportLocked(const Device& d) const;
    qvehid::HidReportBuffer analogReportLocked(const Device& d) const;

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    PlugObserver plugObserver_;
};

// One reader of the simulated devices (the manager through its device library and through the
// legacy driver): keeps which devices it has open and which report it has last read of each,
// and its vendor requests on their way to legacy keypads.
class Session final : public qvehid::Backend, public legacy::Transport {
public:
    explicit Session(Simulator& sim) : sim_(sim) {}

    std::int32_t enumerate(std::uint32_t vendorId, qvehid::HidDeviceRecord* records,
                           std::uint32_t* count) override;
    std::int32_t open(std::uint32_t deviceIndex) override;
    std::int32_t readNew(std::uint32_t deviceIndex, qvehid::HidReportBuffer* report) override;
    std::int32_t readAnalog(std::uint32_t deviceIndex, qvehid::HidReportBuffer* report) override;
    std::int32_t write(std::uint32_t deviceIndex, const qvehid::HidReportBuffer* report) override;
    std::int32_t clearInput(std::uint32_t deviceIndex) override;
    std::int32_t close(std::uint32_t deviceIndex) override;
    std::int32_t recover(std::uint32_t deviceIndex) override;

    std::optional<std::vector<std::string>> hidUsbDevices() override;
    legacy::Outcome openKeypad(int n, std::uint32_t& id) override;
    void closeKeypad(std::uint32_t id) override;
    legacy::Outcome submit(std::uint32_t id, const legacy::SetupPacket& setup,
                           std::span<const std::uint8_t> data) override;
    std::optional<legacy::Completion> wait(std::uint32_t id, int ms) override;
    void cancel(std::uint32_t id) override;

private:
    struct Handle {
        bool open = false;
        std::uint64_t generation = 0;
        std::uint64_t lastRead = 0;
        std::uint64_t lastAnalog = 0;
    };
    // The open handle of a plugged device, or nothing (the call then answers DeviceError).
    Simulator::Device* live(std::uint32_t deviceIndex, Handle*& handle);

    struct LegacyHandle {
        std::size_t device = 0;
        std::uint64_t generation = 0;
        bool onItsWay = false;
        std::optional<std::int64_t> dueMs; // when its answer arrives; nothing: never
        legacy::Completion end;
    };
    // The answer of a request whose time has come, or of one whose keypad has left.
    std::optional<legacy::Completion> endedLocked(LegacyHandle& h);

    Simulator& sim_;
    std::map<std::uint32_t, Handle> handles_;
    legacy::Outcome submitLocked(std::uint32_t id, const legacy::SetupPacket& setup,
                                 std::span<const std::uint8_t> data,
                                 std::optional<std::uint32_t>& switchedFrom);

    std::map<std::uint32_t, LegacyHandle> legacyHandles_;
    std::uint32_t nextLegacyId_ = 1;
};

} // namespace keypadsim
