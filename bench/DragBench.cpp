#include "bench/Bench.h"
#include "toolkit/Application.h"
#include "unit1/unit1.h"

#include <QFile>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Drag steps as the event loop delivers them, moved marker and all: on a
// board of 100,000 markers against a full repaint of the map panel, and over
// a stack of 100,000 markers at one place against a board of 12.
namespace {

// Sends a mouse event of the given kind to the panel at point.
void mouse(QWidget *panel, QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(point), panel->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
}

// The main window shown in a folder of its own, in design mode, with count
// markers placed by place(i, marker, the panel's size).
class Board final
{
public:
    Board(int count, const std::function<void(int, TLabel &, QSize panel)> &place)
    {
        TApplication::instance()->SetExeName(m_dir.path() + QStringLiteral("/floormap"));
        QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), m_dir.path() + QStringLiteral("/map.bmp"));
        m_form = std::make_unique<TForm1>();
        m_form->show();
        TMarkerPanel *panel = m_form->Panel2;
        for (int i = 0; i < count; ++i) {
            TLabel &marker = panel->CreateLabel(m_form.get());
            marker.SetColor(clYellow);
            marker.SetAutoSize(false);
            marker.SetCaption(QStringLiteral("PC") + QString::number(i + 1));
            marker.SetAlignment(TAlignment::taCenter);
            marker.SetLayout(TTextLayout::tlCenter);
            place(i, marker, panel->size());
        }
        m_form->rg1->SetItemIndex(0);
        m_form->rg1Click(m_form->rg1);
        QApplication::processEvents();
    }

    TMarkerPanel *Panel() const { return m_form->Panel2; }

    // The median time of a drag step of the topmost marker, which the user grabs at its corner.
    double DragStep()
    {
        TMarkerPanel *panel = Panel();
        TLabel &top = panel->Controls(panel->ControlCount() - 1);
        QPoint at(top.Left() + 10, top.Top() + 10);
        mouse(panel, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        int step = 0;
        const double stepTime = bench::medianSeconds(201, [&] {
            at += (step++ % 40 < 20) ? QPoint(3, 2) : QPoint(-3, -2);
            mouse(panel, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents();
        });
        mouse(panel, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        return stepTime;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

const bench::Section drag("drag", [] {
    constexpr int kMarkers = 100000;
    {
        QRandomGenerator random(11);
        Board board(kMarkers, [&](int, TLabel &marker, QSize panelSize) {
            marker.SetBounds(random.bounded(panelSize.width() - 50), random.bounded(panelSize.height() - 30), 50, 30);
        });
        const double stepTime = board.DragStep();
        const double fullTime = bench::medianSeconds(21, [&] {
            board.Panel()->update();
            QApplication::processEvents();
        });
        bench::report("drag step vs full repaint (100,000 markers)", stepTime, "full repaint", fullTime, 0.05);
    }
    // A layout that gives no places puts every marker at (0, 0): the step
    // over that stack against a step on a board of 12. Over the stack the
    // marker below is drawn again too, where on the board of 12 the map is.
    double stackTime = 0;
    {
        Board stack(kMarkers, [](int, TLabel &marker, QSize) { marker.SetBounds(0, 0, 50, 30); });
        stackTime = stack.DragStep();
    }
    Board small(12, [](int i, TLabel &marker, QSize) { marker.SetBounds(10 + 55 * (i % 9), 10 + 35 * (i / 9), 50, 30); });
    const double smallTime = small.DragStep();
    bench::report("drag step over a stack of 100,000 markers", stackTime, "drag step, 12 markers", smallTime, 2.0);
});

} // namespace
