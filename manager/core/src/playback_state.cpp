#include "manager/playback_state.h"

#include <algorithm>

namespace manager {

bool PlaybackState::append(const StepCode* group, int n) {
    if (!fits(n))
        return false;
    std::copy(group, group + n, StepQueue.begin() + QueueCount + 1);
    QueueCount += n;
    return true;
}

void PlaybackState::idleKeys() {
    for (auto& slot : KeyState)
        for (auto& bit : slot)
            bit.fill(Idle);
    for (auto& input : LastInput)
        input.fill(0);
}

void PlaybackState::releaseOutput() {
    KeyboardReport.fill(0);
    MouseReport.fill(0);
    JoystickReport = NeutralJoystick;
    AxisHoldFlags = 0;
    GameButtonCount.fill(0);
    HatSum = 0;
    HatValue = qvbus::HatCentred;
}

void PlaybackState::resetAll() {
    idleKeys();
    releaseOutput();
    StepQueue.fill(0);
    QueueCount = 0;
    ExecutedPos = 0;
    AutoRepeatState = {};
    PointerMoveAmount.fill(0);
    for (auto& c : Controls)
        c.resetPlaybackState();
    WindowClosing = false;
    DeviceChangeTicks = 0;
}

void PlaybackState::resetForPolling() {
    // The key states start again from idle, so the release of a key held now is never seen:
    // whatever it holds (a game button's count, an axis end) is let go here, or it stays down.
    idleKeys();
    releaseOutput();
    for (auto& c : Controls)
        c.startPolling();
    std::fill(StepQueue.begin(), StepQueue.begin() + std::clamp(QueueCount + 1, 0, QueueSize),
              StepCode{0});
    QueueCount = 0;
    ExecutedPos = 0;
}

} // namespace manager
