#pragma once
// The program's icon, drawn in code: the main window, the trace window and
// the About dialog all show it.

#include <QIcon>

namespace nimbrel {

QIcon appIcon();

}  // namespace nimbrel
