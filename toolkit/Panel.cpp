/*
 * Paints a panel's face and bevel; a derived panel can call PaintFace first and draw its own
 * content over it.
 */
#include "toolkit/Panel.h"

#include "toolkit/ErrorBox.h"

#include <QPaintEvent>
#include <QPainter>

TPanel::TPanel(QWidget *parent) : QWidget(parent)
{
    // PaintFace fills the whole dirty rectangle, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintEvent(QPaintEvent *event)
{
    Guarded([&] {
        QPainter painter(this);
        PaintFace(painter, event->rect());
    });
}

void TPanel::PaintFace(QPainter &painter, const QRect &dirty) const
{
    painter.fillRect(dirty, palette().color(QPalette::Button));
    const QRect r = rect();
    if (r.width() < 1 || r.height() < 1)
        return;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn after the light edges, so the top right and bottom left corner pixels end dark.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}
