#include "bench/Bench.h"
#include "toolkit/Form.h"
#include "toolkit/MarkerPanel.h"

#include <QImage>

#include <cstdio>
#include <functional>

// A layout that keeps every marker in play: PC1 covers the panel's first
// column and every later marker the rest, so that the bottom one alone
// shows beside the topmost. A paint of it, and a walk of the children that
// show (the screen reader's), against a board of as many markers on the
// grid, on a 3840 x 2160 panel.
namespace {

const QSize kPanel(3840, 2160);

// A panel of count markers, each placed by place(i), as grid generation sets them up otherwise.
class Layout final
{
public:
    Layout(int count, const std::function<QRect(int)> &place) : m_panel(new TMarkerPanel(&m_owner))
    {
        m_panel->resize(kPanel);
        for (int i = 0; i < count; ++i) {
            TLabel &marker = m_panel->CreateLabel(&m_owner);
            marker.SetAutoSize(false);
            marker.SetColor(clYellow);
            marker.SetCaption(QStringLiteral("PC") + QString::number(i + 1));
            marker.SetAlignment(TAlignment::taCenter);
            marker.SetLayout(TTextLayout::tlCenter);
            const QRect r = place(i);
            marker.SetBounds(r.x(), r.y(), r.width(), r.height());
        }
    }

    // The median time of a paint of the whole panel.
    double Paint(int runs)
    {
        QImage image(kPanel, QImage::Format_RGB32);
        return bench::medianSeconds(runs, [&] { m_panel->render(&image); });
    }

    // The median time of a walk of the markers that show, after the board changed.
    double Shown(int runs)
    {
        int step = 0;
        return bench::medianSeconds(runs, [&] {
            TLabel &top = m_panel->Controls(m_panel->ControlCount() - 1);
            top.SetTop(top.Top() + (step++ % 2 ? 1 : -1));
            m_shown = m_panel->ShownLabels().size();
        });
    }

    std::size_t LastShown() const { return m_shown; }

private:
    TForm m_owner;
    TMarkerPanel *m_panel;
    std::size_t m_shown = 0;
};

QRect hiddenStrip(int i)
{
    return i == 0 ? QRect(0, 0, 1, kPanel.height()) : QRect(1, 0, kPanel.width() - 1, kPanel.height());
}

// As "ok" lays markers out on a panel this wide: 69 a row.
QRect grid(int i)
{
    const int across = (kPanel.width() - 60) / 55 + 1;
    return QRect(10 + 55 * (i % across), 10 + 35 * (i / across), 50, 30);
}

void compare(int count, const char *paintWhat, const char *shownWhat, double paintGoal, double shownGoal)
{
    double stripPaint, stripShown, gridPaint, gridShown;
    std::size_t shownStrip, shownGrid;
    {
        Layout strip(count, hiddenStrip);
        stripPaint = strip.Paint(5);
        stripShown = strip.Shown(5);
        shownStrip = strip.LastShown();
    }
    {
        Layout onGrid(count, grid);
        gridPaint = onGrid.Paint(5);
        gridShown = onGrid.Shown(5);
        shownGrid = onGrid.LastShown();
    }
    std::printf("shown: %zu of %d in the hidden strip, %zu on the grid\n", shownStrip, count, shownGrid);
    bench::report(paintWhat, stripPaint, "paint of the grid", gridPaint, paintGoal);
    bench::report(shownWhat, stripShown, "walk of the grid", gridShown, shownGoal);
}

// The paint of the strip costs what its bands cost, about what the grid's
// paint of its shown markers costs; the walk gives up its budget first,
// where the grid's walk ends at once: the goals are a few times that.
const bench::Section hidden("hidden-strip", [] {
    compare(100000, "paint, 100,000 in a hidden strip, 4K", "children walk, 100,000 hidden strip", 2, 10);
    compare(1000000, "paint, 1,000,000 in a hidden strip, 4K", "children walk, 1,000,000 hidden strip", 2, 10);
});

} // namespace
