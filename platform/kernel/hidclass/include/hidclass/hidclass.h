#pragma once

// The HID class stand-in: it stands in front of every registered minidriver, asks a started
// device for its descriptors and attributes, reads its input reports (a polled device on a
// timer while its input changes, any other with one read always outstanding) and hands each
// completed read to the sinks.

#include "hidclass/report_descriptor.h"
#include "hidclass/sinks.h"

#include <vector>

namespace hidclass {

// Sinks hear every device start, removal and report from now on (not owned).
void SetSinks(std::vector<ReportSink*> sinks);
// How often a polled device is read; 10 ms unless set.
void SetPollIntervalMs(int ms);
// A polled device is read only while its input changes: it goes quiet once a poll finds the
// report of the poll before, or leaves its read waiting in the device (whose completion wakes
// it). Whoever hands a device new input calls this, and the quiet ones are polled again at
// the next interval.
void ResumePolling();

// A device the class has started, as a test or the host sees it.
struct DeviceState {
    HidDevice device;
    ReportDescriptorInfo parsed;
    bool polled = false;
    bool readOutstanding = false;
    int completedReads = 0;
    int failedReads = 0;
};
std::vector<DeviceState> Devices();

} // namespace hidclass
