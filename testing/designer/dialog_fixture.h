#pragma once

// The designer's forms on a fresh registry with scripted boxes, started on an empty layout, and
// a helper that runs a script inside a dialog's modal loop, as the user's clicks would.

#include "Forms.h"
#include "designer/function_menus.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/scripted_services.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// A script that leaves the dialog open fails and has it closed, so that no test hangs.
inline void whenModal(QDialog* dialog, std::function<void()> script) {
    QTimer::singleShot(0, dialog, [dialog, script = std::move(script)] {
        script();
        if (dialog->isVisible()) {
            ADD_FAILURE() << dialog->objectName().toStdString() << " left open";
            dialog->reject();
        }
    });
}

class DialogTest : public ::testing::Test {
protected:
    // An empty layout of `deviceType`, as the manager starts the designer.
    explicit DialogTest(const char* deviceType) : forms({" ", deviceType}) {}

    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    PlotwellForms forms;
    TForm1& form = forms.form1;

    designer::KeyEntry entry(int key, int layer = 0) const {
        return designer::EntryOf(form.doc.keys(), key, layer);
    }
    void put(int key, const designer::KeyEntry& e, int layer = 0) {
        designer::PutEntry(form.doc.keys(), key, layer, e);
    }
};
