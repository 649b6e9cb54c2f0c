#pragma once
// The About dialog: the icon, the program's name and version, and OK.

#include <QDialog>

namespace nimbrel {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace nimbrel
