#include "bench/Bench.h"
#include "toolkit/Application.h"
#include "unit1/unit1.h"

#include <QFile>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

// A drag step on a board of 100,000 markers against a full repaint of the
// map panel: both as the event loop delivers them, moved marker and all.
namespace {

constexpr int kMarkers = 100000;

// Sends a mouse event of the given kind to the panel at point.
void mouse(QWidget *panel, QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(point), panel->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
}

const bench::Section drag("drag", [] {
    QTemporaryDir dir;
    TApplication::instance()->SetExeName(dir.path() + QStringLiteral("/floormap"));
    QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), dir.path() + QStringLiteral("/map.bmp"));
    TForm1 form;
    form.show();
    TMarkerPanel *panel = form.Panel2;
    QRandomGenerator random(11);
    for (int i = 0; i < kMarkers; ++i) {
        TLabel &marker = panel->CreateLabel(&form);
        marker.SetColor(clYellow);
        marker.SetAutoSize(false);
        marker.SetBounds(random.bounded(panel->width() - 50), random.bounded(panel->height() - 30), 50, 30);
        marker.SetCaption(QStringLiteral("PC") + QString::number(i + 1));
        marker.SetAlignment(TAlignment::taCenter);
        marker.SetLayout(TTextLayout::tlCenter);
    }
    form.rg1->SetItemIndex(0);
    form.rg1Click(form.rg1);
    QApplication::processEvents();

    // The topmost marker is the one the user grabs.
    TLabel &top = panel->Controls(kMarkers - 1);
    QPoint at(top.Left() + 10, top.Top() + 10);
    mouse(panel, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    const double stepTime = bench::medianSeconds(201, [&] {
        at += (step++ % 40 < 20) ? QPoint(3, 2) : QPoint(-3, -2);
        mouse(panel, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    });
    mouse(panel, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const double fullTime = bench::medianSeconds(21, [&] {
        panel->update();
        QApplication::processEvents();
    });
    bench::report("drag step vs full repaint (100,000 markers)", stepTime, "full repaint", fullTime, 0.05);
});

} // namespace
