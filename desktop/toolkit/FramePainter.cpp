#include "desktop/toolkit/FramePainter.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace nimbrel {

namespace {

const QList<QRgb>& colourTable() {
    static const QList<QRgb> table = [] {
        QList<QRgb> t;
        for (const Rgb& c : screenPaletteTable()) t.append(qRgb(c.red, c.green, c.blue));
        return t;
    }();
    return table;
}

}  // namespace

void paintIndexedFrame(QPainter& painter, const IndexedFrame& frame, QSize client, const QRect& target) {
    QRect area(QPoint(0, 0), client);
    QRect shown = target.intersected(area);
    if (frame.pixels && !shown.isEmpty()) {
        // Wraps the frame's bytes without copying them.
        QImage image(frame.pixels, frame.width, frame.height, frame.width, QImage::Format_Indexed8);
        image.setColorTable(colourTable());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (target.size() == image.size())
            painter.drawImage(target.topLeft(), image, shown.translated(-target.topLeft()));
        else
            painter.drawImage(target, image);
    } else {
        shown = QRect();
    }
    QRegion outside = QRegion(area).subtracted(shown);
    for (const QRect& r : outside) painter.fillRect(r, Qt::black);
}

}  // namespace nimbrel
