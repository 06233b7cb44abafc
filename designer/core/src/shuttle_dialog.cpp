/*
 * Two tables indexed the same way by the shuttle's 15 positions, running from full left through
 * top to full right. For each position one table gives a label's control name and its text, and
 * the other gives a point in the picture.
 */
#include "designer/shuttle_dialog.h"

namespace designer {

// The entry at index 7 is "Top", with seven positions on each side of it.
const std::array<ShuttleLabel, ShuttlePositionCount> ShuttleLabels = {{
    {"LblFulll", "Full Left"},
    {"Lbl86l", "86% Left"},
    {"Lbl71l", "71% Left"},
    {"Lbl57l", "57% Left"},
    {"Lbl43l", "43% Left"},
    {"Lbl29l", "29% Left"},
    {"Lbl14l", "14% Left"},
    {"LblTop", "Top"},
    {"Lbl14r", "14% Right"},
    {"Lbl29r", "29% Right"},
    {"Lbl43r", "43% Right"},
    {"Lbl57r", "57% Right"},
    {"Lbl71r", "71% Right"},
    {"Lbl86r", "86% Right"},
    {"LblFullr", "Full Right"},
}};

// Each point belongs to the label at the same index; the x coordinate rises from left to right as
// the labels do.
const std::array<PicturePoint, ShuttlePositionCount> ShuttleFillPoints = {{
    {4, 102},
    {9, 78},
    {16, 61},
    {30, 45},
    {48, 33},
    {63, 19},
    {83, 16},
    {102, 8},
    {118, 8},
    {137, 23},
    {151, 28},
    {161, 51},
    {178, 63},
    {187, 81},
    {190, 100},
}};

} // namespace designer
