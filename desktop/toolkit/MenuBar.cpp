/*
 * Builds menus one row at a time, the builder remembering the last title so that consecutive rows
 * share a menu.
 */
#include "desktop/toolkit/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <cstring>

namespace nimbrel {

void MenuBuilder::add(const char* menu, int command, const char* text, MenuHandler handler) {
    // Only the last title is compared, so titles A, B, A open three menus.
    if (!title || std::strcmp(title, menu) != 0) {
        title = menu;
        current = bar->addMenu(QString::fromUtf8(menu));
    }
    if (command == 0) {
        current->addSeparator();
        return;
    }
    QAction* action = current->addAction(QString::fromUtf8(text));
    action->setData(command);
    if (handler)
        QObject::connect(action, &QAction::triggered, bar, [handler = std::move(handler)] { handler(); });
    else
        action->setEnabled(false);
}

}  // namespace nimbrel
