#pragma once

// The shuttle dialog "Shuttle Plotwell": gives the JogPad's thirty shuttle keys, "On Enter" and
// "On Return" of each ring position, their functions on the current layer. Every choice goes
// into the layout at once, so there is no Cancel.

#include "FormShells.h"
#include "KeyEditHost.h"
#include "designer/function_menus.h"
#include "designer/shuttle_dialog.h"

#include <QDialog>
#include <QImage>
#include <array>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class TLabel;
class TShape;

// The ring picture: the upper half of the ring in fifteen white segments with black outlines,
// drawn once and then painted segment by segment with border flood fills.
class TRingImage : public QWidget {
public:
    explicit TRingImage(QWidget* parent);

    static constexpr int Size = 200;

    // Fills the segment around `point` with `colour` up to its black outline.
    void FloodFill(const designer::PicturePoint& point, const QColor& colour);
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TFrmShuttle : public QDialog {
public:
    explicit TFrmShuttle(KeyEditHost& host);

    // Shows the dialog on the shuttle ring; mrOk.
    int ShowModal();

    void FormShow();
    // The pointer over a position label, and a press on one.
    void Lbl14rMouseMove(TLabel* sender);
    void Lbl14rMouseDown(TLabel* sender, Qt::MouseButton button);
    // Run when the submenus "On Enter" and "On Return" open.
    void OnEnter1Click();
    void OnReturn1Click();
    void PopupShuttleCreateEditMacro1Click(QAction* sender);
    void PopupShuttleCreateEditMacro2Click(QAction* sender);
    // Every scroll item of both submenus.
    void PopupShuttleScrollUp1Click(QAction* sender);
    void PopupShuttleSameAsGreenLayer1Click(QAction* sender);
    void PopupShuttleDisabled1Click(QAction* sender);
    void PopupShuttleDisabled2Click(QAction* sender);
    // "Close".
    void BtnOKClick();
    // Empties a single function of the main window's selected key on the current layer; a
    // macro stays for the macro editor.
    void ResetShuttleKeyFunction();

    // Controls, by their names; the position labels by position, which is their Tag.
    std::array<TLabel*, designer::ShuttlePositionCount> PositionLabels{};
    TRingImage* ImgShuttle = nullptr;
    TShape* Shape2 = nullptr;
    QLineEdit* TxtCaption = nullptr;
    QPushButton* BtnOK = nullptr;
    QMenu* PopupShuttle = nullptr;
    QAction* OnEnter1 = nullptr;
    QAction* OnReturn1 = nullptr;

    // The label whose segment is painted, and the one whose position the items act on.
    TLabel* HighlightedLabel = nullptr;
    TLabel* CurrentPositionLabel = nullptr;
    // 0 after "On Enter" opened, 15 after "On Return".
    int ShuttleMenuOffset = 0;
    // The popup's items by Tag: "On Enter" in the first column, "On Return" in the second.
    std::array<std::array<QAction*, 2>, 80> ShuttleItemsByTag{};

protected:
    // The close box and Escape close the dialog as "Close" does.
    void reject() override;

private:
    void buildPopup();
    void highlight(TLabel* label, const QColor& colour);
    void openSubmenu(int offset, int column);
    // The current position's key: the shuttle shape's Tag + position + `offset`; -1 without one.
    int positionKey(int offset) const;
    void apply(designer::KeyChange change);
    void createEditMacro(int offset);
    void clear(int offset);

    KeyEditHost& host_;
};
