#pragma once

// What the designer's dialogs answer ShowModal() with; each dialog has its own unit.

// The modal results the forms answer with.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
