#pragma once
// Menu bars built from tables: each row names its menu, its command
// identifier and its text; command 0 is a separator. An item whose command
// has no handler is shown disabled.

#include <functional>
#include <span>

class QMenuBar;

namespace nimbrel {

struct MenuItem {
    const char* menu;  // consecutive rows with the same title form one menu
    int command;
    const char* text;
};

using MenuHandler = std::function<void()>;

// Fills `bar`; handlerFor(command) gives the action of a command, or an
// empty function for none. Every action carries its command as data.
void buildMenuBar(QMenuBar* bar, std::span<const MenuItem> items,
                  const std::function<MenuHandler(int command)>& handlerFor);

} // namespace nimbrel
