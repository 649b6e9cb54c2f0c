/*
 * Paints the machine's current frame and turns Qt key and mouse events into machine input. The
 * frame is fetched anew for each paint or measurement, so a mode change shows at the next paint,
 * but the widget's minimum size changes only through followPicture. Painting and pointer mapping
 * both use frameRect with the same settings, which keeps the pointer on the pixel drawn under it.
 */
#include "desktop/ScreenView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "desktop/MachineInput.h"
#include "desktop/toolkit/FramePainter.h"
#include "desktop/toolkit/KeyTranslation.h"
#include "machine/Machine.h"
#include "machine/ScreenImage.h"
#include "os/Keyboard.h"

namespace nimbrel {

ScreenView::ScreenView(MachineInput& in, QWidget* parent) : QWidget(parent), input(in) {
    // Qt then does not clear the background, so paintEvent has to cover the whole widget; that is
    // why it passes on size() as well as the picture's rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    followPicture();
}

Machine& ScreenView::machine() const { return input.machine(); }

void ScreenView::setScale(ViewScale scale, bool correctAspect) {
    viewScale = scale;
    aspect = correctAspect;
    followPicture();
    // Needed even when followPicture finds the same size, since the drawing may still differ.
    update();
}

ViewSize ScreenView::pictureSize() const {
    IndexedFrame frame = screenFrame(machine());
    return nimbrel::pictureSize(frame.width, frame.height, viewScale, aspect);
}

bool ScreenView::followPicture() {
    ViewSize now = pictureSize();
    if (now == picture) return false;
    picture = now;
    setMinimumSize(picture.width, picture.height);
    return true;
}

ViewRect ScreenView::drawnRect() const {
    IndexedFrame frame = screenFrame(machine());
    return frameRect(frame.width, frame.height, viewScale, aspect, width(), height());
}

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    IndexedFrame frame = screenFrame(machine());
    ViewRect r = frameRect(frame.width, frame.height, viewScale, aspect, width(), height());
    paintIndexedFrame(painter, frame, size(), QRect(r.x, r.y, r.width, r.height));
}

// Auto-repeated presses are passed on as further key downs; keys without a translation go to the
// base class.
void ScreenView::keyPressEvent(QKeyEvent* event) {
    uint32_t vk = virtualKeyFor(event->key(), event->modifiers());
    if (vk == 0) return QWidget::keyPressEvent(event);
    input.keyDown(vk);
}

void ScreenView::keyReleaseEvent(QKeyEvent* event) {
    uint32_t vk = virtualKeyFor(event->key(), event->modifiers());
    if (vk == 0) return QWidget::keyReleaseEvent(event);
    // Auto-repeat also produces releases while the key is still held; only the real one is passed
    // on.
    if (!event->isAutoRepeat()) input.keyUp(vk);
}

void ScreenView::mouseMoveEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    ViewRect drawn = drawnRect();
    ClientPoint p = pointInRect(drawn, at.x(), at.y());
    // The position is relative to the drawn picture, so the picture's size goes with it.
    input.mouseMove(p.x, p.y, drawn.width, drawn.height);
}

void ScreenView::mouseButtonEvent(QMouseEvent* event, bool down) {
    MouseButton button;
    switch (event->button()) {
    case Qt::LeftButton: button = MouseButton::Left; break;
    case Qt::MiddleButton: button = MouseButton::Middle; break;
    case Qt::RightButton: button = MouseButton::Right; break;
    default: return;
    }
    input.mouseButton(button, down);
}

void ScreenView::mousePressEvent(QMouseEvent* event) { mouseButtonEvent(event, true); }
void ScreenView::mouseReleaseEvent(QMouseEvent* event) { mouseButtonEvent(event, false); }

bool ScreenView::focusNextPrevChild(bool) { return false; }

}  // namespace nimbrel
