#pragma once
// Menu bars built from tables. Each row has `menu` (consecutive rows with the
// same title form one menu), `command` (0: a separator), `text`, and
// whatever parameters its action needs; every action carries its command as
// data, and an item without an action is shown disabled.

#include <functional>
#include <span>

class QMenu;
class QMenuBar;

namespace nimbrel {

using MenuHandler = std::function<void()>;

// Appends items to a menu bar, opening a new menu whenever the title changes.
class MenuBuilder {
public:
    explicit MenuBuilder(QMenuBar* bar) : bar(bar) {}
    void add(const char* menu, int command, const char* text, MenuHandler handler);

private:
    QMenuBar* bar;
    QMenu* current = nullptr;
    const char* title = nullptr;
};

// Fills `bar` from `rows`; handlerFor(row) gives a row's action, or an empty
// function for none.
template <typename Row, typename HandlerFor>
void buildMenuBar(QMenuBar* bar, std::span<const Row> rows, HandlerFor&& handlerFor) {
    MenuBuilder builder(bar);
    for (const Row& row : rows)
        builder.add(row.menu, row.command, row.text, row.command ? handlerFor(row) : MenuHandler{});
}

}  // namespace nimbrel
