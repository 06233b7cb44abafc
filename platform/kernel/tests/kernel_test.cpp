/*
 * Exercises the simulated kernel behind `Machine`: timers and deferred calls, try-locks, request
 * completion through a device stack, device deletion and counted strings. Each test builds its own
 * `Machine`, moves its clock only through `advanceMs`, and ends with `teardown()`, whose report
 * lists what was left allocated and which rules were broken. An empty report is the pass
 * condition, except where a test leaks or misbehaves on purpose and matches the report's wording
 * instead. Kernel calls reach the current machine implicitly, so the `Machine` must exist before
 * the first call.
 */
#include "kernel/kit.h"
#include "kernel/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kernel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Does nothing, so that `loadDriver` succeeds; the tests install their dispatch routines on the
// driver object afterwards.
NTSTATUS emptyEntry(DRIVER_OBJECT*, PUNICODE_STRING) {
    return STATUS_SUCCESS;
}
const DriverModule kTestDriver{"Test", emptyEntry, {}};

// One entry per run of the deferred call: the machine clock at that moment and the IRQL it ran at,
// kept in parallel.
struct TimerProbe {
    std::vector<LONGLONG> firedAt;
    std::vector<KIRQL> irql;
};

// `context` is the `TimerProbe` given to `KeInitializeDpc`.
void probeDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* p = static_cast<TimerProbe*>(context);
    p->firedAt.push_back(Machine::current().now());
    p->irql.push_back(KeGetCurrentIrql());
}

// Negative means relative, in 100 ns units: 1000 ms gives -10,000,000.
LARGE_INTEGER relativeMs(LONGLONG ms) {
    return LARGE_INTEGER{-ms * 10000};
}

} // namespace

TEST(Kernel, TimerFiresOnceAtItsDueTimeAtDispatchLevel) {
    Machine m;
    TimerProbe probe;
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, probeDpc, &probe);

    // FALSE because the timer was not armed before.
    EXPECT_FALSE(KeSetTimer(&timer, relativeMs(1000), &dpc));
    m.advanceMs(999);
    EXPECT_THAT(probe.firedAt, IsEmpty());
    m.advanceMs(5);
    // The recorded time is exactly the due time (1000 ms), not the 1004 ms reached, so advancing
    // runs the timer at its due moment.
    EXPECT_THAT(probe.firedAt, ElementsAre(1000 * 10000));
    EXPECT_THAT(probe.irql, ElementsAre(DISPATCH_LEVEL));
    // The machine drops back to passive level once the deferred call returns.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // A one-shot timer with no period never fires again.
    m.advanceMs(5000);
    EXPECT_EQ(probe.firedAt.size(), 1u);
    EXPECT_THAT(m.teardown(), IsEmpty());
}

TEST(Kernel, SettingATimerAgainReplacesItsDueTimeAndCancelStopsIt) {
    Machine m;
    TimerProbe probe;
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, probeDpc, &probe);

    KeSetTimer(&timer, relativeMs(1000), &dpc);
    m.advanceMs(600);
    // Rearming at 600 ms moves the due time to 1600 ms, so 1200 ms passes quietly and 1600 ms
    // fires.
    EXPECT_TRUE(KeSetTimer(&timer, relativeMs(1000), &dpc)); // was still armed
    m.advanceMs(600);
    EXPECT_THAT(probe.firedAt, IsEmpty());
    m.advanceMs(400);
    EXPECT_THAT(probe.firedAt, ElementsAre(1600 * 10000));

    KeSetTimer(&timer, relativeMs(10), &dpc);
    // TRUE only while armed; the second cancel finds nothing left to stop.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
    m.advanceMs(100);
    EXPECT_EQ(probe.firedAt.size(), 1u);
    EXPECT_THAT(m.teardown(), IsEmpty());
}

TEST(Kernel, TryLockIsNotRecursiveAndCanBeMadeToFail) {
    Machine m;
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // The try-lock call is for dispatch level, so the test raises the IRQL first and restores it
    // before teardown.
    KIRQL old = KeRaiseIrqlToDpcLevel();
    EXPECT_TRUE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock)); // the same path holds it
    KeReleaseSpinLockFromDpcLevel(&lock);

    // Makes the next single attempt fail even though the lock is free; the attempt after it
    // succeeds.
    m.failTryLocks(1);
    EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    EXPECT_TRUE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    KeReleaseSpinLockFromDpcLevel(&lock);
    // With -1 every following attempt fails, as the two checks below show.
    m.failTryLocks(-1);
    EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    KeLowerIrql(old);
    EXPECT_THAT(m.teardown(), IsEmpty());
}

TEST(Kernel, TeardownReportsWhatWasLeftAndBrokenRules) {
    Machine m;
    PVOID kept = ExAllocatePoolWithTag(NonPagedPool, 8, PoolTag("Wdm "));
    ASSERT_NE(kept, nullptr);
    PVOID freedTwice = ExAllocatePoolWithTag(PagedPool, 4, PoolTag("Twic"));
    ExFreePool(freedTwice);
    ExFreePool(freedTwice);
    auto* timer = new KTIMER;
    KeInitializeTimer(timer);
    // A timer with no deferred call still counts as armed.
    KeSetTimer(timer, relativeMs(5), nullptr);
    IRP* irp = IoAllocateIrp(1, FALSE);

    // Taken before the cleanup below, so the leak report includes everything created above.
    const std::vector<std::string> report = m.teardown();
    const std::string all = ::testing::PrintToString(report);
    EXPECT_THAT(all, HasSubstr("freed twice"));
    EXPECT_THAT(all, HasSubstr("8 bytes, tag Wdm "));
    EXPECT_THAT(all, HasSubstr("1 timer(s) left armed"));
    EXPECT_THAT(all, HasSubstr("1 request(s) left"));
    KeCancelTimer(timer);
    delete timer;
    IoFreeIrp(irp);
    ExFreePool(kept);
}

// A two-device stack: the upper device passes a request down with a completion routine, the
// lower one pends it and completes it later from a deferred call.
namespace {

// Shared with the callbacks through `g_probe`, because their context arguments are null. It must
// be set before a request is dispatched.
struct StackProbe {
    DEVICE_OBJECT* upper = nullptr;
    DEVICE_OBJECT* lower = nullptr;
    IRP* held = nullptr;
    KDPC completeLater{};
    DEVICE_OBJECT* routineDevice = nullptr;
    bool routineSawPending = false;
    bool markPending = true;
};
StackProbe* g_probe = nullptr;

// Passes the lower device's pending mark up the stack when the request was pended below. Returning
// STATUS_SUCCESS lets the completion go on upward.
NTSTATUS upperRoutine(DEVICE_OBJECT* device, IRP* irp, PVOID) {
    g_probe->routineDevice = device;
    g_probe->routineSawPending = irp->PendingReturned;
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

// Routes by device. The upper device gives the lower one a copy of its parameters and asks for its
// routine on success, error and cancel. The lower device holds the request.
NTSTATUS stackDispatch(DEVICE_OBJECT* device, IRP* irp) {
    if (device == g_probe->upper) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, upperRoutine, nullptr, TRUE, TRUE, TRUE);
        return IoCallDriver(g_probe->lower, irp);
    }
    // With `markPending` false, the lower device returns STATUS_PENDING unmarked; this is the
    // broken rule that teardown reports.
    if (g_probe->markPending)
        IoMarkIrpPending(irp);
    g_probe->held = irp;
    return STATUS_PENDING;
}

// Clears `held` before completing the request, so the probe no longer refers to a request that is
// being finished.
void completeHeld(KDPC*, PVOID, PVOID, PVOID) {
    IRP* irp = g_probe->held;
    g_probe->held = nullptr;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 7;
    IoCompleteRequest(irp, IO_KEYBOARD_INCREMENT);
}

// Whether the request's final callback ran, and what `PendingReturned` was at that point.
struct Done {
    bool called = false;
    bool pendingReturned = false;
};
void onDone(IRP* irp, PVOID context) {
    auto* d = static_cast<Done*>(context);
    d->called = true;
    d->pendingReturned = irp->PendingReturned;
}

} // namespace

TEST(Kernel, CompletionWalksUpTheStackWithThePendingMark) {
    for (bool markPending : {true, false}) {
        SCOPED_TRACE(markPending ? "lower marks pending" : "lower forgets the pending mark");
        Machine m;
        StackProbe probe;
        probe.markPending = markPending;
        g_probe = &probe;
        ASSERT_EQ(m.loadDriver(kTestDriver), STATUS_SUCCESS);
        DRIVER_OBJECT* driver = m.driver("Test");
        driver->MajorFunction[IRP_MJ_READ] = stackDispatch;
        ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, 0x22, 0, FALSE, &probe.lower), 0);
        ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, 0x22, 0, FALSE, &probe.upper), 0);
        EXPECT_EQ(IoAttachDeviceToDeviceStack(probe.upper, probe.lower), probe.lower);
        // One stack location for the lower device and one for the attached upper device.
        EXPECT_EQ(probe.upper->StackSize, 2);

        IRP* irp = IoAllocateIrp(probe.upper->StackSize, FALSE);
        Done done;
        irp->Done = onDone;
        irp->DoneContext = &done;
        // IoCallDriver advances to the next location, so the upper dispatch sees the major
        // function set here.
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        EXPECT_EQ(IoCallDriver(probe.upper, irp), STATUS_PENDING);
        EXPECT_FALSE(done.called);

        KeInitializeDpc(&probe.completeLater, completeHeld, nullptr);
        // The deferred call has already run when this returns, since completion is checked right
        // after.
        KeInsertQueueDpc(&probe.completeLater, nullptr, nullptr);
        EXPECT_TRUE(done.called);
        EXPECT_EQ(probe.routineDevice, probe.upper);
        EXPECT_TRUE(probe.routineSawPending == markPending);
        EXPECT_EQ(irp->IoStatus.Information, 7u);
        EXPECT_EQ(irp->Boost, IO_KEYBOARD_INCREMENT);
        IoFreeIrp(irp);

        // Detaches before the deletes, so no device is freed while another is still attached to
        // it.
        IoDetachDevice(probe.lower);
        IoDeleteDevice(probe.upper);
        IoDeleteDevice(probe.lower);
        const std::vector<std::string> report = m.teardown();
        if (markPending)
            EXPECT_THAT(report, IsEmpty());
        else
            EXPECT_THAT(report, ::testing::AllOf(::testing::Not(IsEmpty()),
                                                 ::testing::Each(HasSubstr("pending mark"))));
        g_probe = nullptr;
    }
}

// A bus deletes a child's physical device inside the removal the function device above passes
// down; the function device detaches afterwards. Only a device still attached when the deleted
// one is freed breaks the rule.
TEST(Kernel, ADeletedDeviceMayStillHaveItsUpperDetachBeforeItIsFreed) {
    for (bool detach : {true, false}) {
        SCOPED_TRACE(detach ? "the upper device detaches" : "the upper device stays attached");
        Machine m;
        ASSERT_EQ(m.loadDriver(kTestDriver), STATUS_SUCCESS);
        DRIVER_OBJECT* driver = m.driver("Test");
        DEVICE_OBJECT *lower = nullptr, *upper = nullptr;
        ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, 0x22, 0, FALSE, &lower), 0);
        ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, 0x22, 0, FALSE, &upper), 0);
        IoAttachDeviceToDeviceStack(upper, lower);
        ObReferenceObject(lower); // what the Plug and Play manager holds during the removal

        IoDeleteDevice(lower);
        // Deleting a device that still has another attached is not a fault at that moment.
        EXPECT_THAT(m.faults(), IsEmpty());
        if (detach) {
            IoDetachDevice(lower);
            IoDeleteDevice(upper);
        }
        ObDereferenceObject(lower);
        // The dereferenced device is only freed here. If `upper` is still attached at this point,
        // teardown reports it.
        m.advanceMs(0); // a safe point: the deleted device is freed
        const std::vector<std::string> report = m.teardown();
        if (detach)
            EXPECT_THAT(report, IsEmpty());
        else
            EXPECT_THAT(report, ::testing::Contains(
                                    "a device object freed while another is attached to it"));
    }
}

TEST(Kernel, CountedStrings) {
    Machine m;
    {
        kit::KString id(u"VID_0D9A&PID_0022");
        // An index in UTF-16 units, or -1 when absent: "PID_" starts at 9.
        EXPECT_EQ(id.Find(u"PID_"), 9);
        EXPECT_EQ(id.Find(u"XYZ"), -1);
        // Start 13, four units: "0022".
        const kit::KString pid = id.Mid(13, 4);
        EXPECT_EQ(std::u16string(pid.Buffer(), pid.Length()), u"0022");
        kit::KString instance;
        // The second argument pads to two digits, so 1 becomes "01"; without it, 12 stays "12".
        instance.AppendNumber(1, 2);
        EXPECT_EQ(std::u16string(instance.Buffer(), instance.Length()), u"01");
        id.Append(u"&").AppendNumber(12);
        EXPECT_EQ(std::u16string(id.Buffer(), id.Length()), u"VID_0D9A&PID_0022&12");

        WCHAR* list = id.CopyToPool(PagedPool, true);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[id.Length()], 0);
        EXPECT_EQ(list[id.Length() + 1], 0);
        ExFreePool(list);

        // An allocation that fails spoils the string and whatever is built from it.
        m.setPoolFailure([](POOL_TYPE, SIZE_T, ULONG) { return true; });
        // Construction needs pool memory and, with every allocation failing, leaves the string
        // invalid.
        kit::KString spoilt(u"QVBUS\\");
        EXPECT_FALSE(spoilt.IsValid());
        m.setPoolFailure(nullptr);
        // Invalidity sticks even once allocations succeed again, and copying yields null.
        spoilt.Append(u"VID");
        EXPECT_FALSE(spoilt.IsValid());
        EXPECT_EQ(spoilt.CopyToPool(PagedPool), nullptr);
    }
    // After the block, so the strings have given their pool memory back.
    EXPECT_THAT(m.teardown(), IsEmpty());
}
