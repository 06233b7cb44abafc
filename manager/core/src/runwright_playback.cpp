#include "manager/runwright_playback.h"

namespace manager {

bool RunwrightPlaybackHost::Assignment(int slot, int key, KeyAssignment& out) const {
    if (slot < 0 || slot >= static_cast<int>(core_.Layouts.size()) || key < 0)
        return false;
    const DeviceLayout& layout = core_.Layouts[slot];
    if (key >= layout.keyCount || key >= static_cast<int>(layout.keys.size()))
        return false;
    const _LayerNo& entry = layout.keys[key].layers[core_.CurrentLayer[slot] == 1 ? 1 : 0];
    out.AutoRepeat = entry.AutoRepeat;
    out.Param = entry.Param;
    out.TimeDelays = entry.TimeDelays;
    out.Codes = entry.Codes;
    return true;
}

int RunwrightPlaybackHost::KeyMap(int type, int bit, int byte) const {
    if (type < 0 || type >= DeviceTypeCount || bit < 0 || bit >= 8 || byte < 0 || byte >= KeyBytes)
        return -1;
    return manager::KeyMap[type][bit][byte];
}

int RunwrightPlaybackHost::ProgSwitchByte(int type) const {
    return type >= 0 && type < DeviceTypeCount ? manager::ProgSwitchByte[type] : 0;
}

int RunwrightPlaybackHost::ShuttleEnterKey(int index) const {
    return index >= 0 && index < 17 ? ShuttleEnterKeys[index] : -1;
}

int RunwrightPlaybackHost::ShuttleReturnKey(int index) const {
    return index >= 0 && index < 17 ? ShuttleReturnKeys[index] : -1;
}

int RunwrightPlaybackHost::JoystickDirectionKey(int index) const {
    return index >= 0 && index < 6 ? JoystickDirectionKeys[index] : -1;
}

} // namespace manager
