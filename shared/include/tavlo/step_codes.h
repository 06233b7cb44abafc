#pragma once

// The step codes of a code string, as both programs read its numbers: each code by name and the
// small ranges the programs test a code against. A number from 0 to 29999 is a step code; 20000
// + n of them is a pause of n hundredths of a second. Any other number (negative, or 30000 and
// above, which only a hand-edited file holds) is no step code: it plays as nothing, and nothing
// takes it for a key, pause, LCD or clipboard step, whatever its digits or its low 16 bits
// would say.

namespace tavlo::step {

// ---------------------------------------------------------------- keyboard

// A key going down is its USB keyboard usage ("0" and three digits); going up, 1000 plus the
// usage ("1" and three digits).
constexpr int LastKeyDown = 999;
constexpr int KeyUpOffset = 1000;
constexpr int LastKeyUp = 1999;

constexpr int keyUp(int usage) {
    return KeyUpOffset + usage;
}
constexpr bool isKeyDown(long long code) {
    return code >= 0 && code <= LastKeyDown;
}
// 1000, the up of usage 0, is no key's up.
constexpr bool isKeyUp(long long code) {
    return code > KeyUpOffset && code <= LastKeyUp;
}

// ---------------------------------------------------------------- mouse buttons and pointer

// A mouse button going down, its up derived by the manager (the code + 1); and a double click.
constexpr int MouseLeft = 3200;
constexpr int MouseMiddle = 3300;
constexpr int MouseRight = 3400;
constexpr int MouseDoubleClick = 3500;
constexpr int ButtonUpOffset = 1;

constexpr int buttonUp(int button) {
    return button + ButtonUpOffset;
}
constexpr bool isMouseButton(long long code) {
    return code == MouseLeft || code == MouseMiddle || code == MouseRight;
}
constexpr bool isMouseButtonUp(long long code) {
    return isMouseButton(code - ButtonUpOffset);
}
// The span of numbers about the three buttons that the manager takes for a button when it tells
// a key's release or keeps a held key's button down.
constexpr bool inMouseButtonSpan(long long code) {
    return code >= 3001 && code <= 3499;
}

// A pointer move by the key's own step distance, one per direction.
constexpr int PointerRight = 3600;
constexpr int PointerLeft = 3700;
constexpr int PointerUp = 3800;
constexpr int PointerDown = 3900;

constexpr bool isPointerMove(long long code) {
    return code == PointerRight || code == PointerLeft || code == PointerUp || code == PointerDown;
}
// 0 right, 1 left, 2 up, 3 down.
constexpr int pointerDirection(int move) {
    return (move - PointerRight) / 100;
}
// The span of numbers from the first pointer move up to the axes: a held key with auto repeat
// that starts with one plays again at once, without a pause.
constexpr bool inPointerSpan(long long code) {
    return code >= PointerRight && code <= 3999;
}

// ---------------------------------------------------------------- joystick axes

// An axis the JoyPad's joystick or twist drives directly.
constexpr int AxisX = 4000;
constexpr int AxisY = 4100;
constexpr int AxisZ = 4200;
constexpr int AxisZRotation = 4300;
constexpr int AxisSlider = 4400;

// The span of numbers taken for an axis.
constexpr bool isAxis(long long code) {
    return code >= AxisX && code <= 4499;
}
// 0 X to 4 slider: the axis's byte in the joystick report.
constexpr int axisIndex(int axis) {
    return (axis - AxisX) / 100;
}

// ---------------------------------------------------------------- clipboard keys

// The first step of a copy, clip or protected clip key; played, the copy's and the clip's
// mark the end of the Ctrl+C or Ctrl+V queued before them.
constexpr int Copy = 4500;
constexpr int Clip = 4600;
constexpr int ProtectedClip = 4700;

constexpr bool isClipboardKey(long long code) {
    return code == Copy || code == Clip || code == ProtectedClip;
}

// ---------------------------------------------------------------- wheel

// Wheel steps: up and down, alone, then with Ctrl, Alt and Shift held.
constexpr int WheelUp = 5000;
constexpr int WheelDown = 5100;
constexpr int CtrlWheelUp = 5200;
constexpr int CtrlWheelDown = 5300;
constexpr int AltWheelUp = 5400;
constexpr int AltWheelDown = 5500;
constexpr int ShiftWheelUp = 5600;
constexpr int ShiftWheelDown = 5700;

// The span of numbers played as a wheel step; beyond ShiftWheelDown they step nothing.
constexpr bool inWheelSpan(long long code) {
    return code >= WheelUp && code <= 5999;
}
// 0 WheelUp to 7 ShiftWheelDown: even numbers up, odd ones down.
constexpr int wheelStep(int code) {
    return (code - WheelUp) / 100;
}

// ---------------------------------------------------------------- game controller

// Game controller steps: buttons 1 to 16, the hat's four directions, the joystick pushed to an
// end of X, Y or Z. The manager derives each one's release, the code + 100.
constexpr int GameButton1 = 6001;
constexpr int GameButton16 = 6016;
constexpr int HatUp = 6017;
constexpr int HatRight = 6018;
constexpr int HatDown = 6019;
constexpr int HatLeft = 6020;
constexpr int JoystickPlusX = 6021;
constexpr int JoystickPlusY = 6022;
constexpr int JoystickPlusZ = 6023;
constexpr int JoystickMinusX = 6024;
constexpr int JoystickMinusY = 6025;
constexpr int JoystickMinusZ = 6026;
constexpr int ReleaseOffset = 100;

constexpr int gameRelease(int code) {
    return code + ReleaseOffset;
}
constexpr bool isGameButton(long long code) {
    return code >= GameButton1 && code <= GameButton16;
}
constexpr bool isHatDirection(long long code) {
    return code >= HatUp && code <= HatLeft;
}
constexpr bool isJoystickDirection(long long code) {
    return code >= JoystickPlusX && code <= JoystickMinusZ;
}
constexpr bool isGameButtonRelease(long long code) {
    return isGameButton(code - ReleaseOffset);
}
constexpr bool isHatRelease(long long code) {
    return isHatDirection(code - ReleaseOffset);
}
constexpr bool isJoystickDirectionRelease(long long code) {
    return isJoystickDirection(code - ReleaseOffset);
}
// The span of numbers played as game controller steps, and released as such.
constexpr int GameControllerSpanFirst = 6000;
constexpr int GameControllerSpanLast = 6999;
constexpr bool inGameControllerSpan(long long code) {
    return code >= GameControllerSpanFirst && code <= GameControllerSpanLast;
}

// ---------------------------------------------------------------- layers and backlight

constexpr int LayerToggle = 7000;
constexpr int LayerMomentary = 7100; // back at release
constexpr int LayerGreen = 7200;
constexpr int LayerRed = 7300;
constexpr int BacklightMomentary = 7400; // back at release
constexpr int BacklightToggle = 7500;
constexpr int BacklightOn = 7600;
constexpr int BacklightOff = 7700;

// ---------------------------------------------------------------- LCD pad

constexpr int LcdBackspace = 8000;
constexpr int LcdClearAll = 8001;
constexpr int LcdHold = 8002;
constexpr int LcdSend = 8003;
constexpr int LcdBeep = 8004;
constexpr int LcdDisplay = 8005;
constexpr int LcdClearDisplay = 8006;
constexpr int LcdDisplayOnce = 8007;

// The LCD steps of a sequence, Hold to Display Once; Backspace and Clear All are keys of their own.
constexpr bool isLcdStep(long long code) {
    return code >= LcdHold && code <= LcdDisplayOnce;
}

// ---------------------------------------------------------------- pauses

constexpr int PauseCode = 20000; // a pause of none: it waits for nothing
constexpr int LastStepCode = 29999;
// The longest pause, in hundredths of a second: "2" and four digits.
constexpr int MaxPause = LastStepCode - PauseCode;

constexpr bool isStepCode(long long value) {
    return value >= 0 && value <= LastStepCode;
}
constexpr bool isPause(long long code) {
    return code >= PauseCode && code <= LastStepCode;
}
constexpr int pause(int hundredths) {
    return PauseCode + hundredths;
}

} // namespace tavlo::step
