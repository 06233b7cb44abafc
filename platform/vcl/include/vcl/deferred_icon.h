#pragma once

// An icon made when it is first drawn or asked about. Finding a style's or a theme's icon
// reads the icon theme's index and image files; a window need not wait for that before it is
// shown, as its tool buttons draw their icons only when the window is painted.

#include <QIcon>

#include <functional>

namespace vcl {

// The icon `make` returns, made once, by the first use of any copy. Until it is made it counts
// as not null: `make` must return an icon.
QIcon deferredIcon(std::function<QIcon()> make);

} // namespace vcl
