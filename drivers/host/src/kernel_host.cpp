#include "kernel_host/kernel_host.h"

#include "hidclass/hidclass.h"
#include "hidmini/hidmini.h"
#include "kernel/machine.h"
#include "qvbus/qvbus.h"

#include <algorithm>
#include <cstdio>

namespace kernel_host {

namespace {

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The hardware ID of the root device the bus driver is installed on.
constexpr const char* BusHardwareId = "ROOT\\QVBUS";

} // namespace

KernelHost::KernelHost(InstallationInfo installation)
    : installation_(std::move(installation)), machine_(std::make_unique<kernel::Machine>()) {
    // Each child of the bus gets the function driver its hardware IDs are bound to.
    machine_->setDriverBinder(
        [this](const std::vector<std::u16string>& hardwareIds) -> std::string {
            std::vector<std::string> ids;
            for (const auto& id : hardwareIds)
                ids.push_back(Narrow(id));
            return installation_.moduleFor(ids).value_or("");
        });
}

KernelHost::~KernelHost() {
    for (const auto& left : teardown())
        std::fprintf(stderr, "tavlo-kernel: left at teardown: %s\n", left.c_str());
}

std::vector<std::string> KernelHost::teardown() {
    std::lock_guard guard(lock_);
    if (tornDown_)
        return {};
    tornDown_ = true;
    for (auto& [client, handle] : handles_)
        machine_->close(handle);
    handles_.clear();
    auto left = machine_->teardown();
    hidclass::SetSinks({});
    busNode_ = nullptr;
    return left;
}

bool KernelHost::boot(std::int64_t nowMs, std::string* error) {
    std::lock_guard guard(lock_);
    startMs_ = nowMs;
    machineMs_ = 0;
    auto module = installation_.moduleFor({BusHardwareId});
    const kernel::DriverModule* bus = module ? kernel::findDriverModule(*module) : nullptr;
    if (!bus) {
        if (error)
            *error = std::string("no driver module for ") + BusHardwareId;
        return false;
    }
    kernel::NTSTATUS status = machine_->loadDriver(*bus);
    kernel::Machine::Node* root = nullptr;
    if (kernel::NT_SUCCESS(status))
        root = machine_->addRootDevice(bus->name, &status);
    if (root && kernel::NT_SUCCESS(status))
        status = machine_->start(root);
    busNode_ = root;
    if (!root || !kernel::NT_SUCCESS(status)) {
        if (error) {
            char text[64];
            std::snprintf(text, sizeof text, "the bus device did not start: 0x%08X",
                          unsigned(status));
            *error = text;
        }
        return false;
    }
    return true;
}

void KernelHost::setSinks(std::vector<hidclass::ReportSink*> sinks) {
    std::lock_guard guard(lock_);
    hidclass::SetSinks(std::move(sinks));
}

void KernelHost::advanceTo(std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    const std::int64_t target = nowMs - startMs_;
    if (target > machineMs_) {
        machine_->advanceMs(target - machineMs_);
        machineMs_ = target;
    }
}

std::optional<std::int64_t> KernelHost::nextDueMs() {
    std::lock_guard guard(lock_);
    if (tornDown_)
        return std::nullopt;
    const auto due = machine_->nextTimerDue();
    if (!due)
        return std::nullopt;
    // Machine time counts 100 ns units from boot; a timer fires once the whole milliseconds
    // advanced reach it.
    constexpr kernel::LONGLONG unitsPerMs = 10000;
    const std::int64_t dueMs = (std::max<kernel::LONGLONG>(*due, 0) + unitsPerMs - 1) / unitsPerMs;
    return startMs_ + std::max(dueMs, machineMs_);
}

IoctlResult KernelHost::ioctl(int client, std::uint32_t code, std::span<const std::uint8_t> input) {
    std::lock_guard guard(lock_);
    if (tornDown_)
        return {std::uint32_t(kernel::STATUS_DEVICE_NOT_READY), 0};
    auto it = handles_.find(client);
    if (it == handles_.end()) {
        const kernel::GUID busInterface = qvbus::GUID_VIRTUAL_BUS_INTERFACE;
        kernel::Machine::Handle handle = 0;
        const kernel::NTSTATUS status =
            machine_->open(busInterface, kernel::Machine::kShareAll, &handle);
        if (!kernel::NT_SUCCESS(status))
            return {std::uint32_t(status), 0};
        it = handles_.emplace(client, handle).first;
    }
    kernel::Request request =
        machine_->deviceIoControl(it->second, code, input.data(), kernel::ULONG(input.size()));
    // The request may have given a polled device new input.
    hidclass::ResumePolling();
    if (!request->completed) {
        // The bus queues report requests and completes them from a deferred call; a request
        // still held (the device not running) is not waited for: the caller must not hang.
        machine_->cancel(request);
        if (!request->completed)
            return {std::uint32_t(kernel::STATUS_PENDING), 0};
    }
    return {std::uint32_t(request->status), std::uint32_t(request->information)};
}

void KernelHost::closeClient(int client) {
    std::lock_guard guard(lock_);
    auto it = handles_.find(client);
    if (it == handles_.end())
        return;
    machine_->close(it->second);
    handles_.erase(it);
}

void KernelHost::shutdown() {
    std::lock_guard guard(lock_);
    if (down_ || tornDown_)
        return;
    down_ = true;
    machine_->systemShutdown();
}

void RegisterDriverModules() {
    qvbus::Register();
    kernel::registerDriverModule({"QvJoy", qvjoy::DriverEntry, {}});
    kernel::registerDriverModule({"QvMou", qvmou::DriverEntry, {}});
    kernel::registerDriverModule({"QvKbd", qvkbd::DriverEntry, {}});
}

} // namespace kernel_host
