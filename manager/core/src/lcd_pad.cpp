/*
 * Keeps, for each device index d, the text on a pad's character display as a list of appended
 * pieces. After each change it writes the whole text to the device as a framed stream split over
 * HID reports. LcdStep takes the macro steps: Display appends a caption, and Hold keeps the rest
 * of a sequence with its caption until Send replays it into playback. Beep and ClearDisplay act at
 * once. Steps that add a piece or a held part push markers, so that LcdBackspace can undo the
 * newest one.
 */
#include "manager/lcd_pad.h"

#include "status_text.h"

#include <algorithm>

namespace manager {

namespace {

constexpr std::uint8_t DataReportId = 0xED;
constexpr char StreamStart = 0x02;
constexpr char StreamEnd = 0x03;
constexpr std::string_view ClearStream = "\x02"
                                         "C"
                                         "\x03";

// The stream is a start byte, "Y0", the text and an end byte, hence the reserve of the text size
// plus 4: a 10-character text becomes a 14-byte stream.
std::string textStream(std::string_view text) {
    std::string stream;
    stream.reserve(text.size() + 4);
    stream += StreamStart;
    stream += "Y0";
    stream += text;
    stream += StreamEnd;
    return stream;
}

std::string failedText(std::int32_t result) {
    return "Write failed, error: " + resultText(result);
}

} // namespace

// Cuts the stream into reports of at most DataBytes payload bytes each: byte 1 is the report id,
// byte 2 holds this report's count and the payload starts at byte 3, so the last report carries
// the remainder. Every report is written even after a failure, and the first nonzero result is
// returned. An empty stream writes nothing and returns zero.
std::int32_t LcdPad::writeStream(std::uint32_t d, std::string_view stream) {
    std::int32_t failure = 0;
    for (std::size_t at = 0; at < stream.size(); at += DataBytes) {
        const std::size_t n = std::min(DataBytes, stream.size() - at);
        qvehid::HidReportBuffer report{};
        report.bytes[1] = DataReportId;
        report.bytes[2] = static_cast<std::uint8_t>(n);
        std::copy_n(stream.data() + at, n, report.bytes + 3);
        const std::int32_t result = devices_.HidWrite(d, &report);
        if (failure == 0)
            failure = result;
    }
    return failure;
}

// An empty text sends the clear stream and leaves the status line as it is; any other text is
// resent whole.
void LcdPad::WriteLcdText(std::uint32_t d, std::string_view text) {
    if (text.empty()) {
        writeStream(d, ClearStream);
        return;
    }
    // Success only when every piece of the text reached the pad: a lost piece leaves the
    // display wrong however the last one went.
    const std::int32_t result = writeStream(d, textStream(text));
    view_.setStatusText(result == 0 ? "Write success" : failedText(result));
}

void LcdPad::InitLcd(std::uint32_t d) {
    const std::int32_t result = writeStream(d, ClearStream);
    view_.setStatusText(result == 0 ? "Write success-Green" : failedText(result));
}

void LcdPad::SendLcdBeep(std::uint32_t d) {
    qvehid::HidReportBuffer report{};
    report.bytes[1] = 0x97;
    report.bytes[2] = 0x20;
    report.bytes[3] = 0x02;
    devices_.HidWrite(d, &report);
}

void LcdPad::ParseLcdMacro(std::string_view text) {
    ParseCodes(text, MacroPart::Press, playback_.LcdParsedSteps);
}

// Returns false and stores nothing once MaxChunks pieces are held or the text already fills
// DisplayWidth. A caption that would overflow is cut to the room left: with 3 characters free, a
// 5-character caption keeps its first 3. d is not checked here; LcdStep checks it.
bool LcdPad::display(std::uint32_t d, std::string_view caption) {
    if (LcdChunkCount[d] == MaxChunks)
        return false;
    std::string& text = LcdText[d];
    std::string_view piece = caption;
    if (text.size() + caption.size() > DisplayWidth) {
        if (text.size() >= DisplayWidth)
            return false;
        piece = caption.substr(0, DisplayWidth - text.size());
    }
    // The piece is stored as shown, cut or not, so removeLastPiece takes back exactly what was
    // added.
    LcdChunks[d][static_cast<std::size_t>(LcdChunkCount[d]++)] = piece;
    text += piece;
    WriteLcdText(d, text);
    return true;
}

void LcdPad::removeLastPiece(std::uint32_t d) {
    if (LcdChunkCount[d] == 0)
        return;
    std::string& piece = LcdChunks[d][static_cast<std::size_t>(--LcdChunkCount[d])];
    std::string& text = LcdText[d];
    text.resize(text.size() - std::min(piece.size(), text.size()));
    piece.clear();
    WriteLcdText(d, text);
}

void LcdPad::emptyDisplay(std::uint32_t d) {
    LcdText[d].clear();
    for (std::string& piece : LcdChunks[d])
        piece.clear();
    LcdChunkCount[d] = 0;
}

void LcdPad::clearDisplay(std::uint32_t d) {
    emptyDisplay(d);
    WriteLcdText(d, {});
}

void LcdPad::emptyHeld(std::uint32_t d) {
    for (int k = 0; k < HeldCount[d]; ++k) {
        HeldParts[d][static_cast<std::size_t>(k)].clear();
        HeldCaptions[d][static_cast<std::size_t>(k)].clear();
    }
    HeldCount[d] = 0;
}

void LcdPad::pushMarker(std::uint32_t d, int entry) {
    auto& markers = LcdMarkers[d];
    int& count = LcdMarkerCount[d];
    // A full list forgets its oldest entry; the newest is what backspace takes back next.
    if (count == MaxMarkers) {
        std::move(markers.begin() + 1, markers.end(), markers.begin());
        --count;
    }
    markers[static_cast<std::size_t>(count++)] = entry;
}

// Pushes at most one marker. DisplayMarker is for Display steps alone and HoldMarker for Hold
// steps alone. DisplayAndHoldMarker is for both with a Hold after a Display, reading the press
// part before the release part, and only while DisplayHoldMarked is unset. That flag is shared by
// all devices and cleared only by Reset. Both kinds with every Hold before any Display push
// nothing.
void LcdPad::ProcessLcdMarkers(std::uint32_t d, std::string_view codes) {
    if (d >= Devices)
        return;
    // The steps themselves decide, not their digits: a pause of PauseCode + LcdDisplay is no
    // Display.
    bool displays = false, holds = false, holdAfterDisplay = false;
    for (MacroPart part : {MacroPart::Press, MacroPart::Release}) {
        ParseCodes(codes, part, markerSteps_);
        for (StepCode c : markerSteps_) {
            if (c == step::LcdDisplay) {
                displays = true;
            } else if (c == step::LcdHold) {
                holds = true;
                holdAfterDisplay = holdAfterDisplay || displays;
            }
        }
    }
    if (displays && !holds) {
        pushMarker(d, DisplayMarker);
    } else if (holds && !displays) {
        pushMarker(d, HoldMarker);
    } else if (holdAfterDisplay && !DisplayHoldMarked) {
        pushMarker(d, DisplayAndHoldMarker);
        DisplayHoldMarked = true;
    }
}

// Takes back the newest piece, which is the one-time caption only if nothing was shown after it.
void LcdPad::EndOneTimeDisplay(std::uint32_t d) {
    if (d >= Devices || !DisplayOncePending[d])
        return;
    removeLastPiece(d);
    DisplayOncePending[d] = false;
}

void LcdPad::LcdBackspace(std::uint32_t d) {
    if (d >= Devices || LcdMarkerCount[d] == 0)
        return;
    int& count = LcdMarkerCount[d];
    const int entry = LcdMarkers[d][static_cast<std::size_t>(--count)];
    LcdMarkers[d][static_cast<std::size_t>(count)] = 0;
    // DisplayAndHoldMarker undoes both a held part and a display piece.
    if ((entry == HoldMarker || entry == DisplayAndHoldMarker) && HeldCount[d] > 0) {
        const auto newest = static_cast<std::size_t>(--HeldCount[d]);
        HeldParts[d][newest].clear();
        HeldCaptions[d][newest].clear();
    }
    if (entry == DisplayMarker || entry == DisplayAndHoldMarker)
        removeLastPiece(d);
}

void LcdPad::LcdClearAll(std::uint32_t d) {
    if (d >= Devices)
        return;
    emptyHeld(d);
    emptyDisplay(d);
    InitLcd(d);
}

// A full held list drops the step and pushes no marker. The part kept is the codes after the Hold
// step.
void LcdPad::hold(std::uint32_t d, std::string_view caption, std::string_view codes,
                  MacroPart part) {
    if (HeldCount[d] >= MaxHeld)
        return;
    const auto k = static_cast<std::size_t>(HeldCount[d]++);
    HeldParts[d][k] = TextAfterStep(codes, part, step::LcdHold);
    HeldCaptions[d][k] = caption;
    ProcessLcdMarkers(d, codes);
}

// A replayed Display or DisplayOnce shows the held caption and pushes a DisplayMarker if the
// caption was shown; DisplayOnce sets no pending flag here. Each step still goes into playback.
// The held list is emptied afterwards, skipped parts included.
void LcdPad::send(std::uint32_t d, int rest) {
    for (int k = 0; k < HeldCount[d]; ++k) {
        ParseLcdMacro(HeldParts[d][static_cast<std::size_t>(k)]);
        const ParsedSteps& steps = playback_.LcdParsedSteps;
        // The sending key's own sequence was taken whole: what it has still to queue keeps its
        // room, and a held part that does not fit beside it is dropped.
        if (!playback_.fits(steps.count + rest))
            continue;
        for (StepCode c : steps) {
            playback_.append(c);
            if (c == step::LcdBeep) {
                SendLcdBeep(d);
            } else if (c == step::LcdDisplay || c == step::LcdDisplayOnce) {
                if (display(d, HeldCaptions[d][static_cast<std::size_t>(k)]))
                    pushMarker(d, DisplayMarker);
            } else if (c == step::LcdClearDisplay) {
                clearDisplay(d);
            }
        }
    }
    emptyHeld(d);
}

bool LcdPad::LcdStep(std::uint32_t d, std::string_view caption, std::string_view codes,
                     MacroPart part, StepCode code, int rest) {
    // An out-of-range d returns true with nothing done, as do unknown codes; only Hold returns
    // false.
    if (d >= Devices)
        return true;
    switch (code) {
    case step::LcdHold:
        // What follows the Hold is kept back, not played.
        hold(d, caption, codes, part);
        return false;
    case step::LcdSend:
        send(d, rest);
        break;
    case step::LcdBeep:
        SendLcdBeep(d);
        break;
    case step::LcdDisplay:
    case step::LcdDisplayOnce:
        if (display(d, caption)) {
            ProcessLcdMarkers(d, codes);
            if (code == step::LcdDisplayOnce)
                DisplayOncePending[d] = true;
        }
        break;
    case step::LcdClearDisplay:
        clearDisplay(d);
        break;
    default:
        break;
    }
    return true;
}

void LcdPad::Reset() {
    for (std::uint32_t d = 0; d < Devices; ++d) {
        emptyDisplay(d);
        emptyHeld(d);
        LcdMarkers[d].fill(0);
        LcdMarkerCount[d] = 0;
        DisplayOncePending[d] = false;
    }
    DisplayHoldMarked = false;
}

} // namespace manager
