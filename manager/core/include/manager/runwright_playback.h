#pragma once

// The poll tick on the manager's core: its device tables, loaded layouts, layer state and key
// tables, as the tick reads them.

#include "manager/runwright_core.h"
#include "manager/tick.h"

#include <functional>

namespace manager {

class RunwrightPlaybackHost final : public PlaybackHost {
public:
    explicit RunwrightPlaybackHost(Runwright& core) : core_(core) {}

    // The user's "Disable Programming Switch" per slot; unset means enabled.
    std::function<bool(int slot)> switchDisabled;

    int DeviceCount() const override { return core_.DeviceCount; }
    std::uint32_t DeviceIndex(int slot) const override {
        return static_cast<std::uint32_t>(core_.DeviceIndexes[slot]);
    }
    int DeviceType(int slot) const override { return core_.DeviceTypes[slot]; }
    std::string_view LayoutPath(int slot) const override { return core_.SlotLayoutPath(slot); }
    int DeviceSwitchBit(int slot) const override { return core_.DeviceSwitchBits[slot]; }
    void SetDeviceSwitchBit(int slot, int bit) override {
        core_.DeviceSwitchBits[slot] = static_cast<std::uint8_t>(bit);
    }
    bool SwitchDisabled(int slot) const override { return switchDisabled && switchDisabled(slot); }
    bool DispatchLayerCode(int slot, int firstCode, bool release) override {
        return core_.DispatchLayerCode(slot, firstCode, release);
    }
    bool Assignment(int slot, int key, KeyAssignment& out) const override;

private:
    Runwright& core_;
};

} // namespace manager
