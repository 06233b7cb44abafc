#pragma once

// Making a form's controls. Each is made on its parent with its component name as its object
// name, by which the forms and their tests find it; forms without layouts place it at once, at
// the left, top, width and height they were drawn with.

#include <QLatin1String>
#include <QRect>
#include <QWidget>

#include <utility>

namespace vcl {

// `new W(args..., parent)` named `name`: a caption, where W takes one, comes first.
template <class W, class Parent, class... Args>
W* make(Parent* parent, const char* name, Args&&... args) {
    auto* made = new W(std::forward<Args>(args)..., parent);
    made->setObjectName(QLatin1String(name));
    return made;
}

// The same, placed at `geometry` on its parent.
template <class W, class... Args>
W* makeAt(QWidget* parent, const char* name, const QRect& geometry, Args&&... args) {
    W* made = make<W>(parent, name, std::forward<Args>(args)...);
    made->setGeometry(geometry);
    return made;
}

} // namespace vcl
