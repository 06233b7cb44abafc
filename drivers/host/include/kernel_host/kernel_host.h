#pragma once

// The kernel stand-in run in real time: one machine with the driver modules, booted from the
// installation information, advanced on the system clock, with every entry under one lock.

#include "hidclass/sinks.h"
#include "kernel_host/installation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/machine.h"

namespace kernel_host {

// Makes the driver modules linked into this program loadable by name: QvBus, QvJoy, QvMou
// and our keyboard minidriver QvKbd.
void RegisterDriverModules();

struct IoctlResult {
    std::uint32_t status = 0;
    std::uint32_t information = 0;
};

class KernelHost {
public:
    explicit KernelHost(InstallationInfo installation);
    ~KernelHost();
    KernelHost(const KernelHost&) = delete;
    KernelHost& operator=(const KernelHost&) = delete;

    // Loads the bus driver on a root device and starts it; its children get their drivers
    // from the installation information as they appear. Time starts at `nowMs`.
    bool boot(std::int64_t nowMs, std::string* error);
    void setSinks(std::vector<hidclass::ReportSink*> sinks);

    // Brings the machine's time up to `nowMs`, firing the timers due on the way.
    void advanceTo(std::int64_t nowMs);
    // The first time (on the scale of `nowMs`, whole milliseconds rounded up) at which
    // advanceTo fires a timer; nullopt while none is armed.
    std::optional<std::int64_t> nextDueMs();

    // One device I/O control on the bus device for a client; the client's handle is opened at
    // its first request and closed by closeClient.
    IoctlResult ioctl(int client, std::uint32_t code, std::span<const std::uint8_t> input);
    void closeClient(int client);

    // The system's shutdown request, then every device removed.
    void shutdown();

    // Removes every device and unloads every driver; returns what was left behind and every
    // broken rule of the kernel seen (empty when all went well). Also done at destruction.
    std::vector<std::string> teardown();

    kernel::Machine& machine() { return *machine_; }
    // The root device the bus driver serves; null before boot.
    kernel::Machine::Node* busNode() const { return busNode_; }

private:
    std::mutex lock_;
    InstallationInfo installation_;
    std::unique_ptr<kernel::Machine> machine_;
    std::int64_t startMs_ = 0;
    std::int64_t machineMs_ = 0;
    std::map<int, int> handles_; // client -> open handle of the bus device
    bool down_ = false;
    bool tornDown_ = false;
    kernel::Machine::Node* busNode_ = nullptr;
};

} // namespace kernel_host
