/*
 * Edits a key's code string as two token lists, steps played on press and steps played on release,
 * that SplitCodeString builds from the text. A list box mirrors the active list; inserts, deletes
 * and pause changes keep both in step at the selected line. While recording, tick drains keyboard
 * events into key tokens and puts pause tokens between them as time passes. Every growth is
 * checked by fits against MaxCodeLength. Free helpers convert delay positions, in steps of 0.05 s,
 * to seconds text and back, and report which LCD steps a list holds.
 */
#include "designer/macro_editor.h"

#include "designer/keyboard_capture.h"
#include "designer/scan_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace designer {

// Each flag is ORed, so the press and release locks merge into one set.
LcdLocks& LcdLocks::operator|=(const LcdLocks& other) {
    lcd = lcd || other.lcd;
    hold = hold || other.hold;
    send = send || other.send;
    return *this;
}

// Any LCD step sets `lcd`; only the hold and send codes set their own flags.
LcdLocks lcdLocksOf(const std::vector<std::string>& steps) {
    LcdLocks locks;
    for (const auto& token : steps) {
        const StepToken classified = ClassifyToken(token);
        if (classified.kind != StepKind::LcdStep)
            continue;
        locks.lcd = true;
        locks.hold = locks.hold || classified.lcdCode == step::LcdHold;
        locks.send = locks.send || classified.lcdCode == step::LcdSend;
    }
    return locks;
}

// One position is 5 hundredths. Position 7 gives 35 hundredths, shown as "0.35".
std::string delaySeconds(int position) {
    return hundredthsAsSeconds(position * 5.0);
}

// Two decimals are always shown. 150 hundredths gives "1.50".
std::string hundredthsAsSeconds(double hundredths) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", hundredths / 100.0);
    return buf;
}

std::optional<double> readSeconds(std::string_view text) {
    // A number as the class library reads one: blanks around it, a sign, digits, a point, an
    // exponent; nothing else.
    std::string t(text);
    t.erase(0, t.find_first_not_of(" \t"));
    // If the text was all blanks, the erase above already emptied it. Then npos + 1 wraps to 0 and
    // this erase does nothing.
    t.erase(t.find_last_not_of(" \t") + 1);
    // The character filter rejects words such as "inf" and a comma decimal such as "1,5". A lone
    // "e" passes the filter but fails the full-consumption check below.
    if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> delayPosition(std::string_view text) {
    const std::optional<double> value = readSeconds(text);
    if (!value)
        return std::nullopt;
    // There are 20 positions per second. 0.37 s gives 7.4, which rounds to 7.
    const double position = std::nearbyint(*value * 20);
    // Beyond what the up-down holds: it stops at its ends.
    return static_cast<int>(std::clamp(position, 0.0, double{MaxDelayPosition}));
}

// Both insert positions go back to the top of their lists. The locks returned cover both lists.
LcdLocks MacroEditor::load(std::string_view codes) {
    StepLists lists = SplitCodeString(codes);
    PressSteps = std::move(lists.pressSteps);
    ReleaseSteps = std::move(lists.releaseSteps);
    PressInsertPos = 0;
    ReleaseInsertPos = 0;
    LcdLocks locks = lcdLocksOf(PressSteps);
    locks |= lcdLocksOf(ReleaseSteps);
    return locks;
}

// The length is that of the written code string: all tokens joined, plus 2 for the separator when
// release steps exist. Press tokens of sizes 4 and 3 with one release token of 5 give 14.
std::size_t MacroEditor::codeLength() const {
    std::size_t n = 0;
    for (const auto& t : PressSteps)
        n += t.size();
    if (!ReleaseSteps.empty())
        n += 2;
    for (const auto& t : ReleaseSteps)
        n += t.size();
    return n;
}

bool MacroEditor::fits(std::size_t tokens) const {
    // The first release step brings the "/," with it.
    const std::size_t separator = Release && ReleaseSteps.empty() ? 2 : 0;
    return codeLength() + separator + tokens <= MaxCodeLength;
}

// The box is rebuilt from the active list, and only that list's locks are returned.
LcdLocks MacroEditor::draw(StepListBox& list, bool codesOn, const KeyNameSource& keyName) {
    list.clear();
    const std::vector<std::string>& steps = activeSteps();
    int i = 0;
    for (const std::string& line : StepListLines(steps, codesOn, keyName))
        list.insert(i++, line);
    return lcdLocksOf(steps);
}

void MacroEditor::insertStep(StepListBox& list, const std::string& token, const std::string& line) {
    std::vector<std::string>& steps = activeSteps();
    const int size = static_cast<int>(steps.size());
    const int selected = list.selected();
    int& pos = activeInsertPos();
    pos = selected >= 0 ? std::min(selected, size) : size;
    steps.insert(steps.begin() + pos, token);
    list.insert(selected >= 0 ? pos : list.count(), line);
    ++pos;
}

// The box scrolls so that its last LinesInView lines are in view.
void MacroEditor::showLast(StepListBox& list) const {
    if (list.count() > LinesInView)
        list.setTopIndex(list.count() - LinesInView);
}

// Without a selection nothing is inserted. The delay count and the recorded flag are reset, so the
// first recorded key gets no pause before it.
bool MacroEditor::beginInsert(StepListBox& list) {
    const int selected = list.selected();
    if (selected < 0)
        return false;
    if (selected == 0)
        list.insert(list.count(), std::string());
    activeInsertPos() = selected;
    DelayTicks = 0;
    EventRecorded = false;
    return true;
}

MacroEditor::Inserted MacroEditor::insertPause(StepListBox& list, const KeyNameSource& keyName) {
    if (!beginInsert(list))
        return Inserted::Nothing;
    // PauseToken takes hundredths here, as setPause does, so this is a 0.50 s pause.
    const std::string token = PauseToken(50);
    if (!fits(token.size()))
        return Inserted::TooLong;
    // The selection moves down with the selected line, below the new pause.
    insertStep(list, token, StepLineText(token, false, keyName));
    return Inserted::Done;
}

MacroEditor::Inserted MacroEditor::insertLcdStep(StepListBox& list, int code,
                                                 const std::string& caption) {
    if (!beginInsert(list))
        return Inserted::Nothing;
    // An LCD step is written as its code followed by a comma.
    const std::string token = std::to_string(code) + ",";
    if (!fits(token.size()))
        return Inserted::TooLong;
    insertStep(list, token, caption);
    return Inserted::Done;
}

std::optional<std::string> MacroEditor::deleteSelected(StepListBox& list, bool codesOn,
                                                       const KeyNameSource& keyName) {
    const int selected = list.selected();
    std::vector<std::string>& steps = activeSteps();
    // The empty lines at the end carry no step.
    if (selected < 0 || selected >= static_cast<int>(steps.size()))
        return std::nullopt;
    std::string deleted = list.line(selected);
    steps.erase(steps.begin() + selected);
    draw(list, codesOn, keyName);
    // After the redraw the selection stays on the same index, or on the last line if the list got
    // shorter.
    list.setSelected(std::min(selected, list.count() - 1));
    return deleted;
}

// Only a selected step line showing "[sec]" can be changed. Position 30 shows "1.50 [sec]" and
// stores PauseToken(150).
bool MacroEditor::setPause(StepListBox& list, int position) {
    const int selected = list.selected();
    std::vector<std::string>& steps = activeSteps();
    if (selected < 0 || list.line(selected).find("[sec]") == std::string::npos ||
        selected >= static_cast<int>(steps.size()))
        return false;
    position = std::clamp(position, 0, MaxDelayPosition);
    list.setLine(selected, delaySeconds(position) + " [sec]");
    steps[static_cast<std::size_t>(selected)] = PauseToken(static_cast<unsigned>(position) * 5);
    return true;
}

MacroEditor::TickEnd MacroEditor::tick(StepListBox& list, const EventSource& events,
                                       bool timeDelays, bool codesOn,
                                       const KeyNameSource& keyName) {
    // DelayTicks counts ticks since the last recorded key. A pause is stored as ticks × 5
    // hundredths, capped at MaxPauseTicks, so 12 ticks give 0.60 s.
    ++DelayTicks;
    // Checked once per tick: a tick may carry the list past the limit, the next one ends it.
    if (list.count() > MaxLines)
        return TickEnd::LineLimit;
    std::uint16_t event = 0;
    // All waiting events are drained on each tick; an empty source records nothing.
    while (events && events(event)) {
        // The low byte is the scan code, and the UpEvent bit marks a release.
        const unsigned scan = event & 0xFF;
        const bool down = (event & DIKeyboardCapture::UpEvent) == 0;
        // A key without a keyboard usage (media, power, F13 and above) has no step to play.
        if (UsageOfScan(scan) == 0)
            continue;
        const std::string key = KeyToken(scan, down);
        std::string pause;
        if (timeDelays && EventRecorded) {
            DelayTicks = std::min(DelayTicks, MaxPauseTicks);
            pause = PauseToken(static_cast<unsigned>(DelayTicks) * 5);
        }
        // The pause and the key are checked together, so a pause is never stored without its key.
        // If they do not fit, the event just read is not recorded and recording ends.
        if (!fits(pause.size() + key.size()))
            return TickEnd::CodeLimit;
        if (!pause.empty()) {
            insertStep(list, pause, StepLineText(pause, codesOn, keyName));
            showLast(list);
        }
        // The count restarts so the next pause measures from this key.
        DelayTicks = 0;
        EventRecorded = true;
        insertStep(list, key, StepLineText(key, codesOn, keyName));
        showLast(list);
    }
    return TickEnd::Running;
}

} // namespace designer
