#include "qvbus/bus_fdo.h"
#include "qvbus/hid_pdo.h"
#include "qvbus/qvbus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kernel;
using qvbus::CVirtualHidPdo;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<UCHAR>;

namespace {

constexpr ULONG kKeyboard = qvbus::IOCTL_SET_KEYBOARD_REPORT;
constexpr ULONG kMouse = qvbus::IOCTL_SET_MOUSE_REPORT;
constexpr ULONG kJoystick = qvbus::IOCTL_SET_JOYSTICK_REPORT;

const Bytes kKeyDown = {0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
const Bytes kMouseMove = {0x01, 0x05, 0xFB, 0x01};
const Bytes kStick = {0x10, 0x20, 0x30, 0x40, 0x50, 0x93, 0x0F, 0x05};
const Bytes kZero8(8, 0);
const Bytes kNeutral = {0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00};

// One machine with QvBus loaded and its bus device added (not yet started).
struct Rig {
    Machine m;
    Machine::Node* bus = nullptr;
    Machine::Handle handle = 0;

    Rig() {
        EXPECT_EQ(m.loadDriver(qvbus::Module()), STATUS_SUCCESS);
        bus = m.addRootDevice("QvBus");
    }

    void start() { ASSERT_EQ(m.start(bus), STATUS_SUCCESS); }
    void startAndOpen() {
        start();
        ASSERT_EQ(m.open(qvbus::GUID_VIRTUAL_BUS_INTERFACE, Machine::kShareAll, &handle),
                  STATUS_SUCCESS);
    }

    CVirtualHidPdo* child(ULONG productId) {
        for (Machine::Node* n : m.children(bus)) {
            auto* c = CVirtualHidPdo::FromDevice(m.pdo(n));
            if (c->ProductId() == productId)
                return c;
        }
        return nullptr;
    }
    std::optional<Bytes> stored(ULONG productId) {
        CVirtualHidPdo* c = child(productId);
        if (!c || !c->NewReport())
            return std::nullopt;
        return Bytes(c->NewReport(), c->NewReport() + 8);
    }

    Request send(ULONG code, const Bytes& report) {
        return m.deviceIoControl(handle, code, report.data(), static_cast<ULONG>(report.size()));
    }
    Request sendToDevice(DEVICE_OBJECT* d, ULONG code, const Bytes& report,
                         UCHAR major = IRP_MJ_DEVICE_CONTROL) {
        return m.deviceIoControl(d, code, report.data(), static_cast<ULONG>(report.size()), 0,
                                 major);
    }

    std::vector<std::string> finish() {
        if (handle)
            m.close(handle);
        handle = 0;
        return m.teardown();
    }
};

} // namespace

TEST(QvBus, StoresEachReportInTheRightChildThroughTheInterface) {
    Rig rig;
    rig.startAndOpen();
    ASSERT_EQ(rig.m.children(rig.bus).size(), 3u);
    // The mouse report covers bytes 0-3 only; what the buffer held beyond stays.
    std::fill_n(rig.child(qvbus::MouseProductId)->NewReport() + 4, 4, UCHAR(0xAA));

    for (auto [code, report] : {std::pair{kKeyboard, kKeyDown}, std::pair{kMouse, kMouseMove},
                                std::pair{kJoystick, kStick}}) {
        Request r = rig.send(code, report);
        ASSERT_TRUE(r->completed);
        EXPECT_EQ(r->status, STATUS_SUCCESS);
        EXPECT_EQ(r->information, 0u);
    }

    EXPECT_EQ(rig.stored(qvbus::KeyboardProductId), kKeyDown);
    EXPECT_EQ(rig.stored(qvbus::MouseProductId),
              (Bytes{0x01, 0x05, 0xFB, 0x01, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(rig.stored(qvbus::JoystickProductId), kStick);
    // Keyboard and mouse reports are handed on; the joystick's waits for the next poll.
    EXPECT_TRUE(rig.child(qvbus::KeyboardProductId)->ReportWaiting());
    EXPECT_TRUE(rig.child(qvbus::MouseProductId)->ReportWaiting());
    EXPECT_FALSE(rig.child(qvbus::JoystickProductId)->ReportWaiting());
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, ChildrenStartWithNeutralReports) {
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.stored(qvbus::KeyboardProductId), kZero8);
    EXPECT_EQ(rig.stored(qvbus::MouseProductId), kZero8);
    EXPECT_EQ(rig.stored(qvbus::JoystickProductId), kNeutral);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

// Control code and input length on a running bus; the lock column makes every try-lock fail.
TEST(QvBus, DeviceControlTable) {
    struct Row {
        const char* name;
        ULONG code;
        std::size_t length;
        bool lockBusy;
        NTSTATUS status;
        ULONG storedIn; // product id of the child that must now hold the report; 0: none changed
    };
    const Row rows[] = {
        {"keyboard 8", kKeyboard, 8, false, STATUS_SUCCESS, qvbus::KeyboardProductId},
        {"keyboard 7", kKeyboard, 7, false, STATUS_INVALID_PARAMETER, 0},
        {"keyboard 9", kKeyboard, 9, false, STATUS_INVALID_PARAMETER, 0},
        {"keyboard 0", kKeyboard, 0, false, STATUS_INVALID_PARAMETER, 0},
        {"mouse 4", kMouse, 4, false, STATUS_SUCCESS, qvbus::MouseProductId},
        {"mouse 8", kMouse, 8, false, STATUS_INVALID_PARAMETER, 0},
        {"joystick 8", kJoystick, 8, false, STATUS_SUCCESS, qvbus::JoystickProductId},
        {"joystick 4", kJoystick, 4, false, STATUS_INVALID_PARAMETER, 0},
        {"other code", 0x80002028, 8, false, STATUS_NOT_IMPLEMENTED, 0},
        {"neighbour code", 0x80002018, 8, false, STATUS_NOT_IMPLEMENTED, 0},
        {"keyboard busy", kKeyboard, 8, true, STATUS_DEVICE_BUSY, 0},
        {"mouse busy", kMouse, 4, true, STATUS_DEVICE_BUSY, 0},
        {"joystick busy", kJoystick, 8, true, STATUS_DEVICE_BUSY, 0},
        // A wrong length is refused before the queue, so the lock is never tried.
        {"keyboard 7 busy", kKeyboard, 7, true, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.startAndOpen();
        const Bytes report = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
        const Bytes input(report.begin(), report.begin() + static_cast<long>(row.length));
        std::array before{rig.stored(0x21), rig.stored(0x22), rig.stored(0x24)};
        if (row.lockBusy)
            rig.m.failTryLocks(-1);

        Request r = rig.send(row.code, input);

        ASSERT_TRUE(r->completed);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->information, 0u);
        const ULONG ids[] = {0x21, 0x22, 0x24};
        for (int i = 0; i < 3; ++i) {
            if (ids[i] != row.storedIn) {
                EXPECT_EQ(rig.stored(ids[i]), before[i]) << "child " << ids[i];
                continue;
            }
            Bytes expected = *before[i];
            std::copy(input.begin(), input.end(), expected.begin());
            EXPECT_EQ(rig.stored(ids[i]), expected);
        }
        rig.m.failTryLocks(0);
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
}

// The same keyboard report in each state of the bus device.
TEST(QvBus, BusStateTable) {
    enum class When { NotStarted, Started, Stopped, SurpriseRemoved, ShutDown };
    struct Row {
        const char* name;
        When when;
        NTSTATUS status; // STATUS_PENDING: held by the gate
        // For a held request: what it becomes once the bus runs again.
        NTSTATUS afterRestart;
    };
    const Row rows[] = {
        {"not started", When::NotStarted, STATUS_PENDING, STATUS_SUCCESS},
        {"started", When::Started, STATUS_SUCCESS, 0},
        {"stopped", When::Stopped, STATUS_PENDING, STATUS_SUCCESS},
        {"surprise removed", When::SurpriseRemoved, STATUS_DELETE_PENDING, 0},
        {"shut down", When::ShutDown, STATUS_DEVICE_NOT_READY, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        if (row.when != When::NotStarted)
            rig.start();
        if (row.when == When::Stopped) {
            ASSERT_EQ(rig.m.stop(rig.bus), STATUS_SUCCESS);
        }
        if (row.when == When::SurpriseRemoved)
            rig.m.surpriseRemove(rig.bus);
        if (row.when == When::ShutDown)
            rig.m.systemShutdown();

        Request r = rig.sendToDevice(rig.m.top(rig.bus), kKeyboard, kKeyDown);

        EXPECT_EQ(r->completed, row.status != STATUS_PENDING);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->information, 0u);
        if (row.status == STATUS_PENDING) {
            // Replayed once the bus runs, into the children of that start.
            rig.start();
            ASSERT_TRUE(r->completed);
            EXPECT_EQ(r->status, row.afterRestart);
            EXPECT_EQ(rig.stored(qvbus::KeyboardProductId), kKeyDown);
        }
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
}

TEST(QvBus, HeldRequestEndsWithItsHandleOrTheDevice) {
    {
        Rig rig;
        rig.startAndOpen();
        ASSERT_EQ(rig.m.stop(rig.bus), STATUS_SUCCESS);
        Request r = rig.send(kKeyboard, kKeyDown);
        ASSERT_FALSE(r->completed);
        rig.m.close(rig.handle);
        rig.handle = 0;
        EXPECT_TRUE(r->completed);
        EXPECT_EQ(r->status, STATUS_CANCELLED);
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
    {
        Rig rig;
        rig.start();
        ASSERT_EQ(rig.m.stop(rig.bus), STATUS_SUCCESS);
        Request r = rig.sendToDevice(rig.m.top(rig.bus), kKeyboard, kKeyDown);
        rig.m.surpriseRemove(rig.bus);
        EXPECT_TRUE(r->completed);
        EXPECT_EQ(r->status, STATUS_DELETE_PENDING);
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
}

// The routines of the shared driver object serve the bus device only.
TEST(QvBus, RequestsByTargetAndKind) {
    struct Row {
        const char* name;
        bool toChild;
        UCHAR major;
        NTSTATUS status;
    };
    const Row rows[] = {
        {"read on the bus", false, IRP_MJ_READ, STATUS_NOT_IMPLEMENTED},
        {"write on the bus", false, IRP_MJ_WRITE, STATUS_NOT_IMPLEMENTED},
        {"report to a child", true, IRP_MJ_DEVICE_CONTROL, STATUS_INVALID_DEVICE_REQUEST},
        {"read on a child", true, IRP_MJ_READ, STATUS_INVALID_DEVICE_REQUEST},
        {"write on a child", true, IRP_MJ_WRITE, STATUS_INVALID_DEVICE_REQUEST},
        {"shutdown to a child", true, IRP_MJ_SHUTDOWN, STATUS_INVALID_DEVICE_REQUEST},
        {"internal control to a child", true, IRP_MJ_INTERNAL_DEVICE_CONTROL,
         STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.start();
        DEVICE_OBJECT* target =
            row.toChild ? rig.child(qvbus::KeyboardProductId)->DeviceObject() : rig.m.top(rig.bus);
        Request r = rig.sendToDevice(target, kKeyboard, kKeyDown, row.major);
        ASSERT_TRUE(r->completed);
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->information, 0u);
        EXPECT_EQ(rig.stored(qvbus::KeyboardProductId), kZero8);
        EXPECT_FALSE(rig.child(qvbus::KeyboardProductId)->ReportWaiting());
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
}

TEST(QvBus, RestartRecreatesTheChildren) {
    Rig rig;
    rig.startAndOpen();
    std::vector<DEVICE_OBJECT*> first;
    for (Machine::Node* n : rig.m.children(rig.bus))
        first.push_back(rig.m.pdo(n));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(rig.send(kKeyboard, kKeyDown)->status, STATUS_SUCCESS);

    ASSERT_EQ(rig.m.stop(rig.bus), STATUS_SUCCESS);
    rig.start();

    // The old children were reported gone and deleted on their removal; three new ones run.
    std::vector<ULONG> ids;
    for (Machine::Node* n : rig.m.children(rig.bus)) {
        EXPECT_THAT(first, ::testing::Not(::testing::Contains(rig.m.pdo(n))));
        EXPECT_TRUE(rig.m.started(n));
        ids.push_back(CVirtualHidPdo::FromDevice(rig.m.pdo(n))->ProductId());
    }
    EXPECT_THAT(ids, ElementsAre(0x21, 0x22, 0x24));
    EXPECT_EQ(rig.stored(qvbus::KeyboardProductId), kZero8);
    ASSERT_EQ(rig.send(kJoystick, kStick)->status, STATUS_SUCCESS);
    EXPECT_EQ(rig.stored(qvbus::JoystickProductId), kStick);
    // Two starts registered the shutdown notification twice: both requests are harmless.
    rig.m.systemShutdown();
    EXPECT_EQ(rig.send(kKeyboard, kKeyDown)->status, STATUS_DEVICE_NOT_READY);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, ShutdownFreesTheReportBuffers) {
    Rig rig;
    rig.startAndOpen();
    rig.m.systemShutdown();
    for (ULONG id : {0x21u, 0x22u, 0x24u}) {
        CVirtualHidPdo* c = rig.child(id);
        EXPECT_EQ(c->NewReport(), nullptr);
        EXPECT_TRUE(c->TimerDisabled());
    }
    for (auto [code, report] : {std::pair{kKeyboard, kKeyDown}, std::pair{kMouse, kMouseMove},
                                std::pair{kJoystick, kStick}})
        EXPECT_EQ(rig.send(code, report)->status, STATUS_DEVICE_NOT_READY);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, InterfaceEnableFailureIsLoggedAndNotFatal) {
    Rig rig;
    rig.m.failInterfaceEnable(STATUS_UNSUCCESSFUL);
    rig.start();
    ASSERT_EQ(rig.m.eventLog().size(), 1u);
    const EventLogEntry& e = rig.m.eventLog()[0];
    EXPECT_EQ(e.driver, "QvBus");
    EXPECT_EQ(e.messageId, qvbus::QVBUS_MSG_INFORMATION);
    EXPECT_EQ(e.text, "QvBus: Enable interface failed: C0000001");
    EXPECT_EQ(rig.m.children(rig.bus).size(), 3u);
    Machine::Handle h;
    EXPECT_EQ(rig.m.open(qvbus::GUID_VIRTUAL_BUS_INTERFACE, Machine::kShareAll, &h),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, NothingIsLoggedOnAGoodStart) {
    Rig rig;
    rig.start();
    EXPECT_THAT(rig.m.eventLog(), IsEmpty());
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, ExclusiveOpen) {
    struct Row {
        const char* name;
        USHORT first;
        USHORT second;
        bool closeFirst;
        NTSTATUS secondStatus;
    };
    const USHORT none = 0, all = Machine::kShareAll;
    const Row rows[] = {
        {"exclusive, then shared", none, all, false, STATUS_SHARING_VIOLATION},
        {"exclusive, then exclusive", none, none, false, STATUS_SHARING_VIOLATION},
        {"shared, then exclusive", all, none, false, STATUS_SHARING_VIOLATION},
        {"shared, then shared", all, all, false, STATUS_SUCCESS},
        {"exclusive closed, then exclusive", none, none, true, STATUS_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.start();
        Machine::Handle a = 0, b = 0;
        ASSERT_EQ(rig.m.open(qvbus::GUID_VIRTUAL_BUS_INTERFACE, row.first, &a), STATUS_SUCCESS);
        if (row.closeFirst)
            rig.m.close(a);
        EXPECT_EQ(rig.m.open(qvbus::GUID_VIRTUAL_BUS_INTERFACE, row.second, &b), row.secondStatus);
        // The first handle keeps working whatever became of the second open.
        if (!row.closeFirst) {
            rig.handle = a;
            EXPECT_EQ(rig.send(kKeyboard, kKeyDown)->status, STATUS_SUCCESS);
        }
        if (b)
            rig.m.close(b);
        EXPECT_THAT(rig.finish(), IsEmpty());
    }
}

TEST(QvBus, BusCapabilitiesAndChildBusType) {
    Rig rig;
    rig.start();
    DEVICE_CAPABILITIES caps;
    ASSERT_EQ(rig.m.queryCapabilities(rig.bus, &caps), STATUS_SUCCESS);
    EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
    PNP_BUS_INFORMATION info{};
    ASSERT_EQ(rig.m.queryBusInformation(rig.m.children(rig.bus)[0], &info), STATUS_SUCCESS);
    EXPECT_EQ(info.BusTypeGuid, qvbus::GUID_VIRTUAL_BUS_TYPE);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

TEST(QvBus, ChildIdentityTexts) {
    Rig rig;
    rig.start();
    auto text = [](const kit::KString& s) { return std::u16string(s.Buffer(), s.Length()); };
    CVirtualHidPdo* mouse = rig.child(qvbus::MouseProductId);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->Index(), 1u);
    EXPECT_EQ(text(mouse->HardwareId()), u"QVBUS\\VID_0D9A&PID_0022");
    EXPECT_EQ(text(mouse->DeviceIdText()), u"VID_0D9A&PID_0022&1");
    EXPECT_EQ(text(mouse->Description()), u"Corvany Virtual HID Mouse");
    EXPECT_EQ(text(mouse->Location()), u"Tarrowby Farms");
    EXPECT_EQ(mouse->ReportLength(), 4u);
    EXPECT_EQ(mouse->DeviceObject()->DeviceType, qvbus::kChildDeviceType);
    EXPECT_EQ(mouse->DeviceObject()->Flags & DO_DEVICE_INITIALIZING, 0u);
    EXPECT_EQ(text(rig.child(qvbus::JoystickProductId)->Description()),
              u"Corvany Virtual HID Joystick");
    EXPECT_EQ(rig.m.top(rig.bus)->DeviceType, qvbus::kBusDeviceType);
    EXPECT_THAT(rig.finish(), IsEmpty());
}

// Every allocation of a start (and of a restart) in turn fails: the start still succeeds, the
// children that could be made work, and nothing is left behind.
TEST(QvBus, EachFailedAllocationOfAStartLeavesNothingBehind) {
    for (bool restart : {false, true}) {
        int total = 0;
        {
            Rig rig;
            if (restart) {
                rig.start();
                rig.m.stop(rig.bus);
            }
            rig.m.setPoolFailure([&](POOL_TYPE, SIZE_T, ULONG) {
                ++total;
                return false;
            });
            rig.start();
            rig.m.setPoolFailure(nullptr);
            EXPECT_THAT(rig.finish(), IsEmpty());
        }
        ASSERT_GT(total, 10);
        for (int failing = 1; failing <= total; ++failing) {
            SCOPED_TRACE((restart ? "restart, allocation " : "start, allocation ") +
                         std::to_string(failing));
            Rig rig;
            if (restart) {
                rig.start();
                rig.m.stop(rig.bus);
            }
            int n = 0;
            rig.m.setPoolFailure([&](POOL_TYPE, SIZE_T, ULONG) { return ++n == failing; });
            EXPECT_EQ(rig.m.start(rig.bus), STATUS_SUCCESS);
            rig.m.setPoolFailure(nullptr);
            for (Machine::Node* c : rig.m.children(rig.bus)) {
                auto* child = CVirtualHidPdo::FromDevice(rig.m.pdo(c));
                const ULONG code = child->ProductId() == 0x21   ? kKeyboard
                                   : child->ProductId() == 0x22 ? kMouse
                                                                : kJoystick;
                const Bytes report(code == kMouse ? 4 : 8, 0x01);
                EXPECT_EQ(rig.sendToDevice(rig.m.top(rig.bus), code, report)->status,
                          STATUS_SUCCESS);
            }
            EXPECT_THAT(rig.finish(), IsEmpty());
        }
    }
}

TEST(QvBus, AddDeviceAndDriverEntryFailures) {
    struct Row {
        const char* name;
        ULONG tag;
        bool atLoad;
    };
    const Row rows[] = {
        {"driver-object extension", PoolTag("DrvX"), true},
        {"bus device object", PoolTag("Devo"), false},
        {"interface registration", PoolTag("IoSy"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.setPoolFailure([&](POOL_TYPE, SIZE_T, ULONG tag) { return tag == row.tag; });
        const NTSTATUS loaded = m.loadDriver(qvbus::Module());
        if (row.atLoad) {
            EXPECT_EQ(loaded, STATUS_INSUFFICIENT_RESOURCES);
        } else {
            ASSERT_EQ(loaded, STATUS_SUCCESS);
            NTSTATUS added = STATUS_SUCCESS;
            EXPECT_EQ(m.addRootDevice("QvBus", &added), nullptr);
            EXPECT_EQ(added, STATUS_INSUFFICIENT_RESOURCES);
        }
        m.setPoolFailure(nullptr);
        EXPECT_THAT(m.teardown(), IsEmpty());
    }
}

TEST(QvBus, RegisteredByName) {
    qvbus::Register();
    const DriverModule* module = findDriverModule("QvBus");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->entry, &qvbus::DriverEntry);
    std::vector<ULONG> ids;
    for (const auto& e : module->messages) {
        ids.push_back(e.id);
        EXPECT_TRUE(std::string(e.text).ends_with("\r\n"));
    }
    EXPECT_THAT(ids, ElementsAreArray({0xC0070001u, 0xC0070002u, 0xC0070003u, 0x40070004u}));
}

// Children made twice before the Plug and Play manager asks again: those it never heard of go at
// once, those it knows wait for their removal.
TEST(QvBus, ChildrenRecreatedTwiceBeforeTheRelationsAreAsked) {
    Rig rig;
    rig.start();
    auto* bus = qvbus::CVirtualBusFdo::FromDevice(rig.m.top(rig.bus));
    std::vector<DEVICE_OBJECT*> reported;
    for (Machine::Node* n : rig.m.children(rig.bus))
        reported.push_back(rig.m.pdo(n));

    EXPECT_EQ(bus->CreateChildren(), STATUS_SUCCESS);
    EXPECT_EQ(bus->CreateChildren(), STATUS_SUCCESS);
    // Still known to the manager until it asks again.
    EXPECT_EQ(rig.m.children(rig.bus).size(), 3u);
    EXPECT_EQ(rig.m.pdo(rig.m.children(rig.bus)[0]), reported[0]);

    rig.m.advanceMs(0);
    ASSERT_EQ(rig.m.children(rig.bus).size(), 3u);
    for (Machine::Node* n : rig.m.children(rig.bus))
        EXPECT_THAT(reported, ::testing::Not(::testing::Contains(rig.m.pdo(n))));
    EXPECT_THAT(rig.finish(), IsEmpty());
}
