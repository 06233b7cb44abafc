/*
 * Builds popup menus from the function item tables and reads back the Tag and Hint that each
 * action carries. addPopupItems walks the items recursively: a leaf becomes a plain action and a
 * group becomes a submenu filled by the same call. Both kinds get the same name, properties,
 * status tip and check box, and tagOf and hintOf read those properties when a handler runs.
 */
#include "PopupItems.h"

#include "vcl/qt_services.h"

#include <QAction>
#include <QMenu>

// An action without a Tag property gives 0, as QVariant's toInt does on an invalid value.
int tagOf(const QAction* item) {
    return item->property("Tag").toInt();
}

std::string hintOf(const QAction* item) {
    return vcl::ansi(item->property("Hint").toString());
}

void addPopupItems(QMenu* menu, const QString& prefix, const QString& nameEnd,
                   const std::vector<designer::FunctionItem>& items,
                   const std::function<ItemHandler(const designer::FunctionItem&)>& handlerOf) {
    for (const designer::FunctionItem& item : items) {
        QAction* action = nullptr;
        if (item.leaves.empty()) {
            action = menu->addAction(vcl::qs(item.popupCaption));
        } else {
            QMenu* sub = menu->addMenu(vcl::qs(item.popupCaption));
            sub->setObjectName(prefix + vcl::qs(item.name) + nameEnd + QStringLiteral("Menu"));
            action = sub->menuAction();
            addPopupItems(sub, prefix, nameEnd, item.leaves, handlerOf);
        }
        action->setObjectName(prefix + vcl::qs(item.name) + nameEnd);
        action->setProperty("Tag", item.tag);
        action->setProperty("Hint", vcl::qs(item.hint));
        action->setStatusTip(vcl::qs(item.hint));
        action->setCheckable(true);
        if (ItemHandler handler = handlerOf(item))
            QObject::connect(action, &QAction::triggered, action,
                             [action, handler = std::move(handler)] { handler(action); });
    }
}
