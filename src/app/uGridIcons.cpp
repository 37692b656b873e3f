/*
 * Draws the grid's images in code: each is a transparent 24-by-24 image painted by its own
 * callback with antialiasing. The list's order gives each image its index. Two entries have no
 * callback and stay blank, keeping the later indices in place.
 */
#include "app/uGridIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

QIcon PaintImage(const std::function<void(QPainter &)> &APaint)
{
    QImage img(GridImageSize, GridImageSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // A null callback leaves the image fully transparent.
    if (APaint) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        APaint(p);
    }
    return QIcon(QPixmap::fromImage(img));
}

// A module: a rounded blue body with a small green dot near its left end and a light bar along its
// right end.
void PaintModule(QPainter &AP, const QRectF &ABox)
{
    AP.setPen(QPen(QColor(40, 70, 120), 1.2));
    AP.setBrush(QColor(90, 140, 210));
    AP.drawRoundedRect(ABox, 2, 2);
    AP.setBrush(QColor(120, 230, 120));
    AP.setPen(Qt::NoPen);
    AP.drawEllipse(QPointF(ABox.left() + 3.5, ABox.center().y()), 1.5, 1.5);
    AP.setBrush(QColor(230, 230, 230));
    AP.drawRect(QRectF(ABox.right() - 6, ABox.top() + 2, 4, ABox.height() - 4));
}

void PaintCheckBox(QPainter &AP, bool AbTicked)
{
    AP.setPen(QPen(QColor(90, 90, 90), 1.5));
    AP.setBrush(Qt::white);
    AP.drawRoundedRect(QRectF(4.5, 4.5, 15, 15), 2, 2);
    if (AbTicked) {
        AP.setPen(QPen(QColor(20, 140, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(7.5, 12);
        tick.lineTo(11, 15.5);
        tick.lineTo(17, 8);
        AP.drawPath(tick);
    }
}

} // namespace

QList<QIcon> MakeGridImages()
{
    return {
        PaintImage([](QPainter &p) { PaintModule(p, QRectF(2.5, 7.5, 19, 9)); }),
        PaintImage([](QPainter &p) {
            // Three modules stacked in 6-pixel bands, 1 pixel apart.
            PaintModule(p, QRectF(2.5, 2.5, 19, 6));
            PaintModule(p, QRectF(2.5, 9.5, 19, 6));
            PaintModule(p, QRectF(2.5, 16.5, 19, 6));
        }),
        PaintImage(nullptr),
        PaintImage(nullptr),
        PaintImage([](QPainter &p) { PaintCheckBox(p, false); }),
        PaintImage([](QPainter &p) { PaintCheckBox(p, true); }),
        PaintImage([](QPainter &p) {
            p.setPen(QPen(QColor(170, 80, 0), 1));
            p.setBrush(QColor(255, 140, 0));
            // A filled orange triangle pointing right.
            p.drawPolygon(QPolygonF({QPointF(6, 5), QPointF(19, 12), QPointF(6, 19)}));
        }),
    };
}

