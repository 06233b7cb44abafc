#pragma once

// What the designer's dialogs reach of the main window: the layout, the key under edit on the
// layer shown and its backup, the shapes that show it, and the few dialogs that open one
// another. TForm1 is the host; the dialogs know it by this alone.

#include "designer/assignment.h"
#include "designer/document.h"
#include "designer/function_menus.h"
#include "designer/key_assignments.h"

#include <QColor>
#include <string>

class QWidget;
class TCreateEditMacroForm;
class TFrmMickeys;
class TJoystickFrm;
class TShape;

class KeyEditHost {
public:
    virtual ~KeyEditHost() = default;

    // The window the dialogs belong to.
    virtual QWidget* dialogParent() = 0;

    // The layout, the layer shown, and the document's Modified with the window's title.
    virtual designer::Document& document() = 0;
    virtual int currentLayer() const = 0;
    virtual void setModified(bool modified) = 0;

    // The selected key: its shape, and its number, or -1 when the selection names no key.
    virtual TShape* selectedShape() const = 0;
    virtual int selectedKey() const = 0;
    // `shape`, which the main page does not show, becomes the selection: the page's frame and
    // its JoyPad marker go.
    virtual void selectUnshown(TShape* shape) = 0;
    // The shuttle ring becomes the selection, as a left press on it makes it.
    virtual void selectShuttle() = 0;
    // The main page frames joystick direction `key` (58..63), as a left press on its image.
    virtual void selectJoystickDirection(int key) = 0;

    // The selected entry as a function command found it; a dialog's Cancel puts it back.
    virtual designer::KeyEntry& keyBackup() = 0;
    virtual void restoreKeyBackup() = 0;

    // Shows on `shape` and the window what a function command changed in the document.
    virtual void applyKeyChange(const designer::KeyChange& change, TShape* shape) = 0;
    // The jog wheel and the shuttle ring stand for several keys: a dialog points their Tag at
    // the key it edits and sets it back when it closes.
    virtual TShape* jogShape() const = 0;
    virtual TShape* shuttleShape() const = 0;
    // The jog wheel and the shuttle ring are shaded while any of their keys has a code string.
    virtual void ShadeJogAndShuttle() = 0;
    // The brush of a key shape whose entry holds a function.
    virtual QColor keyShade() const = 0;
    // The main window's caption box shows `caption`.
    virtual void showCaption(const std::string& caption) = 0;

    // Assign to Device's choice among the known units of the layout's type (-1: none).
    virtual const designer::KnownUnitList& knownUnits() const = 0;
    virtual void setChosenUnit(int unit) = 0;

    // The dialogs that open or read one another; null where a test makes none.
    virtual TCreateEditMacroForm* macroEditor() const = 0;
    virtual TJoystickFrm* joystickDialog() const = 0;
    virtual TFrmMickeys* mickeysDialog() const = 0;
};
