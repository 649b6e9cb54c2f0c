/*
 * Runs modal boxes over the active window, each call blocking in exec() until the user answers.
 */
#include "desktop/toolkit/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace nimbrel {

void showMessageBox(const QString& text) {
    // A message's own line end would show as an empty line.
    QString shown = text;
    while (shown.endsWith('\n')) shown.chop(1);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Nimbrel"), shown, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool askYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Nimbrel"), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Enter on an untouched box answers No, so Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace nimbrel
