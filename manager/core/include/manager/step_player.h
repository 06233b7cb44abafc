#pragma once

// Plays one step into the keyboard, mouse and joystick reports and sends the changed report
// through the bus library.

#include "manager/playback_state.h"
#include "manager/steps.h"

namespace manager {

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

private:
    void sendKeyboard();
    void sendMouse();
    void keyDown(int usage);
    void keyUp(int usage);
    void wheel(int n);
    void gameController(StepCode code);

    PlaybackState& s_;
    BusLibrary& bus_;
    ClipboardSteps* clipboard_;
};

} // namespace manager
