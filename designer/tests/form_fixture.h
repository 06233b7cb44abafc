/*
 * Opens the designer's main window for a test with the registry, config home and runtime folder
 * all inside a fresh temporary folder, and with scripted message boxes and dialogs installed.
 * start builds the form and replaces its program-folder and shell hooks. The other helpers reach
 * into the form's key shapes, document and child widgets, so they only work after start. Each
 * shell request is recorded in shellCalls and answered with shellResult.
 */
#pragma once

// The designer's main window on the offscreen platform with scripted boxes and dialogs, a
// recording shell and fresh registry, settings and window folders.

#include "Unit1.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"

#include <QAction>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace designer_test {

using designer::elementIndex;
using tavlo::testing::readFile;
using tavlo::testing::writeFile;

// Sets the mode to exactly owner read, write and execute, because Qt wants a 0700 XDG_RUNTIME_DIR.
// Returning the path lets the initialiser below create the folder before the variable is set.
inline std::string makeRuntimeDir(const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
}

class DesignerFormTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before the variables that point into
    // it. They are destroyed in reverse, so the form goes before the services and variables it ran
    // under.
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    tavlo::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    tavlo::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", makeRuntimeDir(dir / "run")};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    std::unique_ptr<TForm1> form;

    // What the form's shell was asked to open (file and parameters), and its answer.
    std::vector<std::pair<std::string, std::string>> shellCalls;
    // Every recorded shell call returns this value; a test may change it before it triggers a
    // command.
    std::intptr_t shellResult = 42;

    // The new form is built before any previous one is released. The hooks are assigned only after
    // its constructor returns, so the constructor itself sees neither of them.
    TForm1& start(const std::vector<std::string>& args = {}) {
        form = std::make_unique<TForm1>(args);
        // The commands that read the program's folder again find this test's folder; nothing
        // is started.
        form->ProgramFolder = [this] { return dir.str(); };
        form->ShellExecute = [this](const std::string& file, const std::string& parameters) {
            shellCalls.emplace_back(file, parameters);
            return shellResult;
        };
        return *form;
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    // No bounds check on the key. caption and functionType return references into the document, so
    // a test can write to them directly.
    TShape* shape(int key) { return form->KeyShapes[static_cast<std::size_t>(key)]; }
    std::string& caption(int key, int layer) {
        return form->doc.keys().Caption[static_cast<std::size_t>(elementIndex(key, layer))];
    }
    int& functionType(int key, int layer) {
        return form->doc.keys().FunctionType[static_cast<std::size_t>(elementIndex(key, layer))];
    }
    std::string title() const { return vcl::ansi(form->windowTitle()); }
    std::string pageShown() const {
        return form->PageControl1->currentWidget()->objectName().toStdString();
    }
    QToolButton* button(const char* name) const {
        return form->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) const {
        return form->findChild<QAction*>(QString::fromLatin1(name));
    }
    std::string itemText(int n) const {
        return vcl::ansi(form->RecentMenuItems[static_cast<std::size_t>(n)]->text());
    }
    void select(int key, Qt::MouseButton b = Qt::LeftButton) {
        form->ShpKeyMouseDown(shape(key), b);
    }
    void type(const std::string& text) { form->TxtCaption->setText(vcl::qs(text)); }
    // A layout file of `type` with one caption on key `key`, layer 0.
    std::string layoutFile(const std::string& name, int deviceType, int key,
                           const std::string& text) {
        // Writes the device-type line, then one CRLF-ended record for `key` on layer 0 with `text`
        // as its quoted caption; the file's other columns are fixed.
        writeFile(dir / name, std::to_string(deviceType) + "\r\n" + std::to_string(key) +
                                  ",0,1,\"" + text + "\",0,0,0,\"\"\r\n");
        return path(name);
    }
    bool framed(TShape* s, const QColor& colour) const {
        return s->penWidth() == 3 && s->penColour() == colour;
    }
};

} // namespace designer_test
