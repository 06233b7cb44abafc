// Layers, backlight and the LEDs that show them, and the blink that picks out a device.

#include "manager/runwright_core.h"

#include "status_text.h"

#include "tavlo/step_codes.h"

namespace manager {

namespace {

// Only zero turns into 1; any other value, 2 included, turns into 0.
int toggled(int value) {
    return value == 0 ? 1 : 0;
}

} // namespace

// Any backlight value other than 1 counts as dark. On types other than Row16 and Lcd, byte 8 is
// written only when layer and backlight are each 0 or 1; otherwise the report stays all zero. For
// example, layer 1 lit gives 0x80 | 0x20 = 0xA0, and layer 0 dark gives 0x40.
qvehid::HidReportBuffer Runwright::LedReport(int deviceType, int layer, int backlight) {
    qvehid::HidReportBuffer report{};
    auto& b = report.bytes;
    const bool lit = backlight == 1;
    if (deviceType == Row16) {
        // Bit 0x20 stays set; the backlight has bytes 5 to 7 of its own.
        if (layer == 0 || layer == 1)
            b[8] = layer == 0 ? 0x60 : 0xA0;
        if (lit)
            b[5] = b[6] = b[7] = 0xFF;
    } else if (deviceType == Lcd) {
        // The layer does not show on Lcd; only the backlight bytes change.
        b[1] = 0x94;
        if (lit)
            b[2] = b[3] = 0xFF;
    } else if ((layer == 0 || layer == 1) && (backlight == 0 || backlight == 1)) {
        b[8] = static_cast<std::uint8_t>((layer == 0 ? 0x40 : 0x80) | (lit ? 0x20 : 0));
    }
    return report;
}

// A successful write stays silent; a failure puts site and the error text on the status line.
void Runwright::writeLed(int slot, const qvehid::HidReportBuffer& report, const char* site) {
    const std::int32_t result =
        library_.HidWrite(static_cast<std::uint32_t>(DeviceIndexes[slot]), &report);
    if (result != 0)
        view_.setStatusText(site + resultText(result));
}

void Runwright::SendLedState(int slot, int layer) {
    if (slot < 0 || slot >= SlotTables)
        return;
    writeLed(slot, LedReport(DeviceTypes[slot], layer, BackLightOn[slot]),
             "Write failed #4, error: ");
}

// Does not store on; DispatchLayerCode sets BackLightOn first. The checkbox follows on whether or
// not the write succeeded.
void Runwright::SendBacklightState(int slot, int on) {
    if (slot < 0 || slot >= SlotTables)
        return;
    writeLed(slot, LedReport(DeviceTypes[slot], CurrentLayer[slot], on),
             "Write failed #5, error: ");
    view_.setBacklightChecked(on == 1);
}

// Returns true when code was a layer or backlight code and its state was sent. A momentary code
// flips on press and flips back on release. Every other code does nothing on release and returns
// false.
bool Runwright::DispatchLayerCode(int slot, int code, bool release) {
    if (slot < 0 || slot >= SlotTables)
        return false;
    int& layer = CurrentLayer[slot];
    int& backlight = BackLightOn[slot];
    if (release) {
        if (code == step::LayerMomentary) {
            layer = toggled(layer);
            SendLedState(slot, layer);
            return true;
        }
        if (code == step::BacklightMomentary) {
            backlight = toggled(backlight);
            SendBacklightState(slot, backlight);
            return true;
        }
        return false;
    }
    switch (code) {
    case step::LayerToggle:
    case step::LayerMomentary:
        layer = toggled(layer);
        SendLedState(slot, layer);
        return true;
    case step::LayerGreen:
    case step::LayerRed:
        layer = code == step::LayerGreen ? 0 : 1;
        SendLedState(slot, layer);
        return true;
    case step::BacklightMomentary:
    case step::BacklightToggle:
        backlight = toggled(backlight);
        SendBacklightState(slot, backlight);
        return true;
    case step::BacklightOn:
    case step::BacklightOff:
        backlight = code == step::BacklightOn ? 1 : 0;
        SendBacklightState(slot, backlight);
        return true;
    default:
        return false;
    }
}

void Runwright::BacklightingOn1Click() {
    const int s = view_.selectedDevice();
    if (s < 0 || s >= SlotTables)
        return;
    BackLightOn[s] = BackLightOn[s] == 1 ? 0 : 1;
    view_.setBacklightChecked(BackLightOn[s] == 1);
    // Any layer other than 0 is sent as 1.
    SendLedState(s, CurrentLayer[s] == 0 ? 0 : 1);
}

void Runwright::IndicateDevice1Click() {
    BlinkCount = 0;
    view_.setTimerEnabled(FormTimer::Blink, true);
}

// Runs on each tick of the blink timer, for whichever device is selected at that tick. Even counts
// send the lit frame and odd counts the dark frame. On Lcd this toggles the backlight; on other
// types the dark frame is an all-zero report. Once BlinkCount reaches BlinkFrames, the real state
// is sent back and the timer stops.
void Runwright::Timer2Timer() {
    const int s = view_.selectedDevice();
    if (s < 0 || s >= SlotTables)
        return;
    qvehid::HidReportBuffer lit{}, dark{};
    if (DeviceTypes[s] == Lcd) {
        lit = LedReport(Lcd, 0, 1);
        dark = LedReport(Lcd, 0, 0);
    } else {
        // The blink shows layer and backlight in byte 8 on every other type, the Row16 too.
        lit = LedReport(Pad20, CurrentLayer[s], BackLightOn[s]);
    }
    if (BlinkCount >= BlinkFrames) {
        SendLedState(s, CurrentLayer[s] == 0 ? 0 : 1);
        view_.setTimerEnabled(FormTimer::Blink, false);
        return;
    }
    const qvehid::HidReportBuffer& frame = BlinkCount % 2 == 0 ? lit : dark;
    const std::int32_t result =
        library_.HidWrite(static_cast<std::uint32_t>(DeviceIndexes[s]), &frame);
    // The count rises even when the write fails, so the blink still ends.
    BlinkCount += 1;
    if (result != 0)
        view_.setStatusText("Write failed #7, error: " + resultText(result));
}

} // namespace manager
