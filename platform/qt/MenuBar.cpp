/*
 * Builds the menus in one pass over the rows, asking handlerFor once for each row that is not a
 * separator.
 */
#include "platform/qt/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <cstring>

namespace nimbrel {

void buildMenuBar(QMenuBar* bar, std::span<const MenuItem> items,
                  const std::function<MenuHandler(int command)>& handlerFor) {
    QMenu* menu = nullptr;
    const char* title = nullptr;
    for (const MenuItem& item : items) {
        // Only neighbouring rows are compared: a title that comes back after another opens a
        // second menu. The null title makes the first row open one.
        if (!title || std::strcmp(title, item.menu) != 0) {
            title = item.menu;
            menu = bar->addMenu(QString::fromUtf8(item.menu));
        }
        if (item.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
        MenuHandler handler = handlerFor(item.command);
        if (handler)
            QObject::connect(action, &QAction::triggered, bar, [handler] { handler(); });
        else
            action->setEnabled(false);
    }
}

} // namespace nimbrel
