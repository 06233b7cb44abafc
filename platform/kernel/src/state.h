#pragma once

#include "kernel/machine.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kernel {

struct PoolBlock {
    SIZE_T size;
    ULONG tag;
    POOL_TYPE type;
};

struct DeviceRecord {
    int references = 0;
    bool deleted = false;
    DEVICE_OBJECT* lower = nullptr; // what this device is attached to
    SIZE_T extensionSize = 0;
    std::string owner; // driver name, for reports
};

struct DriverRecord {
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string name;
    const DriverModule* module = nullptr;
    std::map<PVOID, void*> clientExtensions;
};

struct InterfaceRecord {
    DEVICE_OBJECT* pdo;
    GUID guid;
    std::u16string link;
    bool enabled = false;
};

struct Machine::Node {
    DEVICE_OBJECT* pdo = nullptr;
    Node* parent = nullptr;
    std::vector<Node*> children;
    bool started = false;
    bool surpriseRemoved = false;
    bool rootOwned = false; // the PDO belongs to the machine's root bus
    // Removed while its bus still reports it (disabled): the node stays until the bus stops
    // reporting it, which brings the PDO its second removal.
    bool removed = false;
    // The reference on the PDO that came with the relations answer naming it, held for as
    // long as the node exists, so the PDO outlives its own removal.
    bool referenced = false;
};

struct OpenFile {
    FILE_OBJECT* file;
    DEVICE_OBJECT* device;
};

struct Machine::State {
    std::map<void*, PoolBlock> pool;
    PoolFailure poolFailure;
    std::map<DEVICE_OBJECT*, DeviceRecord> devices;
    std::vector<DEVICE_OBJECT*> reap; // deleted, no longer referenced, freed at a safe point
    std::set<IRP*> irps;
    std::vector<KTIMER*> timers;
    std::deque<KDPC*> dpcs;
    LONGLONG now = 0;
    std::vector<InterfaceRecord> interfaces;
    std::vector<DEVICE_OBJECT*> shutdownList;
    std::vector<DEVICE_OBJECT*> invalidated;
    std::vector<EventLogEntry> eventLog;
    std::vector<std::string> faults;
    NTSTATUS interfaceEnableFailure = 0;
    int tryLockFailures = 0;
    KSPIN_LOCK cancelLock = 0;
    std::vector<std::unique_ptr<DriverRecord>> drivers;
    DriverRecord root; // the root bus, which owns the PDOs of root-enumerated devices
    std::vector<std::unique_ptr<Node>> nodes;
    std::map<int, OpenFile> handles;
    int nextHandle = 1;
    int nextInstance = 0;
    bool draining = false;
    Machine::DriverBinder binder;

    void freeDevice(DEVICE_OBJECT* device);
    void reapDevices();
    void runDpcs();
    void checkRange(const void* begin, SIZE_T size, const char* what);
};

Machine::State& st();
// A new machine starts its thread at PASSIVE_LEVEL, whatever an earlier one left.
void resetIrql();

} // namespace kernel
