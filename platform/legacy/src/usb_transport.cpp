// Keypads in the older configuration on this machine: vendor requests as libusb control
// transfers on the keypad's default pipe (vendor requests need no claimed interface, so the
// keyboard driver that serves the keypad meanwhile stays bound), and the USB HID devices from
// udev's device list.

#include "legacy/transport.h"

#include "tavlo/clock.h"

#include <libudev.h>
#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace legacy {

namespace {

// How long closing a keypad waits for a cancelled transfer to come back before it gives the
// keypad up for good (its memory stays with libusb rather than being freed under it).
constexpr int CloseWaitMs = 1000;

// Also maps the negative count libusb_get_device_list returns; unlisted codes become Other.
Outcome fromError(int error) {
    switch (error) {
    case LIBUSB_SUCCESS:
        return Outcome::Done;
    case LIBUSB_ERROR_IO:
        return Outcome::Io;
    case LIBUSB_ERROR_INVALID_PARAM:
        return Outcome::InvalidParam;
    case LIBUSB_ERROR_ACCESS:
        return Outcome::Access;
    case LIBUSB_ERROR_NO_DEVICE:
        return Outcome::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
        return Outcome::NotFound;
    case LIBUSB_ERROR_BUSY:
        return Outcome::Busy;
    case LIBUSB_ERROR_TIMEOUT:
        return Outcome::Timeout;
    case LIBUSB_ERROR_OVERFLOW:
        return Outcome::Overflow;
    case LIBUSB_ERROR_PIPE:
        return Outcome::Stall;
    case LIBUSB_ERROR_INTERRUPTED:
        return Outcome::Interrupted;
    case LIBUSB_ERROR_NO_MEM:
        return Outcome::NoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return Outcome::NotSupported;
    default:
        return Outcome::Other;
    }
}

// Status of an asynchronous transfer's end; any status not listed becomes Other.
Outcome fromStatus(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return Outcome::Done;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return Outcome::Timeout;
    case LIBUSB_TRANSFER_CANCELLED:
        return Outcome::Cancelled;
    case LIBUSB_TRANSFER_STALL:
        return Outcome::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return Outcome::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return Outcome::Overflow;
    case LIBUSB_TRANSFER_ERROR:
        return Outcome::Io;
    }
    return Outcome::Other;
}

bool isLegacyProduct(std::uint16_t pid) {
    return std::find(std::begin(LegacyProductIds), std::end(LegacyProductIds), pid) !=
           std::end(LegacyProductIds);
}

// Each open keypad has its own libusb handle and one reused transfer. Transfer ends are delivered
// only while libusb's event handling runs, which here happens inside wait and release, so an end
// is recorded when someone waits. The context is created on the first open.
class UsbTransport final : public Transport {
public:
    // Keypads are released first, which may wait for cancelled transfers, and the context is ended
    // last because the handles belong to it.
    ~UsbTransport() override {
        for (auto it = keypads_.begin(); it != keypads_.end();)
            it = release(it);
        if (context_)
            libusb_exit(context_);
    }

    // Lists usb interfaces bound to usbhid whose parent usb_device has both ids, as
    // "USB\Vid_vid&Pid_pid\sysname". Gives nullopt only when udev or its enumeration fails; an
    // empty list means none matched.
    std::optional<std::vector<std::string>> hidUsbDevices() override {
        udev* u = udev_new();
        if (!u)
            return std::nullopt;
        std::optional<std::vector<std::string>> list;
        udev_enumerate* e = udev_enumerate_new(u);
        if (e && udev_enumerate_add_match_subsystem(e, "usb") == 0 &&
            udev_enumerate_add_match_property(e, "DEVTYPE", "usb_interface") == 0 &&
            udev_enumerate_scan_devices(e) == 0) {
            list.emplace();
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
                udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
                if (!d)
                    continue;
                const char* driver = udev_device_get_driver(d);
                // The parent belongs to d and goes with it, so only d is unreferenced.
                udev_device* usb =
                    udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
                const char* vid = usb ? udev_device_get_sysattr_value(usb, "idVendor") : nullptr;
                const char* pid = usb ? udev_device_get_sysattr_value(usb, "idProduct") : nullptr;
                if (driver && std::strcmp(driver, "usbhid") == 0 && vid && pid)
                    list->push_back(std::string("USB\\Vid_") + vid + "&Pid_" + pid + "\\" +
                                    udev_device_get_sysname(d));
                udev_device_unref(d);
            }
        }
        if (e)
            udev_enumerate_unref(e);
        udev_unref(u);
        return list;
    }

    // Keypads with VendorId and a legacy product id are sorted by bus and address, and n indexes
    // that list. Each successful open gets a new id from next_, so reopening the same keypad
    // yields a different id.
    Outcome openKeypad(int n, std::uint32_t& id) override {
        if (!context())
            return Outcome::NotFound;
        libusb_device** all = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &all);
        if (count < 0)
            return fromError(static_cast<int>(count));
        std::vector<std::tuple<int, int, libusb_device*>> found;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(all[i], &desc) == 0 && desc.idVendor == VendorId &&
                isLegacyProduct(desc.idProduct))
                found.emplace_back(libusb_get_bus_number(all[i]), libusb_get_device_address(all[i]),
                                   all[i]);
        }
        // Bus and address keep the numbering steady while the keypads stay where they are.
        std::sort(found.begin(), found.end());
        Outcome result = Outcome::NotFound;
        // A negative or too-large n leaves the result NotFound.
        if (n >= 0 && static_cast<std::size_t>(n) < found.size()) {
            libusb_device_handle* handle = nullptr;
            result =
                fromError(libusb_open(std::get<2>(found[static_cast<std::size_t>(n)]), &handle));
            if (result == Outcome::Done) {
                auto k = std::make_unique<Keypad>();
                k->handle = handle;
                id = next_++;
                keypads_[id] = std::move(k);
            }
        }
        // Unreferences the listed devices; the opened handle holds its own reference.
        libusb_free_device_list(all, 1);
        return result;
    }

    void closeKeypad(std::uint32_t id) override {
        if (auto it = keypads_.find(id); it != keypads_.end())
            release(it);
    }

    // Builds the control transfer in the keypad's own buffer, setup first and then any data stage.
    // A device-to-host request leaves the data area zeroed for the answer. Busy while the previous
    // transfer is on its way, because the transfer and buffer are reused.
    Outcome submit(std::uint32_t id, const SetupPacket& setup,
                   std::span<const std::uint8_t> data) override {
        Keypad* k = find(id);
        if (!k)
            return Outcome::NotFound;
        if (k->onItsWay)
            return Outcome::Busy;
        // The transfer is allocated on the first submit and reused after that.
        if (!k->transfer && !(k->transfer = libusb_alloc_transfer(0)))
            return Outcome::NoMemory;
        // Setup plus the data stage: length 5 gives 13 bytes.
        k->buffer.assign(LIBUSB_CONTROL_SETUP_SIZE + setup.length, 0);
        libusb_fill_control_setup(k->buffer.data(), setup.requestType, setup.request, setup.value,
                                  setup.index, setup.length);
        if (!setup.deviceToHost())
            std::copy_n(data.begin(), std::min<std::size_t>(data.size(), setup.length),
                        k->buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
        // No time limit of its own: a request stays on its way until it ends or is cancelled,
        // and the caller decides how long it waits.
        libusb_fill_control_transfer(k->transfer, k->handle, k->buffer.data(), &UsbTransport::ended,
                                     k, 0);
        // Cleared before submitting so an earlier end cannot satisfy the next wait.
        k->ended = 0;
        k->deviceToHost = setup.deviceToHost();
        const Outcome sent = fromError(libusb_submit_transfer(k->transfer));
        k->onItsWay = sent == Outcome::Done;
        return sent;
    }

    // Runs libusb event handling until this keypad's flag is set or the deadline passes. Ends of
    // other keypads' transfers that arrive meanwhile are stored for their own waits. An ms of zero
    // or less makes one non-blocking pass.
    std::optional<Completion> wait(std::uint32_t id, int ms) override {
        Keypad* k = find(id);
        if (!k || !k->onItsWay)
            return std::nullopt;
        const std::int64_t deadline = tavlo::nowMs() + std::max(ms, 0);
        for (;;) {
            // For example 1500 ms left gives 1 s and 500000 µs; left is kept at zero or above.
            const std::int64_t left = std::max<std::int64_t>(deadline - tavlo::nowMs(), 0);
            timeval tv{static_cast<time_t>(left / 1000),
                       static_cast<suseconds_t>(left % 1000 * 1000)};
            libusb_handle_events_timeout_completed(context_, &tv, &k->ended);
            // With left at zero the zero-timeout pass has just run, so the loop stops after it.
            if (k->ended || left == 0)
                break;
        }
        if (!k->ended)
            return std::nullopt;
        // The next submit is allowed again once the end is handed out.
        k->onItsWay = false;
        k->ended = 0;
        return std::move(k->end);
    }

    // Cancelling does not wait: the transfer still ends through the callback, and a later wait or
    // release collects it.
    void cancel(std::uint32_t id) override {
        if (Keypad* k = find(id); k && k->onItsWay)
            libusb_cancel_transfer(k->transfer);
    }

private:
    // Kept behind unique_ptr so its address, given to libusb as user_data, stays fixed while the
    // map changes.
    struct Keypad {
        libusb_device_handle* handle = nullptr;
        libusb_transfer* transfer = nullptr;
        std::vector<std::uint8_t> buffer; // setup packet and data stage; lives with the transfer
        bool onItsWay = false;
        bool deviceToHost = false;
        // An int because libusb_handle_events_timeout_completed watches an int completion flag.
        int ended = 0;
        Completion end;
    };

    // Runs inside libusb event handling on the thread in wait or release. The answer is copied
    // only for a completed device-to-host transfer, and it may be shorter than asked.
    static void LIBUSB_CALL ended(libusb_transfer* t) {
        auto* k = static_cast<Keypad*>(t->user_data);
        k->end = Completion{fromStatus(t->status), {}};
        if (t->status == LIBUSB_TRANSFER_COMPLETED && k->deviceToHost) {
            const std::uint8_t* answer = libusb_control_transfer_get_data(t);
            k->end.data.assign(answer, answer + t->actual_length);
        }
        k->ended = 1;
    }

    // libusb_init is tried only once; after a failure every open reports NotFound.
    libusb_context* context() {
        if (!context_ && !initTried_) {
            initTried_ = true;
            if (libusb_init(&context_) != 0)
                context_ = nullptr;
        }
        return context_;
    }

    Keypad* find(std::uint32_t id) {
        auto it = keypads_.find(id);
        return it == keypads_.end() ? nullptr : it->second.get();
    }

    // Cancels a pending transfer and handles events in 50 ms slices for up to CloseWaitMs until it
    // ends, then frees the transfer and closes the handle. Returns the next iterator so the
    // destructor can loop.
    std::map<std::uint32_t, std::unique_ptr<Keypad>>::iterator
    release(std::map<std::uint32_t, std::unique_ptr<Keypad>>::iterator it) {
        Keypad& k = *it->second;
        if (k.onItsWay) {
            libusb_cancel_transfer(k.transfer);
            const std::int64_t deadline = tavlo::nowMs() + CloseWaitMs;
            while (!k.ended && tavlo::nowMs() < deadline) {
                timeval tv{0, 50 * 1000};
                libusb_handle_events_timeout_completed(context_, &tv, &k.ended);
            }
            if (!k.ended) {
                // libusb still owns the transfer: keep everything it may touch.
                it->second.release();
                return keypads_.erase(it);
            }
        }
        if (k.transfer)
            libusb_free_transfer(k.transfer);
        libusb_close(k.handle);
        return keypads_.erase(it);
    }

    libusb_context* context_ = nullptr;
    bool initTried_ = false;
    std::map<std::uint32_t, std::unique_ptr<Keypad>> keypads_;
    // Ids start at 1 and are not reused within one transport.
    std::uint32_t next_ = 1;
};

} // namespace

std::unique_ptr<Transport> makeUsbTransport() {
    return std::make_unique<UsbTransport>();
}

} // namespace legacy
