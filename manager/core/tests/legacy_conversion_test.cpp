// Device Configuration against the simulator's keypads in the older configuration, through the
// real legacy driver and device library.

#include "core_fixture.h"

#include "manager/legacy_conversion.h"

#include <deque>

using namespace manager;
using namespace manager::test;
using legacy::Outcome;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The probe each check sends before anything else, and the get-state request. Both are compared
// byte for byte with what the simulated keypad received.
const Bytes Probe = {0xC2, 0x03, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00};
const Bytes GetState = {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00};
// The set-state request with state bytes 1-4.
Bytes setState(const std::array<std::uint8_t, 4>& state) {
    // Thirteen bytes: an eight-byte header, 0x08 at offset 8 in the place where setMode's data
    // gives the mode, and the four state bytes at offsets 9 to 12. A state that could not be read
    // goes out as four zeros.
    Bytes r = {0x42, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x08, 0, 0, 0, 0};
    std::copy(state.begin(), state.end(), r.begin() + 9);
    return r;
}

// Stands in for the dialogs, the USB HID list, the other tool and the shell, recording each use so
// the tests can check what the check did.
class FakeHost final : public LegacyConversionHost {
public:
    keypadsim::Session* session = nullptr;
    std::vector<QuarnPage> pages;
    std::deque<int> answers; // unanswered: No
    // Runs as each page is shown, letting a test act at that moment. The failure test arms its
    // failures when the Important page appears.
    std::function<void(QuarnPage)> onShow;
    // Replaces the session's USB HID list when set.
    std::optional<std::optional<std::vector<std::string>>> list;
    bool toolRunning = false;
    int toolCloses = 0;
    std::vector<std::string> started;
    // Returned by every shell start. 42 draws no error box in the tests below, while 2 does.
    int shellResult = 42;

    int ShowQuarn(QuarnPage page) override {
        pages.push_back(page);
        if (onShow)
            onShow(page);
        // Answers are used in order, one per page. Once they run out, every page gets 0.
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }
    std::optional<std::vector<std::string>> HidUsbEnum() override {
        return list ? *list : session->hidUsbDevices();
    }
    bool LegacyToolRunning() override { return toolRunning; }
    // Closing also marks the tool as stopped, so a later check in the same test sees it not
    // running.
    void CloseLegacyTool() override {
        ++toolCloses;
        toolRunning = false;
    }
    int ShellOpenCommand(const std::string& command) override {
        started.push_back(command);
        return shellResult;
    }
};

// A driver whose event creation always fails with code 995 and returns no event.
class EventlessDriver final : public legacy::Driver {
public:
    using Driver::Driver;
    legacy::Handle CreateEvent(std::uint32_t* error) override {
        *error = 995;
        return legacy::NoEvent;
    }
};

class LegacyConversionTest : public SimulatedCoreTest {
protected:
    FakeHost host;
    legacy::Driver driver{session};
    // Members are built in order: the host, then the driver on the fixture's session, then the
    // check that uses all three.
    LegacyConversion check{core, actions, host, driver};

    LegacyConversionTest() {
        host.session = &session;
        // As the menu item runs it, after the first tick.
        core.Playback.FirstTickAfterStart = false;
    }

    // Parses a simulator device spec such as "legacy:2" and returns the new device's index.
    int add(const std::string& text) { return sim.add(*keypadsim::parseDeviceSpec(text, nullptr)); }
    // The legacy requests the simulated keypad at index has received, in order.
    std::vector<Bytes> requests(int index = 0) const { return sim.legacyRequests(index); }

    // Puts a mode into the simulated keypad, as another program could.
    void setMode(std::uint8_t mode) {
        // Opens keypad 0 separately from the check, sends a set request whose data is the mode and
        // then 1 to 4, waits for it and closes the keypad again.
        std::uint32_t id = 0;
        ASSERT_EQ(session.openKeypad(0, id), Outcome::Done);
        const Bytes data = {mode, 1, 2, 3, 4};
        ASSERT_EQ(session.submit(id, {0x42, 0x09, 0, 0, 5}, data), Outcome::Done);
        session.wait(id, 0);
        session.closeKeypad(id);
    }

    struct Box {
        std::string text;
        bool systemModal;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // The text and modality of each box shown, so cases can compare them without captions or
    // buttons.
    std::vector<Box> boxes() const {
        std::vector<Box> out;
        for (const auto& b : ui.boxes)
            out.push_back({b.text, b.systemModal});
        return out;
    }
};

TEST_F(LegacyConversionTest, AListedKeypadIsSwitchedOverWithConsentAndThenFound) {
    add("legacy:2");
    // Yes to the question, then OK on the instructions.
    host.answers = {1, 1};
    check.DeviceConfiguration1Click();

    EXPECT_EQ(host.pages, (std::vector<QuarnPage>{QuarnPage::Question, QuarnPage::Important}));
    // The check reads the state and writes back its bytes 1 to 4 along with the new mode.
    EXPECT_EQ(requests(), (std::vector<Bytes>{Probe, GetState, setState({1, 2, 3, 4})}));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.cursorHistory,
              (std::vector<vcl::Cursor>{vcl::Cursor::HourGlass, vcl::Cursor::Arrow}));
    // 20 ms after the state, 2 s before enumerating, 1.5 s for the unit ID.
    EXPECT_EQ(clock.nowMs(), 20 + 2000 + 1500);
    // After the switch, the keypad enumerates as a Row16 (0x271) whose unit ID is the 2 from its
    // spec.
    ASSERT_EQ(core.DeviceCount, 1);
    EXPECT_EQ(core.DeviceProductIds[0], 0x271);
    EXPECT_EQ(core.DeviceUnitIds[0], 2);
    EXPECT_EQ(view.items, std::vector<std::string>{"Row16     ID:2"});
    // Converted stays set after the driver is closed again: not ready, no handle and no event.
    EXPECT_TRUE(check.Converted);
    EXPECT_FALSE(check.Ready);
    EXPECT_EQ(check.LegacyHandle, legacy::InvalidHandle);
    EXPECT_EQ(check.Event, legacy::NoEvent);
}

TEST_F(LegacyConversionTest, NoLeavesTheKeypadAloneAndTheNextCheckAsksAgain) {
    add("legacy");
    struct Case {
        std::deque<int> answers;
        std::vector<QuarnPage> pages;
    };
    const Case refusals[] = {
        {{0}, {QuarnPage::Question}},
        // Yes, then the instructions left without OK.
        {{1, 0}, {QuarnPage::Question, QuarnPage::Important}},
    };
    for (const Case& c : refusals) {
        host.pages.clear();
        host.answers = c.answers;
        check.DeviceConfiguration1Click();
        EXPECT_EQ(host.pages, c.pages);
        EXPECT_EQ(core.DeviceCount, 0);
    }
    // Either refusal stops after the probe. Two clicks send two probes and nothing else, and the
    // keypad's state byte 0 stays 4.
    EXPECT_EQ(requests(), (std::vector<Bytes>{Probe, Probe}));
    EXPECT_EQ(sim.legacyState(0)->at(0), 4);

    // A refusal is not remembered, so the next click asks again and, with Yes and OK, switches the
    // keypad over.
    host.answers = {1, 1};
    check.DeviceConfiguration1Click();
    EXPECT_EQ(core.DeviceCount, 1);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(LegacyConversionTest, OnlyOurOlderProductIdsInTheListBringTheDialog) {
    struct Case {
        std::vector<std::string> list;
        int found;
    };
    // An entry matches when it holds a lowercase "Vid_0d9a" and "Pid_" as written, followed by
    // 0273, 0243, 0254 or 0264. Text after the ID, such as "&MI_00", does not stop a match, but an
    // ID cut to "027" does not match.
    const Case cases[] = {
        {{"USB\\Vid_046d&Pid_c52b\\1", "USB\\Vid_0d9a&Pid_0273\\5&1a2b&0&1"}, 1},
        {{"USB\\Vid_0d9a&Pid_0243&MI_00\\7"}, 1},
        {{"USB\\Vid_0d9a&Pid_0254\\x"}, 1},
        {{"USB\\Vid_0d9a&Pid_0264\\x"}, 1},
        {{"USB\\Vid_0d9a&Pid_0281\\x"}, 0},     // in the proper configuration already
        {{"USB\\Vid_0D9A&Pid_0273\\x"}, 0},     // the vendor is looked for in small letters
        {{"USB\\VID_0d9a&PID_0273\\x"}, 0},     // and "Pid" as written
        {{"USB\\Vid_046d&Pid_0273\\x"}, 0},     // another vendor's product
        {{"", "USB\\Vid_0d9a&Pid_0273\\x"}, 0}, // an empty value ends the list
        {{"USB\\Vid_0d9a&Pid_027"}, 0},
    };
    // Each list holds at most one matching entry, so a match shows exactly one page and counts as
    // one keypad found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.back());
        host.list = c.list;
        host.pages.clear();
        EXPECT_EQ(check.FindIncompatibleDevices(), c.found);
        EXPECT_EQ(host.pages.size(), static_cast<std::size_t>(c.found));
    }
    // A set but empty optional stands for a list that could not be read, so nothing is found and
    // no page is shown.
    host.list = std::optional<std::vector<std::string>>{};
    EXPECT_EQ(check.FindIncompatibleDevices(), 0) << "a list that cannot be read";
}

TEST_F(LegacyConversionTest, AKeypadOffTheListIsAskedAboutInAPlainBox) {
    add("legacy:1");
    // An empty HID list means the keypad is not listed. The question then comes in a plain Yes/No
    // box instead of the host's pages.
    host.list = std::vector<std::string>{};
    ui.queueAnswer(vcl::IDNO);
    check.DeviceConfiguration1Click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, QuarnQuestion);
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
    EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::YesNo);
    // Answering No sends nothing beyond the probe.
    EXPECT_EQ(requests(), (std::vector<Bytes>{Probe}));

    ui.queueAnswer(vcl::IDYES);
    check.DeviceConfiguration1Click();
    // Yes in the plain box goes straight on to the switch, with no host pages at all.
    EXPECT_TRUE(host.pages.empty());
    EXPECT_EQ(core.DeviceCount, 1);
}

TEST_F(LegacyConversionTest, WithoutAnyKeypadNothingIsAskedOrShown) {
    check.DeviceConfiguration1Click();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(host.pages.empty());
    EXPECT_TRUE(view.items.empty()) << "no enumeration";
}

TEST_F(LegacyConversionTest, WithKeypadsFoundOnlyTheMenuSaysSo) {
    add("pad20");
    add("legacy");
    // The Pad20 is found in the proper configuration; the legacy keypad is not enumerated.
    core.EnumerateDevices();
    ASSERT_EQ(core.DeviceCount, 1);
    struct Case {
        bool afterStart, afterResume;
        bool box;
    };
    // The box appears only when neither first-tick flag is set. On the first tick after a start or
    // a resume the check stays silent.
    for (const Case c : {Case{false, false, true}, Case{true, false, false},
                         Case{false, true, false}, Case{true, true, false}}) {
        ui.clear();
        core.Playback.FirstTickAfterStart = c.afterStart;
        core.Playback.FirstTickAfterResume = c.afterResume;
        check.DeviceConfiguration1Click();
        EXPECT_EQ(ui.texts(), c.box ? std::vector<std::string>{"Tavlo devices found in proper "
                                                               "configuration.  Use the Device "
                                                               "pulldown box to view all attached "
                                                               "devices."}
                                    : std::vector<std::string>{});
        if (c.box) {
            EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Runwright"});
        }
    }
    // When proper devices were found, the legacy keypad at index 1 is not sent even a probe.
    EXPECT_TRUE(requests(1).empty());
}

TEST_F(LegacyConversionTest, FailedRequestsAreReportedByHowTheyFailed) {
    const std::string calls = ", Calls: ----, ";
    const std::string denied = "Access is denied.";
    const std::string wire = "A device attached to the system is not functioning.";
    const std::string busy = "The requested resource is in use.";
    // getState and setState are the outcomes forced on those two requests, with Done meaning a
    // normal answer. boxes is what is shown, converted is the flag afterwards, and found is
    // whether enumeration then finds the keypad.
    struct Case {
        Outcome getState, setState; // Done: answered
        std::vector<Box> boxes;
        bool setSent, converted, found;
    };
    const Case cases[] = {
        // Quiet codes: no word; a state that was not read goes out as zeros.
        {Outcome::Overflow, Outcome::Done, {}, true, true, true},
        {Outcome::Cancelled, Outcome::Done, {}, true, true, true},
        {Outcome::Io, Outcome::Done, {}, true, true, true},
        // Final codes: one box, then the set-state still goes.
        {Outcome::Access,
         Outcome::Done,
         {{"Error getting state 5" + calls + denied, true},
          {"Error getting state 5" + calls, true}},
         true,
         true,
         true},
        {Outcome::NoDevice,
         Outcome::Done,
         {{"Error getting state 1784" + calls +
               "The supplied user buffer is not valid for the requested operation.",
           true},
          {"Error getting state 1784" + calls, true}},
         true,
         true,
         true},
        // Other codes: a second, ordinary box.
        {Outcome::Stall,
         Outcome::Done,
         {{"Error getting state 31" + calls + wire, true},
          {"Error getting state 31, " + wire, false},
          {"Error getting state 31" + calls, true}},
         true,
         true,
         true},
        {Outcome::Busy,
         Outcome::Done,
         {{"Error getting state 170" + calls + busy, true},
          {"Error getting state 170, " + busy, false},
          {"Error getting state 170" + calls, true}},
         true,
         true,
         true},
        // The set-state refused: quietly (the converted flag goes back), finally, otherwise.
        {Outcome::Done, Outcome::Io, {}, false, false, false},
        {Outcome::Done,
         Outcome::NotFound,
         {{"Error getting state 6" + calls + "The handle is invalid.", true}},
         false,
         true,
         false},
        {Outcome::Done,
         Outcome::Stall,
         {{"Error getting state 31" + calls + wire, true},
          {"Error getting state 31, " + wire, false}},
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(legacy::outcomeName(c.getState)) + " / " +
                     legacy::outcomeName(c.setState));
        // Each case runs on a fresh simulator and session, with the HID backend and the host
        // pointed at them, so failures armed in one case cannot reach the next.
        keypadsim::Simulator s;
        keypadsim::Session reader(s);
        qvehid::setBackend(&reader);
        host.session = &reader;
        s.add(*keypadsim::parseDeviceSpec("legacy", nullptr));
        core.EnumerateDevices(); // none found, as the check needs
        legacy::Driver d(reader);
        LegacyConversion conversion(core, actions, host, d);
        host.answers = {1, 1};
        // Failures are armed when the Important page shows, after the probe has been answered, so
        // they fall on the get-state request and then the set-state request.
        host.onShow = [&](QuarnPage page) {
            if (page == QuarnPage::Important) {
                s.failLegacy(0, c.getState, 1, nullptr);
                s.failLegacy(0, c.setState, 1, nullptr);
            }
        };
        ui.clear();
        conversion.DeviceConfiguration1Click();

        EXPECT_EQ(boxes(), c.boxes);
        // Every box of the conversion, ordinary or system-modal, carries the converter's caption.
        for (const auto& caption : ui.captions())
            EXPECT_EQ(caption, "Tavlo QUARN Converter");
        const auto sent = s.legacyRequests(0);
        // All three requests go out in every case. A failed get-state does not stop the set-state,
        // which then carries zeros.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2],
                  setState(c.getState == Outcome::Done ? std::array<std::uint8_t, 4>{1, 2, 3, 4}
                                                       : std::array<std::uint8_t, 4>{}));
        // A quiet set-state failure clears Converted again. In these cases the keypad is found
        // only when the set-state was answered.
        EXPECT_EQ(conversion.Converted, c.converted);
        EXPECT_EQ(core.DeviceCount, c.found ? 1 : 0);
    }
}

TEST_F(LegacyConversionTest, BusyRetriesEndInACancelAfterMoreThanTen) {
    const int old = add("legacy");
    // With no delay value the keypad never answers, so the probe never finishes.
    sim.setLegacyDelay(old, std::nullopt, nullptr); // never answers
    // The probe waits 200 ms and then counts as the first busy retry.
    check.OpenLegacyDriver();
    EXPECT_TRUE(check.Ready) << "the probe's result does not count";
    EXPECT_EQ(check.BusyCount, 1);
    EXPECT_EQ(check.BusyRetryCount, 1);
    EXPECT_EQ(clock.nowMs(), 200) << "a request that does not end costs 200 ms";

    std::array<std::uint8_t, 5> state{};
    std::uint32_t bytes = 0, code = 0;
    // While the probe is still outstanding, retries 2 to 10 fail at once with code 170, send
    // nothing and spend no time.
    for (int retry = 2; retry <= 10; ++retry) {
        EXPECT_FALSE(
            check.LegacyIoControl(LegacyConversion::LegacyGetStateRequest, state, bytes, code));
        EXPECT_EQ(code, 170u);
        EXPECT_EQ(check.BusyRetryCount, retry);
    }
    EXPECT_EQ(requests().size(), 1u) << "nothing more was sent while the probe was on its way";
    EXPECT_EQ(clock.nowMs(), 200);

    // The next try cancels the outstanding request, resets both counts and waits another 200 ms.
    EXPECT_FALSE(
        check.LegacyIoControl(LegacyConversion::LegacyGetStateRequest, state, bytes, code));
    EXPECT_EQ(code, 170u);
    EXPECT_EQ(check.BusyRetryCount, 0);
    EXPECT_EQ(check.BusyCount, 0);
    EXPECT_EQ(clock.nowMs(), 400) << "200 ms after the cancel";

    // The cancelled probe has ended; the keypad answers again.
    sim.setLegacyDelay(old, 0, nullptr);
    // A fresh get-state now goes out and reads the keypad's five state bytes, mode 4 first.
    EXPECT_TRUE(check.LegacyIoControl(LegacyConversion::LegacyGetStateRequest, state, bytes, code));
    EXPECT_EQ(bytes, 5u);
    EXPECT_EQ(state, (std::array<std::uint8_t, 5>{4, 1, 2, 3, 4}));
    EXPECT_EQ(requests().size(), 2u);
    check.CloseLegacyDriver();
}

TEST_F(LegacyConversionTest, ALateAnswerIsNotTakenForTheNextRequestsAnswer) {
    const int old = add("legacy");
    sim.setLegacyDelay(old, 300, nullptr);
    check.OpenLegacyDriver(); // the probe gives up after 200 ms
    EXPECT_EQ(check.BusyCount, 1);
    sim.setLegacyDelay(old, 0, nullptr);
    clock.advance(100); // the probe's answer arrives

    std::array<std::uint8_t, 5> state{};
    // The get-state receives its own answer rather than the probe's late one, and no error box is
    // shown.
    EXPECT_TRUE(check.GetLegacyDeviceState(state));
    EXPECT_EQ(state, (std::array<std::uint8_t, 5>{4, 1, 2, 3, 4}));
    EXPECT_TRUE(ui.boxes.empty());
    check.CloseLegacyDriver();
}

TEST_F(LegacyConversionTest, AModeOtherThanFourOrEightLeavesTheConvertedFlag) {
    add("legacy");
    struct Case {
        std::uint8_t mode;
        bool before, after;
    };
    // (Mode 8 switches the keypad over: the first test.)
    for (const Case c : {Case{4, true, false}, Case{5, true, true}, Case{5, false, false}}) {
        SCOPED_TRACE(int(c.mode));
        // The mode is put into the keypad before the driver opens, so the get-state reads it back.
        setMode(c.mode);
        check.Converted = c.before;
        check.OpenLegacyDriver();
        std::array<std::uint8_t, 5> state{};
        EXPECT_TRUE(check.GetLegacyDeviceState(state));
        EXPECT_EQ(check.Converted, c.after);
        check.CloseLegacyDriver();
    }
}

TEST_F(LegacyConversionTest, AnEventThatCannotBeMadeIsReported) {
    EventlessDriver eventless(session);
    LegacyConversion conversion(core, actions, host, eventless);
    // When no event can be made, the check shows exactly one box, system-modal and under the
    // driver's caption.
    conversion.DeviceConfiguration1Click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error creating event flag: 995, The I/O operation has been "
                                "aborted because of either a thread e");
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Driver");
    EXPECT_TRUE(ui.boxes[0].systemModal);
}

TEST_F(LegacyConversionTest, TheLegacyToolIsClosedForTheCheckAndStartedAgainAfterIt) {
    win::RegKey run;
    ASSERT_EQ(run.open(win::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                       true),
              win::RegStatus::Ok);
    // The command the check uses to start the tool again after closing it.
    run.setString("Tavlo Programming", "/opt/dezariza/DEZarIza.exe");
    host.toolRunning = true;
    // A running tool is closed before the check and started afterwards with the Run value's
    // command. A shell result of 42 shows no box.
    check.DeviceConfiguration1Click();
    EXPECT_EQ(host.toolCloses, 1);
    EXPECT_EQ(host.started, std::vector<std::string>{"/opt/dezariza/DEZarIza.exe"});
    EXPECT_TRUE(ui.boxes.empty());

    // Every later check starts it again from the remembered command.
    host.shellResult = 2;
    check.DeviceConfiguration1Click();
    EXPECT_EQ(host.toolCloses, 1);
    EXPECT_EQ(host.started.size(), 2u);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error:  DEZarIza.exe not found in default "
                                                   "directory /opt/dezariza/DEZarIza.exe"});
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Runwright"});

    // Without its Run value there is no command to start it with.
    run.deleteValue("Tavlo Programming");
    host.toolRunning = true;
    host.started.clear();
    // The running tool is still closed, but with no Run value nothing is started.
    check.DeviceConfiguration1Click();
    EXPECT_EQ(host.toolCloses, 2);
    EXPECT_TRUE(host.started.empty());
}

} // namespace
