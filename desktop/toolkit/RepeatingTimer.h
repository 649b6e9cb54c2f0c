#pragma once
// A repeating timer known by an identifier of its owner's choosing (the
// refresh timers of the windows), firing on the GUI thread.

#include <QObject>

namespace nimbrel {

class RepeatingTimer : public QObject {
    Q_OBJECT
public:
    RepeatingTimer(int identifier, QObject* parent = nullptr);

    // (Re)starts with the period; false when the timer cannot be created.
    bool start(int periodMs);
    void stop();
    bool isActive() const { return qtTimer != 0; }
    int identifier() const { return id; }
    int period() const { return periodMs; }
    // How many times the timer has been started: a restart shows here.
    int starts() const { return startCount; }

Q_SIGNALS:
    void fired(int identifier);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int id;
    int periodMs = 0;
    int qtTimer = 0;
    int startCount = 0;
};

}  // namespace nimbrel
