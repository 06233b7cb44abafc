// The "hid" backend: keypads through hidapi's hidraw backend.
//
// Every HID collection of vendor 0x0D9A is one record (hidapi lists one entry per top-level
// collection, several of them on one hidraw node). Its device index stays the same for as
// long as the collection is present, so the manager's tables stay valid across re-enumeration.
// The keypads number their reports: report 2 is the analog report of the JoyPad and the
// JogPad, every other report is the input report.

#include "qvehid/backend.h"

#include <hidapi.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>

namespace qvehid {

namespace {

constexpr std::uint8_t AnalogReportId = 2;
constexpr std::size_t MaxQueued = 64;

struct Slot {
    bool used = false;
    std::string path;
    std::uint32_t pid = 0;
    std::uint32_t usagePage = 0;
    int interfaceNumber = -1;
    std::wstring serial;
    hid_device* handle = nullptr;
    std::deque<HidReportBuffer> inputs;
    HidReportBuffer analog{};
    bool analogFresh = false;
};

class HidBackend final : public Backend {
public:
    HidBackend() { initialised_ = hid_init() == 0; }
    ~HidBackend() override {
        for (auto& s : slots_)
            closeHandle(s);
        if (initialised_)
            hid_exit();
    }

    std::int32_t enumerate(std::uint32_t vendorId, HidDeviceRecord* records,
                           std::uint32_t* count) override {
        if (!initialised_)
            return DeviceError;
        std::array<bool, MaxRecords> present{};
        hid_device_info* list = hid_enumerate(static_cast<unsigned short>(vendorId), 0);
        std::uint32_t n = 0;
        for (hid_device_info* d = list; d && n < MaxRecords; d = d->next) {
            int i = slotFor(d, present);
            if (i < 0)
                continue;
            present[static_cast<std::size_t>(i)] = true;
            records[n++] = {slots_[i].pid, 0, slots_[i].usagePage, static_cast<std::uint32_t>(i)};
        }
        hid_free_enumeration(list);
        // A collection that left frees its index; an open handle to it is dead anyway.
        for (std::size_t i = 0; i < MaxRecords; ++i)
            if (slots_[i].used && !present[i] && !slots_[i].handle)
                slots_[i] = Slot{};
        *count = n;
        return 0;
    }

    std::int32_t open(std::uint32_t i) override {
        if (i >= MaxRecords || !slots_[i].used)
            return DeviceError;
        Slot& s = slots_[i];
        if (s.handle)
            return 0;
        s.handle = hid_open_path(s.path.c_str());
        if (!s.handle)
            return DeviceError;
        hid_set_nonblocking(s.handle, 1);
        return 0;
    }

    std::int32_t readNew(std::uint32_t i, HidReportBuffer* report) override {
        Slot* s = opened(i);
        if (!s)
            return DeviceError;
        if (s->inputs.empty() && !pump(*s, true))
            return DeviceError;
        if (s->inputs.empty())
            return NoNewData;
        *report = s->inputs.front();
        s->inputs.pop_front();
        return 0;
    }

    std::int32_t readAnalog(std::uint32_t i, HidReportBuffer* report) override {
        Slot* s = opened(i);
        if (!s)
            return DeviceError;
        if (!pump(*s, false))
            return DeviceError;
        if (!s->analogFresh)
            return NoNewData;
        s->analogFresh = false;
        *report = s->analog;
        return 0;
    }

    std::int32_t write(std::uint32_t i, const HidReportBuffer* report) override {
        Slot* s = opened(i);
        if (!s)
            return DeviceError;
        // Report 0 and its eight data bytes.
        return hid_write(s->handle, report->bytes, 9) < 0 ? DeviceError : 0;
    }

    std::int32_t clearInput(std::uint32_t i) override {
        Slot* s = opened(i);
        if (!s)
            return DeviceError;
        pump(*s, false);
        s->inputs.clear();
        s->analogFresh = false;
        return 0;
    }

    std::int32_t close(std::uint32_t i) override {
        if (i < MaxRecords)
            closeHandle(slots_[i]);
        return 0;
    }

    std::int32_t recover(std::uint32_t i) override {
        if (i >= MaxRecords || !slots_[i].used)
            return DeviceError;
        Slot& s = slots_[i];
        closeHandle(s);
        if (open(i) == 0)
            return 0;
        // Plugged in again under another hidraw node: take the same collection there.
        hid_device_info* list = hid_enumerate(VendorId, 0);
        for (hid_device_info* d = list; d; d = d->next) {
            if (d->product_id == s.pid && d->usage_page == s.usagePage &&
                d->interface_number == s.interfaceNumber &&
                (d->serial_number ? std::wstring(d->serial_number) : std::wstring()) == s.serial &&
                indexOf(d->path, d->usage_page) < 0) {
                s.path = d->path;
                break;
            }
        }
        hid_free_enumeration(list);
        return open(i);
    }

private:
    int indexOf(const char* path, std::uint32_t usagePage) const {
        for (std::size_t i = 0; i < MaxRecords; ++i)
            if (slots_[i].used && slots_[i].path == path && slots_[i].usagePage == usagePage)
                return static_cast<int>(i);
        return -1;
    }

    int slotFor(const hid_device_info* d, const std::array<bool, MaxRecords>& present) {
        if (!d->path)
            return -1;
        int i = indexOf(d->path, d->usage_page);
        if (i >= 0)
            return present[static_cast<std::size_t>(i)] ? -1 : i;
        for (std::size_t k = 0; k < MaxRecords; ++k) {
            if (!slots_[k].used) {
                Slot& s = slots_[k];
                s = Slot{};
                s.used = true;
                s.path = d->path;
                s.pid = d->product_id;
                s.usagePage = d->usage_page;
                s.interfaceNumber = d->interface_number;
                s.serial = d->serial_number ? d->serial_number : L"";
                return static_cast<int>(k);
            }
        }
        return -1;
    }

    Slot* opened(std::uint32_t i) {
        if (i >= MaxRecords || !slots_[i].used || !slots_[i].handle)
            return nullptr;
        return &slots_[i];
    }

    static void closeHandle(Slot& s) {
        if (s.handle)
            hid_close(s.handle);
        s.handle = nullptr;
        s.inputs.clear();
        s.analogFresh = false;
    }

    // Reads what the device has sent without waiting; stops at the first input report when
    // `untilInput`. False when the device is gone.
    static bool pump(Slot& s, bool untilInput) {
        for (;;) {
            HidReportBuffer r{};
            int n = hid_read(s.handle, r.bytes, sizeof r.bytes);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (r.bytes[0] == AnalogReportId) {
                s.analog = r;
                s.analogFresh = true;
                continue;
            }
            if (s.inputs.size() == MaxQueued)
                s.inputs.pop_front();
            s.inputs.push_back(r);
            if (untilInput)
                return true;
        }
    }

    bool initialised_ = false;
    std::array<Slot, MaxRecords> slots_{};
};

} // namespace

std::unique_ptr<Backend> makeHidBackend() {
    return std::make_unique<HidBackend>();
}

} // namespace qvehid
