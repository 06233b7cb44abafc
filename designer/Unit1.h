#pragma once

// The designer's main window: the layout document, the page of its device type with one shape
// per key, the file, device and layer commands, key selection and the caption box.

#include "KeyEditHost.h"
#include "Shapes.h"
#include "designer/assignment.h"
#include "designer/document.h"
#include "designer/function_menus.h"
#include "designer/key_assignments.h"
#include "designer/recent_files.h"
#include "vcl/services.h"

#include <QIcon>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class TAboutBox;
class TCreateEditMacroForm;
class TFrmShuttle;
class TJoystickFrm;
class TfrmGameButton;
class TFrmMickeys;
class TFrmDuplicateDev;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;

class TForm1 : public QMainWindow, public KeyEditHost, private designer::AssignHost {
    Q_OBJECT
public:
    // `args`: the command-line arguments after the program name. `recentStore`: where the
    // recent files live between runs (the registry unless a test gives another).
    explicit TForm1(const std::vector<std::string>& args,
                    designer::RecentFilesStore* recentStore = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Document and its state.
    designer::Document doc;
    designer::KeyAssignments& KeyAssignments() { return doc.keys(); }
    std::array<TShape*, designer::KeyNumbers> KeyShapes{};
    TShape* SelectedShape = nullptr;
    TImage* SelectedImage = nullptr;
    int KeyCount = 0;
    designer::KeyEntry KeyBackup;
    std::string ExeDir;
    // "Plotwell Files" beside the program, or its copy in the user's data folder when the
    // program folder may not be written.
    std::string PlotwellFilesDir;
    int AssignMessage = 0;
    std::array<QAction*, 80> PopupItemsByTag{};
    std::array<std::array<QAction*, 2>, 80> JogItemsByTag{};
    std::array<QAction*, 5> RecentMenuItems{}; // by Tag 1..4
    // The other forms, created after the main window (Forms.h); null where a test makes none.
    TAboutBox* AboutBox = nullptr;
    TCreateEditMacroForm* CreateEditMacroForm = nullptr;
    TFrmShuttle* FrmShuttle = nullptr;
    TJoystickFrm* JoystickFrm = nullptr;
    TfrmGameButton* frmGameButton = nullptr;
    TFrmMickeys* FrmMickeys = nullptr;
    TFrmDuplicateDev* FrmDuplicateDev = nullptr;

    // The units TFrmDuplicateDev offers, and the one it gives back (-1: none).
    designer::KnownUnitList KnownUnits;
    int ChosenUnit = -1;
    // The open dialog keeps its filter and folder from one use to the next (Import reuses them).
    vcl::FileDialogRequest OpenDialog1;
    // The print font, as FontDialog1 holds it; its dialog is never shown.
    vcl::FontChoice FontDialog1{"Arial", 12};
    // The program file's folder, read again by the commands that start the family's programs.
    std::function<std::string()> ProgramFolder;
    // The shell's "open" on a program or document with a normal window; above 32 is success.
    std::function<std::intptr_t(const std::string& file, const std::string& parameters)>
        ShellExecute;

    int currentLayer() const override;
    bool keyPresent(int key) const;
    // The keys present on the page shown, for the writer.
    std::array<bool, designer::KeyNumbers> presentKeys() const;

    // Operations the other commands share.
    bool SavePrompt();
    bool LoadLayoutFile(const std::string& path);
    bool WriteLayoutFile();
    void SetUpDevicePage();
    void LayerRedraw();
    // The jog wheel and the shuttle ring are shaded while any of their keys has a code string.
    void ShadeJogAndShuttle() override;
    void AddRecentFile(const std::string& name);
    void RefreshRecentMenu();
    void setTitle();
    void setModified(bool modified) override;
    // The selected key's number, or -1 when the selection names no key.
    int selectedKey() const override;
    // Shows on `shape` and the window what a function command changed in the document.
    void applyKeyChange(const designer::KeyChange& change, TShape* shape) override;
    // A function dialog's Cancel: the selected key's entry as KeyBackup holds it.
    void restoreKeyBackup() override;
    // The selected key's frame goes, as when another key is selected.
    void unframeSelected();

public slots:
    void FileNewExecute();
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FileExitExecute();
    void MRU1Click(QAction* sender);
    void LayerLayer1Execute();
    void LayerLayer2Execute();
    void Device20keyExecute();
    void Device58keyExecute();
    void DeviceJoyPadExecute();
    void DeviceJogPadExecute();
    void DeviceTreadleExecute();
    void DeviceCBExecute();
    void DeviceGrid128Execute();
    void DeviceRow16Execute();
    void LCD1Click();
    void ToolButton16Click();
    void ShpKeyMouseDown(TShape* sender, Qt::MouseButton button);
    void ShpKeyMouseDown2(TShape* sender, Qt::MouseButton button);
    void Shp308MouseDown(TShape* sender, Qt::MouseButton button);
    void ShpShuttleMouseDown(TShape* sender, Qt::MouseButton button);
    void ImgCCWMouseDown(TImage* sender, Qt::MouseButton button);
    void Shp117MouseDown(TShape* sender, Qt::MouseButton button);
    void TxtCaptionChange();
    void ViewFile1Click();
    void Layer2Click();
    void Device2Click();
    // Asked whenever the window is to close: a modified layout may be saved first (Cancel
    // keeps the window), and the recent files are stored.
    void FormCloseQuery(bool& CanClose);
    void About1Click();
    // File > Import, Assign to Device and Print; Options > the starts of Runwright and
    // Tagsmith; Help > Help Topics (Unit1Assign.cpp).
    void Import1Click();
    void AssigntoDevice1Click();
    void FilePrintExecute();
    void Launch1Click();
    void StartTavloTagsmith1Click();
    void HelpTopics1Click();

    // The function menus (Unit1Functions.cpp); `sender` is the item chosen.
    void Popup1CreateEditMacroClick(QAction* sender);
    void Popup1LeftClick(QAction* sender);
    void Popup1PointerRight1Click(QAction* sender);
    void PopupJogRight1Click(QAction* sender);
    void Popup1ScrollUp1Click(QAction* sender);
    void Popup1MomentaryClick(QAction* sender);
    void Popup1GameControllerButton1Click(QAction* sender);
    void Popup1Copy1Click(QAction* sender);
    void Popup1Paste1Click(QAction* sender);
    void Popup1ProtectedPaste1Click(QAction* sender);
    void Popup1BLMomentary1Click(QAction* sender);
    void Popup1SameasGreenLayer1Click(QAction* sender);
    void Macro1LCDBackspace1Click(QAction* sender);
    void Popup1DisabledClick(QAction* sender);
    void PopupJogDisabled1Click(QAction* sender);
    void PopupJogDisabled2Click(QAction* sender);
    // Run when the submenus "Jog Right" and "Jog Left" open.
    void PopupJogRightClick(QAction* sender);
    void PopupJogLeftClick(QAction* sender);
    // Run when the main menu's "&Macro" opens.
    void Macro1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct DevicePage;

    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildPages();
    void buildFunctionMenus();
    void fillFunctionTables();
    void assignClick(QAction* sender);
    void pointerClick(QAction* sender, const std::vector<designer::FunctionItem>& items);
    void openJogSubmenu(int jogKey, int column);
    void checkItems(const std::vector<int>& tags, int column);
    void deviceCommand(int type);
    void startEmptyLayout(bool selectFirstKey);
    void frameShape(TShape* shape);
    void showMacroMenu(bool jog);
    void pressRememberedDevice();
    void startFromCommandLine(const std::vector<std::string>& args);
    void rememberOpenDialog(const vcl::FileDialogResult& chosen);

    // What Assign to Device and the close check reach through the window.
    void RunSaveAs() override { FileSaveAsExecute(); }
    void RunSave() override { FileSaveExecute(); }
    int ChooseUnit() override;
    bool NotifyManager() override;
    std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) override {
        return ShellExecute(file, parameters);
    }

    // What the dialogs reach through the window.
    QWidget* dialogParent() override { return this; }
    designer::Document& document() override { return doc; }
    TShape* selectedShape() const override { return SelectedShape; }
    void selectUnshown(TShape* shape) override;
    void selectShuttle() override { ShpShuttleMouseDown(ShpShuttle, Qt::LeftButton); }
    void selectJoystickDirection(int key) override;
    designer::KeyEntry& keyBackup() override { return KeyBackup; }
    TShape* jogShape() const override { return ShpJog; }
    TShape* shuttleShape() const override { return ShpShuttle; }
    QColor keyShade() const override;
    void showCaption(const std::string& caption) override;
    const designer::KnownUnitList& knownUnits() const override { return KnownUnits; }
    void setChosenUnit(int unit) override { ChosenUnit = unit; }
    TCreateEditMacroForm* macroEditor() const override { return CreateEditMacroForm; }
    TJoystickFrm* joystickDialog() const override { return JoystickFrm; }
    TFrmMickeys* mickeysDialog() const override { return FrmMickeys; }

    std::unique_ptr<designer::RecentFilesStore> ownStore_;
    // The Save button's pictures for a saved and a modified layout, made once.
    QIcon savedIcon_;
    QIcon modifiedIcon_;
    designer::RecentFilesStore* recentStore_ = nullptr;

    TShape* junkshp_ = nullptr;     // the no-key marker
    TShape* placeholder_ = nullptr; // a present key without a shape of its own
    QToolButton* rememberedButton_ = nullptr;
    QAction* rememberedItem_ = nullptr;

public:
    // Controls, by their names.
    QStackedWidget* PageControl1 = nullptr;
    std::array<QWidget*, 9> TabSheets{};
    QLineEdit* TxtCaption = nullptr;
    TShape* Shp116 = nullptr;
    TShape* Shp117 = nullptr;
    TShape* ShpJog = nullptr;
    TShape* ShpShuttle = nullptr;
    TShape* Shp308 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QToolBar* ToolBar3 = nullptr;
    QToolButton* SaveButton = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton16 = nullptr;
    QAction* FileNew = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileSave = nullptr;
    QAction* FileSaveAs = nullptr;
    QAction* FilePrint = nullptr;
    QAction* FileExit = nullptr;
    QAction* LayerLayer1 = nullptr;
    QAction* LayerLayer2 = nullptr;
    QAction* Layer11 = nullptr;
    QAction* Layer21 = nullptr;
    QAction* LCD1 = nullptr;
    QMenu* Macro1 = nullptr;
    QMenu* Macro2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupJog = nullptr;
    QAction* ViewFile1 = nullptr;
    QAction* Layer2 = nullptr;
    QAction* Device2 = nullptr;
    // The device actions (types 1..8) and the device menu items and tool buttons by type.
    std::array<QAction*, designer::DeviceTypeCount> DeviceActions{};
    std::array<QAction*, designer::DeviceTypeCount> DeviceMenuItems{};
    std::array<QToolButton*, designer::DeviceTypeCount> DeviceButtons{};
};
