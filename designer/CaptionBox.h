#pragma once

// The boxes whose text becomes a key's caption in the layout file: the main page's, the macro
// editor's and the joystick dialog's.

#include "designer/layout_file.h"
#include "tavlo/layout_writer.h"
#include "vcl/qt_services.h"

#include <QLineEdit>
#include <string>

// Keeps `box` to what a record's caption can hold: characters of Windows-1252, and no more of
// them than the file stores, counted as written (a double quote takes the four of "^Qvq").
// Whatever else reaches a caption is left to Save to refuse.
inline void keepToLayoutCaption(QLineEdit* box) {
    vcl::refuseOutsideCodePage(box, tavlo::MaxCaptionField, [](const std::string& caption) {
        return designer::escapeCaption(caption).size();
    });
}
