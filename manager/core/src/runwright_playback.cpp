/*
 * Fills a key's assignment for a device slot, returning false for a slot or key outside the
 * layout.
 */
#include "manager/runwright_playback.h"

namespace manager {

bool RunwrightPlaybackHost::Assignment(int slot, int key, KeyAssignment& out) const {
    if (slot < 0 || slot >= static_cast<int>(core_.Layouts.size()) || key < 0)
        return false;
    const DeviceLayout& layout = core_.Layouts[slot];
    if (key >= layout.keyCount || key >= static_cast<int>(layout.keys.size()))
        return false;
    // Layer 1 is read only when the slot's current layer is exactly 1; every other value reads
    // layer 0.
    const _LayerNo& entry = layout.keys[key].layers[core_.CurrentLayer[slot] == 1 ? 1 : 0];
    out.AutoRepeat = entry.AutoRepeat;
    out.Param = entry.Param;
    out.TimeDelays = entry.TimeDelays;
    out.Codes = entry.Codes;
    out.Caption = entry.Caption;
    return true;
}

} // namespace manager
