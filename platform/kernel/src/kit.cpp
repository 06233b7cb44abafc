/*
 * Provides a small framework for writing WDM drivers: KDriverSetup routes the handled major
 * functions of a driver object to KDispatch, which finds the KDevice placed at the start of each
 * device extension and calls its virtual Dispatch methods. KString wraps pool-allocated,
 * zero-terminated wide text whose failures stick as an invalid state. KPnpDevice runs a function
 * device's Plug and Play state machine, holding requests while not started, counting admitted
 * ones, and serialising others through a StartIo-style queue finished in a DPC. KChildDevice
 * answers as a bus's physical device, and KBusDevice keeps a locked linked list of children that
 * it reports as bus relations and destroys with itself.
 */
#include "kernel/kit.h"

#include <algorithm>
#include <cstring>

namespace kit {

namespace {

constexpr ULONG kStringTag = PoolTag("KStr");
// Compared only by identity: the first is the key of the driver object extension, the second is
// stored in an IRP's fourth DriverContext slot to show GateEnter admitted it.
PVOID const kDriverExtensionId = reinterpret_cast<PVOID>(0xFAFA);
PVOID const kGateMark = reinterpret_cast<PVOID>(0x6A7E);

// Allocated with the registry path's bytes after it, so text runs past its declared single element
// and holds the copied path plus a terminator.
struct KDriverExtension {
    UNICODE_STRING registryPath;
    WCHAR text[1];
};

// Every major function KDriverSetup claims lands here; any other code reaching it is refused and
// completed.
NTSTATUS KDispatch(DEVICE_OBJECT* device, IRP* irp) {
    KDevice* k = KDevice::FromDeviceObject(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE:
        return k->DispatchCreate(irp);
    case IRP_MJ_CLOSE:
        return k->DispatchClose(irp);
    case IRP_MJ_CLEANUP:
        return k->DispatchCleanup(irp);
    case IRP_MJ_PNP:
        return k->DispatchPnp(irp);
    case IRP_MJ_POWER:
        return k->DispatchPower(irp);
    case IRP_MJ_SYSTEM_CONTROL:
        return k->DispatchSystemControl(irp);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        return k->DispatchInternalDeviceControl(irp);
    default:
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

void KDriverUnload(DRIVER_OBJECT*) {}

NTSTATUS SignalEvent(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

// Copies the registry path because the caller's string need not outlive this call, then installs
// KDispatch for the seven majors the kit handles.
NTSTATUS KDriverSetup(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath) {
    PVOID p = nullptr;
    // The one WCHAR already in text leaves room for the terminator, so a 20-byte path asks for
    // sizeof plus 20 bytes.
    const ULONG size = sizeof(KDriverExtension) + registryPath->Length;
    if (!NT_SUCCESS(IoAllocateDriverObjectExtension(driver, kDriverExtensionId, size, &p)))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* ext = static_cast<KDriverExtension*>(p);
    std::memcpy(ext->text, registryPath->Buffer, registryPath->Length);
    // Length is in bytes, so the terminator goes at index Length/2; MaximumLength counts it as two
    // more bytes.
    ext->text[registryPath->Length / 2] = 0;
    ext->registryPath = UNICODE_STRING{registryPath->Length,
                                       static_cast<USHORT>(registryPath->Length + 2), ext->text};
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_PNP, IRP_MJ_POWER,
                        IRP_MJ_SYSTEM_CONTROL, IRP_MJ_INTERNAL_DEVICE_CONTROL})
        driver->MajorFunction[major] = KDispatch;
    driver->DriverUnload = KDriverUnload;
    return STATUS_SUCCESS;
}

// Returns null when KDriverSetup never ran for this driver object.
const UNICODE_STRING* KDriverRegistryPath(DRIVER_OBJECT* driver) {
    auto* ext =
        static_cast<KDriverExtension*>(IoGetDriverObjectExtension(driver, kDriverExtensionId));
    return ext ? &ext->registryPath : nullptr;
}

// KString

KString::KString(const WCHAR* text) {
    // The length is found by scanning to the terminator, so text must not be null.
    std::size_t n = 0;
    while (text[n])
        ++n;
    assign(text, n);
}

KString::KString(const KString& other) {
    if (other.valid_)
        assign(other.buffer_, other.length_);
    else
        valid_ = false;
}

// The moved-from string is left empty and valid.
KString::KString(KString&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), length_(std::exchange(other.length_, 0)),
      valid_(std::exchange(other.valid_, true)) {}

// Copies first and then moves, so a failed allocation in the copy leaves the copy invalid and that
// state is what gets moved in.
KString& KString::operator=(const KString& other) {
    if (this != &other) {
        KString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KString& KString::operator=(KString&& other) noexcept {
    if (this != &other) {
        release();
        buffer_ = std::exchange(other.buffer_, nullptr);
        length_ = std::exchange(other.length_, 0);
        valid_ = std::exchange(other.valid_, true);
    }
    return *this;
}

KString::~KString() {
    release();
}

// Only frees; valid_ is left to the caller, which is why assign and Append set it afterwards.
void KString::release() {
    if (buffer_)
        ExFreePool(buffer_);
    buffer_ = nullptr;
    length_ = 0;
}

// Allocates before releasing the old buffer, so text may point into this string's own buffer; on
// failure the string ends up empty and invalid.
bool KString::assign(const WCHAR* text, std::size_t length) {
    auto* p = static_cast<WCHAR*>(
        ExAllocatePoolWithTag(NonPagedPool, (length + 1) * sizeof(WCHAR), kStringTag));
    release();
    if (!p) {
        valid_ = false;
        return false;
    }
    std::copy_n(text, length, p);
    p[length] = 0;
    buffer_ = p;
    length_ = length;
    valid_ = true;
    return true;
}

// The returned UNICODE_STRING is a member rebuilt on each call and points at buffer_, so it lasts
// only until the string is next changed or destroyed.
PUNICODE_STRING KString::Unicode() {
    unicode_ =
        UNICODE_STRING{static_cast<USHORT>(length_ * 2), static_cast<USHORT>(length_ * 2), buffer_};
    return &unicode_;
}

// Invalid input on either side makes the result invalid and empty; otherwise both parts are joined
// in a vector and reassigned, which also covers appending a string to itself.
KString& KString::Append(const KString& s) {
    if (!valid_ || !s.valid_) {
        release();
        valid_ = false;
        return *this;
    }
    std::vector<WCHAR> joined(buffer_, buffer_ + length_);
    joined.insert(joined.end(), s.buffer_, s.buffer_ + s.length_);
    assign(joined.data(), joined.size());
    return *this;
}

KString& KString::Append(const WCHAR* s) {
    return Append(KString(s));
}

// Digits are produced least significant first, padded, then reversed: 42 with minDigits 4 gives
// 2,4,0,0 and then "0042". Padding stops at 15 digits to leave room for the terminator.
KString& KString::AppendNumber(ULONG value, int minDigits) {
    WCHAR digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (n < minDigits && n < 15)
        digits[n++] = u'0';
    WCHAR text[16];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = 0;
    return Append(text);
}

// Returns the first index where s occurs, or -1 when this string is invalid or s is longer; an
// empty s matches at 0.
int KString::Find(const WCHAR* s) const {
    std::size_t n = 0;
    while (s[n])
        ++n;
    if (!valid_ || n > length_)
        return -1;
    for (std::size_t i = 0; i + n <= length_; ++i)
        if (std::equal(s, s + n, buffer_ + i))
            return static_cast<int>(i);
    return -1;
}

// Negative arguments give an invalid result; otherwise both are clamped, so on a 5-character
// string Mid(3, 10) yields the 2 characters from index 3 and Mid(9, 1) yields an empty valid
// string.
KString KString::Mid(int start, int count) const {
    KString out;
    if (!valid_ || start < 0 || count < 0) {
        out.valid_ = false;
        return out;
    }
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(start), length_);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), length_ - from);
    out.assign(buffer_ + from, n);
    return out;
}

// Takes ownership of s's buffer, which release later frees with ExFreePool, so it must be pool
// memory; s is zeroed so it cannot be freed twice.
void KString::Attach(UNICODE_STRING& s) {
    release();
    buffer_ = s.Buffer;
    length_ = s.Length / 2;
    valid_ = true;
    s = UNICODE_STRING{};
}

// With asList a second zero follows the text, forming a list end: a 3-character string gives 5
// WCHARs, the last two zero. The caller owns the block.
WCHAR* KString::CopyToPool(POOL_TYPE type, bool asList) const {
    if (!valid_)
        return nullptr;
    const std::size_t n = length_ + (asList ? 2 : 1);
    auto* p = static_cast<WCHAR*>(ExAllocatePoolWithTag(type, n * sizeof(WCHAR), kStringTag));
    if (!p)
        return nullptr;
    std::copy_n(buffer_, length_, p);
    std::fill(p + length_, p + n, WCHAR(0));
    return p;
}

// The strings are copied into a vector only to get a contiguous array for the call.
void KEventLogWriter::Log(ULONG messageId, std::initializer_list<const WCHAR*> strings) {
    std::vector<const WCHAR*> list(strings);
    IoWriteEventLogEntry(device_, messageId, list.data(), static_cast<ULONG>(list.size()));
}

// KDevice

KDevice::KDevice(DEVICE_OBJECT* device) : device_(device) {
    // The kit's dispatch finds the class at the start of the extension.
    if (static_cast<void*>(this) != device->DeviceExtension)
        ExRaiseStatus(STATUS_INVALID_PARAMETER);
}

// A failure is raised as an exception instead of returned, so callers get a device object or do
// not return normally.
DEVICE_OBJECT* KDevice::CreateDeviceObject(DRIVER_OBJECT* driver, ULONG extensionSize,
                                           ULONG deviceType, ULONG characteristics) {
    DEVICE_OBJECT* device = nullptr;
    const NTSTATUS status =
        IoCreateDevice(driver, extensionSize, nullptr, deviceType, characteristics, FALSE, &device);
    if (!NT_SUCCESS(status))
        ExRaiseStatus(status);
    return device;
}

// Runs the destructor in place, since the object lives inside the device extension, then deletes
// the device object; nothing of this object may be touched afterwards.
void KDevice::Destroy() {
    DEVICE_OBJECT* device = device_;
    this->~KDevice();
    IoDeleteDevice(device);
}

NTSTATUS KDevice::Complete(IRP* irp, NTSTATUS status, CCHAR boost) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, boost);
    return status;
}

NTSTATUS KDevice::DispatchCreate(IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}
NTSTATUS KDevice::DispatchClose(IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}
NTSTATUS KDevice::DispatchCleanup(IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}
NTSTATUS KDevice::DispatchInternalDeviceControl(IRP* irp) {
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

// KPnpDevice

KPnpDevice::KPnpDevice(DEVICE_OBJECT* fdo, DEVICE_OBJECT* pdo) : KDevice(fdo), pdo_(pdo) {
    lower_ = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (!lower_)
        ExRaiseStatus(STATUS_NO_MEMORY);
    KeInitializeDpc(&queueDpc_, QueueDpc, this);
}

KPnpDevice::~KPnpDevice() {
    if (lower_)
        IoDetachDevice(lower_);
}

NTSTATUS KPnpDevice::OnStartDevice(CM_RESOURCE_LIST*, CM_RESOURCE_LIST*) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::OnStopDevice(ULONG) {
    return STATUS_SUCCESS;
}
NTSTATUS KPnpDevice::OnDevicePowerChange(DEVICE_POWER_STATE) {
    return STATUS_SUCCESS;
}
void KPnpDevice::AnswerRelations(IRP*) {}

// Only a started device admits a request, counting and marking it so CompleteRequest can undo the
// count. Requests before start or around a stop are held pending with a cancel routine; during
// removal they fail at once. A held request returns STATUS_PENDING, which the dispatch routine
// must pass on.
NTSTATUS KPnpDevice::GateEnter(IRP* irp) {
    switch (state_) {
    case State::Started:
        ++outstanding_;
        irp->Tail.Overlay.DriverContext[3] = kGateMark;
        return STATUS_SUCCESS;
    case State::NotStarted:
    case State::StopPending:
    case State::Stopped:
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, HeldCancel);
        // If the request was cancelled before the routine was set and the routine can still be
        // taken back, no cancel routine will run, so it is completed here.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            irp->IoStatus.Information = 0;
            Complete(irp, STATUS_CANCELLED);
            return STATUS_PENDING;
        }
        held_.push_back(irp);
        return STATUS_PENDING;
    default:
        irp->IoStatus.Information = 0;
        return Complete(irp, STATUS_DELETE_PENDING);
    }
}

// The mark keeps the count balanced: only requests admitted by GateEnter decrement outstanding_,
// and clearing it stops a second decrement.
NTSTATUS KPnpDevice::CompleteRequest(IRP* irp, NTSTATUS status, CCHAR boost) {
    if (irp->Tail.Overlay.DriverContext[3] == kGateMark) {
        irp->Tail.Overlay.DriverContext[3] = nullptr;
        --outstanding_;
    }
    return Complete(irp, status, boost);
}

// Called with the cancel spin lock held; the request leaves the held list and the lock is released
// before completion.
void KPnpDevice::HeldCancel(DEVICE_OBJECT* device, IRP* irp) {
    auto* self = static_cast<KPnpDevice*>(FromDeviceObject(device));
    std::erase(self->held_, irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Information = 0;
    Complete(irp, STATUS_CANCELLED);
}

// The list is swapped out first because each replayed request goes through the driver's full
// dispatch again and may land back in held_ if the device is no longer started.
void KPnpDevice::ReplayHeld() {
    std::deque<IRP*> held;
    held.swap(held_);
    for (IRP* irp : held) {
        if (!IoSetCancelRoutine(irp, nullptr))
            continue; // being cancelled; its cancel routine completes it
        device_->DriverObject->MajorFunction[IoGetCurrentIrpStackLocation(irp)->MajorFunction](
            device_, irp);
    }
}

// Fails both held and queued requests but not the one current_ holds, which still belongs to
// StartIo.
void KPnpDevice::FailWaiting(NTSTATUS status) {
    std::deque<IRP*> waiting;
    waiting.swap(held_);
    waiting.insert(waiting.end(), queued_.begin(), queued_.end());
    queued_.clear();
    for (IRP* irp : waiting) {
        if (!IoSetCancelRoutine(irp, nullptr))
            continue;
        irp->IoStatus.Information = 0;
        CompleteRequest(irp, status);
    }
}

// Must run before QueueRequest, which calls startIo_ with no check.
void KPnpDevice::InitializeQueue(PDRIVER_STARTIO startIo) {
    startIo_ = startIo;
}

// With nothing running the request starts at once at DISPATCH_LEVEL, as a StartIo routine expects;
// otherwise it waits in queued_ under QueuedCancel. Either way the caller gets STATUS_PENDING.
NTSTATUS KPnpDevice::QueueRequest(IRP* irp) {
    IoMarkIrpPending(irp);
    if (!current_) {
        current_ = irp;
        KIRQL old = KeRaiseIrqlToDpcLevel();
        startIo_(device_, irp);
        KeLowerIrql(old);
        return STATUS_PENDING;
    }
    IoSetCancelRoutine(irp, QueuedCancel);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        irp->IoStatus.Information = 0;
        CompleteRequest(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    queued_.push_back(irp);
    return STATUS_PENDING;
}

void KPnpDevice::QueuedCancel(DEVICE_OBJECT* device, IRP* irp) {
    auto* self = static_cast<KPnpDevice*>(FromDeviceObject(device));
    std::erase(self->queued_, irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Information = 0;
    self->CompleteRequest(irp, STATUS_CANCELLED);
}

// Completion is deferred to queueDpc_; the status waits in currentStatus_ until the DPC runs.
void KPnpDevice::CompleteCurrentAndStartNext(NTSTATUS status) {
    currentStatus_ = status;
    KeInsertQueueDpc(&queueDpc_, nullptr, nullptr);
}

// current_ is cleared before completion so StartNext can take the next request.
void KPnpDevice::QueueDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<KPnpDevice*>(context);
    IRP* irp = std::exchange(self->current_, nullptr);
    if (irp) {
        irp->IoStatus.Information = 0;
        self->CompleteRequest(irp, self->currentStatus_);
    }
    self->StartNext();
}

// Requests whose cancel routine already ran are skipped, since that routine completes them.
void KPnpDevice::StartNext() {
    while (!current_ && !queued_.empty()) {
        IRP* irp = queued_.front();
        queued_.pop_front();
        if (!IoSetCancelRoutine(irp, nullptr))
            continue;
        current_ = irp;
        startIo_(device_, irp);
    }
}

// Removal states refuse opens. An open with ShareAccess 0 is refused while any handle is open and,
// once granted, makes every later open fail until its file object closes; with one shared open, a
// shared second open succeeds.
NTSTATUS KPnpDevice::DispatchCreate(IRP* irp) {
    irp->IoStatus.Information = 0;
    if (state_ == State::SurpriseRemoved || state_ == State::Removed ||
        state_ == State::RemovePending)
        return Complete(irp, STATUS_DELETE_PENDING);
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    // An open that shares nothing must be the only one, for as long as it lasts.
    if (exclusiveFile_ || (loc->Parameters.Create.ShareAccess == 0 && openCount_ > 0))
        return Complete(irp, STATUS_SHARING_VIOLATION);
    ++openCount_;
    if (loc->Parameters.Create.ShareAccess == 0)
        exclusiveFile_ = loc->FileObject;
    return Complete(irp, STATUS_SUCCESS);
}

// The count never goes below zero, even for a close this class did not count.
NTSTATUS KPnpDevice::DispatchClose(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    if (openCount_ > 0)
        --openCount_;
    if (exclusiveFile_ && exclusiveFile_ == loc->FileObject)
        exclusiveFile_ = nullptr;
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS KPnpDevice::DispatchCleanup(IRP* irp) {
    // Requests of a closing handle that still wait are cancelled.
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // Matches are gathered before cancelling because IoCancelIrp runs the cancel routines, which
    // erase from held_ and queued_ while they would be iterated.
    std::vector<IRP*> mine;
    for (IRP* r : held_)
        if (IoGetCurrentIrpStackLocation(r)->FileObject == file)
            mine.push_back(r);
    for (IRP* r : queued_)
        if (IoGetCurrentIrpStackLocation(r)->FileObject == file)
            mine.push_back(r);
    for (IRP* r : mine)
        IoCancelIrp(r);
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_SUCCESS);
}

// The completion routine returns STATUS_MORE_PROCESSING_REQUIRED, so the request comes back to
// this driver unfinished and the caller must complete it again. The event lives on this stack, so
// the wait on a pending return is required.
NTSTATUS KPnpDevice::ForwardAndWait(IRP* irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(lower_, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

// Hands the request to the lower driver with no completion routine; this driver does not see it
// again.
NTSTATUS KPnpDevice::PassDown(IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower_, irp);
}

NTSTATUS KPnpDevice::DispatchPnp(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    switch (loc->MinorFunction) {
    // Lower drivers start first; only then does OnStartDevice run, and only its success makes the
    // device Started and releases held requests.
    case IRP_MN_START_DEVICE: {
        CM_RESOURCE_LIST* raw = loc->Parameters.StartDevice.AllocatedResources;
        CM_RESOURCE_LIST* translated = loc->Parameters.StartDevice.AllocatedResourcesTranslated;
        NTSTATUS status = ForwardAndWait(irp);
        if (NT_SUCCESS(status))
            status = OnStartDevice(raw, translated);
        if (NT_SUCCESS(status)) {
            state_ = State::Started;
            ReplayHeld();
        }
        return Complete(irp, status);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
        // The previous state is saved so a cancel of the query can restore it; Status is set to
        // success before passing down, as a driver that agrees must do.
        beforeQuery_ = state_;
        state_ = State::StopPending;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_CANCEL_STOP_DEVICE: {
        // The lower drivers handle the cancel first; the state is only restored if the query's
        // StopPending is still in force, and the cancel succeeds even if a lower driver failed it.
        const NTSTATUS status = ForwardAndWait(irp);
        if (state_ == State::StopPending) {
            state_ = beforeQuery_;
            if (state_ == State::Started)
                ReplayHeld();
        }
        return Complete(irp, NT_SUCCESS(status) ? status : STATUS_SUCCESS);
    }
    case IRP_MN_STOP_DEVICE:
        // Stopped holds new requests in GateEnter until a new start.
        OnStopDevice(0);
        state_ = State::Stopped;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        beforeQuery_ = state_;
        state_ = State::RemovePending;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
        const NTSTATUS status = ForwardAndWait(irp);
        if (state_ == State::RemovePending) {
            state_ = beforeQuery_;
            if (state_ == State::Started)
                ReplayHeld();
        }
        return Complete(irp, NT_SUCCESS(status) ? status : STATUS_SUCCESS);
    }
    case IRP_MN_SURPRISE_REMOVAL:
        // The state changes first so GateEnter fails anything new while waiting requests are
        // failed.
        state_ = State::SurpriseRemoved;
        FailWaiting(STATUS_DELETE_PENDING);
        OnStopDevice(0);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);
    case IRP_MN_REMOVE_DEVICE: {
        // OnStopDevice already ran for a surprise removal or stop, so it is not called twice.
        const bool stopDone = state_ == State::SurpriseRemoved || state_ == State::Stopped;
        state_ = State::Removed;
        FailWaiting(STATUS_DELETE_PENDING);
        if (!stopDone)
            OnStopDevice(0);
        OnRemoveDevice();
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        const NTSTATUS status = IoCallDriver(lower_, irp);
        // lower_ is cleared after detaching so the destructor run by Destroy does not detach
        // again; status is kept in a local because the object is gone after Destroy.
        IoDetachDevice(lower_);
        lower_ = nullptr;
        Destroy();
        return status;
    }
    case IRP_MN_QUERY_CAPABILITIES: {
        DEVICE_CAPABILITIES* caps = loc->Parameters.DeviceCapabilities.Capabilities;
        const NTSTATUS status = ForwardAndWait(irp);
        // Lower drivers fill the capabilities first, then this flag is added on top.
        if (NT_SUCCESS(status) && surpriseRemovalOK_)
            caps->SurpriseRemovalOK = 1;
        return Complete(irp, status);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        // Lets a subclass put its answer in the request before it goes down.
        AnswerRelations(irp);
        return PassDown(irp);
    default:
        return PassDown(irp);
    }
}

// A device power change the subclass refuses is completed with its status; otherwise the power
// state is recorded and the request passes down, with PoStartNextPowerIrp called on both paths.
NTSTATUS KPnpDevice::DispatchPower(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    if (loc->MinorFunction == IRP_MN_SET_POWER && loc->Parameters.Power.Type == DevicePowerState) {
        const NTSTATUS status = OnDevicePowerChange(loc->Parameters.Power.State.DeviceState);
        if (!NT_SUCCESS(status)) {
            PoStartNextPowerIrp(irp);
            return Complete(irp, status);
        }
        PoSetPowerState(device_, DevicePowerState, loc->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(lower_, irp);
}

NTSTATUS KPnpDevice::DispatchSystemControl(IRP* irp) {
    return PassDown(irp);
}

// KChildDevice

KChildDevice::KChildDevice(DEVICE_OBJECT* device, ULONG index, KBusDevice* bus)
    : KDevice(device), index_(index), bus_(bus) {
    // The reference keeps the bus device object alive as long as this child, and the destructor
    // drops it.
    ObReferenceObject(bus->DeviceObject());
}

KChildDevice::~KChildDevice() {
    ObDereferenceObject(bus_->DeviceObject());
}

void KChildDevice::SetResources(const CM_RESOURCE_LIST*, const CM_RESOURCE_LIST*) {
    // A virtual child uses no hardware resources: the lists are empty and nothing is kept.
    resourcesSet_ = true;
}

NTSTATUS KChildDevice::OnInternalDeviceControl(IRP* irp) {
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS KChildDevice::OnQueryCapabilities(IRP* irp) {
    return DefaultQueryCapabilities(irp);
}

// Completing with the status already in the request leaves it as the sender set it; OnQueryId does
// the same.
NTSTATUS KChildDevice::OnQueryDeviceText(IRP* irp) {
    return Complete(irp, irp->IoStatus.Status);
}

NTSTATUS KChildDevice::OnQueryId(IRP* irp) {
    return Complete(irp, irp->IoStatus.Status);
}

// DeviceState is indexed by system power state: unspecified first, the working state maps to D0,
// and the five states after it to D3. Address and UINumber both carry the child's index.
NTSTATUS KChildDevice::DefaultQueryCapabilities(IRP* irp) {
    DEVICE_CAPABILITIES* caps =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    caps->DeviceState[0] = PowerDeviceUnspecified;
    caps->DeviceState[1] = PowerDeviceD0;
    for (int i = 2; i < 7; ++i)
        caps->DeviceState[i] = PowerDeviceD3;
    caps->Address = index_;
    caps->UINumber = index_;
    caps->UniqueID = 0;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS KChildDevice::DispatchInternalDeviceControl(IRP* irp) {
    return OnInternalDeviceControl(irp);
}

NTSTATUS KChildDevice::DispatchPnp(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    // A physical device answers itself and never passes a request down.
    switch (loc->MinorFunction) {
    case IRP_MN_START_DEVICE:
        started_ = true;
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        started_ = false;
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
        started_ = false;
        const bool missing = missing_;
        // missing_ is read before completing, since completion may let the removal proceed.
        Complete(irp, STATUS_SUCCESS);
        // Still on the bus: the child lives on until the bus itself goes.
        if (missing)
            Destroy();
        // The status is returned as a literal because the object may already have been destroyed.
        return STATUS_SUCCESS;
    }
    case IRP_MN_QUERY_ID:
        return OnQueryId(irp);
    case IRP_MN_QUERY_DEVICE_TEXT:
        return OnQueryDeviceText(irp);
    case IRP_MN_QUERY_CAPABILITIES:
        return OnQueryCapabilities(irp);
    case IRP_MN_QUERY_BUS_INFORMATION: {
        // The caller of the query frees this block.
        auto* info = static_cast<PNP_BUS_INFORMATION*>(
            ExAllocatePoolWithTag(PagedPool, sizeof(PNP_BUS_INFORMATION), kKitPoolTag));
        if (!info)
            return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        *info = PNP_BUS_INFORMATION{bus_->BusType(), -1, 0};
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(info);
        return Complete(irp, STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS: {
        // Only the target relation is answered; other relation types keep the sender's status.
        if (loc->Parameters.QueryDeviceRelations.Type != TargetDeviceRelation)
            return Complete(irp, irp->IoStatus.Status);
        auto* rel = static_cast<DEVICE_RELATIONS*>(
            ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kKitPoolTag));
        if (!rel)
            return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
        rel->Count = 1;
        rel->Objects[0] = device_;
        // The reference is for the receiver of the relations to drop.
        ObReferenceObject(device_);
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(rel);
        return Complete(irp, STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_RESOURCES:
    case IRP_MN_QUERY_RESOURCE_REQUIREMENTS:
        // Until SetResources runs, the query keeps the sender's status; afterwards it succeeds
        // with no resource list.
        if (!resourcesSet_)
            return Complete(irp, irp->IoStatus.Status);
        irp->IoStatus.Information = 0;
        return Complete(irp, STATUS_SUCCESS);
    default:
        return Complete(irp, irp->IoStatus.Status);
    }
}

NTSTATUS KChildDevice::DispatchPower(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    // Set and query power always succeed; only a device set-power is recorded. Any other power
    // minor keeps its status.
    if (loc->MinorFunction == IRP_MN_SET_POWER) {
        if (loc->Parameters.Power.Type == DevicePowerState)
            PoSetPowerState(device_, DevicePowerState, loc->Parameters.Power.State);
        status = STATUS_SUCCESS;
    } else if (loc->MinorFunction == IRP_MN_QUERY_POWER) {
        status = STATUS_SUCCESS;
    }
    PoStartNextPowerIrp(irp);
    return Complete(irp, status);
}

NTSTATUS KChildDevice::DispatchSystemControl(IRP* irp) {
    return Complete(irp, irp->IoStatus.Status);
}

// KBusDevice

KChildDevice* KBusDevice::FindChild(ULONG index) {
    KIRQL old;
    LockChildren(&old);
    KChildDevice* c = children_;
    while (c && c->index_ != index)
        c = c->next_;
    UnlockChildren(old);
    return c;
}

// Appending at the tail keeps the list, and so the order AnswerRelations reports, in the order
// children were added.
void KBusDevice::AddChild(KChildDevice* child) {
    KIRQL old;
    LockChildren(&old);
    child->next_ = nullptr;
    KChildDevice** p = &children_;
    while (*p)
        p = &(*p)->next_;
    *p = child;
    UnlockChildren(old);
}

// A child already reported to Plug and Play is only marked missing, so it disappears from the next
// relations and its own removal request destroys it; one never reported is destroyed at once.
void KBusDevice::RemoveAndDeleteChild(KChildDevice* child) {
    KIRQL old;
    LockChildren(&old);
    for (KChildDevice** p = &children_; *p; p = &(*p)->next_)
        if (*p == child) {
            *p = child->next_;
            break;
        }
    child->next_ = nullptr;
    UnlockChildren(old);
    if (child->reported_)
        child->missing_ = true;
    else
        child->Destroy();
}

void KBusDevice::AnswerRelations(IRP* irp) {
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    if (loc->Parameters.QueryDeviceRelations.Type != BusRelations)
        return;
    KIRQL old;
    LockChildren(&old);
    ULONG count = 0;
    for (KChildDevice* c = children_; c; c = c->next_)
        ++count;
    // DEVICE_RELATIONS already holds one Objects slot: three children need sizeof plus two more
    // pointers, and none need only sizeof with Count 0.
    const SIZE_T size = sizeof(DEVICE_RELATIONS) + (count ? count - 1 : 0) * sizeof(DEVICE_OBJECT*);
    auto* rel =
        static_cast<DEVICE_RELATIONS*>(ExAllocatePoolWithTag(NonPagedPool, size, kKitPoolTag));
    if (rel) {
        rel->Count = 0;
        for (KChildDevice* c = children_; c; c = c->next_) {
            rel->Objects[rel->Count++] = c->device_;
            ObReferenceObject(c->device_);
            // Each child listed gets a reference for the receiver and is marked reported_, which
            // RemoveAndDeleteChild later relies on.
            c->reported_ = true;
        }
    }
    UnlockChildren(old);
    // The answer goes down with the request, for the lower drivers to see.
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(rel);
    // A failed allocation leaves Information null and reports the shortage.
    irp->IoStatus.Status = rel ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// One child is unlinked per pass under the lock and destroyed after it is released, so Destroy
// never runs with the lock held.
void KBusDevice::OnRemoveDevice() {
    // The bus goes: every child still on it goes with it.
    for (;;) {
        KIRQL old;
        LockChildren(&old);
        KChildDevice* c = children_;
        if (c)
            children_ = c->next_;
        UnlockChildren(old);
        if (!c)
            break;
        c->Destroy();
    }
}

} // namespace kit
