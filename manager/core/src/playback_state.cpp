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

void PlaybackState::idleKeysAndReports() {
    for (auto& slot : KeyState)
        for (auto& bit : slot)
            bit.fill(Idle);
    for (auto& input : LastInput)
        input.fill(0);
    KeyboardReport.fill(0);
    MouseReport.fill(0);
    JoystickReport = NeutralJoystick;
    HatSum = 0;
}

void PlaybackState::resetAll() {
    idleKeysAndReports();
    StepQueue.fill(0);
    QueueCount = 0;
    ExecutedPos = 0;
    AxisHoldFlags = 0;
    GameButtonCount.fill(0);
    HatValue = qvbus::HatCentred;
    AutoRepeatState = {};
    PointerMoveAmount.fill(0);
    for (auto& c : Controls)
        c.resetPlaybackState();
    WindowClosing = false;
    DeviceChangeTicks = 0;
}

void PlaybackState::resetForPolling() {
    idleKeysAndReports();
    for (auto& c : Controls)
        c.startPolling();
    std::fill(StepQueue.begin(), StepQueue.begin() + std::clamp(QueueCount + 1, 0, QueueSize),
              StepCode{0});
    QueueCount = 0;
    ExecutedPos = 0;
}

} // namespace manager
