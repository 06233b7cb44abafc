#pragma once

// The machine the drivers run on: the kernel's bookkeeping (pool, device objects, requests,
// timers, deferred calls, device interfaces, the event log) and the Plug and Play and I/O managers
// that boot devices, load drivers and send requests as user mode would. Single-threaded and
// deterministic: time moves only when advanceMs is called. One machine exists at a time.

#include "kernel/wdm.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// One entry of a driver's event-log message table; the text ends with CR LF as in the resource.
struct MessageTableEntry {
    ULONG id;
    const char* text;
};

// A driver as a loadable module: its name, its entry point and its message table.
struct DriverModule {
    std::string name;
    PDRIVER_INITIALIZE entry;
    std::vector<MessageTableEntry> messages;
};

// Drivers make themselves loadable by name (the kernel program loads them from its command line).
void registerDriverModule(const DriverModule& module);
const DriverModule* findDriverModule(std::string_view name);

struct EventLogEntry {
    std::string driver;
    ULONG messageId;
    std::vector<std::u16string> strings;
    std::string text; // the message with its insertion strings, without the final CR LF
};

// What user mode learns of one request, now or once it completes.
struct RequestState {
    bool completed = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    CCHAR boost = 0;
    std::vector<UCHAR> buffer; // the system buffer: input going down, output coming back
    IRP* irp = nullptr;        // while not completed
};
using Request = std::shared_ptr<RequestState>;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine& current();

    // Time, in 100 ns units since boot; advancing fires the timers due on the way, in order.
    LONGLONG now() const;
    void advanceMs(std::int64_t ms);
    // When the earliest armed timer is due (in the units of now()); nullopt when none is armed.
    std::optional<LONGLONG> nextTimerDue() const;

    // Failure injection. A pool allocation (and a device object creation, tag "Devo") fails when
    // the predicate says so; enabling a device interface fails with the given status (0: never);
    // the next `count` try-acquires of a spin lock fail (-1: all of them, 0: none).
    using PoolFailure = std::function<bool(POOL_TYPE type, SIZE_T bytes, ULONG tag)>;
    void setPoolFailure(PoolFailure failure);
    void failInterfaceEnable(NTSTATUS status);
    void failTryLocks(int count);

    // Drivers and the device tree.
    struct Node; // a device node: a physical device object and what is attached above it
    NTSTATUS loadDriver(const DriverModule& module);
    DRIVER_OBJECT* driver(std::string_view name) const;
    // A root-enumerated device served by the named driver: its AddDevice is called at once.
    Node* addRootDevice(std::string_view driverName, NTSTATUS* addStatus = nullptr);
    NTSTATUS start(Node* node);
    NTSTATUS stop(Node* node); // query-stop, then stop; start again to restart
    NTSTATUS surpriseRemove(Node* node);
    // Query-remove, then removal: children first, then the node. A root device's node is gone
    // afterwards; a bus's child stays, removed (disabled), until its bus stops reporting it and
    // it gets its second removal.
    NTSTATUS remove(Node* node);
    std::vector<Node*> children(Node* node) const;
    // Names the function driver module of a new child from its hardware IDs (empty: none);
    // without a binder, or without a driver for it, a child is started raw.
    using DriverBinder = std::function<std::string(const std::vector<std::u16string>& hardwareIds)>;
    void setDriverBinder(DriverBinder binder);
    DEVICE_OBJECT* pdo(Node* node) const;
    DEVICE_OBJECT* top(Node* node) const;
    bool started(Node* node) const;
    void systemShutdown(); // IRP_MJ_SHUTDOWN to every registered device

    // Plug and Play queries to a node's stack.
    NTSTATUS queryCapabilities(Node* node, DEVICE_CAPABILITIES* caps);
    NTSTATUS queryId(Node* node, BUS_QUERY_ID_TYPE type, std::u16string* id);
    NTSTATUS queryDeviceText(Node* node, DEVICE_TEXT_TYPE type, std::u16string* text);
    NTSTATUS queryBusInformation(Node* node, PNP_BUS_INFORMATION* info);

    // User mode. An open names an enabled device interface; share 0 asks for no sharing.
    using Handle = int;
    static constexpr USHORT kShareAll = 3;
    NTSTATUS open(const GUID& interfaceGuid, USHORT shareAccess, Handle* handle);
    void close(Handle handle);
    Request deviceIoControl(Handle handle, ULONG code, const void* input, ULONG inputLength,
                            ULONG outputLength = 0);
    // The same request sent straight to a device object, as another driver would.
    Request deviceIoControl(DEVICE_OBJECT* device, ULONG code, const void* input, ULONG inputLength,
                            ULONG outputLength = 0, UCHAR major = 0x0E);
    void cancel(const Request& request);

    const std::vector<EventLogEntry>& eventLog() const;
    const std::vector<std::string>& faults() const;
    // A broken rule of the kernel (what a real one would stop the system for).
    void fault(std::string what);

    // Removes every device, unloads every driver and lists what was left behind: pool blocks,
    // device objects, requests, timers, deferred calls and every fault seen.
    std::vector<std::string> teardown();

    struct State;
    State& state() { return *state_; }

private:
    NTSTATUS sendPnp(Node* node, UCHAR minor, IO_STACK_LOCATION params, ULONG_PTR* info);
    void settle();
    void bindFunctionDriver(Node* node);
    void removeTree(Node* node, bool sendRemove, bool disable = false);
    Request send(DEVICE_OBJECT* device, FILE_OBJECT* file, UCHAR major, ULONG code,
                 const void* input, ULONG inputLength, ULONG outputLength);

    std::unique_ptr<State> state_;
};

} // namespace kernel
