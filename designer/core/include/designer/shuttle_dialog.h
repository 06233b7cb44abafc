#pragma once

// The JogPad's shuttle ring as the shuttle dialog shows it: fifteen positions from "Full Left"
// through "Top" to "Full Right", each with an "On Enter" key (60..74) and an "On Return" key
// (75..89), a label per position and a point inside each segment of the ring picture.

#include <array>

namespace designer {

// The shuttle shape's Tag at rest: the first shuttle key, to which a position is added.
constexpr int ShuttleFirstKey = 60;
constexpr int ShuttlePositionCount = 15;
// "On Return" keys follow the fifteen "On Enter" keys.
constexpr int ShuttleReturnOffset = 15;
// The ring at rest: its label is hidden, so its keys get no function here.
constexpr int ShuttleTopPosition = 7;

struct ShuttleLabel {
    const char* name;
    const char* caption;
};
// By position.
extern const std::array<ShuttleLabel, ShuttlePositionCount> ShuttleLabels;

struct PicturePoint {
    int x;
    int y;
};
// By position: a point inside the position's segment of the 200 x 200 ring picture, where its
// flood fill starts.
extern const std::array<PicturePoint, ShuttlePositionCount> ShuttleFillPoints;

} // namespace designer
