#pragma once

// The LCD pad: per pad the text on its display and the pieces it was built from, the steps
// that Hold kept back for a later Send, the undo list of LCD backspace, and the output reports
// that write the display and sound the beeper. The LCD steps act when the poll tick queues
// them; the codes stay in the queue and play as nothing.

#include "manager/device_library.h"
#include "manager/playback_state.h"
#include "manager/runwright_ports.h"
#include "manager/step_parsing.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace manager {

class LcdPad {
public:
    static constexpr std::uint32_t Devices = 25; // by device library index
    static constexpr std::size_t DisplayWidth = 32;
    static constexpr int MaxChunks = 32;
    static constexpr int MaxHeld = 256;
    static constexpr int MaxMarkers = 32;
    // Undo entries.
    static constexpr int HoldMarker = 1;
    static constexpr int DisplayMarker = 2;
    static constexpr int DisplayAndHoldMarker = 3;
    // A data report carries this many bytes of a stream.
    static constexpr std::size_t DataBytes = 6;

    LcdPad(DeviceLibrary& devices, PlaybackState& playback, RunwrightView& view)
        : devices_(devices), playback_(playback), view_(view) {}
    LcdPad(const LcdPad&) = delete;
    LcdPad& operator=(const LcdPad&) = delete;

    // --- Tables, by device index.
    std::array<std::string, Devices> LcdText;
    // The pieces appended to LcdText, in order; their concatenation is LcdText.
    std::array<std::array<std::string, MaxChunks>, Devices> LcdChunks;
    std::array<int, Devices> LcdChunkCount{};
    std::array<std::array<std::string, MaxHeld>, Devices> HeldParts;
    std::array<std::array<std::string, MaxHeld>, Devices> HeldCaptions;
    std::array<int, Devices> HeldCount{};
    // Newest last.
    std::array<std::array<int, MaxMarkers>, Devices> LcdMarkers{};
    std::array<int, Devices> LcdMarkerCount{};
    // The display holds a piece that the device's next key press removes.
    std::array<bool, Devices> DisplayOncePending{};
    // A display-and-hold entry was made for the key being queued.
    bool DisplayHoldMarked = false;

    // Shows `text` on the display; the empty text clears it.
    void WriteLcdText(std::uint32_t d, std::string_view text);
    // Clears the display and shows the result on the status line.
    void InitLcd(std::uint32_t d);
    void SendLcdBeep(std::uint32_t d);
    // Adds the undo entry that a key's code string calls for.
    void ProcessLcdMarkers(std::uint32_t d, std::string_view codes);
    // The press part of a held code string into the playback's LcdParsedSteps.
    void ParseLcdMacro(std::string_view text);

    // --- For the poll tick.
    void EndOneTimeDisplay(std::uint32_t d);
    // First code LcdBackspace: takes back the newest display or hold.
    void LcdBackspace(std::uint32_t d);
    // First code LcdClearAll: the held steps and the display go; the undo list stays.
    void LcdClearAll(std::uint32_t d);
    // An LCD step (Hold to Display Once) the tick has just queued from a key's press or release
    // sequence, with `rest` codes of that sequence still to come. False: the tick queues nothing
    // more of it.
    bool LcdStep(std::uint32_t d, std::string_view caption, std::string_view codes, MacroPart part,
                 StepCode code, int rest);
    void ClearDisplayHoldMarked() { DisplayHoldMarked = false; }

    // Every table empty, as at an enumeration; nothing is written.
    void Reset();

private:
    // Appends `caption` (cut to the room left) as a new piece; false when nothing was added.
    bool display(std::uint32_t d, std::string_view caption);
    void removeLastPiece(std::uint32_t d);
    void emptyDisplay(std::uint32_t d);
    // Clear Display: the tables emptied, then the clear stream.
    void clearDisplay(std::uint32_t d);
    void emptyHeld(std::uint32_t d);
    void pushMarker(std::uint32_t d, int entry);
    void hold(std::uint32_t d, std::string_view caption, std::string_view codes, MacroPart part);
    void send(std::uint32_t d, int rest);
    // Writes the stream in data reports of up to six bytes; the first failure's result, or 0.
    std::int32_t writeStream(std::uint32_t d, std::string_view stream);

    DeviceLibrary& devices_;
    PlaybackState& playback_;
    RunwrightView& view_;
    ParsedSteps markerSteps_;
};

} // namespace manager
