// A JoyPad layout made in the designer's joystick dialog, saved, then loaded by the manager for a
// simulated JoyPad and played by its poll tick: the directions move the pointer as far and as
// often as the dialog said, the axis pair drives the game controller axis, the twist fires after
// its sensitivity.

#include "core_fixture.h"
#include "dialog_fixture.h"
#include "playback_fixture.h"

#include "keypadsim/simulator.h"
#include "manager/runwright_playback.h"
#include "qvehid/backend.h"
#include "vcl/qt_services.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

namespace manager::test {
namespace {

class JoyPadLayoutPlaybackTest : public CoreTest {
protected:
    keypadsim::Simulator sim;
    keypadsim::Session session{sim};
    RecordingBus bus;
    RecordingShell shell;

    JoyPadLayoutPlaybackTest() { qvehid::setBackend(&session); }
    ~JoyPadLayoutPlaybackTest() override { qvehid::setBackend(nullptr); }

    // The user's part: on an empty JoyPad layout, the joystick dialog opened from the "left"
    // arrow gives left and right a pointer step of 5 that repeats every 0.25 s at the largest
    // deflection and every 0.50 s at the smallest, the Y pair the game controller's Y axis and
    // the clockwise twist a pointer step of 3 down at a sensitivity of 4; then Save As.
    void designLayout(const std::string& path) {
        PlotwellForms forms({" ", "3"});
        TForm1& form = forms.form1;
        TJoystickFrm& dialog = forms.joystickFrm;
        auto press = [&](int key) {
            dialog.ImgCCWMouseDown(dialog.DirectionImages[static_cast<std::size_t>(key - 58)],
                                   Qt::RightButton);
        };
        auto choose = [&](const char* item) {
            dialog.PopupMenu1->findChild<QAction*>(QString::fromLatin1(item))->trigger();
            dialog.PopupMenu1->close();
        };
        auto pointer = [&](int key, const char* item, const char* mickeys) {
            whenModal(&forms.frmMickeys, [&forms, mickeys] {
                forms.frmMickeys.Edit1->setText(QString::fromLatin1(mickeys));
                forms.frmMickeys.Button1->click();
            });
            press(key);
            choose(item);
        };
        whenModal(&dialog, [&] {
            pointer(58, "Popup1Left1", "5");
            pointer(62, "Popup1Right1", "5");
            ui.queueAnswer(vcl::IDOK);
            press(60);
            choose("Popup1GameControllerYaxis1");
            pointer(61, "Popup1Down1", "3");
            dialog.TxtXrrmax->setText(QStringLiteral("0.25"));
            dialog.TxtXrrmax->setModified(true);
            dialog.TxtXrrmaxExit();
            dialog.tbZaxis->setValue(-4);
            dialog.BtnCancel->click();
        });
        form.ImgCCWMouseDown(form.PageControl1->findChild<TImage*>(QStringLiteral("ImgJoyLeft")),
                             Qt::RightButton);
        ui.queueSave(path);
        form.FileSaveAsExecute();
        ASSERT_FALSE(form.doc.Modified);
    }
};

TEST_F(JoyPadLayoutPlaybackTest, TheManagerPlaysWhatTheJoystickDialogStored) {
    const std::string path = (dir / "joystick.qz3").string();
    designLayout(path);
    const std::string file = tavlo::testing::readFile(path);
    EXPECT_NE(file.find("58,0,11,\"Mouse Pointer Left\",50,2510025,0,\"3700\"\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("61,0,11,\"Mouse Pointer Down\",3,4,0,\"3900\"\r\n"), std::string::npos);

    keypadsim::DeviceSpec spec;
    spec.type = keypadsim::typeByPid(0x251);
    spec.pid = 0x251;
    spec.unit = 2;
    const int pad = sim.add(spec);
    assignLayout(0x251, 2, path);
    Runwright runwright{qvehidLibrary(), view, actions, dir / "bin"};
    RunwrightPlaybackHost host{runwright};
    PollTick poll{runwright.Playback, host, qvehidLibrary(), bus, nullptr, &shell};
    runwright.ResetPlaybackState();
    runwright.EnumerateDevices();
    runwright.LoadLayouts();
    runwright.StartPolling();
    ASSERT_EQ(runwright.DeviceCount, 1);
    auto tick = [&] {
        const std::int64_t began = tavlo::nowMs();
        poll.Tick();
        clock.setNow(std::max(began + poll.Interval(), tavlo::nowMs()));
    };
    auto ticksFor = [&](std::int64_t ms, const std::function<void(int)>& each = {}) {
        const std::int64_t end = tavlo::nowMs() + ms;
        for (int n = 0; tavlo::nowMs() < end; ++n) {
            if (each)
                each(n);
            tick();
        }
    };
    tick(); // the first tick
    // The pointer moves, each with the time it was sent.
    auto moves = [&] {
        std::vector<std::pair<Bytes, std::int64_t>> out;
        for (const Sent& s : bus.of('M'))
            if (s.bytes != Bytes{0, 0, 0, 0})
                out.emplace_back(s.bytes, s.atMs);
        bus.sent.clear();
        return out;
    };
    auto gaps = [](const std::vector<std::pair<Bytes, std::int64_t>>& m) {
        std::vector<std::int64_t> g;
        for (std::size_t i = 1; i < m.size(); ++i)
            g.push_back(m[i].second - m[i - 1].second);
        return g;
    };
    std::string error;

    // Held fully left: five mickeys to the left every 0.25 s.
    ASSERT_TRUE(sim.setJoystick(pad, 1, 0x80, &error)) << error;
    ticksFor(1000);
    auto left = moves();
    ASSERT_EQ(left.size(), 4u);
    for (const auto& [bytes, at] : left)
        EXPECT_EQ(bytes, (Bytes{0, 0xFB, 0, 0}));
    EXPECT_EQ(gaps(left), (std::vector<std::int64_t>(3, 250)));

    // Barely off the centre, still moving left: every 0.50 s (the tick that reaches it).
    ticksFor(2000, [&](int n) { sim.setJoystick(pad, n % 2 ? 125 : 126, 0x80, &error); });
    left = moves();
    ASSERT_GE(left.size(), 3u);
    for (const std::int64_t gap : gaps(left)) {
        EXPECT_GE(gap, 490);
        EXPECT_LE(gap, 500);
    }

    // Fully right: five mickeys to the right.
    ASSERT_TRUE(sim.setJoystick(pad, 0xFF, 0x80, &error)) << error;
    ticksFor(300);
    const auto right = moves();
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(right[0].first, (Bytes{0, 5, 0, 0}));

    // The Y pair is the game controller's Y axis: the stick's value goes straight through.
    ASSERT_TRUE(sim.setJoystick(pad, 0x80, 0x30, &error)) << error;
    tick();
    ASSERT_FALSE(bus.of('J').empty());
    EXPECT_EQ(bus.bytesOf('J').back(), (Bytes{0x80, 0x30, 0x80, 0x80, 0x80, 0x08, 0, 0}));
    moves();

    // The twist: once turning clockwise, four counts are not enough, a fifth moves 3 down.
    for (const int counts : {1, 4}) {
        ASSERT_TRUE(sim.turnTwist(pad, counts, &error)) << error;
        ticksFor(100);
    }
    EXPECT_TRUE(moves().empty());
    ASSERT_TRUE(sim.turnTwist(pad, 1, &error)) << error;
    ticksFor(100);
    const auto twist = moves();
    ASSERT_EQ(twist.size(), 1u);
    EXPECT_EQ(twist[0].first, (Bytes{0, 0, 3, 0}));
}

} // namespace
} // namespace manager::test
