#pragma once

#include <QWidget>

class QPainter;

// A panel: the button face inside a raised bevel one pixel wide.
class TPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Paints the face and the bevel into the part of the panel that event asks for.
    void PaintFace(QPainter &painter, const QRect &dirty) const;
};
