#pragma once

// The driver class kit: driver-object set-up, device classes living in device extensions with
// their Plug and Play and power handling (a bus device with its child list, child devices with
// identity strings), the request queue, the request gate, a counted UTF-16 string and an
// event-log writer. Bus and child follow the WDM rules: a child is deleted only after the Plug and
// Play manager was told it is gone and sent its removal.

#include "kernel/wdm.h"

#include <deque>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace kit {

using namespace kernel;

constexpr ULONG kKitPoolTag = PoolTag("KObj");

// Objects of the kit and of drivers built on it come from non-paged pool; nullptr when there is no
// room, so every caller checks.
template <class T, class... A> T* KNew(A&&... args) {
    void* p = ExAllocatePoolWithTag(NonPagedPool, sizeof(T), kKitPoolTag);
    return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}
template <class T> void KDelete(T* p) {
    if (p) {
        p->~T();
        ExFreePoolWithTag(p, kKitPoolTag);
    }
}

// Copies the registry path into the driver-object extension (identifier 0xFAFA) and installs the
// kit's dispatch routines for create, close, cleanup, Plug and Play, power, system control and
// internal device control, and its unload routine.
NTSTATUS KDriverSetup(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath);
const UNICODE_STRING* KDriverRegistryPath(DRIVER_OBJECT* driver);

// A counted UTF-16 string in pool. An allocation that fails leaves it invalid, and everything
// made from an invalid string is invalid too.
class KString {
public:
    KString() = default;
    KString(const WCHAR* text);
    KString(const KString& other);
    KString(KString&& other) noexcept;
    KString& operator=(const KString& other);
    KString& operator=(KString&& other) noexcept;
    ~KString();

    bool IsValid() const { return valid_; }
    USHORT Length() const { return static_cast<USHORT>(length_); } // characters
    const WCHAR* Buffer() const { return buffer_; }
    PUNICODE_STRING Unicode(); // for the kernel's routines; valid while the string lives

    KString& Append(const KString& s);
    KString& Append(const WCHAR* s);
    KString& AppendNumber(ULONG value, int minDigits = 0); // decimal, zero-padded
    int Find(const WCHAR* s) const;                        // character index, -1 when absent
    KString Mid(int start, int count) const;
    // Takes over a string the kernel allocated (IoRegisterDeviceInterface's link).
    void Attach(UNICODE_STRING& s);
    // A NUL-terminated copy in the given pool, doubly terminated as a list of one entry when
    // asked; nullptr when there is no room or the string is invalid.
    WCHAR* CopyToPool(POOL_TYPE type, bool asList = false) const;

private:
    bool assign(const WCHAR* text, std::size_t length);
    void release();

    WCHAR* buffer_ = nullptr;
    std::size_t length_ = 0;
    bool valid_ = true;
    UNICODE_STRING unicode_{};
};

// Writes entries of the driver's message table to the event log for one device.
class KEventLogWriter {
public:
    explicit KEventLogWriter(DEVICE_OBJECT* device) : device_(device) {}
    void Log(ULONG messageId, std::initializer_list<const WCHAR*> strings);

private:
    DEVICE_OBJECT* device_;
};

// Every kit device class lives in the extension of its device object, at its start.
class KDevice {
public:
    KDevice(const KDevice&) = delete;
    KDevice& operator=(const KDevice&) = delete;

    DEVICE_OBJECT* DeviceObject() const { return device_; }
    static KDevice* FromDeviceObject(DEVICE_OBJECT* device) {
        return static_cast<KDevice*>(device->DeviceExtension);
    }
    // Creates a device object with an extension of `extensionSize`; raises its status on failure.
    static DEVICE_OBJECT* CreateDeviceObject(DRIVER_OBJECT* driver, ULONG extensionSize,
                                             ULONG deviceType, ULONG characteristics);
    // Runs the destructor and deletes the device object (its memory outlives the running code).
    void Destroy();

    virtual NTSTATUS DispatchCreate(IRP* irp);
    virtual NTSTATUS DispatchClose(IRP* irp);
    virtual NTSTATUS DispatchCleanup(IRP* irp);
    virtual NTSTATUS DispatchPnp(IRP* irp) = 0;
    virtual NTSTATUS DispatchPower(IRP* irp) = 0;
    virtual NTSTATUS DispatchSystemControl(IRP* irp) = 0;
    virtual NTSTATUS DispatchInternalDeviceControl(IRP* irp);

protected:
    explicit KDevice(DEVICE_OBJECT* device);
    virtual ~KDevice() = default;
    static NTSTATUS Complete(IRP* irp, NTSTATUS status, CCHAR boost = IO_NO_INCREMENT);

    DEVICE_OBJECT* device_;
};

// A function device above a physical device, with the Plug and Play and power state machine, the
// request gate, the request queue and exclusive opens.
class KPnpDevice : public KDevice {
public:
    enum class State {
        NotStarted,
        Started,
        StopPending,
        Stopped,
        RemovePending,
        SurpriseRemoved,
        Removed
    };
    State PnpState() const { return state_; }
    DEVICE_OBJECT* PhysicalDevice() const { return pdo_; }
    DEVICE_OBJECT* LowerDevice() const { return lower_; }

    // The gate: STATUS_SUCCESS lets the request through (counted as outstanding until completed
    // through CompleteRequest); STATUS_PENDING means it is held until the device runs; any other
    // status means it was completed with that status.
    NTSTATUS GateEnter(IRP* irp);
    NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, CCHAR boost = IO_NO_INCREMENT);

    // The request queue: one request at a time goes to the start routine, at DISPATCH_LEVEL.
    void InitializeQueue(PDRIVER_STARTIO startIo);
    NTSTATUS QueueRequest(IRP* irp); // marks it pending; returns STATUS_PENDING
    // Called by the start routine: completes the current request (Information 0) and starts the
    // next one, from a deferred call.
    void CompleteCurrentAndStartNext(NTSTATUS status);

    NTSTATUS DispatchCreate(IRP* irp) override;
    NTSTATUS DispatchClose(IRP* irp) override;
    NTSTATUS DispatchCleanup(IRP* irp) override;
    NTSTATUS DispatchPnp(IRP* irp) override;
    NTSTATUS DispatchPower(IRP* irp) override;
    NTSTATUS DispatchSystemControl(IRP* irp) override;

protected:
    // Attaches `fdo` above `pdo`; raises when it cannot.
    KPnpDevice(DEVICE_OBJECT* fdo, DEVICE_OBJECT* pdo);
    ~KPnpDevice() override;

    virtual NTSTATUS OnStartDevice(CM_RESOURCE_LIST* raw, CM_RESOURCE_LIST* translated);
    virtual NTSTATUS OnStopDevice(ULONG flags);
    virtual NTSTATUS OnDevicePowerChange(DEVICE_POWER_STATE state);
    // Kit-internal steps a bus adds to.
    virtual void AnswerRelations(IRP* irp);
    virtual void OnRemoveDevice() {}

    void SetSurpriseRemovalOK(bool ok) { surpriseRemovalOK_ = ok; }

private:
    NTSTATUS ForwardAndWait(IRP* irp);
    NTSTATUS PassDown(IRP* irp);
    void ReplayHeld();
    void FailWaiting(NTSTATUS status);
    void StartNext();
    static void HeldCancel(DEVICE_OBJECT* device, IRP* irp);
    static void QueuedCancel(DEVICE_OBJECT* device, IRP* irp);
    static void QueueDpc(KDPC* dpc, PVOID context, PVOID, PVOID);

    DEVICE_OBJECT* pdo_;
    DEVICE_OBJECT* lower_ = nullptr;
    State state_ = State::NotStarted;
    State beforeQuery_ = State::NotStarted;
    bool surpriseRemovalOK_ = false;
    LONG outstanding_ = 0;
    std::deque<IRP*> held_;
    PDRIVER_STARTIO startIo_ = nullptr;
    IRP* current_ = nullptr;
    std::deque<IRP*> queued_;
    KDPC queueDpc_{};
    NTSTATUS currentStatus_ = STATUS_SUCCESS;
    LONG openCount_ = 0;
    FILE_OBJECT* exclusiveFile_ = nullptr;
};

class KBusDevice;

// A child device of a bus: its index, started state, identity strings and default answers.
class KChildDevice : public KDevice {
public:
    ULONG Index() const { return index_; }
    bool IsStarted() const { return started_; }
    KBusDevice* Bus() const { return bus_; }
    // The resource hook: the lists the child reports as its resources.
    void SetResources(const CM_RESOURCE_LIST* raw, const CM_RESOURCE_LIST* translated);

    NTSTATUS DispatchPnp(IRP* irp) override;
    NTSTATUS DispatchPower(IRP* irp) override;
    NTSTATUS DispatchSystemControl(IRP* irp) override;
    NTSTATUS DispatchInternalDeviceControl(IRP* irp) override;

protected:
    // Takes a reference on the bus device, released by the destructor.
    KChildDevice(DEVICE_OBJECT* device, ULONG index, KBusDevice* bus);
    ~KChildDevice() override;

    virtual NTSTATUS OnInternalDeviceControl(IRP* irp);
    virtual NTSTATUS OnQueryCapabilities(IRP* irp);
    virtual NTSTATUS OnQueryDeviceText(IRP* irp);
    virtual NTSTATUS OnQueryId(IRP* irp);
    NTSTATUS DefaultQueryCapabilities(IRP* irp);

    KString hardwareId_;
    KString deviceIdText_;
    KString description_;
    KString location_;

private:
    friend class KBusDevice;
    ULONG index_;
    KBusDevice* bus_;
    bool started_ = false;
    bool resourcesSet_ = false;
    bool reported_ = false; // named in a bus relations answer
    bool missing_ = false;  // taken out of the bus's list; deleted on its removal
    KChildDevice* next_ = nullptr;
};

// A bus: a function device with a list of children, answered as its bus relations.
class KBusDevice : public KPnpDevice {
public:
    // The child list; its lock is a spin lock, usable up to DISPATCH_LEVEL.
    void LockChildren(KIRQL* oldIrql) { KeAcquireSpinLock(&childLock_, oldIrql); }
    void UnlockChildren(KIRQL oldIrql) { KeReleaseSpinLock(&childLock_, oldIrql); }
    void LockChildrenAtDpcLevel() { KeAcquireSpinLockAtDpcLevel(&childLock_); }
    void UnlockChildrenFromDpcLevel() { KeReleaseSpinLockFromDpcLevel(&childLock_); }
    // With the list locked.
    KChildDevice* FirstChild() const { return children_; }
    KChildDevice* NextChild(KChildDevice* child) const { return child->next_; }
    // These take the lock themselves.
    KChildDevice* FindChild(ULONG index);
    void AddChild(KChildDevice* child);
    // Takes the child out of the list. One the Plug and Play manager knows of is reported
    // missing at the next relations query and deleted on its removal; any other is deleted now.
    void RemoveAndDeleteChild(KChildDevice* child);

    const GUID& BusType() const { return busType_; }

protected:
    KBusDevice(DEVICE_OBJECT* fdo, DEVICE_OBJECT* pdo) : KPnpDevice(fdo, pdo) {
        KeInitializeSpinLock(&childLock_);
    }
    ~KBusDevice() override = default;

    void SetBusType(const GUID& type) { busType_ = type; }
    void SetPowerFollowsChildren(bool follows) { powerFollowsChildren_ = follows; }

    void AnswerRelations(IRP* irp) override;
    void OnRemoveDevice() override;

private:
    KSPIN_LOCK childLock_;
    KChildDevice* children_ = nullptr;
    GUID busType_{};
    bool powerFollowsChildren_ = true;
};

} // namespace kit
