#include "desktop/toolkit/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace nimbrel {

// A small monitor with a stylised "N" on its screen, on a 64-unit grid.
QImage appIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient casing(0, 0, 0, 64);
    casing.setColorAt(0, QColor(214, 206, 190));
    casing.setColorAt(1, QColor(160, 150, 132));
    p.setPen(QPen(QColor(70, 64, 56), 2));
    p.setBrush(casing);
    p.drawRoundedRect(QRectF(3, 4, 58, 46), 6, 6);
    p.drawRect(QRectF(20, 50, 24, 6));
    p.drawRoundedRect(QRectF(10, 55, 44, 6), 2, 2);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 24, 64));
    p.drawRoundedRect(QRectF(9, 10, 46, 34), 3, 3);

    QPainterPath letter;
    letter.moveTo(19, 38);
    letter.lineTo(19, 16);
    letter.lineTo(45, 38);
    letter.lineTo(45, 16);
    p.setPen(QPen(QColor(96, 224, 128), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(letter);
    p.end();
    return image;
}

QIcon appIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : AppIconSizes) i.addPixmap(QPixmap::fromImage(appIconImage(size)));
        return i;
    }();
    return icon;
}

}  // namespace nimbrel
