/*
 * Simulates enough of a Windows kernel to run drivers in tests: one Machine at a time holds all
 * state and the kernel routines reach it through st(). Drivers are loaded by calling their entry
 * with a driver object, root devices get a PDO from a built-in root driver that answers Plug and
 * Play itself, and a tree of nodes is grown by querying bus relations in settle. Requests are
 * built and sent synchronously, with queued DPCs run before results are read, and time moves only
 * through advanceMs. Misbehaviour is recorded as faults, and teardown removes everything and
 * reports what was left behind.
 */
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

namespace kernel {

namespace {

Machine* g_current = nullptr;

// A function-local static, so modules may be registered before any Machine exists and the list
// outlives each one.
std::vector<DriverModule>& moduleRegistry() {
    static std::vector<DriverModule> modules;
    return modules;
}

// Each byte becomes one UTF-16 unit, which suits ASCII names.
std::u16string widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

// What a driver did not claim is refused, as the I/O manager's default does.
NTSTATUS invalidRequest(DEVICE_OBJECT*, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

CM_RESOURCE_LIST g_noResources{0};

// The root bus's answers for the physical devices of root-enumerated devices.
NTSTATUS rootDispatch(DEVICE_OBJECT*, IRP* irp) {
    // PnP state changes always succeed, capabilities get a power mapping, other PnP minors keep
    // their status; power succeeds, system control keeps its status, and any other major is
    // refused.
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (loc->MajorFunction == IRP_MJ_PNP) {
        switch (loc->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            status = STATUS_SUCCESS;
            break;
        case IRP_MN_QUERY_CAPABILITIES: {
            DEVICE_CAPABILITIES* caps = loc->Parameters.DeviceCapabilities.Capabilities;
            caps->DeviceState[0] = PowerDeviceUnspecified;
            caps->DeviceState[1] = PowerDeviceD0;
            for (int i = 2; i < 7; ++i)
                caps->DeviceState[i] = PowerDeviceD3;
            status = STATUS_SUCCESS;
            break;
        }
        default:
            break;
        }
    } else if (loc->MajorFunction == IRP_MJ_POWER || loc->MajorFunction == IRP_MJ_SYSTEM_CONTROL) {
        status = loc->MajorFunction == IRP_MJ_POWER ? STATUS_SUCCESS : status;
    } else {
        status = STATUS_INVALID_DEVICE_REQUEST;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

struct SyncResult {
    bool done = false;
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
};

// Installed as a PnP request's Done hook; sendPnp reads done to learn whether the request
// finished.
void syncDone(IRP* irp, PVOID context) {
    auto* r = static_cast<SyncResult*>(context);
    r->done = true;
    r->status = irp->IoStatus.Status;
    r->information = irp->IoStatus.Information;
}

// Maps each sent IRP to its shared state so requestDone can fill it; entries leave the map only on
// completion or when the Machine goes.
std::map<IRP*, Request>& inflight() {
    static std::map<IRP*, Request> m;
    return m;
}

// Copies the results into the shared state, clears its irp so cancel cannot touch the freed IRP,
// and frees the IRP.
void requestDone(IRP* irp, PVOID) {
    auto it = inflight().find(irp);
    if (it == inflight().end())
        return;
    Request r = it->second;
    inflight().erase(it);
    r->completed = true;
    r->status = irp->IoStatus.Status;
    r->information = irp->IoStatus.Information;
    r->boost = irp->Boost;
    r->irp = nullptr;
    IoFreeIrp(irp);
}

} // namespace

// Valid only while a Machine exists.
Machine::State& st() {
    return g_current->state();
}

// A module with the same name replaces the earlier one.
void registerDriverModule(const DriverModule& module) {
    auto& m = moduleRegistry();
    std::erase_if(m, [&](const DriverModule& d) { return d.name == module.name; });
    m.push_back(module);
}

const DriverModule* findDriverModule(std::string_view name) {
    for (const auto& m : moduleRegistry())
        if (m.name == name)
            return &m;
    return nullptr;
}

// Every root major function answers through rootDispatch, and the driver object and its extension
// point at each other.
Machine::Machine() : state_(std::make_unique<State>()) {
    if (g_current)
        std::abort(); // one machine at a time: the kernel routines reach it as a global
    g_current = this;
    resetIrql();
    auto& root = state_->root;
    root.name = u"\\Driver\\Root";
    root.object.DriverExtension = &root.extension;
    root.extension.DriverObject = &root.object;
    for (auto& f : root.object.MajorFunction)
        f = rootDispatch;
}

Machine::~Machine() {
    if (!state_->drivers.empty() || !state_->nodes.empty())
        teardown();
    // Give back what a faulty test left, so that only the report above speaks of it.
    for (auto& [p, b] : state_->pool)
        std::free(p);
    // Device extensions are freed with the aligned form, matching an allocation at 16-byte
    // alignment.
    for (auto& [d, rec] : state_->devices) {
        if (d->DeviceExtension)
            ::operator delete(d->DeviceExtension, std::align_val_t(16));
        delete d;
    }
    for (IRP* irp : state_->irps) {
        delete[] irp->Stack;
        delete irp;
    }
    inflight().clear();
    g_current = nullptr;
}

Machine& Machine::current() {
    return *g_current;
}

LONGLONG Machine::now() const {
    return state_->now;
}

// Time counts 100-nanosecond units, so advanceMs(5) from 0 aims at 50000. Timers fire one at a
// time in due order, with DPCs run after each, so a timer rearmed by a DPC inside the window fires
// in the same call. now never moves back for a timer already overdue.
void Machine::advanceMs(std::int64_t ms) {
    auto& s = *state_;
    const LONGLONG target = s.now + ms * 10000;
    for (;;) {
        auto due = std::min_element(s.timers.begin(), s.timers.end(),
                                    [](KTIMER* a, KTIMER* b) { return a->DueTime < b->DueTime; });
        if (due == s.timers.end() || (*due)->DueTime > target)
            break;
        KTIMER* t = *due;
        s.timers.erase(due);
        t->Inserted = FALSE;
        s.now = std::max(s.now, t->DueTime);
        if (t->Dpc)
            KeInsertQueueDpc(t->Dpc, nullptr, nullptr);
        s.runDpcs();
    }
    s.now = target;
    settle();
    s.reapDevices();
}

std::optional<LONGLONG> Machine::nextTimerDue() const {
    const auto& timers = state_->timers;
    if (timers.empty())
        return std::nullopt;
    return (*std::min_element(timers.begin(), timers.end(),
                              [](KTIMER* a, KTIMER* b) { return a->DueTime < b->DueTime; }))
        ->DueTime;
}

void Machine::setPoolFailure(PoolFailure failure) {
    state_->poolFailure = std::move(failure);
}

void Machine::failInterfaceEnable(NTSTATUS status) {
    state_->interfaceEnableFailure = status;
}

void Machine::failTryLocks(int count) {
    state_->tryLockFailures = count;
}

// The record points at the registered module of the same name when there is one, otherwise at the
// one passed in, which must then outlive the record. All majors are refused until the entry
// routine installs its own.
NTSTATUS Machine::loadDriver(const DriverModule& module) {
    auto rec = std::make_unique<DriverRecord>();
    rec->name = u"\\Driver\\" + widen(module.name);
    rec->module = &module;
    for (const auto& m : moduleRegistry())
        if (m.name == module.name)
            rec->module = &m;
    rec->object.DriverExtension = &rec->extension;
    rec->extension.DriverObject = &rec->object;
    rec->object.DriverName =
        UNICODE_STRING{static_cast<USHORT>(rec->name.size() * 2),
                       static_cast<USHORT>(rec->name.size() * 2), rec->name.data()};
    for (auto& f : rec->object.MajorFunction)
        f = invalidRequest;
    DriverRecord* driver = rec.get();
    state_->drivers.push_back(std::move(rec));
    // The path lives only for the entry call, so a driver must copy what it keeps, as KDriverSetup
    // does.
    std::u16string path =
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + widen(module.name);
    UNICODE_STRING registryPath{static_cast<USHORT>(path.size() * 2),
                                static_cast<USHORT>(path.size() * 2), path.data()};
    const NTSTATUS status = module.entry(&driver->object, &registryPath);
    // A failed entry leaves no record, and any extensions it allocated are freed.
    if (!NT_SUCCESS(status)) {
        for (auto& [id, p] : driver->clientExtensions)
            ExFreePool(p);
        std::erase_if(state_->drivers, [&](auto& d) { return d.get() == driver; });
    }
    return status;
}

// Looks up by module name, not by the driver object's name.
DRIVER_OBJECT* Machine::driver(std::string_view name) const {
    for (auto& d : state_->drivers)
        if (d->module && d->module->name == name)
            return &d->object;
    return nullptr;
}

// Returns the new node or null; addStatus gets STATUS_OBJECT_NAME_NOT_FOUND when the driver is
// unknown or has no AddDevice, otherwise the result of creating the PDO or of AddDevice.
Machine::Node* Machine::addRootDevice(std::string_view driverName, NTSTATUS* addStatus) {
    DRIVER_OBJECT* drv = driver(driverName);
    NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
    Node* result = nullptr;
    if (drv && drv->DriverExtension->AddDevice) {
        DEVICE_OBJECT* pdo = nullptr;
        status = IoCreateDevice(&state_->root.object, 0, nullptr, 0x22, 0, FALSE, &pdo);
        if (NT_SUCCESS(status)) {
            pdo->Flags &= ~DO_DEVICE_INITIALIZING;
            ++state_->nextInstance;
            status = drv->DriverExtension->AddDevice(drv, pdo);
            if (NT_SUCCESS(status)) {
                // The check is on the top of the stack, the device AddDevice attached.
                if (IoGetAttachedDevice(pdo)->Flags & DO_DEVICE_INITIALIZING)
                    fault("AddDevice left DO_DEVICE_INITIALIZING set");
                auto node = std::make_unique<Node>();
                node->pdo = pdo;
                node->rootOwned = true;
                result = node.get();
                state_->nodes.push_back(std::move(node));
            } else {
                // A refused PDO is deleted so no node refers to it.
                IoDeleteDevice(pdo);
            }
        }
    }
    state_->reapDevices();
    if (addStatus)
        *addStatus = status;
    return result;
}

// The IRP is sized for the top of the stack and preset to STATUS_NOT_SUPPORTED, so a minor no
// driver handles returns that. DPCs run before the result is read, so completions deferred to them
// count.
NTSTATUS Machine::sendPnp(Node* node, UCHAR minor, IO_STACK_LOCATION params, ULONG_PTR* info) {
    DEVICE_OBJECT* target = IoGetAttachedDevice(node->pdo);
    IRP* irp = IoAllocateIrp(target->StackSize, FALSE);
    IO_STACK_LOCATION* loc = IoGetNextIrpStackLocation(irp);
    *loc = params;
    loc->MajorFunction = IRP_MJ_PNP;
    loc->MinorFunction = minor;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    SyncResult result;
    irp->Done = syncDone;
    irp->DoneContext = &result;
    IoCallDriver(target, irp);
    state_->runDpcs();
    if (!result.done) {
        fault("a Plug and Play request was never completed");
        return STATUS_UNSUCCESSFUL;
    }
    IoFreeIrp(irp);
    if (info)
        *info = result.information;
    return result.status;
}

NTSTATUS Machine::start(Node* node) {
    IO_STACK_LOCATION p{};
    p.Parameters.StartDevice.AllocatedResources = &g_noResources;
    p.Parameters.StartDevice.AllocatedResourcesTranslated = &g_noResources;
    const NTSTATUS status = sendPnp(node, IRP_MN_START_DEVICE, p, nullptr);
    if (NT_SUCCESS(status))
        node->started = true;
    settle();
    state_->reapDevices();
    return status;
}

// A refused query is followed by a cancel, as Plug and Play does, and the device stays started.
NTSTATUS Machine::stop(Node* node) {
    NTSTATUS status = sendPnp(node, IRP_MN_QUERY_STOP_DEVICE, {}, nullptr);
    if (!NT_SUCCESS(status)) {
        sendPnp(node, IRP_MN_CANCEL_STOP_DEVICE, {}, nullptr);
        return status;
    }
    status = sendPnp(node, IRP_MN_STOP_DEVICE, {}, nullptr);
    node->started = false;
    settle();
    state_->reapDevices();
    return status;
}

// Children go first, and the device's interfaces are disabled before the request is sent.
NTSTATUS Machine::surpriseRemove(Node* node) {
    for (Node* child : std::vector<Node*>(node->children))
        surpriseRemove(child);
    for (auto& i : state_->interfaces)
        if (i.pdo == node->pdo)
            i.enabled = false;
    node->surpriseRemoved = true;
    node->started = false;
    const NTSTATUS status = sendPnp(node, IRP_MN_SURPRISE_REMOVAL, {}, nullptr);
    state_->reapDevices();
    return status;
}

// Children are removed first, always with a removal request and without the disable path. An open
// handle to any device in the stack, or a function device still attached afterwards, is recorded
// as a fault.
void Machine::removeTree(Node* node, bool sendRemove, bool disable) {
    for (Node* child : std::vector<Node*>(node->children))
        removeTree(child, true);
    for (auto& i : state_->interfaces)
        if (i.pdo == node->pdo)
            i.enabled = false;
    for (auto& [id, h] : state_->handles)
        for (DEVICE_OBJECT* d = node->pdo; d; d = d->AttachedDevice)
            if (h.device == d)
                fault("a device removed while a handle to it is open");
    if (sendRemove)
        sendPnp(node, IRP_MN_REMOVE_DEVICE, {}, nullptr);
    node->started = false;
    if (node->pdo->AttachedDevice)
        fault("a function device still attached after its removal");
    if (disable && node->parent) {
        // Its bus still reports it: the PDO lives on, and so does its node.
        node->removed = true;
        return;
    }
    // Only PDOs of root devices belong to the machine; a bus's PDO is left to its bus driver.
    if (node->rootOwned && !node->pdo->AttachedDevice)
        IoDeleteDevice(node->pdo);
    if (node->parent)
        std::erase(node->parent->children, node);
    std::erase_if(state_->invalidated, [&](DEVICE_OBJECT* d) { return d == node->pdo; });
    // Drops the reference the relations carried when settle first saw this PDO.
    if (node->referenced)
        ObDereferenceObject(node->pdo);
    std::erase_if(state_->nodes, [&](auto& n) { return n.get() == node; });
}

// After a surprise removal the query is skipped and the removal follows directly.
NTSTATUS Machine::remove(Node* node) {
    if (!node->surpriseRemoved) {
        const NTSTATUS status = sendPnp(node, IRP_MN_QUERY_REMOVE_DEVICE, {}, nullptr);
        if (!NT_SUCCESS(status)) {
            sendPnp(node, IRP_MN_CANCEL_REMOVE_DEVICE, {}, nullptr);
            return status;
        }
    }
    removeTree(node, true, true);
    state_->runDpcs();
    state_->reapDevices();
    return STATUS_SUCCESS;
}

// Takes invalidated PDOs in arrival order, asks each for its bus relations, removes children no
// longer reported and adds, binds and starts new ones. start calls settle again, so buses found on
// the way are enumerated before this call returns.
void Machine::settle() {
    auto& s = *state_;
    while (!s.invalidated.empty()) {
        DEVICE_OBJECT* pdo = s.invalidated.front();
        s.invalidated.erase(s.invalidated.begin());
        Node* node = nullptr;
        for (auto& n : s.nodes)
            if (n->pdo == pdo)
                node = n.get();
        if (!node)
            continue;
        IO_STACK_LOCATION p{};
        p.Parameters.QueryDeviceRelations.Type = BusRelations;
        ULONG_PTR info = 0;
        const NTSTATUS status = sendPnp(node, IRP_MN_QUERY_DEVICE_RELATIONS, p, &info);
        if (!NT_SUCCESS(status) || !info)
            continue;
        auto* relations = reinterpret_cast<DEVICE_RELATIONS*>(info);
        std::vector<DEVICE_OBJECT*> reported(relations->Objects,
                                             relations->Objects + relations->Count);
        ExFreePool(relations);
        // Children no longer reported are gone: a running one is told first that it went
        // away, then each gets its removal (a disabled one its second).
        for (Node* child : std::vector<Node*>(node->children))
            if (std::find(reported.begin(), reported.end(), child->pdo) == reported.end()) {
                if (child->started && !child->surpriseRemoved)
                    surpriseRemove(child);
                removeTree(child, true);
            }
        for (DEVICE_OBJECT* d : reported) {
            bool known = false;
            for (Node* child : node->children)
                known = known || child->pdo == d;
            // A child already known keeps only its first reference; the one from this answer is
            // dropped. A new child keeps its reference until removeTree releases it.
            if (known) {
                ObDereferenceObject(d);
                continue;
            }
            auto child = std::make_unique<Node>();
            child->pdo = d;
            child->parent = node;
            child->referenced = true;
            node->children.push_back(child.get());
            Node* c = child.get();
            s.nodes.push_back(std::move(child));
            bindFunctionDriver(c);
            start(c);
        }
    }
}

void Machine::setDriverBinder(DriverBinder binder) {
    state_->binder = std::move(binder);
}

void Machine::bindFunctionDriver(Node* node) {
    if (!state_->binder)
        return;
    std::u16string list;
    if (!NT_SUCCESS(queryId(node, BusQueryHardwareIDs, &list)))
        return;
    std::vector<std::u16string> ids;
    // The hardware IDs form a zero-separated list: "A\0B\0" gives {A, B}, and empty entries are
    // skipped.
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(u'\0', start);
        if (end == std::u16string::npos)
            end = list.size();
        if (end > start)
            ids.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // An empty name from the binder leaves the device without a function driver; a named driver
    // not yet loaded is loaded from the registry first.
    const std::string name = state_->binder(ids);
    if (name.empty())
        return;
    DRIVER_OBJECT* drv = driver(name);
    if (!drv) {
        const DriverModule* module = findDriverModule(name);
        if (!module || !NT_SUCCESS(loadDriver(*module)))
            return;
        drv = driver(name);
    }
    if (!drv || !drv->DriverExtension->AddDevice)
        return;
    if (NT_SUCCESS(drv->DriverExtension->AddDevice(drv, node->pdo)) &&
        (IoGetAttachedDevice(node->pdo)->Flags & DO_DEVICE_INITIALIZING))
        fault("AddDevice left DO_DEVICE_INITIALIZING set");
}

std::vector<Machine::Node*> Machine::children(Node* node) const {
    return node->children;
}

DEVICE_OBJECT* Machine::pdo(Node* node) const {
    return node->pdo;
}

DEVICE_OBJECT* Machine::top(Node* node) const {
    return IoGetAttachedDevice(node->pdo);
}

bool Machine::started(Node* node) const {
    return node->started;
}

void Machine::systemShutdown() {
    // The list is copied because shutdown handlers may change it while it is walked.
    for (DEVICE_OBJECT* d : std::vector<DEVICE_OBJECT*>(state_->shutdownList)) {
        Request r = send(d, nullptr, IRP_MJ_SHUTDOWN, 0, nullptr, 0, 0);
        if (!r->completed)
            fault("a shutdown request was never completed");
    }
    state_->reapDevices();
}

// Address and UINumber start all-ones so a driver that leaves them alone shows it.
NTSTATUS Machine::queryCapabilities(Node* node, DEVICE_CAPABILITIES* caps) {
    *caps = DEVICE_CAPABILITIES{};
    caps->Size = sizeof(DEVICE_CAPABILITIES);
    caps->Version = 1;
    caps->Address = caps->UINumber = 0xFFFFFFFF;
    IO_STACK_LOCATION p{};
    p.Parameters.DeviceCapabilities.Capabilities = caps;
    return sendPnp(node, IRP_MN_QUERY_CAPABILITIES, p, nullptr);
}

namespace {

// Reads the text a driver returned and frees it. A single string ends at the first zero; a list
// ends at two zeros, so "A\0B\0\0" gives "A\0B". A null pointer gives an empty string.
std::u16string takeText(ULONG_PTR info, bool multi) {
    std::u16string text;
    auto* p = reinterpret_cast<const WCHAR*>(info);
    if (!p)
        return text;
    for (std::size_t i = 0; p[i] || (multi && p[i + 1]); ++i)
        text += p[i];
    ExFreePool(reinterpret_cast<PVOID>(info));
    return text;
}

} // namespace

NTSTATUS Machine::queryId(Node* node, BUS_QUERY_ID_TYPE type, std::u16string* id) {
    IO_STACK_LOCATION p{};
    p.Parameters.QueryId.IdType = type;
    ULONG_PTR info = 0;
    const NTSTATUS status = sendPnp(node, IRP_MN_QUERY_ID, p, &info);
    *id = NT_SUCCESS(status)
              ? takeText(info, type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs)
              : std::u16string();
    return status;
}

NTSTATUS Machine::queryDeviceText(Node* node, DEVICE_TEXT_TYPE type, std::u16string* text) {
    IO_STACK_LOCATION p{};
    p.Parameters.QueryDeviceText.DeviceTextType = type;
    p.Parameters.QueryDeviceText.LocaleId = 0x409;
    ULONG_PTR info = 0;
    const NTSTATUS status = sendPnp(node, IRP_MN_QUERY_DEVICE_TEXT, p, &info);
    *text = NT_SUCCESS(status) ? takeText(info, false) : std::u16string();
    return status;
}

NTSTATUS Machine::queryBusInformation(Node* node, PNP_BUS_INFORMATION* out) {
    ULONG_PTR info = 0;
    const NTSTATUS status = sendPnp(node, IRP_MN_QUERY_BUS_INFORMATION, {}, &info);
    if (NT_SUCCESS(status) && info) {
        *out = *reinterpret_cast<PNP_BUS_INFORMATION*>(info);
        ExFreePool(reinterpret_cast<PVOID>(info));
    }
    return status;
}

// One buffer serves both directions and is sized to the larger length, in buffered-I/O style. For
// a create the code carries the share access instead of a control code. If the request is not
// complete after DPCs run, the state holds what dispatch returned until requestDone fills it.
Request Machine::send(DEVICE_OBJECT* device, FILE_OBJECT* file, UCHAR major, ULONG code,
                      const void* input, ULONG inputLength, ULONG outputLength) {
    auto r = std::make_shared<RequestState>();
    r->buffer.assign(std::max(inputLength, outputLength), 0);
    if (input && inputLength)
        std::copy_n(static_cast<const UCHAR*>(input), inputLength, r->buffer.begin());
    IRP* irp = IoAllocateIrp(device->StackSize, FALSE);
    irp->AssociatedIrp.SystemBuffer = r->buffer.empty() ? nullptr : r->buffer.data();
    irp->UserBuffer = irp->AssociatedIrp.SystemBuffer;
    irp->RequestorMode = UserMode;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IO_STACK_LOCATION* loc = IoGetNextIrpStackLocation(irp);
    loc->MajorFunction = major;
    loc->FileObject = file;
    if (major == IRP_MJ_CREATE) {
        loc->Parameters.Create.ShareAccess = static_cast<USHORT>(code);
    } else {
        loc->Parameters.DeviceIoControl.IoControlCode = code;
        loc->Parameters.DeviceIoControl.InputBufferLength = inputLength;
        loc->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    }
    r->irp = irp;
    irp->Done = requestDone;
    inflight()[irp] = r;
    const NTSTATUS returned = IoCallDriver(device, irp);
    state_->runDpcs();
    if (!r->completed)
        r->status = returned;
    state_->reapDevices();
    return r;
}

NTSTATUS Machine::open(const GUID& interfaceGuid, USHORT shareAccess, Handle* handle) {
    *handle = 0;
    DEVICE_OBJECT* pdo = nullptr;
    // The last enabled interface with this GUID wins, and the open goes to the top of its device
    // stack.
    for (auto& i : state_->interfaces)
        if (i.enabled && i.guid == interfaceGuid)
            pdo = i.pdo;
    if (!pdo)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    DEVICE_OBJECT* device = IoGetAttachedDevice(pdo);
    auto* file = new FILE_OBJECT{device, nullptr};
    Request r = send(device, file, IRP_MJ_CREATE, shareAccess, nullptr, 0, 0);
    if (!r->completed || !NT_SUCCESS(r->status)) {
        if (!r->completed)
            fault("an open was never completed");
        delete file;
        return r->status;
    }
    // The device stays referenced for the life of the handle; close drops it.
    ObReferenceObject(device);
    *handle = state_->nextHandle++;
    state_->handles[*handle] = OpenFile{file, device};
    return STATUS_SUCCESS;
}

// An unknown handle is ignored. Cleanup goes before close, as the I/O manager sends them.
void Machine::close(Handle handle) {
    auto it = state_->handles.find(handle);
    if (it == state_->handles.end())
        return;
    OpenFile f = it->second;
    state_->handles.erase(it);
    send(f.device, f.file, IRP_MJ_CLEANUP, 0, nullptr, 0, 0);
    send(f.device, f.file, IRP_MJ_CLOSE, 0, nullptr, 0, 0);
    delete f.file;
    ObDereferenceObject(f.device);
    state_->reapDevices();
}

Request Machine::deviceIoControl(Handle handle, ULONG code, const void* input, ULONG inputLength,
                                 ULONG outputLength) {
    auto it = state_->handles.find(handle);
    // A bad handle gets an already-completed request and no IRP is sent.
    if (it == state_->handles.end()) {
        auto r = std::make_shared<RequestState>();
        r->completed = true;
        r->status = STATUS_INVALID_PARAMETER;
        return r;
    }
    return send(it->second.device, it->second.file, IRP_MJ_DEVICE_CONTROL, code, input, inputLength,
                outputLength);
}

// Sends with no file object, and lets the caller choose the major function.
Request Machine::deviceIoControl(DEVICE_OBJECT* device, ULONG code, const void* input,
                                 ULONG inputLength, ULONG outputLength, UCHAR major) {
    return send(device, nullptr, major, code, input, inputLength, outputLength);
}

// Only a request still pending with a live IRP is cancelled; DPCs run either way.
void Machine::cancel(const Request& request) {
    if (!request->completed && request->irp)
        IoCancelIrp(request->irp);
    state_->runDpcs();
    state_->reapDevices();
}

const std::vector<EventLogEntry>& Machine::eventLog() const {
    return state_->eventLog;
}

const std::vector<std::string>& Machine::faults() const {
    return state_->faults;
}

// Each fault is printed at once and kept for faults() and the teardown report.
void Machine::fault(std::string what) {
    std::fprintf(stderr, "kernel fault: %s\n", what.c_str());
    state_->faults.push_back(std::move(what));
}

std::vector<std::string> Machine::teardown() {
    auto& s = *state_;
    // The handle map is copied because close erases from it.
    for (auto& [id, h] : std::map<int, OpenFile>(s.handles))
        close(id);
    settle();
    // Removes one parentless node at a time until none is left; a root that refuses removal is
    // removed by force without the query.
    for (;;) {
        Node* root = nullptr;
        for (auto& n : s.nodes)
            if (!n->parent)
                root = n.get();
        if (!root)
            break;
        if (!NT_SUCCESS(remove(root)))
            removeTree(root, true);
    }
    s.runDpcs();
    // Each driver is unloaded; device objects still on it are a fault.
    for (auto& d : s.drivers) {
        if (d->object.DriverUnload)
            d->object.DriverUnload(&d->object);
        if (d->object.DeviceObject)
            fault("a driver unloaded with device objects left");
        for (auto& [id, p] : d->clientExtensions)
            ExFreePool(p);
        d->clientExtensions.clear();
    }
    s.drivers.clear();
    s.reapDevices();

    std::vector<std::string> report = s.faults;
    char line[160];
    for (auto& [p, b] : s.pool) {
        // The tag's four bytes are printed from the lowest up.
        std::snprintf(line, sizeof line, "pool block left: %zu bytes, tag %c%c%c%c", b.size,
                      char(b.tag), char(b.tag >> 8), char(b.tag >> 16), char(b.tag >> 24));
        report.emplace_back(line);
    }
    for (auto& [d, rec] : s.devices) {
        std::snprintf(line, sizeof line, "device object left: type 0x%X of %s%s", d->DeviceType,
                      rec.owner.c_str(), rec.deleted ? " (deleted, still referenced)" : "");
        report.emplace_back(line);
    }
    if (!s.irps.empty())
        report.push_back(std::to_string(s.irps.size()) + " request(s) left");
    if (!s.timers.empty())
        report.push_back(std::to_string(s.timers.size()) + " timer(s) left armed");
    if (!s.dpcs.empty())
        report.push_back(std::to_string(s.dpcs.size()) + " deferred call(s) left queued");
    return report;
}

} // namespace kernel
