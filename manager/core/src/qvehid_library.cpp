/*
 * Binds the device library interface to the qvehid functions: each override passes its device
 * index and buffers straight through and returns the qvehid result unchanged.
 */
#include "manager/device_library.h"

namespace manager {

namespace {

class QvehidLibrary final : public DeviceLibrary {
public:
    std::int32_t HidEnumerate(std::uint32_t vendorId, qvehid::HidDeviceRecord* records,
                              std::uint32_t* count) override {
        return qvehid::HidEnumerate(vendorId, records, count);
    }
    std::int32_t HidOpen(std::uint32_t i) override { return qvehid::HidOpen(i); }
    std::int32_t HidReadNew(std::uint32_t i, qvehid::HidReportBuffer* r) override {
        return qvehid::HidReadNew(i, r);
    }
    std::int32_t HidReadAnalog(std::uint32_t i, qvehid::HidReportBuffer* r) override {
        return qvehid::HidReadAnalog(i, r);
    }
    std::int32_t HidWrite(std::uint32_t i, const qvehid::HidReportBuffer* r) override {
        return qvehid::HidWrite(i, r);
    }
    std::int32_t HidClearInput(std::uint32_t i) override { return qvehid::HidClearInput(i); }
    std::int32_t HidClose(std::uint32_t i) override { return qvehid::HidClose(i); }
    std::int32_t HidRecover(std::uint32_t i) override { return qvehid::HidRecover(i); }
};

} // namespace

// A function-local static, so the one instance is built on the first call, with thread-safe
// initialisation, and every caller shares it by reference.
DeviceLibrary& qvehidLibrary() {
    static QvehidLibrary library;
    return library;
}

} // namespace manager
