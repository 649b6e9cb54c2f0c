#pragma once
// The main window's client area: shows the emulated screen and passes key
// and mouse events to the machine's keyboard and mouse.

#include <QWidget>

namespace nimbrel {

class Machine;

class ScreenView : public QWidget {
public:
    explicit ScreenView(Machine& machine, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Tab is a key of the machine, not a focus move.
    bool focusNextPrevChild(bool next) override;

private:
    void mouseButtonEvent(QMouseEvent* event, bool down);

    Machine& machine;
};

}  // namespace nimbrel
