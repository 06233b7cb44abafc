#pragma once

// The device access library through which the manager finds the keypads and exchanges
// reports with them. Every call takes a device index from HidEnumerate's records and runs on
// the caller's thread without blocking.

#include "qvbus/public.h"

#include <cstdint>

namespace qvehid {

// The keypads' vendor, which HidEnumerate is asked for.
using qvbus::VendorId;
// HidEnumerate fills at most this many records.
constexpr std::uint32_t MaxRecords = 25;
constexpr std::uint32_t ReportBufferSize = 80;

struct HidDeviceRecord {
    std::uint32_t ProductId;
    std::uint32_t Reserved; // not read by the manager
    std::uint32_t UsagePage;
    std::uint32_t DeviceIndex;
};
static_assert(sizeof(HidDeviceRecord) == 16);

// An input or output report. An output report has byte 0 = 0 and its data in bytes 1-8.
struct HidReportBuffer {
    std::uint8_t bytes[ReportBufferSize];
};
static_assert(sizeof(HidReportBuffer) == 80);

// Results of HidReadNew: 0 a new report, or one of these.
enum : std::int32_t {
    NoNewData = 0x130,
    DeviceError = 0x133,
};

// Fills up to 25 records of the devices of `vendorId` (the caller zeroes them) and sets
// `*count`. Returns 0, or an error number.
std::int32_t HidEnumerate(std::uint32_t vendorId, HidDeviceRecord* records, std::uint32_t* count);
// Prepares a device before its first read.
std::int32_t HidOpen(std::uint32_t deviceIndex);
// 0: `report` holds the device's next input report; NoNewData; DeviceError; other errors.
std::int32_t HidReadNew(std::uint32_t deviceIndex, HidReportBuffer* report);
// 0: `report` holds the current analog report (JoyPad, JogPad); other: no fresh data.
std::int32_t HidReadAnalog(std::uint32_t deviceIndex, HidReportBuffer* report);
// 0 written; other: an error number.
std::int32_t HidWrite(std::uint32_t deviceIndex, const HidReportBuffer* report);
// Called after a device's layouts were loaded, before polling restarts.
std::int32_t HidClearInput(std::uint32_t deviceIndex);
std::int32_t HidClose(std::uint32_t deviceIndex);
// Called after a read answered DeviceError; the device is polled again later.
std::int32_t HidRecover(std::uint32_t deviceIndex);

} // namespace qvehid
