/*
 * Wraps one Qt timer at a time and reports its ticks as fired() with the owner's identifier.
 */
#include "desktop/toolkit/RepeatingTimer.h"

#include <QTimerEvent>

namespace nimbrel {

RepeatingTimer::RepeatingTimer(int identifier, QObject* parent) : QObject(parent), id(identifier) {}

bool RepeatingTimer::start(int period) {
    stop();
    qtTimer = startTimer(period, Qt::CoarseTimer);
    // A failed start leaves the timer stopped, with the previous period and count.
    if (qtTimer == 0) return false;
    periodMs = period;
    ++startCount;
    return true;
}

void RepeatingTimer::stop() {
    if (qtTimer != 0) killTimer(qtTimer);
    qtTimer = 0;
}

void RepeatingTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == qtTimer) Q_EMIT fired(id);
}

}  // namespace nimbrel
