/*
 * Builds and runs the designer's main window: actions, menus, tool bars and one page per device,
 * around the layout document doc that every command reads and changes. SetUpDevicePage maps each
 * key number to a shape of the shown page in KeyShapes. Keys the device lacks map to junkshp_, and
 * keys drawn as the jog wheel, shuttle ring or joystick arrows map to placeholder_. LayerRedraw
 * and the selection handlers then shade and frame those shapes for the current layer. File, device
 * and close commands pass through SavePrompt first, and setModified keeps doc.Modified and the
 * save button's icon together.
 */
#include "Unit1.h"

#include "CaptionBox.h"
#include "FrmJoystick.h"
#include "FrmShuttle.h"
#include "designer/catalogue.h"
#include "designer/convert.h"
#include "designer/joystick_dialog.h"
#include "designer/layout_file.h"
#include "tavlo/About.h"
#include "vcl/deferred_icon.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"
#include "win/messages.h"
#include "win/shell.h"
#include "win/system.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace designer;

namespace {

const char* const SavePromptText = "Do you want to save the changes you made?";

QColor lime() {
    return QColor(0, 255, 0);
}

// The dialog opens with the filter of the layout's device type chosen and starts in the given
// sample folder; the filter index is looked up by DeviceType, so the type must lie within
// DeviceFilterIndex.
vcl::FileDialogRequest layoutDialog(const char* title, const Document& doc,
                                    const std::string& plotwellFiles) {
    vcl::FileDialogRequest request;
    request.title = title;
    request.filter = LayoutFileFilter;
    request.filterIndex = DeviceFilterIndex[static_cast<std::size_t>(doc.DeviceType)];
    request.defaultExt = "qz1";
    request.initialDir = plotwellFiles;
    return request;
}

// A small picture for the tool buttons: a filled square with a letter. Drawn when the button
// is first painted, as are the style's pictures, so that the window shows without waiting for
// the font's first use or the icon theme's files.
QIcon letterIcon(const QColor& colour, const QString& letter) {
    return vcl::deferredIcon([colour, letter] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setBrush(colour);
        p.setPen(Qt::black);
        // The outline runs from 0 to 15, so with a one-pixel pen it stays inside the 16 by 16
        // pixmap.
        p.drawRect(0, 0, 15, 15);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
        return QIcon(pixmap);
    });
}

QIcon styleIcon(QStyle* style, QStyle::StandardPixmap which) {
    return vcl::deferredIcon([style, which] { return style->standardIcon(which); });
}

} // namespace

// Without a store from the caller the window makes and owns a registry-backed one; recentStore_
// then points at whichever store is in use.
TForm1::TForm1(const std::vector<std::string>& args, RecentFilesStore* recentStore, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    if (!recentStore) {
        ownStore_ = std::make_unique<RegistryRecentFilesStore>();
        recentStore = ownStore_.get();
    }
    recentStore_ = recentStore;

    // 1. The form and its components; the caption before anything is loaded.
    resize(554, 518);
    // junkshp_ and placeholder_ are hidden shapes with Tag -1 that KeyShapes points at for keys
    // without a shape of their own, so once SetUpDevicePage has run a lookup never meets null, and
    // the -1 Tag makes TxtCaptionChange ignore them.
    junkshp_ = new TShape(this, QStringLiteral("junkshp"), TShape::Kind::Rect, -1);
    junkshp_->hide();
    placeholder_ = new TShape(this, QStringLiteral("KeyPlaceholder"), TShape::Kind::Rect, -1);
    placeholder_->hide();
    buildActions();
    buildMenus();
    buildToolBars();
    buildPages();
    fillFunctionTables();
    setWindowTitle(QStringLiteral("Tavlo Plotwell - Untitled.qz1"));
    vcl::setApplicationTitle("Tavlo Plotwell");

    // 2. Key 0 of the Pad20 page is selected, framed for layer 0.
    for (TShape* s : TabSheets[0]->findChildren<TShape*>(QString(), Qt::FindDirectChildrenOnly))
        if (s->Tag == 0)
            SelectedShape = s;
    KeyCount = 0;
    setModified(false);

    // 3. The program's folder; the dialogs start in the sample layouts beside it.
    ProgramFolder = [] { return vcl::pathBytes(QCoreApplication::applicationDirPath()); };
    ShellExecute = [](const std::string& file, const std::string& parameters) {
        return win::shellExecute("open", file, parameters, {}, win::kShowNormal);
    };
    ExeDir = ProgramFolder();
    // PlotwellFilesDir is worked out from ExeDir, so ExeDir has to be set on the line before.
    PlotwellFilesDir = win::besideProgram(ExeDir, "Plotwell Files").string();
    OpenDialog1 = layoutDialog("Open File", doc, PlotwellFilesDir);

    // 4. An empty Pad20 layout.
    doc.DeviceType = 1;
    doc.FileName = untitledName(1);
    doc.DeviceFileNames[1].clear();
    doc.keys().clear();
    // SetUpDevicePage reads the DeviceType set just above to pick the page and the key shapes.
    SetUpDevicePage();
    frameShape(SelectedShape);

    // 5. The command line.
    startFromCommandLine(args);

    // 6. The recent files.
    doc.Recent.load(*recentStore_);
    RefreshRecentMenu();
    // With no recent files the first slot becomes a disabled "Recent Files..." line, so the File
    // menu shows that line between its separators instead of nothing.
    if (doc.Recent.count() == 0) {
        RecentMenuItems[1]->setEnabled(false);
        RecentMenuItems[1]->setVisible(true);
        RecentMenuItems[1]->setText(QStringLiteral("Recent Files..."));
    }

    // 7. Layer 0 is current.
    Layer21->setChecked(false);

    // 8. The function menus' tables.
    fillFunctionTables();

    // 9. The message the manager is told to reload its layouts with.
    AssignMessage = static_cast<int>(win::registerWindowMessage("GearloftAssign"));
}

TForm1::~TForm1() = default;

// A single argument is a layout path to open. With two arguments the second gives the device type
// and the first is not read here. No arguments leave the constructor's empty Pad20. Three or more
// arguments, or one blank argument, start an empty Pad20.
void TForm1::startFromCommandLine(const std::vector<std::string>& args) {
    int type = 1;
    if (args.empty())
        return;
    if (args.size() == 1 && !trimmed(args[0]).empty()) {
        if (!doc.load(args[0])) {
            // The message was shown; the empty Pad20 layout stands.
            return;
        }
        setTitle();
        SetUpDevicePage();
        setModified(false);
        // Switches to the first layer and, through LayerRedraw, shades the keys from the loaded
        // entries.
        LayerLayer1Execute();
        return;
    }
    if (args.size() == 2) {
        type = StrToInt(args[1]);
        // The manager passes only types the designer knows; anything else starts as a Pad20.
        if (!isDeviceType(type))
            type = 1;
    }
    doc.DeviceType = type;
    // false: the selection made in the constructor stays instead of moving to the device's first
    // key.
    startEmptyLayout(false);
}

// ---- building the window ----

void TForm1::buildActions() {
    // Each action's hint serves as both tool tip and status tip; the Latin-1 conversion means
    // these captions must stay within that character set.
    auto action = [this](const char* name, const char* caption, const char* hint) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromLatin1(hint));
        a->setStatusTip(QString::fromLatin1(hint));
        return a;
    };
    QStyle* st = style();
    FileNew = action("FileNew", "&New", "Create file");
    FileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileNew->setIcon(styleIcon(st, QStyle::SP_FileIcon));
    FileOpen = action("FileOpen", "&Open", "Open file");
    FileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FileOpen->setIcon(styleIcon(st, QStyle::SP_DialogOpenButton));
    FileSave = action("FileSave", "&Save", "Save file");
    FileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    FileSaveAs = action("FileSaveAs", "Save &As", "");
    FilePrint = action("FilePrint", "&Print", "Print");
    FilePrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    FilePrint->setIcon(letterIcon(Qt::white, QStringLiteral("P")));
    FileExit = action("FileExit", "E&xit", "Exit Application");
    FileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    LayerLayer1 = action("LayerLayer1", "Layer&1", "Change to layer 1");
    LayerLayer1->setIcon(letterIcon(lime(), QStringLiteral("1")));
    LayerLayer2 = action("LayerLayer2", "Layer&2", "Change to layer 2");
    LayerLayer2->setIcon(letterIcon(Qt::red, QStringLiteral("2")));
    savedIcon_ = styleIcon(st, QStyle::SP_DialogSaveButton);
    // setModified swaps the save button between these two icons.
    modifiedIcon_ = letterIcon(QColor(255, 200, 0), QStringLiteral("*"));
    connect(FileNew, &QAction::triggered, this, &TForm1::FileNewExecute);
    connect(FileOpen, &QAction::triggered, this, &TForm1::FileOpenExecute);
    connect(FileSave, &QAction::triggered, this, &TForm1::FileSaveExecute);
    connect(FileSaveAs, &QAction::triggered, this, &TForm1::FileSaveAsExecute);
    connect(FileExit, &QAction::triggered, this, &TForm1::FileExitExecute);
    connect(FilePrint, &QAction::triggered, this, &TForm1::FilePrintExecute);
    connect(LayerLayer1, &QAction::triggered, this, &TForm1::LayerLayer1Execute);
    connect(LayerLayer2, &QAction::triggered, this, &TForm1::LayerLayer2Execute);

    // The device actions double as the device menu's items; the LCD has a plain item.
    struct Device {
        int type;
        const char* name;
        const char* caption;
        void (TForm1::*handler)();
    };
    const Device devices[] = {
        {1, "Device20key", "&Pad20", &TForm1::Device20keyExecute},
        {2, "Device58key", "&Bank58", &TForm1::Device58keyExecute},
        {3, "DeviceJoyPad", "&JoyPad", &TForm1::DeviceJoyPadExecute},
        {4, "DeviceJogPad", "&JogPad", &TForm1::DeviceJogPadExecute},
        {5, "DeviceTreadle", "&Treadle", &TForm1::DeviceTreadleExecute},
        {6, "DeviceCB", "&ContactBox", &TForm1::DeviceCBExecute},
        {7, "DeviceGrid128", "&Grid128", &TForm1::DeviceGrid128Execute},
        {8, "DeviceRow16", "R&ow16", &TForm1::DeviceRow16Execute},
        {11, "LCD1", "&LCD", &TForm1::LCD1Click},
    };
    // DeviceNames and both arrays are indexed by device type, so slots 9 and 10 stay empty.
    // DeviceActions gets no LCD entry; the LCD tool button reaches the LCD item through
    // ToolButton16Click.
    for (const Device& d : devices) {
        QAction* a = action(d.name, d.caption, DeviceNames[static_cast<std::size_t>(d.type)]);
        a->setCheckable(true);
        // The check mark follows the page shown, not the click.
        connect(a, &QAction::triggered, this, [this, a, handler = d.handler] {
            // The item keeps its check only if it is already the remembered one. When the device
            // really changes, SetUpDevicePage then moves the mark. A refused change, because the
            // type is the same or the save prompt was cancelled, leaves the old mark in place.
            a->setChecked(a == rememberedItem_);
            (this->*handler)();
        });
        DeviceMenuItems[static_cast<std::size_t>(d.type)] = a;
        if (d.type != 11)
            DeviceActions[static_cast<std::size_t>(d.type)] = a;
    }
    LCD1 = DeviceMenuItems[11];
}

void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(FileNew);
    file->addAction(FileOpen);
    QAction* import = file->addAction(QStringLiteral("&Import"));
    import->setObjectName(QStringLiteral("Import1"));
    connect(import, &QAction::triggered, this, &TForm1::Import1Click);
    file->addAction(FileSave);
    file->addAction(FileSaveAs);
    file->addAction(FilePrint);
    file->addSeparator();
    QAction* assign = file->addAction(QStringLiteral("Assign to &Device"));
    assign->setObjectName(QStringLiteral("AssigntoDevice1"));
    connect(assign, &QAction::triggered, this, &TForm1::AssigntoDevice1Click);
    file->addSeparator();
    // Items are numbered from 1 and their Tag holds that number, which MRU1Click lowers by 1 to
    // reach the Recent entry; all start hidden until RefreshRecentMenu fills them.
    for (int n = 1; n <= MaxRecentFiles; ++n) {
        QAction* item = file->addAction(QString());
        item->setObjectName(QStringLiteral("MRU%1").arg(n));
        item->setProperty("Tag", n);
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, item] { MRU1Click(item); });
        RecentMenuItems[static_cast<std::size_t>(n)] = item;
    }
    file->addSeparator();
    file->addAction(FileExit);

    Macro1 = bar->addMenu(QStringLiteral("&Macro"));
    Macro1->setObjectName(QStringLiteral("Macro1"));
    // The two Macro menus share one place on the bar: Macro2 serves the jog wheel and Macro1 the
    // other keys, and showMacroMenu shows exactly one of them.
    Macro2 = bar->addMenu(QStringLiteral("&Macro"));
    Macro2->setObjectName(QStringLiteral("Macro2"));
    Macro2->menuAction()->setVisible(false);

    QMenu* options = bar->addMenu(QStringLiteral("O&ptions"));
    options->setObjectName(QStringLiteral("Options1"));
    QAction* launch = options->addAction(QStringLiteral("&Start Tavlo &Runwright"));
    launch->setObjectName(QStringLiteral("Launch1"));
    connect(launch, &QAction::triggered, this, &TForm1::Launch1Click);
    QAction* legend = options->addAction(QStringLiteral("Start Tavlo &Tagsmith"));
    legend->setObjectName(QStringLiteral("StartTavloTagsmith1"));
    legend->setShortcut(QKeySequence(Qt::Key_F9));
    connect(legend, &QAction::triggered, this, &TForm1::StartTavloTagsmith1Click);
    options->addSeparator();
    QMenu* toolbars = options->addMenu(QStringLiteral("Toolba&rs"));
    toolbars->setObjectName(QStringLiteral("Toolbars1"));
    auto check = [&](const char* name, const char* caption, void (TForm1::*handler)()) {
        QAction* a = toolbars->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ViewFile1 = check("ViewFile1", "Standard", &TForm1::ViewFile1Click);
    Layer2 = check("Layer2", "Layer", &TForm1::Layer2Click);
    Device2 = check("Device2", "Device", &TForm1::Device2Click);

    QMenu* layer = bar->addMenu(QStringLiteral("&Layer"));
    layer->setObjectName(QStringLiteral("Layer1"));
    // The Layer menu items copy the actions' captions and tips but relay their triggered signal to
    // the actions, so every layer change goes through LayerLayer1Execute or LayerLayer2Execute,
    // which set both items' checks.
    Layer11 = layer->addAction(LayerLayer1->text());
    Layer11->setObjectName(QStringLiteral("Layer11"));
    Layer21 = layer->addAction(LayerLayer2->text());
    Layer21->setObjectName(QStringLiteral("Layer21"));
    for (QAction* a : {Layer11, Layer21}) {
        a->setCheckable(true);
        a->setStatusTip(a == Layer11 ? LayerLayer1->statusTip() : LayerLayer2->statusTip());
    }
    Layer11->setChecked(true);
    connect(Layer11, &QAction::triggered, LayerLayer1, &QAction::trigger);
    connect(Layer21, &QAction::triggered, LayerLayer2, &QAction::trigger);

    QMenu* device = bar->addMenu(QStringLiteral("&Device"));
    device->setObjectName(QStringLiteral("Device1"));
    // The menu lists Row16 (8) before Grid128 (7), in the same order as the device tool bar.
    for (int type : {1, 2, 3, 4, 5, 6, 8, 7, 11})
        device->addAction(DeviceMenuItems[static_cast<std::size_t>(type)]);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction* topics = help->addAction(QStringLiteral("&Help Topics"));
    topics->setObjectName(QStringLiteral("HelpTopics1"));
    connect(topics, &QAction::triggered, this, &TForm1::HelpTopics1Click);
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("&About..."));
    about->setObjectName(QStringLiteral("About1"));
    connect(about, &QAction::triggered, this, &TForm1::About1Click);

    buildFunctionMenus();
}

void TForm1::buildToolBars() {
    auto button = [](QToolBar* bar, const char* name) {
        auto* b = vcl::make<QToolButton>(bar, name);
        bar->addWidget(b);
        return b;
    };
    ToolBar1 = addToolBar(QStringLiteral("Standard"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    button(ToolBar1, "ToolButton1")->setDefaultAction(FileNew);
    button(ToolBar1, "ToolButton2")->setDefaultAction(FileOpen);
    SaveButton = button(ToolBar1, "ToolButton3");
    SaveButton->setDefaultAction(FileSave);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton4"));
    button(ToolBar1, "ToolButton5")->setDefaultAction(FilePrint);

    ToolBar2 = addToolBar(QStringLiteral("Layer"));
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    auto* layers = new QButtonGroup(this);
    ToolButton6 = button(ToolBar2, "ToolButton6");
    ToolButton7 = button(ToolBar2, "ToolButton7");
    // Both button groups are exclusive QButtonGroups, so checking one button unchecks the others
    // with no code here.
    for (auto [b, a] : {std::pair{ToolButton6, LayerLayer1}, std::pair{ToolButton7, LayerLayer2}}) {
        b->setCheckable(true);
        b->setIcon(a->icon());
        b->setToolTip(a->toolTip());
        layers->addButton(b);
        connect(b, &QToolButton::clicked, a, &QAction::trigger);
    }
    ToolButton6->setChecked(true);

    // The device buttons do not fit beside the others at the window's width.
    addToolBarBreak();
    ToolBar3 = addToolBar(QStringLiteral("Device"));
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 0px; }"));
    auto* devices = new QButtonGroup(this);
    const std::pair<int, const char*> order[] = {
        {1, "ToolButton8"},  {2, "ToolButton9"},  {3, "ToolButton10"},
        {4, "ToolButton11"}, {5, "ToolButton14"}, {6, "ToolButton12"},
        {8, "ToolButton15"}, {7, "ToolButton13"}, {11, "ToolButton16"}};
    for (auto [type, name] : order) {
        QToolButton* b = button(ToolBar3, name);
        b->setCheckable(true);
        b->setText(QString::fromLatin1(DeviceNames[static_cast<std::size_t>(type)]));
        b->setToolTip(b->text());
        devices->addButton(b);
        DeviceButtons[static_cast<std::size_t>(type)] = b;
        // Every button ends up triggering the same action as the Device menu item of its type; the
        // LCD's goes through ToolButton16Click.
        if (type == 11) {
            ToolButton16 = b;
            connect(b, &QToolButton::clicked, this, &TForm1::ToolButton16Click);
        } else {
            connect(b, &QToolButton::clicked, DeviceActions[static_cast<std::size_t>(type)],
                    &QAction::trigger);
        }
    }
    // The Pad20 page shows first, so its button starts pressed; SetUpDevicePage keeps the pressed
    // button in step afterwards.
    DeviceButtons[1]->setChecked(true);
}

void TForm1::buildPages() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    PageControl1 = vcl::make<QStackedWidget>(central, "PageControl1");
    // The page stack takes all extra height, and the caption row keeps its natural height below
    // it.
    column->addWidget(PageControl1, 1);
    auto* captionRow = new QHBoxLayout;
    auto* label = vcl::make<QLabel>(central, "Label1", QStringLiteral("Caption:"));
    TxtCaption = vcl::make<QLineEdit>(central, "TxtCaption");
    // Characters the layout file cannot hold, and text beyond what it stores, are refused as
    // they are typed.
    keepToLayoutCaption(TxtCaption);
    label->setBuddy(TxtCaption);
    captionRow->addWidget(label);
    captionRow->addWidget(TxtCaption, 1);
    column->addLayout(captionRow);
    setCentralWidget(central);
    // Typing writes straight into the selected key's caption on the current layer. The selection
    // handlers' setText also fires this signal, but TxtCaptionChange then finds the text unchanged
    // and does nothing.
    connect(TxtCaption, &QLineEdit::textChanged, this, &TForm1::TxtCaptionChange);

    int shapeNumber = 0;
    auto text = [](QWidget* page, const char* caption, int x, int y, int w = 120) {
        auto* l = new QLabel(QString::fromLatin1(caption), page);
        l->setGeometry(x, y, w, 16);
        return l;
    };
    // Nine pages, index 0 to 8; pageOfDevice maps device types onto them and pageKeys gives each
    // page's key places.
    for (int page = 0; page < 9; ++page) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("TabSheet%1").arg(page + 1));
        PageControl1->addWidget(sheet);
        TabSheets[static_cast<std::size_t>(page)] = sheet;

        // What sits behind the keys comes first, so that the keys stay on top.
        if (page == 2) {
            // The JoyPad's selection frame lies behind the arrows it frames.
            Shp116 = new TShape(sheet, QStringLiteral("Shp116"), TShape::Kind::Rect, 58);
            Shp116->setAttribute(Qt::WA_TransparentForMouseEvents);
            Shp116->hide();
        }
        if (page == 3) {
            // The ring and the wheel are circles whose Tag holds a base key number, and the
            // shuttle dialog adds a position to the ring's Tag to reach its keys. All three
            // circles are centred on (273, 276): the wheel lies over the ring and the hub Shp308
            // over both.
            ShpShuttle = new TShape(sheet, QStringLiteral("ShpShuttle"), TShape::Kind::Circle, 60);
            ShpShuttle->setGeometry(205, 208, 136, 136);
            ShpJog = new TShape(sheet, QStringLiteral("ShpJog"), TShape::Kind::Circle, 58);
            ShpJog->setGeometry(223, 226, 100, 100);
            Shp308 = new TShape(sheet, QStringLiteral("Shp308"), TShape::Kind::Circle, 0);
            Shp308->setGeometry(261, 264, 24, 24);
            Shp308->setBrush(palette().color(QPalette::Window));
            ShpJog->setBrush(palette().color(QPalette::Button));
            connect(ShpShuttle, &TShape::mouseDown, this, &TForm1::ShpShuttleMouseDown);
            connect(ShpJog, &TShape::mouseDown, this, &TForm1::ShpKeyMouseDown2);
            connect(Shp308, &TShape::mouseDown, this, &TForm1::Shp308MouseDown);
        }

        for (const KeyPlace& k : pageKeys(page)) {
            const TShape::Kind kind =
                k.form == KeyForm::Circle ? TShape::Kind::Circle : TShape::Kind::RoundRect;
            // Shapes are numbered across all pages in creation order (Shape1, Shape2, ...),
            // SetUpDevicePage recognises key shapes by this name prefix, and their Tag is the key
            // number.
            auto* shape =
                new TShape(sheet, QStringLiteral("Shape%1").arg(++shapeNumber), kind, k.key);
            shape->setGeometry(k.x, k.y, k.w, k.h);
            connect(shape, &TShape::mouseDown, this, &TForm1::ShpKeyMouseDown);
        }

        switch (page) {
        case 2: {
            struct Arrow {
                const char* name;
                TImage::Arrow arrow;
                int tag, x, y;
            };
            // Tags 58 to 63 are the six joystick directions, the same range SetUpDevicePage maps
            // to placeholder_ on the JoyPad.
            const Arrow arrows[] = {
                {"ImgJoyLeft", TImage::Arrow::Left, 58, 197, 162},
                {"ImgCCW", TImage::Arrow::CounterClockwise, 59, 197, 116},
                {"ImgJoyUp", TImage::Arrow::Up, 60, 257, 116},
                {"ImgCW", TImage::Arrow::Clockwise, 61, 317, 116},
                {"ImgJoyRight", TImage::Arrow::Right, 62, 317, 162},
                {"ImgJoyDown", TImage::Arrow::Down, 63, 257, 210},
            };
            for (const Arrow& a : arrows) {
                auto* img = new TImage(sheet, QString::fromLatin1(a.name), a.arrow, a.tag);
                img->setGeometry(a.x, a.y, 32, 32);
                connect(img, &TImage::mouseDown, this, &TForm1::ImgCCWMouseDown);
            }
            // Shp117, the dark circle in the middle of the arrows, opens the joystick dialog on a
            // press of any button.
            Shp117 = new TShape(sheet, QStringLiteral("Shp117"), TShape::Kind::Circle, 0);
            Shp117->setGeometry(259, 164, 28, 28);
            Shp117->setBrush(palette().color(QPalette::Dark));
            connect(Shp117, &TShape::mouseDown, this, &TForm1::Shp117MouseDown);
            break;
        }
        case 4:
            text(sheet, "Left Pedal", 88, 250);
            text(sheet, "Center Pedal", 232, 250);
            text(sheet, "Right Pedal", 388, 250);
            break;
        case 5: {
            text(sheet, "Front View", 133, 58);
            text(sheet, "Back View", 133, 178);
            // These decorations have Tag 0 but names that do not start with "Shape", so
            // SetUpDevicePage does not take them for key 0.
            auto* red = new TShape(sheet, QStringLiteral("ShpLedRed"), TShape::Kind::Circle, 0);
            red->setGeometry(440, 84, 14, 14);
            red->setBrush(QColor(Qt::red));
            auto* green = new TShape(sheet, QStringLiteral("ShpLedGreen"), TShape::Kind::Circle, 0);
            green->setGeometry(440, 106, 14, 14);
            green->setBrush(lime());
            auto* cord = new TShape(sheet, QStringLiteral("ShpCord"), TShape::Kind::Rect, 0);
            cord->setGeometry(20, 150, 100, 8);
            cord->setBrush(QColor(Qt::black));
            text(sheet, "Cord", 20, 162, 60);
            break;
        }
        case 6:
            text(sheet, "Columns 1 to 16", 20, 6);
            text(sheet, "Rows 1 to 8", 20, 338);
            break;
        case 8: {
            auto* lcd = new TShape(sheet, QStringLiteral("LCDshp"), TShape::Kind::Rect, 0);
            lcd->setGeometry(141, 10, 264, 70);
            lcd->setBrush(QColor(120, 160, 100));
            break;
        }
        default:
            break;
        }
    }
}

// ---- shared operations ----

int TForm1::currentLayer() const {
    // The Layer menu's second item holds the current layer: checked means 1, otherwise 0.
    return Layer21->isChecked() ? 1 : 0;
}

bool TForm1::keyPresent(int key) const {
    // A key counts as present when its number is in range and SetUpDevicePage gave it a shape or
    // placeholder_; keys mapped to junkshp_ do not exist on the shown device.
    return key >= 0 && key < KeyNumbers && KeyShapes[static_cast<std::size_t>(key)] != junkshp_;
}

std::array<bool, KeyNumbers> TForm1::presentKeys() const {
    std::array<bool, KeyNumbers> present{};
    for (int k = 0; k < KeyNumbers; ++k)
        present[static_cast<std::size_t>(k)] = keyPresent(k);
    return present;
}

void TForm1::setModified(bool modified) {
    doc.Modified = modified;
    // Image 2 marks unsaved changes, image 15 a saved layout.
    SaveButton->setProperty("ImageIndex", modified ? 2 : 15);
    SaveButton->setIcon(modified ? modifiedIcon_ : savedIcon_);
}

void TForm1::setTitle() {
    // The window title and the application title are kept the same.
    const std::string title = "Tavlo Plotwell - " + trimmed(fileNamePart(doc.FileName));
    setWindowTitle(vcl::qpath(title));
    vcl::setApplicationTitle(title);
}

bool TForm1::SavePrompt() {
    if (!doc.Modified)
        return true;
    // Yes saves and No drops the changes by clearing Modified; Cancel or closing the box returns
    // false, so the calling command stops.
    switch (vcl::messageBox(SavePromptText, ProgramCaption, vcl::Buttons::YesNoCancel,
                            vcl::Icon::Question)) {
    case vcl::IDYES:
        FileSaveExecute();
        // A Save As that was cancelled, or a save that failed, keeps the changes: the command
        // that asked does not go on to drop them.
        return !doc.Modified;
    case vcl::IDNO:
        setModified(false);
        return true;
    default:
        return false;
    }
}

// On success the page is rebuilt for the loaded device, the file joins the recent list and the
// first layer is shown. On failure nothing on screen changes, and the callers put back their
// previous FileName.
bool TForm1::LoadLayoutFile(const std::string& path) {
    if (!doc.load(path))
        return false;
    setTitle();
    SetUpDevicePage();
    AddRecentFile(path);
    setModified(false);
    LayerLayer1Execute();
    return true;
}

bool TForm1::WriteLayoutFile() {
    // The write is told which keys the device has. setModified then copies whatever Modified the
    // write left, so the save icon follows a successful or failed write alike.
    const bool written = doc.write(presentKeys());
    setModified(doc.Modified);
    return written;
}

void TForm1::SetUpDevicePage() {
    const int type = doc.DeviceType;
    // Types without a page of their own mark the Pad20 button and item, while the page shown still
    // comes from pageOfDevice.
    const int shownType = hasOwnPage(type) ? type : 1;
    if (rememberedItem_)
        rememberedItem_->setChecked(false);
    QWidget* page = TabSheets[static_cast<std::size_t>(pageOfDevice(type))];
    PageControl1->setCurrentWidget(page);
    rememberedButton_ = DeviceButtons[static_cast<std::size_t>(shownType)];
    rememberedItem_ = DeviceMenuItems[static_cast<std::size_t>(shownType)];
    rememberedButton_->setChecked(true);
    rememberedItem_->setChecked(true);

    // Every key first maps to junkshp_. Then each direct child whose name starts with "Shape" and
    // whose Tag lies in 0..KeyNumbers-1 takes its own slot and adds one to KeyCount.
    KeyShapes.fill(junkshp_);
    KeyCount = 0;
    for (TShape* s : page->findChildren<TShape*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!s->objectName().startsWith(QStringLiteral("Shape")) || s->Tag < 0 ||
            s->Tag >= KeyNumbers)
            continue;
        KeyShapes[static_cast<std::size_t>(s->Tag)] = s;
        ++KeyCount;
    }
    // On the JoyPad (3) keys 58..63, and on the JogPad (4) keys 58..89, have no shape of their
    // own. They map to placeholder_ so they count as present while LayerRedraw skips them, and
    // KeyCount comes from designer::KeyCount instead of the count above.
    if (type == 3 || type == 4) {
        const int last = type == 3 ? 63 : 89;
        for (int k = 58; k <= last; ++k)
            KeyShapes[static_cast<std::size_t>(k)] = placeholder_;
        KeyCount = designer::KeyCount(type);
    }

    // The backlight shift item shows for types 3, 4, 8 and 11 and the LCD items only for 11, in
    // both the key popup and the Macro menu.
    const bool backlight = type == 3 || type == 4 || type == 8 || type == 11;
    const bool lcd = type == 11;
    for (const QString& prefix : {QStringLiteral("Popup1"), QStringLiteral("Macro1")}) {
        if (auto* a = findChild<QAction*>(prefix + QStringLiteral("BacklightShiftKey")))
            a->setVisible(backlight);
        for (const char* item : {"LCDBackspace1", "LCDClearAll1"})
            if (auto* a = findChild<QAction*>(prefix + QString::fromLatin1(item)))
                a->setVisible(lcd);
    }
}

void TForm1::LayerRedraw() {
    if (SelectedShape)
        SelectedShape->setPen(palette().color(QPalette::WindowText), 1);
    const int layer = currentLayer();
    const auto& keys = doc.keys();
    const QColor shadow = palette().color(QPalette::Dark);
    for (int k = 0; k < KeyNumbers; ++k) {
        TShape* s = KeyShapes[static_cast<std::size_t>(k)];
        if (s == junkshp_ || s == placeholder_)
            continue;
        const int ft = keys.FunctionType[static_cast<std::size_t>(elementIndex(k, layer))];
        // An entry of function type 0 or 8 on this layer leaves the key clear; every other type
        // gives it the dark brush.
        s->setBrush(ft != 0 && ft != 8 ? std::optional<QColor>(shadow) : std::nullopt);
    }
    // On the JogPad the wheel and ring are not in KeyShapes, so they are shaded separately from
    // their keys' entries.
    if (doc.DeviceType == 4)
        ShadeJogAndShuttle();
}

void TForm1::ShadeJogAndShuttle() {
    const int layer = currentLayer();
    const auto& keys = doc.keys();
    auto hasCodes = [&](int k) {
        return !keys.Codes[static_cast<std::size_t>(elementIndex(k, layer))].empty();
    };
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor face = palette().color(QPalette::Button);
    // The wheel is shaded when key 58 or 59 has codes on this layer and otherwise takes the button
    // face; the ring follows ShuttleShaded and goes clear instead of face-coloured.
    ShpJog->setBrush(hasCodes(58) || hasCodes(59) ? shadow : face);
    ShpShuttle->setBrush(ShuttleShaded(keys, layer) ? std::optional<QColor>(shadow) : std::nullopt);
}

void TForm1::AddRecentFile(const std::string& name) {
    doc.Recent.add(name);
    RefreshRecentMenu();
}

void TForm1::RefreshRecentMenu() {
    const QFontMetrics metrics(font());
    const auto width = [&](const std::string& s) { return metrics.horizontalAdvance(vcl::qs(s)); };
    // Item n shows entry n-1, with a caption built by recentItemCaption from the number, the path,
    // the program folder and a width measure in the window's font; empty entries are skipped.
    for (int n = 1; n <= doc.Recent.count(); ++n) {
        const std::string& entry = doc.Recent.entry(n - 1);
        if (entry.empty())
            continue;
        QAction* item = RecentMenuItems[static_cast<std::size_t>(n)];
        item->setEnabled(true);
        item->setVisible(true);
        item->setText(vcl::qpath(recentItemCaption(n, entry, ExeDir, width)));
    }
}

void TForm1::frameShape(TShape* shape) {
    // A 3-pixel pen in the layer's colour marks the selection, and unframeSelected puts back the
    // 1-pixel text-coloured pen.
    if (shape)
        shape->setPen(frameColour(currentLayer()), 3);
}

void TForm1::unframeSelected() {
    if (SelectedShape)
        SelectedShape->setPen(palette().color(QPalette::WindowText), 1);
}

void TForm1::showMacroMenu(bool jog) {
    Macro1->menuAction()->setVisible(!jog);
    Macro2->menuAction()->setVisible(jog);
}

// Used when a device change is refused, so the button of the page still shown is pressed again.
void TForm1::pressRememberedDevice() {
    if (rememberedButton_)
        rememberedButton_->setChecked(true);
}

// ---- file commands ----

void TForm1::FileNewExecute() {
    if (!SavePrompt())
        return;
    // The device stays; only its entries, the key brushes, the name and this device's remembered
    // file go. Here the ring takes the button face, where startEmptyLayout makes it clear.
    doc.keys().clear();
    for (TShape* s : KeyShapes)
        if (s != junkshp_ && s != placeholder_)
            s->setBrush(std::nullopt);
    ShpJog->setBrush(palette().color(QPalette::Button));
    ShpShuttle->setBrush(palette().color(QPalette::Button));
    doc.FileName = untitledName(doc.DeviceType);
    setTitle();
    TxtCaption->clear();
    setModified(false);
    doc.DeviceFileNames[static_cast<std::size_t>(doc.DeviceType)].clear();
}

void TForm1::FileOpenExecute() {
    if (!SavePrompt())
        return;
    const std::string previous = doc.FileName;
    // The filter follows the device shown each time, while the folder stays where the last chosen
    // file was.
    OpenDialog1.filterIndex = DeviceFilterIndex[static_cast<std::size_t>(doc.DeviceType)];
    const auto chosen = vcl::services().openDialog(OpenDialog1);
    if (!chosen)
        return;
    rememberOpenDialog(*chosen);
    doc.FileName = chosen->path;
    // On a failed load the previous name comes back, so the title and later saves keep pointing at
    // the layout still shown.
    if (!LoadLayoutFile(doc.FileName))
        doc.FileName = previous;
}

void TForm1::rememberOpenDialog(const vcl::FileDialogResult& chosen) {
    OpenDialog1.filterIndex = chosen.filterIndex;
    OpenDialog1.initialDir = folderPart(chosen.path);
}

void TForm1::FileSaveExecute() {
    // Any name containing "Untitled" is taken as never saved and goes to Save As.
    if (doc.FileName.find("Untitled") != std::string::npos)
        FileSaveAsExecute();
    else
        WriteLayoutFile();
}

void TForm1::FileSaveAsExecute() {
    auto request = layoutDialog("Save As", doc, PlotwellFilesDir);
    request.fileName = doc.FileName;
    request.overwritePrompt = true;
    // SaveAsDone is cleared before the dialog, so a cancel or a failed write leaves it false;
    // Modified also stays set then, which makes SavePrompt report that the changes were kept.
    doc.SaveAsDone = false;
    const auto chosen = vcl::services().saveDialog(request);
    if (!chosen)
        return;
    const std::string previous = doc.FileName;
    doc.FileName = chosen->path;
    if (!WriteLayoutFile()) {
        // Nothing was saved: the layout keeps its name, title and place in the lists.
        doc.FileName = previous;
        return;
    }
    doc.SaveAsDone = true;
    setModified(false);
    setTitle();
    AddRecentFile(doc.FileName);
    // This file becomes the one deviceCommand reloads on a later switch back to this device type.
    doc.DeviceFileNames[static_cast<std::size_t>(doc.DeviceType)] = doc.FileName;
}

void TForm1::FileExitExecute() {
    if (!SavePrompt())
        return;
    // close() runs closeEvent, which asks SavePrompt again; after Yes or No Modified is already
    // false, so that second prompt returns at once.
    close();
}

void TForm1::FormCloseQuery(bool& CanClose) {
    // A failed or cancelled save keeps the window, so a path never written is never sent.
    CanClose = SavePrompt();
    // The recent list is saved even when closing is refused, and a failure is only reported.
    vcl::HourGlass hourGlass;
    if (!doc.Recent.save(*recentStore_))
        vcl::messageBox("Error saving settings", ProgramCaption);
    if (CanClose)
        NotifyOrOfferAssignment(doc, ExeDir, KnownUnits, *this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TForm1::MRU1Click(QAction* sender) {
    if (!SavePrompt())
        return;
    // Tag n names entry n-1; a Tag outside the list's count does nothing.
    const int index = sender->property("Tag").toInt() - 1;
    if (index < 0 || index >= doc.Recent.count())
        return;
    const std::string previous = doc.FileName;
    doc.FileName = doc.Recent.entry(index);
    if (!LoadLayoutFile(doc.FileName))
        doc.FileName = previous;
}

// ---- layers ----

void TForm1::LayerLayer1Execute() {
    Layer11->setChecked(true);
    Layer21->setChecked(false);
    ToolButton6->setChecked(true);
    // The key popup's item with Tag 0 is hidden on the first layer and shown on the second.
    if (QAction* same = PopupItemsByTag[0])
        same->setVisible(false);
    LayerRedraw();
}

void TForm1::LayerLayer2Execute() {
    Layer11->setChecked(false);
    Layer21->setChecked(true);
    ToolButton7->setChecked(true);
    if (QAction* same = PopupItemsByTag[0])
        same->setVisible(true);
    LayerRedraw();
}

// ---- devices ----

void TForm1::deviceCommand(int type) {
    // Choosing the device already shown does nothing, not even a save prompt.
    if (doc.DeviceType == type)
        return;
    if (!SavePrompt()) {
        pressRememberedDevice();
        return;
    }
    doc.DeviceType = type;
    std::string& remembered = doc.DeviceFileNames[static_cast<std::size_t>(type)];
    // A device that had a file saved under Save As for it reopens that file; if that file no
    // longer loads, it is forgotten and an empty layout starts.
    if (!remembered.empty()) {
        doc.FileName = remembered;
        if (LoadLayoutFile(doc.FileName))
            return;
        doc.DeviceFileNames[static_cast<std::size_t>(type)].clear();
    }
    startEmptyLayout(true);
}

void TForm1::startEmptyLayout(bool selectFirstKey) {
    doc.keys().clear();
    SetUpDevicePage();
    for (TShape* s : KeyShapes)
        if (s != junkshp_ && s != placeholder_)
            s->setBrush(std::nullopt);
    if (doc.DeviceType == 4) {
        ShpShuttle->setBrush(std::nullopt);
        ShpJog->setBrush(palette().color(QPalette::Button));
    }
    doc.FileName = untitledName(doc.DeviceType);
    setTitle();
    Layer11->setChecked(true);
    Layer21->setChecked(false);
    ToolButton6->setChecked(true);
    showMacroMenu(false);
    // Only a device switch moves the selection: the old frame and the JoyPad frame go, and the
    // device's first key is framed.
    if (!selectFirstKey)
        return;
    unframeSelected();
    Shp116->hide();
    SelectedShape = KeyShapes[static_cast<std::size_t>(firstKey(doc.DeviceType))];
    frameShape(SelectedShape);
}

void TForm1::Device20keyExecute() {
    deviceCommand(1);
}
void TForm1::Device58keyExecute() {
    deviceCommand(2);
}
void TForm1::DeviceJoyPadExecute() {
    deviceCommand(3);
}
void TForm1::DeviceJogPadExecute() {
    deviceCommand(4);
}
void TForm1::DeviceTreadleExecute() {
    deviceCommand(5);
}
void TForm1::DeviceCBExecute() {
    deviceCommand(6);
}
void TForm1::DeviceGrid128Execute() {
    deviceCommand(7);
}
void TForm1::DeviceRow16Execute() {
    deviceCommand(8);
}
void TForm1::LCD1Click() {
    deviceCommand(11);
}
void TForm1::ToolButton16Click() {
    LCD1->trigger();
}

// ---- selection ----

void TForm1::ShpKeyMouseDown(TShape* sender, Qt::MouseButton button) {
    // Any button selects the key and shows its caption for the current layer. Only the right
    // button goes on to the popup, where items are checked from the key's function type and codes.
    unframeSelected();
    SelectedShape = sender;
    showMacroMenu(false);
    Shp116->hide();
    frameShape(sender);
    const auto i = static_cast<std::size_t>(elementIndex(sender->Tag, currentLayer()));
    const auto& keys = doc.keys();
    TxtCaption->setText(vcl::qs(keys.Caption[i]));
    if (button != Qt::RightButton)
        return;
    for (const char* group : {"Popup1MouseClick", "Popup1LayerShiftKey"})
        if (auto* a = findChild<QAction*>(QString::fromLatin1(group)))
            a->setVisible(true);
    checkItems(PopupCheckTags(keys.FunctionType[i], keys.Codes[i]), -1);
    PopupMenu1->popup(QCursor::pos());
}

void TForm1::ShpKeyMouseDown2(TShape*, Qt::MouseButton button) {
    unframeSelected();
    Shp116->hide();
    SelectedShape = ShpJog;
    frameShape(ShpJog);
    showMacroMenu(true);
    if (button == Qt::RightButton)
        PopupJog->popup(QCursor::pos());
}

void TForm1::Shp308MouseDown(TShape*, Qt::MouseButton) {
    // The hub opens the jog popup only while the wheel is the selection; otherwise a press on it
    // does nothing.
    if (SelectedShape == ShpJog)
        PopupJog->popup(QCursor::pos());
}

void TForm1::ShpShuttleMouseDown(TShape*, Qt::MouseButton button) {
    unframeSelected();
    Shp116->hide();
    SelectedShape = ShpShuttle;
    frameShape(ShpShuttle);
    showMacroMenu(false);
    // The shuttle dialog opens only on a right press, and only when it exists.
    if (button == Qt::RightButton && FrmShuttle)
        FrmShuttle->ShowModal();
}

void TForm1::ImgCCWMouseDown(TImage* sender, Qt::MouseButton button) {
    unframeSelected();
    SelectedShape = Shp116;
    // Shp116 takes the arrow's Tag and becomes the selected shape, so caption edits and function
    // commands act on that direction key.
    Shp116->Tag = sender->Tag;
    const auto i = static_cast<std::size_t>(elementIndex(sender->Tag, currentLayer()));
    const int ft = doc.keys().FunctionType[i];
    Shp116->setBrush(ft != 0 && ft != 8 ? std::optional<QColor>(palette().color(QPalette::Dark))
                                        : std::nullopt);
    TxtCaption->setText(vcl::qs(doc.keys().Caption[i]));
    const QRect r = sender->geometry();
    // The frame reaches 3 pixels left and right, 2 above and 3 below the arrow: the arrow at (197,
    // 162) of 32 by 32 gets a frame at (194, 160) of 38 by 37.
    Shp116->setGeometry(r.x() - 3, r.y() - 2, r.width() + 6, r.height() + 5);
    frameShape(Shp116);
    Shp116->show();
    SelectedImage = sender;
    if (button == Qt::RightButton && JoystickFrm)
        JoystickFrm->ShowModal();
}

void TForm1::Shp117MouseDown(TShape*, Qt::MouseButton) {
    if (JoystickFrm)
        JoystickFrm->ShowModal();
}

void TForm1::selectUnshown(TShape* shape) {
    // The selection changes without a frame, since the shape is not on the page shown.
    unframeSelected();
    Shp116->hide();
    SelectedShape = shape;
}

void TForm1::selectJoystickDirection(int key) {
    // Only keys that IsDirection accepts are handled; the press is made with the left button, so
    // no dialog opens.
    if (!IsDirection(key))
        return;
    const JoystickDirection& d = JoystickDirections[static_cast<std::size_t>(key - FirstDirection)];
    if (auto* image = PageControl1->findChild<TImage*>(QString::fromLatin1(d.image)))
        ImgCCWMouseDown(image, Qt::LeftButton);
}

QColor TForm1::keyShade() const {
    return palette().color(QPalette::Dark);
}

void TForm1::showCaption(const std::string& caption) {
    TxtCaption->setText(vcl::qs(caption));
}

void TForm1::TxtCaptionChange() {
    // Shapes with a negative Tag, as junkshp_ and placeholder_ have, or a Tag past the key table
    // take no caption.
    if (!SelectedShape || SelectedShape->Tag < 0 || SelectedShape->Tag >= KeyNumbers)
        return;
    auto& caption =
        doc.keys()
            .Caption[static_cast<std::size_t>(elementIndex(SelectedShape->Tag, currentLayer()))];
    const std::string text = vcl::ansi(TxtCaption->text());
    // Only a real change marks the layout modified, so the selection handlers' setText calls leave
    // Modified alone.
    if (text == caption)
        return;
    caption = text;
    setModified(true);
}

// ---- tool bars ----

void TForm1::ViewFile1Click() {
    // The check follows the tool bar's visibility after the toggle, not the item's own check
    // state.
    ToolBar1->setVisible(ToolBar1->isHidden());
    ViewFile1->setChecked(!ToolBar1->isHidden());
}

void TForm1::Layer2Click() {
    ToolBar2->setVisible(ToolBar2->isHidden());
    Layer2->setChecked(!ToolBar2->isHidden());
}

void TForm1::Device2Click() {
    ToolBar3->setVisible(ToolBar3->isHidden());
    Device2->setChecked(!ToolBar3->isHidden());
}

void TForm1::About1Click() {
    // Nothing happens when no About box was made.
    if (AboutBox)
        AboutBox->exec();
}
