/*
 * Brings a message from whichever thread raised it to the GUI thread and waits there for the
 * answer.
 */
#include "desktop/toolkit/QtHostServices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "desktop/toolkit/MessageBox.h"

namespace nimbrel {

void QtHostServices::messageBox(std::string_view text) {
    QString message = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock.
    if (!app || QThread::currentThread() == app->thread()) {
        showMessageBox(message);
        return;
    }
    QMetaObject::invokeMethod(
        app, [message] { showMessageBox(message); }, Qt::BlockingQueuedConnection);
}

}  // namespace nimbrel
