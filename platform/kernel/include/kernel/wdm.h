/*
 * Declares the kernel routines and structures the drivers call, and how they fit together: a
 * driver fills DRIVER_OBJECT::MajorFunction with dispatch routines indexed by the IRP_MJ codes.
 * Device objects stack upward through AttachedDevice. An IRP carries one IO_STACK_LOCATION per
 * device in the stack and is passed down with IoCallDriver until some driver completes it.
 * Completion runs the completion routines set on the way down and then the IRP's Done callback.
 * Status codes are 32-bit signed, so the sign alone tells success from failure.
 */
#pragma once

// The kernel interface the drivers are written against: the types, status codes and routines of
// the Windows driver model they call, with the Windows widths (ULONG is 32-bit, WCHAR is char16_t).
// Everything runs in-process on the Machine (machine.h), single-threaded, with virtual time.

#include <cstddef>
#include <cstdint>
#include <exception>

namespace kernel {

using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOLEAN = std::uint8_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = char16_t;
using NTSTATUS = std::int32_t;
using KIRQL = UCHAR;
using PVOID = void*;

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// Only the sign bit is tested: STATUS_PENDING (0x103) and STATUS_TIMEOUT count as success, while
// STATUS_DEVICE_BUSY (0x80000011) has its high bit set, becomes negative as an int32, and counts
// as failure.
constexpr bool NT_SUCCESS(NTSTATUS s) {
    return s >= 0;
}

constexpr NTSTATUS STATUS_SUCCESS = 0;
// Both values are positive, so NT_SUCCESS cannot tell a pending or timed-out result from a
// finished one; callers must compare against these values directly.
constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
// These values exceed INT32_MAX, so the cast wraps each one to a negative NTSTATUS, which is what
// makes NT_SUCCESS reject it.
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS STATUS_SHARING_VIOLATION = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS STATUS_REVISION_MISMATCH = static_cast<NTSTATUS>(0xC0000059);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011);

// Structured exceptions become C++ exceptions carrying their status.
struct NtStatusException : std::exception {
    // what() always returns the same fixed text, so a handler must read the status member to learn
    // which status was raised.
    explicit NtStatusException(NTSTATUS s) : status(s) {}
    const char* what() const noexcept override { return "NTSTATUS raised"; }
    NTSTATUS status;
};
// Declared noreturn, so a caller needs no code path after the call.
[[noreturn]] void ExRaiseStatus(NTSTATUS status);

// IRQL, per thread.
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
KIRQL KeGetCurrentIrql();
// The previous level is stored in oldIrql so the caller can later hand it to KeLowerIrql; raises
// and lowers must pair up in this order.
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
KIRQL KeRaiseIrqlToDpcLevel();
void KeLowerIrql(KIRQL newIrql);

// Equality is the defaulted member-wise comparison, so two GUIDs match only when all four fields,
// including all 8 bytes of Data4, are equal.
struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};

// For example, a five-character string has Length 10, and MaximumLength counts bytes the same way.
struct UNICODE_STRING {
    USHORT Length; // bytes, without a terminator
    USHORT MaximumLength;
    WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
void RtlFreeUnicodeString(UNICODE_STRING* s);

union LARGE_INTEGER {
    LONGLONG QuadPart;
};

// Pool.
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);
// A tag from its four characters as they read in memory ("Wdm " is 0x206D6457).
constexpr ULONG PoolTag(const char (&t)[5]) {
    return ULONG(UCHAR(t[0])) | ULONG(UCHAR(t[1])) << 8 | ULONG(UCHAR(t[2])) << 16 |
           ULONG(UCHAR(t[3])) << 24;
}

// Interlocked operations.
LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);
LONG InterlockedExchange(LONG volatile* p, LONG value);
// The value is stored only when the current value equals comparand; the return value is the value
// seen before the operation.
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand);

// Spin locks. The try-acquire never succeeds on a lock already held, even by the same path.
using KSPIN_LOCK = ULONG_PTR;
void KeInitializeSpinLock(KSPIN_LOCK* lock);
// The IRQL before the acquire is saved in oldIrql and must be passed back to the release. The
// AtDpcLevel variants leave the IRQL alone, so their callers must already be at DISPATCH_LEVEL.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql);
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);
// Besides a lock that is already held, Machine::failTryLocks can make this call fail on purpose.
BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);

// Deferred procedure calls and timers.
struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID context, PVOID arg1, PVOID arg2);
// Inserted marks a call that is queued but has not run yet. SystemArgument1 and SystemArgument2
// receive the arguments given to KeInsertQueueDpc.
struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    BOOLEAN Inserted;
};
void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID arg1, PVOID arg2);
BOOLEAN KeRemoveQueueDpc(KDPC* dpc);

struct KTIMER {
    // For example, a relative due time of -10000 (1 ms) set when the clock reads 50000 is stored
    // as 60000.
    LONGLONG DueTime; // absolute, in 100 ns units of the machine's clock
    KDPC* Dpc;
    BOOLEAN Inserted;
};
void KeInitializeTimer(KTIMER* timer);
// A negative due time is relative; setting an armed timer replaces its due time.
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc);
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

// Events.
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
// A notification event stays signalled until it is cleared. A synchronization event resets itself
// after releasing one waiter.
struct KEVENT {
    EVENT_TYPE Type;
    LONG Signaled;
};
void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(KEVENT* event, LONG increment, BOOLEAN wait);
void KeClearEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);
// A null timeout waits until the event is signalled, running deferred work meanwhile; a wait that
// nothing can end is a deadlock and is reported as a fault. A zero timeout only looks.
NTSTATUS KeWaitForSingleObject(KEVENT* event, LONGLONG* timeout);

// Objects.
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
// FsContext is per-open storage that the driver handling the open may fill.
struct FILE_OBJECT {
    DEVICE_OBJECT* DeviceObject;
    PVOID FsContext;
};

using PDRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo);
using PDRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driver);
using PDRIVER_STARTIO = void (*)(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_CANCEL = void (*)(DEVICE_OBJECT* device, IRP* irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, PVOID context);
using PDRIVER_INITIALIZE = NTSTATUS (*)(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath);

constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
// Set equal to the highest code, IRP_MJ_PNP, so MajorFunction has 0x1B + 1 = 28 entries and every
// code above is a valid index.
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;
constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr UCHAR IRP_MN_QUERY_RESOURCES = 0x0A;
constexpr UCHAR IRP_MN_QUERY_RESOURCE_REQUIREMENTS = 0x0B;
constexpr UCHAR IRP_MN_QUERY_DEVICE_TEXT = 0x0C;
constexpr UCHAR IRP_MN_QUERY_ID = 0x13;
constexpr UCHAR IRP_MN_QUERY_PNP_DEVICE_STATE = 0x14;
constexpr UCHAR IRP_MN_QUERY_BUS_INFORMATION = 0x15;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// These power minor codes reuse the values of the Plug and Play ones (IRP_MN_WAIT_WAKE equals
// IRP_MN_START_DEVICE), so a minor code means something only together with its major code.
constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

enum BUS_QUERY_ID_TYPE {
    BusQueryDeviceID = 0,
    BusQueryHardwareIDs = 1,
    BusQueryCompatibleIDs = 2,
    BusQueryInstanceID = 3,
    BusQueryDeviceSerialNumber = 4
};
enum DEVICE_TEXT_TYPE { DeviceTextDescription = 0, DeviceTextLocationInformation = 1 };
enum DEVICE_RELATION_TYPE { BusRelations = 0, TargetDeviceRelation = 4 };
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3
};
// Which member is meaningful is given by the Type field of the Power parameters next to it.
union POWER_STATE {
    ULONG SystemState;
    DEVICE_POWER_STATE DeviceState;
};

struct DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG Removable : 1;
    ULONG SurpriseRemovalOK : 1;
    ULONG RawDeviceOK : 1;
    ULONG UniqueID : 1;
    ULONG Address;
    ULONG UINumber;
    DEVICE_POWER_STATE DeviceState[7];
};

// Objects is a variable-length trailing array, so a list of Count entries needs room for Count - 1
// pointers beyond sizeof(DEVICE_RELATIONS); Count 3 needs two extra pointers.
struct DEVICE_RELATIONS {
    ULONG Count;
    DEVICE_OBJECT* Objects[1];
};

struct PNP_BUS_INFORMATION {
    GUID BusTypeGuid;
    LONG LegacyBusType;
    ULONG BusNumber;
};

struct CM_RESOURCE_LIST {
    ULONG Count;
};

// These are bits of IO_STACK_LOCATION::Control. The INVOKE bits choose on which outcomes a
// completion routine runs.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// The Parameters member that is valid depends on MajorFunction and MinorFunction, for example
// QueryId only for IRP_MN_QUERY_ID under IRP_MJ_PNP.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG Options;
            USHORT ShareAccess;
        } Create;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_TEXT_TYPE DeviceTextType;
            ULONG LocaleId;
        } QueryDeviceText;
        struct {
            DEVICE_CAPABILITIES* Capabilities;
        } DeviceCapabilities;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            CM_RESOURCE_LIST* AllocatedResources;
            CM_RESOURCE_LIST* AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
        } Power;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
    FILE_OBJECT* FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};

enum KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };

constexpr CCHAR IO_NO_INCREMENT = 0;
constexpr CCHAR IO_KEYBOARD_INCREMENT = 6;
constexpr CCHAR IO_MOUSE_INCREMENT = 6;

// The originator of a request hears its completion here (the I/O manager, the PnP manager or a
// driver that allocated the request).
using IrpDoneRoutine = void (*)(IRP* irp, PVOID context);

// CurrentLocation selects the stack entry of the driver that now holds the request. Completion
// walks back up through the entries, running their completion routines, and then calls Done with
// DoneContext.
struct IRP {
    IO_STATUS_BLOCK IoStatus;
    struct {
        PVOID SystemBuffer;
    } AssociatedIrp;
    PVOID UserBuffer;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;
    struct {
        struct {
            PVOID DriverContext[4];
        } Overlay;
    } Tail;
    CCHAR StackCount;
    CCHAR CurrentLocation;
    IO_STACK_LOCATION* Stack; // StackCount entries; the top driver's is the last
    // The stand-in's own bookkeeping.
    IrpDoneRoutine Done;
    PVOID DoneContext;
    CCHAR Boost;
    BOOLEAN Completed;
    // For example, a request whose dispatch at location 2 returned STATUS_PENDING has bit 2 set,
    // value 4.
    ULONG ReturnedPending; // bit n: the dispatch at stack location n returned STATUS_PENDING
};

// stackSize must be at least the StackSize of the device the request is sent to, or the lower
// drivers have no stack location of their own.
IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(IRP* irp);
IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp);
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp);
// Skipping hands the current location to the next driver unchanged, leaving no completion routine;
// copying keeps the location, so IoSetCompletionRoutine can be called afterwards.
void IoSkipCurrentIrpStackLocation(IRP* irp);
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel);
// Must be called before a dispatch routine returns STATUS_PENDING for a request it has not
// completed.
void IoMarkIrpPending(IRP* irp);
NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void IoCompleteRequest(IRP* irp, CCHAR priorityBoost);
// Returns the routine that was set before. A null return when clearing means the cancel routine
// has already taken the request.
PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine);
void IoAcquireCancelSpinLock(KIRQL* irql);
void IoReleaseCancelSpinLock(KIRQL irql);
BOOLEAN IoCancelIrp(IRP* irp);

struct DRIVER_EXTENSION {
    DRIVER_OBJECT* DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
    DEVICE_OBJECT* DeviceObject; // first of the driver's devices
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

// DO_DEVICE_INITIALIZING must be cleared once AddDevice has set the device up; DO_BUFFERED_IO has
// requests carry their data in AssociatedIrp.SystemBuffer.
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_SHUTDOWN_REGISTERED = 0x00000800;
constexpr ULONG FILE_AUTOGENERATED_DEVICE_NAME = 0x00000080;

// AttachedDevice points to the device above. StackSize is the number of stack locations a request
// needs to reach the bottom of the stack. The kit places its device class at the start of
// DeviceExtension.
struct DEVICE_OBJECT {
    DRIVER_OBJECT* DriverObject;
    DEVICE_OBJECT* NextDevice; // next of the same driver
    DEVICE_OBJECT* AttachedDevice;
    ULONG Flags;
    ULONG Characteristics;
    ULONG DeviceType;
    CCHAR StackSize;
    PVOID DeviceExtension;
};

// The extension of extensionSize bytes is reached through DeviceExtension. Machine::setPoolFailure
// can make this creation fail through the tag "Devo".
NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, PUNICODE_STRING name,
                        ULONG deviceType, ULONG characteristics, BOOLEAN exclusive,
                        DEVICE_OBJECT** device);
void IoDeleteDevice(DEVICE_OBJECT* device);
// Returns the device that was on top of the target's stack before the attach; the new device
// forwards its requests there.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target);
void IoDetachDevice(DEVICE_OBJECT* lower);
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);

NTSTATUS IoAllocateDriverObjectExtension(DRIVER_OBJECT* driver, PVOID id, ULONG size,
                                         PVOID* extension);
PVOID IoGetDriverObjectExtension(DRIVER_OBJECT* driver, PVOID id);

// Device interfaces: the symbolic link text is allocated for the caller, who frees it.
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* pdo, const GUID* guid, PUNICODE_STRING reference,
                                   UNICODE_STRING* symbolicLink);
// Machine::failInterfaceEnable makes enabling fail with a chosen status.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLink, BOOLEAN enable);

NTSTATUS IoRegisterShutdownNotification(DEVICE_OBJECT* device);
void IoUnregisterShutdownNotification(DEVICE_OBJECT* device);
void IoInvalidateDeviceRelations(DEVICE_OBJECT* pdo, DEVICE_RELATION_TYPE type);

POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state);
// Lets the next power request start; a driver calls it for each power request it handles.
void PoStartNextPowerIrp(IRP* irp);
NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);

// The event log: an entry names a message of the driver's message table and carries insertion
// strings (%2 is the first).
void IoWriteEventLogEntry(DEVICE_OBJECT* device, ULONG messageId, const WCHAR* const* strings,
                          ULONG count);

// For example, device type 0x22, function 0x800, METHOD_BUFFERED and FILE_ANY_ACCESS give 0x220000
// | 0x2000 = 0x222000.
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    return deviceType << 16 | access << 14 | function << 2 | method;
}
constexpr ULONG METHOD_BUFFERED = 0;
// With METHOD_NEITHER, the input arrives through Parameters.DeviceIoControl.Type3InputBuffer
// instead of the system buffer.
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;

} // namespace kernel
