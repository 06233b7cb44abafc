#pragma once

// Plays one step into the keyboard, mouse and joystick reports and sends the changed report
// through the bus library.

#include "manager/bus_interface.h"
#include "manager/playback_state.h"
#include "manager/step_parsing.h"

namespace manager {

// Actions of the clipboard keys that are carried out when their marker steps are played.
class ClipboardSteps {
public:
    virtual ~ClipboardSteps() = default;
    // step::Copy: the Ctrl+C queued by a copy key has been played.
    virtual void copyPlayed() {}
    // step::Clip: a paste has been played; the user's own clipboard goes back.
    virtual void restoreClipboard() {}
};

class StepPlayer {
public:
    StepPlayer(PlaybackState& state, BusLibrary& bus, ClipboardSteps* clipboard = nullptr)
        : s_(state), bus_(bus), clipboard_(clipboard) {}

    // Plays one step. The reports are state: a step changes one field and sends the whole
    // report, so keys, buttons and axis ends stay down until their own release is played.
    void ExecuteStep(StepCode code);
    // Hands the joystick report to the bus library; the first three failures of the process
    // show the library's error text.
    void SendJoystickReport();
    // Lets go of everything the played steps hold and tells the bus driver so: the all-zero
    // keyboard and mouse reports and the neutral joystick report. Failures are not shown.
    void ReleaseAll();

private:
    void sendKeyboard();
    void sendMouse();
    void keyDown(int usage);
    void keyUp(int usage);
    void wheel(int n);
    // The button down, then up 30 ms later.
    void clickButton(std::uint8_t button);
    void gameController(StepCode code);

    PlaybackState& s_;
    BusLibrary& bus_;
    ClipboardSteps* clipboard_;
};

} // namespace manager
