/*
 * Provides the kernel routines that driver code calls, run on one thread against the shared state
 * from st(): IRQL tracking, tagged pool, spin locks, deferred calls, timers, events, requests,
 * device objects, interfaces and the event log. Broken rules are reported through
 * Machine::current().fault, and most routines carry on afterwards. Deferred calls run whenever the
 * IRQL drops below DISPATCH_LEVEL or one is queued below it. Deleted device objects are only
 * unlinked; their memory goes through the reap list and is freed once no reference is left.
 */
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kernel {

namespace {

// Each thread keeps its own level; resetIrql puts it back to PASSIVE_LEVEL.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

// Only reports the fault; the calling routine still goes on with its work.
void requireIrql(KIRQL maximum, const char* routine) {
    if (currentIrql > maximum)
        Machine::current().fault(std::string(routine) + " called above its IRQL");
}

// Returns null for objects that IoCreateDevice never made or that freeDevice has already erased;
// deleted but unfreed devices are still found, with deleted set.
DeviceRecord* record(DEVICE_OBJECT* device) {
    auto it = st().devices.find(device);
    return it == st().devices.end() ? nullptr : &it->second;
}

} // namespace

void resetIrql() {
    currentIrql = PASSIVE_LEVEL;
}

[[noreturn]] void ExRaiseStatus(NTSTATUS status) {
    throw NtStatusException(status);
}

KIRQL KeGetCurrentIrql() {
    return currentIrql;
}

// Raising to the same level is allowed; a lower level is reported but still applied.
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
    if (newIrql < currentIrql)
        Machine::current().fault("KeRaiseIrql to a lower IRQL");
    *oldIrql = currentIrql;
    currentIrql = newIrql;
}

// The returned old level is what the caller hands back to KeLowerIrql.
KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

// A higher target is reported but still applied.
void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > currentIrql)
        Machine::current().fault("KeLowerIrql to a higher IRQL");
    currentIrql = newIrql;
    // Leaving DISPATCH_LEVEL lets the queued deferred calls run, as the software interrupt would.
    if (currentIrql < DISPATCH_LEVEL)
        st().runDpcs();
}

// The draining flag makes nested calls, from a deferred routine that lowers the IRQL or queues
// another call, return at once; the outer loop then picks up whatever was queued. Inserted is
// cleared before the routine runs so it can queue itself again, and each routine runs at
// DISPATCH_LEVEL with the caller's level restored afterwards.
void Machine::State::runDpcs() {
    if (draining)
        return;
    draining = true;
    while (!dpcs.empty()) {
        KDPC* dpc = dpcs.front();
        dpcs.pop_front();
        dpc->Inserted = FALSE;
        KIRQL old = currentIrql;
        currentIrql = DISPATCH_LEVEL;
        dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
        if (currentIrql != DISPATCH_LEVEL)
            Machine::current().fault("a deferred call returned at another IRQL");
        currentIrql = old;
    }
    draining = false;
}

// Run before memory is released, so an armed timer or queued deferred call left inside the block
// is reported. The range is half-open: for a 16-byte block at b, an object at b+16 is outside it.
void Machine::State::checkRange(const void* begin, SIZE_T size, const char* what) {
    auto inside = [&](const void* p) {
        auto b = static_cast<const char*>(begin);
        auto q = static_cast<const char*>(p);
        return q >= b && q < b + size;
    };
    for (KTIMER* t : timers)
        if (inside(t))
            Machine::current().fault(std::string("an armed timer lies in freed ") + what);
    for (KDPC* d : dpcs)
        if (inside(d))
            Machine::current().fault(std::string("a queued deferred call lies in freed ") + what);
}

// The buffer must have come from the pool; zeroing the fields makes a second call do nothing.
void RtlFreeUnicodeString(UNICODE_STRING* s) {
    if (s->Buffer)
        ExFreePool(s->Buffer);
    s->Buffer = nullptr;
    s->Length = s->MaximumLength = 0;
}

// Paged pool needs APC_LEVEL or below, other pools DISPATCH_LEVEL or below. A poolFailure hook
// that returns true makes this allocation fail with null. A zero-byte request still gets one byte,
// so the block has a distinct non-null address to key the pool map, while its recorded size stays
// 0.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    if (type == PagedPool)
        requireIrql(APC_LEVEL, "paged pool allocation");
    else
        requireIrql(DISPATCH_LEVEL, "ExAllocatePoolWithTag");
    auto& s = st();
    if (s.poolFailure && s.poolFailure(type, bytes, tag))
        return nullptr;
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p)
        return nullptr;
    s.pool[p] = PoolBlock{bytes, tag, type};
    return p;
}

// A tag of 0, as ExFreePool passes, skips the tag check. A null or unknown pointer is reported and
// nothing is freed.
void ExFreePoolWithTag(PVOID p, ULONG tag) {
    auto& s = st();
    auto it = s.pool.find(p);
    if (it == s.pool.end()) {
        Machine::current().fault(p ? "a pool block freed twice or never allocated"
                                   : "a null pool block freed");
        return;
    }
    if (tag && it->second.tag != tag)
        Machine::current().fault("a pool block freed with another tag");
    s.checkRange(p, it->second.size, "pool");
    s.pool.erase(it);
    std::free(p);
}

void ExFreePool(PVOID p) {
    ExFreePoolWithTag(p, 0);
}

// The add and subtract builtins return the new value, the exchange builtin the old one.
LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(LONG volatile* p, LONG value) {
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
// On a mismatch the builtin writes the current value into comparand; on a match comparand already
// equals it, so the previous value is returned either way.
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// 0 means free and 1 means held.
void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    *lock = 0;
}

// The level is raised before the lock is taken and, in the release below, lowered only after it is
// freed; that lowering may run queued deferred calls.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql) {
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(oldIrql);
}

// A lock already held is reported, then taken anyway.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    if (currentIrql != DISPATCH_LEVEL)
        Machine::current().fault("a spin lock taken below DISPATCH_LEVEL");
    // One thread of execution: a held lock would spin for ever.
    if (*lock)
        Machine::current().fault("a spin lock taken while held (deadlock)");
    *lock = 1;
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    if (!*lock)
        Machine::current().fault("a spin lock released while free");
    *lock = 0;
}

// tryLockFailures forces failures: a positive count fails that many tries and then counts down to
// normal behaviour, for example 2 fails the first two calls; a negative value fails every try.
BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    if (currentIrql != DISPATCH_LEVEL)
        Machine::current().fault("a spin lock tried below DISPATCH_LEVEL");
    auto& s = st();
    if (s.tryLockFailures != 0) {
        if (s.tryLockFailures > 0)
            --s.tryLockFailures;
        return FALSE;
    }
    if (*lock)
        return FALSE;
    *lock = 1;
    return TRUE;
}

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    *dpc = KDPC{routine, context, nullptr, nullptr, FALSE};
}

// A call already queued returns FALSE and keeps its first arguments. Queued below DISPATCH_LEVEL,
// the whole queue runs before returning; at DISPATCH_LEVEL it waits for KeLowerIrql.
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID arg1, PVOID arg2) {
    if (dpc->Inserted)
        return FALSE;
    dpc->SystemArgument1 = arg1;
    dpc->SystemArgument2 = arg2;
    dpc->Inserted = TRUE;
    st().dpcs.push_back(dpc);
    if (currentIrql < DISPATCH_LEVEL)
        st().runDpcs();
    return TRUE;
}

BOOLEAN KeRemoveQueueDpc(KDPC* dpc) {
    auto& q = st().dpcs;
    auto it = std::find(q.begin(), q.end(), dpc);
    if (it == q.end())
        return FALSE;
    q.erase(it);
    dpc->Inserted = FALSE;
    return TRUE;
}

void KeInitializeTimer(KTIMER* timer) {
    *timer = KTIMER{0, nullptr, FALSE};
}

// A negative due time is relative to now: with now 1000 and a due time of -500 the timer is due at
// 1500; a positive one is absolute. Setting an armed timer first cancels it, and TRUE is returned
// only in that case.
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
    requireIrql(DISPATCH_LEVEL, "KeSetTimer");
    BOOLEAN wasSet = KeCancelTimer(timer);
    auto& s = st();
    timer->DueTime = dueTime.QuadPart < 0 ? s.now - dueTime.QuadPart : dueTime.QuadPart;
    timer->Dpc = dpc;
    timer->Inserted = TRUE;
    s.timers.push_back(timer);
    return wasSet;
}

BOOLEAN KeCancelTimer(KTIMER* timer) {
    auto& t = st().timers;
    auto it = std::find(t.begin(), t.end(), timer);
    if (it == t.end())
        return FALSE;
    t.erase(it);
    timer->Inserted = FALSE;
    return TRUE;
}

// The timer counts as signalled once it is no longer listed as armed.
BOOLEAN KeReadStateTimer(KTIMER* timer) {
    return timer->Inserted ? FALSE : TRUE;
}

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    event->Type = type;
    event->Signaled = state ? 1 : 0;
}

// The priority increment and wait flag are ignored; the previous state is returned.
LONG KeSetEvent(KEVENT* event, LONG, BOOLEAN) {
    requireIrql(DISPATCH_LEVEL, "KeSetEvent");
    LONG old = event->Signaled;
    event->Signaled = 1;
    return old;
}

void KeClearEvent(KEVENT* event) {
    event->Signaled = 0;
}

LONG KeReadStateEvent(KEVENT* event) {
    return event->Signaled;
}

// A zero timeout is a poll and is allowed up to DISPATCH_LEVEL; any real wait needs APC_LEVEL or
// below. If the event is not set, queued deferred calls are run once, since one of them may set
// it. With one thread nothing else can set it afterwards, so a poll times out and any other wait
// is reported as a deadlock. A synchronization event is reset by a successful wait.
NTSTATUS KeWaitForSingleObject(KEVENT* event, LONGLONG* timeout) {
    if (!timeout || *timeout != 0)
        requireIrql(APC_LEVEL, "a waiting KeWaitForSingleObject");
    else
        requireIrql(DISPATCH_LEVEL, "KeWaitForSingleObject");
    if (!event->Signaled)
        st().runDpcs();
    if (!event->Signaled) {
        if (timeout && *timeout == 0)
            return STATUS_TIMEOUT;
        Machine::current().fault("a wait that nothing can end (deadlock)");
        return STATUS_TIMEOUT;
    }
    if (event->Type == SynchronizationEvent)
        event->Signaled = 0;
    return STATUS_SUCCESS;
}

// Requests.

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    // CurrentLocation starts one past the last slot; IoCallDriver lowers it before dispatching.
    // With stackSize 2 it starts at 3, the first driver gets index 1 and the driver it calls gets
    // index 0.
    auto* irp = new IRP{};
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
    irp->Stack = new IO_STACK_LOCATION[static_cast<std::size_t>(stackSize)]{};
    irp->IoStatus.Status = STATUS_SUCCESS;
    st().irps.insert(irp);
    return irp;
}

// Only requests still in the irps set are freed; a second free is reported and ignored.
void IoFreeIrp(IRP* irp) {
    if (!st().irps.erase(irp)) {
        Machine::current().fault("a request freed twice");
        return;
    }
    delete[] irp->Stack;
    delete irp;
}

// Valid only after IoCallDriver has brought CurrentLocation to StackCount or below.
IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) {
    return &irp->Stack[irp->CurrentLocation - 1];
}

// Location 1 has no slot below it; the fault path still returns Stack[0] so the caller writes into
// valid memory.
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) {
    if (irp->CurrentLocation < 2) {
        Machine::current().fault("no more stack locations");
        return &irp->Stack[0];
    }
    return &irp->Stack[irp->CurrentLocation - 2];
}

// IoCallDriver lowers the location again, so the next driver receives this same slot.
void IoSkipCurrentIrpStackLocation(IRP* irp) {
    ++irp->CurrentLocation;
}

// The completion settings are cleared so the upper driver's routine is not copied down to run
// again at the lower location.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    *next = *IoGetCurrentIrpStackLocation(irp);
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

// The routine sits in the lower location and runs when completion unwinds past it, back into the
// caller's own location.
void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (onSuccess)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (onError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (onCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

void IoMarkIrpPending(IRP* irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

// Each call moves one slot down and dispatches by that slot's MajorFunction. The pending checks
// run only if the request was not freed during the call. passed means completion has already
// unwound past this slot. A STATUS_PENDING answer sets this slot's bit in ReturnedPending, which
// IoCompleteRequest checks when it unwinds here later.
NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    requireIrql(DISPATCH_LEVEL, "IoCallDriver");
    if (irp->CurrentLocation < 2) {
        Machine::current().fault("no more stack locations");
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // A deleted or unknown device is reported, but the request is still dispatched to it.
    DeviceRecord* rec = record(device);
    if (!rec || rec->deleted)
        Machine::current().fault("a request sent to a deleted device");
    --irp->CurrentLocation;
    const int index = irp->CurrentLocation - 1;
    IO_STACK_LOCATION* loc = &irp->Stack[index];
    loc->DeviceObject = device;
    NTSTATUS status = device->DriverObject->MajorFunction[loc->MajorFunction](device, irp);
    // A request marked pending must be answered STATUS_PENDING; one answered STATUS_PENDING must
    // be marked by the time it completes past this location (a completion routine may mark it).
    if (st().irps.count(irp)) {
        const bool marked = irp->Stack[index].Control & SL_PENDING_RETURNED;
        const bool passed = irp->Completed || irp->CurrentLocation > index + 1;
        if (marked && status != STATUS_PENDING)
            Machine::current().fault("a request marked pending was not answered STATUS_PENDING");
        else if (status == STATUS_PENDING && passed && !marked)
            Machine::current().fault("STATUS_PENDING answered without the pending mark");
        else if (status == STATUS_PENDING)
            irp->ReturnedPending |= 1u << index;
    }
    return status;
}

// Unwinds from the current location up to StackCount. For each slot the pending mark becomes
// PendingReturned, the completion settings are read before moving up, and the routine receives the
// device at the new location, or null above the top. STATUS_MORE_PROCESSING_REQUIRED stops the
// unwind and leaves the request at that location for its owner to complete again. Without a
// routine, a pending mark is carried up to the next slot. At the top the request is marked
// completed and Done is called.
void IoCompleteRequest(IRP* irp, CCHAR boost) {
    requireIrql(DISPATCH_LEVEL, "IoCompleteRequest");
    auto& m = Machine::current();
    if (irp->IoStatus.Status == STATUS_PENDING)
        m.fault("a request completed with STATUS_PENDING");
    if (irp->CancelRoutine)
        m.fault("a request completed with its cancel routine set");
    // A request already unwound past its top slot has CurrentLocation above StackCount.
    if (irp->CurrentLocation > irp->StackCount) {
        m.fault("a request completed twice");
        return;
    }
    irp->Boost = boost;
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (loc->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        const int index = irp->CurrentLocation - 1;
        if ((irp->ReturnedPending & (1u << index)) && !irp->PendingReturned)
            m.fault("STATUS_PENDING answered without the pending mark");
        const PIO_COMPLETION_ROUTINE routine = loc->CompletionRoutine;
        const PVOID context = loc->Context;
        const UCHAR control = loc->Control;
        ++irp->CurrentLocation;
        DEVICE_OBJECT* upper = irp->CurrentLocation <= irp->StackCount
                                   ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                   : nullptr;
        const NTSTATUS s = irp->IoStatus.Status;
        // A cancelled request also runs a routine registered for cancel, whatever its status.
        const bool invoke = routine && ((NT_SUCCESS(s) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                        (!NT_SUCCESS(s) && (control & SL_INVOKE_ON_ERROR)) ||
                                        (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    irp->Completed = TRUE;
    if (irp->Done)
        irp->Done(irp, irp->DoneContext);
}

// The previous routine is returned so the caller can tell whether the cancel path has already
// taken it.
PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine) {
    PDRIVER_CANCEL old = irp->CancelRoutine;
    irp->CancelRoutine = routine;
    return old;
}

void IoAcquireCancelSpinLock(KIRQL* irql) {
    KeAcquireSpinLock(&st().cancelLock, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(&st().cancelLock, irql);
}

// Cancel is set and the routine cleared while the cancel lock is held, so the routine is taken and
// run once at most. With no routine, FALSE is returned and the lock released here.
BOOLEAN IoCancelIrp(IRP* irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine gets the saved level back through CancelIrql and passes it to
    // IoReleaseCancelSpinLock.
    irp->CancelIrql = irql;
    // The cancel routine releases the cancel spin lock.
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    return TRUE;
}

// Device objects.

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, PUNICODE_STRING,
                        ULONG deviceType, ULONG characteristics, BOOLEAN, DEVICE_OBJECT** device) {
    // The poolFailure hook can refuse the device as if pool were short. The name and exclusive
    // arguments are ignored. The extension is 16-byte aligned and zeroed, and the new device goes
    // to the front of the driver's device list. Its owner is the driver module's name, "driver"
    // when it has no module, or "root" for the root bus.
    requireIrql(PASSIVE_LEVEL, "IoCreateDevice");
    auto& s = st();
    *device = nullptr;
    if (s.poolFailure && s.poolFailure(NonPagedPool, extensionSize, PoolTag("Devo")))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* d = new DEVICE_OBJECT{};
    d->DriverObject = driver;
    d->DeviceType = deviceType;
    d->Characteristics = characteristics;
    d->Flags = DO_DEVICE_INITIALIZING;
    d->StackSize = 1;
    if (extensionSize) {
        d->DeviceExtension = ::operator new(extensionSize, std::align_val_t(16));
        std::memset(d->DeviceExtension, 0, extensionSize);
    }
    d->NextDevice = driver->DeviceObject;
    driver->DeviceObject = d;
    DeviceRecord rec;
    rec.extensionSize = extensionSize;
    for (auto& dr : s.drivers)
        if (&dr->object == driver)
            rec.owner = dr->module ? dr->module->name : "driver";
    if (driver == &s.root.object)
        rec.owner = "root";
    s.devices[d] = rec;
    *device = d;
    return STATUS_SUCCESS;
}

// Reports double deletion, deletion while attached to a lower device, and requests in flight; only
// slots from a request's current location upwards count, because those have been dispatched and
// not yet unwound. Shutdown registration, pending relation queries and interfaces for the device
// are dropped before it leaves its driver's list. The memory is reaped now if no reference is
// held, otherwise on the last ObDereferenceObject.
void IoDeleteDevice(DEVICE_OBJECT* device) {
    requireIrql(PASSIVE_LEVEL, "IoDeleteDevice");
    auto& s = st();
    DeviceRecord* rec = record(device);
    if (!rec || rec->deleted) {
        Machine::current().fault("a device object deleted twice");
        return;
    }
    if (rec->lower)
        Machine::current().fault("a device object deleted while attached to another");
    // A device attached above may still be on its way out: a bus deletes a child's physical
    // device inside the removal that the function device passes down and detaches from only
    // afterwards. What is still attached when the object is freed is the fault.
    for (IRP* irp : s.irps)
        for (int i = irp->CurrentLocation - 1; i >= 0 && i < irp->StackCount; ++i)
            if (irp->Stack[i].DeviceObject == device && !irp->Completed)
                Machine::current().fault("a device object deleted with a request in flight");
    IoUnregisterShutdownNotification(device);
    std::erase_if(s.invalidated, [&](DEVICE_OBJECT* d) { return d == device; });
    for (auto& i : s.interfaces)
        if (i.pdo == device)
            i.enabled = false;
    std::erase_if(s.interfaces, [&](const InterfaceRecord& i) { return i.pdo == device; });
    // Unlink from the driver's list.
    for (DEVICE_OBJECT** p = &device->DriverObject->DeviceObject; *p; p = &(*p)->NextDevice)
        if (*p == device) {
            *p = device->NextDevice;
            break;
        }
    rec->deleted = true;
    // The memory stays until the last reference goes and the running code has left it: a class
    // living in the extension may be deleting its own device object.
    if (rec->references == 0)
        s.reap.push_back(device);
}

// A device still having one attached above it is reported, but freed anyway.
void Machine::State::freeDevice(DEVICE_OBJECT* device) {
    auto it = devices.find(device);
    if (device->AttachedDevice)
        Machine::current().fault("a device object freed while another is attached to it");
    if (device->DeviceExtension) {
        checkRange(device->DeviceExtension, it->second.extensionSize, "device extension");
        ::operator delete(device->DeviceExtension, std::align_val_t(16));
    }
    devices.erase(it);
    delete device;
}

// Taking the list out and clearing reap leaves it empty whatever the moved-from vector holds.
void Machine::State::reapDevices() {
    auto list = std::move(reap);
    reap.clear();
    for (DEVICE_OBJECT* d : list)
        freeDevice(d);
}

// Attaches to the top of the target's stack, not to the target itself, and sizes the new device
// one slot deeper. The returned device is where requests are forwarded and what IoDetachDevice is
// later given.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
    requireIrql(PASSIVE_LEVEL, "IoAttachDeviceToDeviceStack");
    DEVICE_OBJECT* top = IoGetAttachedDevice(target);
    top->AttachedDevice = source;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    record(source)->lower = top;
    return top;
}

// Takes the lower device and cuts the link to whatever sits above it.
void IoDetachDevice(DEVICE_OBJECT* lower) {
    DEVICE_OBJECT* upper = lower->AttachedDevice;
    if (!upper) {
        Machine::current().fault("IoDetachDevice on a device with nothing attached");
        return;
    }
    lower->AttachedDevice = nullptr;
    record(upper)->lower = nullptr;
}

DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device) {
    while (device->AttachedDevice)
        device = device->AttachedDevice;
    return device;
}

// Only device objects made by IoCreateDevice are counted; any other object is reported.
void ObReferenceObject(PVOID object) {
    auto* rec = record(static_cast<DEVICE_OBJECT*>(object));
    if (!rec)
        Machine::current().fault("a reference taken on an unknown object");
    else
        ++rec->references;
}

// The last release on a deleted device queues it for reaping.
void ObDereferenceObject(PVOID object) {
    auto* device = static_cast<DEVICE_OBJECT*>(object);
    auto* rec = record(device);
    if (!rec || rec->references == 0) {
        Machine::current().fault("a reference released that was not taken");
        return;
    }
    if (--rec->references == 0 && rec->deleted)
        st().reap.push_back(device);
}

// One extension per id per driver; a repeated id fails with a collision. The block comes from
// zeroed pool. The root bus is not in the drivers list, so its object gets
// STATUS_INVALID_PARAMETER.
NTSTATUS IoAllocateDriverObjectExtension(DRIVER_OBJECT* driver, PVOID id, ULONG size,
                                         PVOID* extension) {
    *extension = nullptr;
    for (auto& d : st().drivers)
        if (&d->object == driver) {
            if (d->clientExtensions.count(id))
                return STATUS_OBJECT_NAME_COLLISION;
            void* p = ExAllocatePoolWithTag(NonPagedPool, size, PoolTag("DrvX"));
            if (!p)
                return STATUS_INSUFFICIENT_RESOURCES;
            d->clientExtensions[id] = p;
            *extension = p;
            return STATUS_SUCCESS;
        }
    return STATUS_INVALID_PARAMETER;
}

PVOID IoGetDriverObjectExtension(DRIVER_OBJECT* driver, PVOID id) {
    for (auto& d : st().drivers)
        if (&d->object == driver) {
            auto it = d->clientExtensions.find(id);
            return it == d->clientExtensions.end() ? nullptr : it->second;
        }
    return nullptr;
}

namespace {

// Braced, upper-case hex form: 38 characters plus the terminator fit the 40-byte buffer.
std::u16string guidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::u16string(buf, buf + std::strlen(buf));
}

// Length is in bytes, so it must equal twice the character count before the characters are
// compared; a null string or buffer never matches.
bool sameText(PUNICODE_STRING s, const std::u16string& t) {
    return s && s->Buffer && s->Length == t.size() * 2 && std::equal(t.begin(), t.end(), s->Buffer);
}

} // namespace

// The link ends in the last digit of nextInstance, for example '2' for 12; a pdo and GUID pair
// registered before reuses its stored link, so a repeated call returns the same text and adds no
// record. Each call hands the caller a new pool buffer, with room for a zero terminator, to free
// with RtlFreeUnicodeString.
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* pdo, const GUID* guid, PUNICODE_STRING,
                                   UNICODE_STRING* link) {
    requireIrql(PASSIVE_LEVEL, "IoRegisterDeviceInterface");
    auto& s = st();
    std::u16string text = u"\\??\\ROOT#SYSTEM#" + std::u16string(1, u'0' + s.nextInstance % 10) +
                          u"#" + guidText(*guid);
    for (auto& i : s.interfaces)
        if (i.pdo == pdo && i.guid == *guid)
            text = i.link;
    auto bytes = static_cast<USHORT>(text.size() * 2);
    auto* buf = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes + 2u, PoolTag("IoSy")));
    if (!buf)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::copy(text.begin(), text.end(), buf);
    *link = UNICODE_STRING{bytes, static_cast<USHORT>(bytes + 2), buf};
    bool known = false;
    for (auto& i : s.interfaces)
        known = known || (i.pdo == pdo && i.guid == *guid);
    if (!known)
        s.interfaces.push_back(InterfaceRecord{pdo, *guid, text, false});
    return STATUS_SUCCESS;
}

// interfaceEnableFailure fails enabling only; disabling always goes ahead. Only the first record
// with matching text is changed.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
    requireIrql(PASSIVE_LEVEL, "IoSetDeviceInterfaceState");
    auto& s = st();
    if (enable && s.interfaceEnableFailure)
        return s.interfaceEnableFailure;
    for (auto& i : s.interfaces)
        if (sameText(link, i.link)) {
            i.enabled = enable != 0;
            return STATUS_SUCCESS;
        }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

// Registering twice adds the device twice; unregistering removes every entry for it.
NTSTATUS IoRegisterShutdownNotification(DEVICE_OBJECT* device) {
    requireIrql(PASSIVE_LEVEL, "IoRegisterShutdownNotification");
    st().shutdownList.push_back(device);
    device->Flags |= DO_SHUTDOWN_REGISTERED;
    return STATUS_SUCCESS;
}

void IoUnregisterShutdownNotification(DEVICE_OBJECT* device) {
    std::erase(st().shutdownList, device);
    device->Flags &= ~DO_SHUTDOWN_REGISTERED;
}

// Only BusRelations are recorded, each PDO once however often it is invalidated.
void IoInvalidateDeviceRelations(DEVICE_OBJECT* pdo, DEVICE_RELATION_TYPE type) {
    requireIrql(DISPATCH_LEVEL, "IoInvalidateDeviceRelations");
    // The PnP manager asks again later, outside the caller's path.
    if (type == BusRelations &&
        std::find(st().invalidated.begin(), st().invalidated.end(), pdo) == st().invalidated.end())
        st().invalidated.push_back(pdo);
}

POWER_STATE PoSetPowerState(DEVICE_OBJECT*, POWER_STATE_TYPE, POWER_STATE state) {
    return state;
}

void PoStartNextPowerIrp(IRP*) {}

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    return IoCallDriver(device, irp);
}

// The message text comes from the owning driver module's table by id; a device whose driver has no
// module logs empty text. %1 is dropped, %2 onwards take the insertion strings, and characters
// above 0xFF become '?'. For "%2 failed\r\n" with the string "disk" the entry reads "disk failed".
void IoWriteEventLogEntry(DEVICE_OBJECT* device, ULONG messageId, const WCHAR* const* strings,
                          ULONG count) {
    auto& s = st();
    EventLogEntry e;
    e.messageId = messageId;
    const DriverModule* module = nullptr;
    for (auto& d : s.drivers)
        if (&d->object == device->DriverObject)
            module = d->module;
    if (module)
        e.driver = module->name;
    for (ULONG i = 0; i < count; ++i)
        e.strings.emplace_back(strings[i]);
    std::string text;
    if (module)
        for (const auto& m : module->messages)
            if (m.id == messageId)
                text = m.text;
    // %1 is the device's name (unnamed here), %2 onwards the insertion strings.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only one digit is read: "%10" drops %1 and keeps the "0".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const unsigned n = static_cast<unsigned>(text[i + 1] - '0');
            if (n >= 2 && n - 2 < e.strings.size())
                for (char16_t c : e.strings[n - 2])
                    out += static_cast<char>(c < 0x100 ? c : '?');
            ++i;
        } else {
            out += text[i];
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    e.text = out;
    s.eventLog.push_back(std::move(e));
}

} // namespace kernel
