/*
 * Writes the machine's text to the process's streams and shows its messages on the GUI thread,
 * whichever thread asks.
 */
#include "platform/qt/QtHostServices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "platform/qt/MessageBox.h"

namespace nimbrel {

void QtHostServices::debugOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void QtHostServices::standardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void QtHostServices::messageBox(std::string_view text) {
    QString message = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QCoreApplication* app = QCoreApplication::instance();
    // The GUI thread must show the box itself: a blocking queued call to its own thread would wait
    // for itself forever.
    if (!app || QThread::currentThread() == app->thread()) {
        showMessageBox(message);
        return;
    }
    QMetaObject::invokeMethod(app, [message] { showMessageBox(message); },
                              Qt::BlockingQueuedConnection);
}

} // namespace nimbrel
