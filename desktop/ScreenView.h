#pragma once
// The main window's client area: shows the emulated screen, scaled as
// chosen, and passes key and mouse events to the machine's keyboard and
// mouse (through the window's machine input, so that they are recorded on
// the recording schedule); the mouse position is that of the frame pixel
// under the pointer. It shows whichever machine the input goes to.

#include <QWidget>

#include "frontend/ScreenLayout.h"

namespace nimbrel {

class Machine;
class MachineInput;

class ScreenView : public QWidget {
public:
    explicit ScreenView(MachineInput& input, QWidget* parent = nullptr);

    // How the frame is drawn: scale and aspect correction (see ScreenLayout.h).
    void setScale(ViewScale scale, bool correctAspect);
    ViewScale scale() const { return viewScale; }
    bool correctsAspect() const { return aspect; }
    // Where the current frame is drawn in the client area.
    ViewRect drawnRect() const;
    // The current frame at the scale; the view is never made smaller (Fit:
    // the frame at 1x), so what does not fit in the window scrolls.
    ViewSize pictureSize() const;
    // Takes in a new frame size (a mode change); true when the picture's
    // size changed.
    bool followPicture();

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
    Machine& machine() const;

    MachineInput& input;
    ViewScale viewScale = ViewScale::One;
    bool aspect = false;
    ViewSize picture{0, 0};
};

}  // namespace nimbrel
