#pragma once

// Menus built from the function item tables: each action is named by its menu's prefix, the
// item's name and an ending, and carries the item's Tag and Hint, which its handler reads.

#include "designer/function_menus.h"
#include "vcl/services.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

int tagOf(const QAction* item);
std::string hintOf(const QAction* item);

// Adds `items` (groups as submenus) to `menu` as checkable actions; `handlerOf` gives what an
// item runs when it is chosen, or nothing.
using ItemHandler = std::function<void(QAction*)>;
// A form's item handler, run as the class library runs event handlers.
template <typename Form> ItemHandler bindItem(Form* form, void (Form::*handler)(QAction*)) {
    return [form, handler](QAction* a) { vcl::runHandler([&] { (form->*handler)(a); }); };
}
void addPopupItems(QMenu* menu, const QString& prefix, const QString& nameEnd,
                   const std::vector<designer::FunctionItem>& items,
                   const std::function<ItemHandler(const designer::FunctionItem&)>& handlerOf);
