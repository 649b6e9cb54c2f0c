/*
 * Lays out the dialog on a two-column grid, with the icon on the left and the text and button on
 * the right; OK is the default button, so Enter closes the dialog as well.
 */
#include "desktop/About.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/toolkit/AppIcon.h"

namespace nimbrel {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Nimbrel ..."));
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon().pixmap(32, 32));
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Nimbrel Version V0.0"), this), 0, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 1, 1, Qt::AlignRight);
}

}  // namespace nimbrel
