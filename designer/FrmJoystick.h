#pragma once

// The joystick dialog "Joystick Plotwell": gives the JoyPad's six joystick directions their
// functions on the current layer, and holds what only the joystick has: the repeat intervals
// of each axis row, the twist sensitivity and each direction's pointer step. The functions go
// into the layout at once; the settings when "Close" is pressed.

#include "FormShells.h"
#include "KeyEditHost.h"
#include "designer/function_menus.h"
#include "designer/joystick_dialog.h"

#include <QDialog>
#include <array>
#include <functional>
#include <string>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class TImage;
class TShape;
namespace vcl {
class UpDown;
}

class TJoystickFrm : public QDialog {
public:
    explicit TJoystickFrm(KeyEditHost& host);

    // Shows the dialog; mrOk.
    int ShowModal();

    void FormShow();
    // The pointer over a direction image, and a press on one.
    void ImgCCWMouseMove(TImage* sender);
    void ImgCCWMouseDown(TImage* sender, Qt::MouseButton button);
    void Popup1CreateEditMacroClick(QAction* sender);
    // The four items of "Mouse Pointer", of "Scroll" and of "Game Controller".
    void Popup1Right1Click(QAction* sender);
    void Popup1ScrollUp1Click(QAction* sender);
    void Popup1GameControllerXaxis1Click(QAction* sender);
    void Popup1SameasGreenLayer1Click(QAction* sender);
    void Popup1DisabledClick(QAction* sender);
    void TxtCaptionChange();
    void UpDown1Click();
    void UpDown2Click();
    void UpDown3Click();
    void UpDown4Click();
    void TxtXrrmaxExit();
    void TxtXrrminExit();
    void TxtYrrmaxExit();
    void TxtYrrminExit();
    // "Close".
    void BtnCancelClick();

    // Set while this dialog has opened the macro editor or the pointer step dialog.
    bool OpenedFromJoystick = false;
    // Pointer step per direction (keys 58..63) and layer.
    designer::PointerSteps DirectionPointerSteps{};
    // The track bar's position when the dialog was shown.
    int ShownZPosition = designer::TrackBarStart;
    // The popup's items by Tag.
    std::array<QAction*, 80> JoystickItemsByTag{};

    // Controls, by their names; the direction images by key - 58.
    std::array<TImage*, designer::DirectionCount> DirectionImages{};
    TShape* Shp116 = nullptr;
    TShape* Shp117 = nullptr;
    QLineEdit* TxtCaption = nullptr;
    QSlider* tbZaxis = nullptr;
    QLineEdit* TxtXrrmax = nullptr;
    QLineEdit* TxtXrrmin = nullptr;
    QLineEdit* TxtYrrmax = nullptr;
    QLineEdit* TxtYrrmin = nullptr;
    vcl::UpDown* UpDown1 = nullptr;
    vcl::UpDown* UpDown2 = nullptr;
    vcl::UpDown* UpDown3 = nullptr;
    vcl::UpDown* UpDown4 = nullptr;
    QPushButton* BtnCancel = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    // The close box and Escape close the dialog as "Close" does, so that the intervals, the
    // sensitivity and the pointer steps are kept.
    void reject() override;

private:
    // An interval box with its spinner, compared with the selected key's Param (the interval
    // at the largest deflection) or AutoRepeat (at the smallest).
    struct Interval {
        QLineEdit* box;
        vcl::UpDown* spinner;
        bool comparesParam;
    };

    QWidget* buildJoystick();
    QWidget* buildSettings();
    void buildPopup();
    Interval interval(int n) const;
    void spinnerClick(int n);
    void boxExit(int n);
    designer::JoystickIntervals intervals() const;
    // The marker framing the image of `direction`, filled while that entry has a function.
    void frame(int direction);
    void fillMarker();
    void apply(designer::KeyChange change);
    // The selected direction, or -1. A function item writes it through onDirection, which
    // then keeps the axis pairs whole and the marker's fill right.
    int selectedDirection() const;
    void onDirection(const std::function<void(int)>& write);
    void itemDone(int direction, const std::string& codesBefore);
    static const designer::FunctionItem& itemOf(const QAction* sender);
    designer::KeyAssignments& keys();
    int layer() const;

    KeyEditHost& host_;
    // What the main window sees as its selected key once a direction has been pressed here:
    // never shown, its Tag the direction. Hovering moves the marker, not this.
    TShape* selection_ = nullptr;
};
