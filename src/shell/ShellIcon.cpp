/*
 * Draws the program icon with QPainter at five sizes and gathers them in one QIcon, from which Qt
 * picks the nearest pixmap for each use. Each size is painted from the same proportional paths
 * rather than scaled from a single image.
 */
#include "shell/ShellIcon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    // The transparent fill keeps everything outside the shield see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // A red shield, as on the fire service's badges, with a white flame.
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(0.10 * s, 0.08 * s);
    shield.lineTo(0.90 * s, 0.08 * s);
    shield.lineTo(0.90 * s, 0.50 * s);
    shield.quadTo(0.88 * s, 0.82 * s, 0.50 * s, 0.96 * s);
    shield.quadTo(0.12 * s, 0.82 * s, 0.10 * s, 0.50 * s);
    shield.closeSubpath();
    QLinearGradient red(0, 0, 0, s);
    red.setColorAt(0, QColor(226, 38, 32));
    red.setColorAt(1, QColor(150, 14, 12));
    // The outline scales with the side but never goes below 1 pixel: at 16 px it would be 0.5, so
    // 1 is used; at 64 px it is 2.
    p.setPen(QPen(QColor(90, 8, 6), qMax<qreal>(1.0, s / 32.0)));
    p.setBrush(red);
    p.drawPath(shield);

    QPainterPath flame;
    flame.moveTo(0.50 * s, 0.20 * s);
    flame.cubicTo(0.62 * s, 0.36 * s, 0.72 * s, 0.48 * s, 0.66 * s, 0.64 * s);
    flame.cubicTo(0.62 * s, 0.76 * s, 0.38 * s, 0.76 * s, 0.34 * s, 0.64 * s);
    flame.cubicTo(0.30 * s, 0.52 * s, 0.40 * s, 0.44 * s, 0.44 * s, 0.34 * s);
    flame.cubicTo(0.48 * s, 0.42 * s, 0.52 * s, 0.44 * s, 0.54 * s, 0.48 * s);
    flame.cubicTo(0.56 * s, 0.38 * s, 0.54 * s, 0.28 * s, 0.50 * s, 0.20 * s);
    // The flame is filled only, with no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 214));
    p.drawPath(flame);
    return pixmap;
}

}  // namespace

QIcon tarvinIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}
