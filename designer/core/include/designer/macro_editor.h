#pragma once

// The macro editor without its window: the press and release step lists of the macro being
// edited, where new steps go, the recorder's tick and the limits that keep a macro inside what a
// layout record can hold. The window's step list box is reached through StepListBox.

#include "designer/code_string.h"
#include "tavlo/text_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace designer {

// The step list box (`KeyData`) as the editor uses it. Inserting a line at or before the
// selected one keeps that line selected, as a list box does.
class StepListBox {
public:
    virtual ~StepListBox() = default;
    virtual int count() const = 0;
    virtual std::string line(int index) const = 0;
    // Inserts before `index`; `index` == count() appends.
    virtual void insert(int index, const std::string& text) = 0;
    virtual void setLine(int index, const std::string& text) = 0;
    virtual void remove(int index) = 0;
    virtual void clear() = 0;
    // -1 when no line is selected.
    virtual int selected() const = 0;
    virtual void setSelected(int index) = 0;
    // Scrolls so that `index` is the first line shown.
    virtual void setTopIndex(int index) = 0;
};

// What the LCD steps of a list lock on the editor: any LCD step turns auto repeat off, a Hold
// step locks out Send and a Send step locks out Hold.
struct LcdLocks {
    bool lcd = false;
    bool hold = false;
    bool send = false;

    LcdLocks& operator|=(const LcdLocks& other);
};

LcdLocks lcdLocksOf(const std::vector<std::string>& steps);

// The pause and delay boxes count steps of 0.05 s.
constexpr int MaxDelayPosition = 1200;
// A delay position as the boxes show it, in seconds ("#0.00").
std::string delaySeconds(int position);
// Hundredths of a second as seconds ("#0.00").
std::string hundredthsAsSeconds(double hundredths);
// A typed number of seconds, or nothing when the text is no number.
std::optional<double> readSeconds(std::string_view text);
// A typed delay in seconds as a position (value × 20, rounded); nothing when the text is not a
// number.
std::optional<int> delayPosition(std::string_view text);

class MacroEditor {
public:
    // More lines than this in the step list end a recording.
    static constexpr int MaxLines = 512;
    // The longest code string a layout record can hold.
    static constexpr std::size_t MaxCodeLength = tavlo::MaxQuotedField;
    // While recording, the list is scrolled to show its last lines.
    static constexpr int LinesInView = 16;
    // Recorded pauses stop at 40 ticks of 50 ms.
    static constexpr int MaxPauseTicks = 40;

    std::vector<std::string> PressSteps;
    std::vector<std::string> ReleaseSteps;
    int PressInsertPos = 0;
    int ReleaseInsertPos = 0;
    // The release list is the one edited ("Release" checked).
    bool Release = false;
    // Recorder: ticks since the last recorded event, and whether one was recorded since the
    // recording or the insert began.
    int DelayTicks = 0;
    bool EventRecorded = false;

    std::vector<std::string>& activeSteps() { return Release ? ReleaseSteps : PressSteps; }
    int& activeInsertPos() { return Release ? ReleaseInsertPos : PressInsertPos; }

    // Fills both lists from a code string; the locks of both lists.
    LcdLocks load(std::string_view codes);
    std::string joined() const { return JoinCodeString(PressSteps, ReleaseSteps); }
    // Whether `tokens` more characters in the active list keep the joined code string within
    // what a layout record holds.
    bool fits(std::size_t tokens) const;

    // Shows the active list: one line per step, then the closing empty line; its locks.
    LcdLocks draw(StepListBox& list, bool codesOn, const KeyNameSource& keyName);

    // Puts a step and its line before the selected line (at the end while none is selected):
    // lines and steps stay together even when the selection moves during a recording.
    void insertStep(StepListBox& list, const std::string& token, const std::string& line);

    // The start of an insert: nothing unless a line is selected. With the first line selected
    // an empty line is first added at the end. The insert position becomes the selected line.
    bool beginInsert(StepListBox& list);

    enum class Inserted { Nothing, Done, TooLong };
    // "Insert Pause": a pause of 0.50 s before the selected line.
    Inserted insertPause(StepListBox& list, const KeyNameSource& keyName);
    // An LCD step button: its code (step::LcdHold to LcdDisplayOnce) and caption before the
    // selected line.
    Inserted insertLcdStep(StepListBox& list, int code, const std::string& caption);

    // Deletes the selected line and its step; the deleted line's text, or nothing when no line
    // with a step is selected. The list is drawn again with the same line selected.
    std::optional<std::string> deleteSelected(StepListBox& list, bool codesOn,
                                              const KeyNameSource& keyName);

    // Sets the selected pause to `position` × 0.05 s; false unless a pause line is selected.
    bool setPause(StepListBox& list, int position);

    enum class TickEnd { Running, LineLimit, CodeLimit };
    // Events as the keyboard capture queues them (DIKeyboardCapture::UpEvent marks a release).
    using EventSource = std::function<bool(std::uint16_t& event)>;
    // One 50 ms tick of the recorder: counts the tick, ends at the line limit, then records
    // every pending event, each after a pause when `timeDelays` is on. CodeLimit: the next
    // event would have made the code string too long for a layout record; it and the events
    // after it are not recorded, everything before them is kept.
    TickEnd tick(StepListBox& list, const EventSource& events, bool timeDelays, bool codesOn,
                 const KeyNameSource& keyName);

private:
    std::size_t codeLength() const;
    void showLast(StepListBox& list) const;
};

} // namespace designer
