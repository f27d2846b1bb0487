#include "bench/Bench.h"
#include "toolkit/Form.h"
#include "toolkit/MarkerAccessible.h"
#include "toolkit/MarkerPanel.h"

#include <QAccessible>
#include <QRandomGenerator>

#include <functional>

// A screen reader's walk of the map panel's children (what AT-SPI's
// GetChildren asks of the program): childCount, then each child with its name
// and role, after the markers moved, so that the panel finds which show. A
// layout of 100,000 markers on the grid against a board of 12; 100,000
// scattered over the panel, of which hundreds show between the others,
// against a board where as many markers all show; 1,000,000 that all show,
// each by a sliver, of which a client is told of the topmost, against a
// board of as many markers as it is told of.
namespace {

// The median time of a walk, and in shown the children it met.
double walkTime(int count, const std::function<QRect(int)> &place, int &shown, QSize size = QSize(647, 410))
{
    TForm owner;
    owner.resize(size + QSize(153, 0));
    auto *panel = new TMarkerPanel(&owner);
    panel->setGeometry(QRect(QPoint(153, 0), size));
    for (int i = 0; i < count; ++i) {
        TLabel &marker = panel->CreateLabel(&owner);
        marker.SetAutoSize(false);
        marker.SetColor(clYellow);
        marker.SetCaption(QStringLiteral("PC") + QString::number(i + 1));
        const QRect r = place(i);
        marker.SetBounds(r.x(), r.y(), r.width(), r.height());
    }
    owner.show();
    QAccessibleInterface *children = QAccessible::queryAccessibleInterface(panel);
    int step = 0;
    return bench::medianSeconds(21, [&] {
        TLabel &top = panel->Controls(count - 1);
        top.SetLeft(top.Left() + (step++ % 2 ? 1 : -1)); // the board changed since the last walk
        int named = 0;
        for (int i = 0, n = children->childCount(); i < n; ++i) {
            QAccessibleInterface *marker = children->child(i);
            named += marker->role() == QAccessible::StaticText && !marker->text(QAccessible::Name).isEmpty();
        }
        shown = named;
    });
}

const bench::Section accessible("accessible", [] {
    QAccessible::installFactory(MakeAccessibleInterface);
    const auto grid = [](int i) { return QRect(10 + 55 * (i % 9), 10 + 35 * (i / 9), 50, 30); };
    int shown = 0, shownSmall = 0, shownScattered = 0;
    // A layout of 100,000 on the grid, as "ok" would lay them out: a panel's worth shows.
    const double large = walkTime(100000, grid, shown);
    const double small = walkTime(12, grid, shownSmall);
    // Scattered all over the panel, hundreds of them show between the others.
    QRandomGenerator random(17);
    const double scattered = walkTime(100000, [&](int) {
        return QRect(random.bounded(600), random.bounded(380), 50, 30);
    }, shownScattered);
    // As many markers as showed, all showing on a larger panel.
    const int across = 30, down = (shownScattered + across - 1) / across;
    int shownAll = 0;
    const double all = walkTime(shownScattered, [&](int i) { return QRect(55 * (i % across), 35 * (i / across), 50, 30); },
                                shownAll, QSize(55 * across, 35 * down));
    // A million in steps of one pixel, each showing by its corner, on a 1280 x 1024 panel.
    const auto steps = [](int i) { return QRect(i % 1250, i / 1250, 50, 30); };
    int toldMillion = 0, toldBound = 0;
    const double million = walkTime(1000000, steps, toldMillion, QSize(1280, 1024));
    const double bound = walkTime(kMostMarkerChildren, steps, toldBound, QSize(1280, 1024));
    std::printf("children shown: %d of the grid of 100,000 (of 12: %d); %d of 100,000 scattered (of as many: %d); "
                "%d of 1,000,000 showing (of %d: %d)\n",
                shown, shownSmall, shownScattered, shownAll, toldMillion, kMostMarkerChildren, toldBound);
    // Both walks pass over all 100,000 markers, a look at each, where the boards
    // they are set against hold only what shows: the goals are what such a
    // pass costs (some milliseconds), not the second and more of a walk that
    // exposed every marker.
    bench::report("children walk, 100,000 markers vs 12", large, "walk of 12 markers", small, 100);
    bench::report("children walk, 100,000 scattered", scattered, "as many children shown", all, 200);
    // The walk finds which of the million show, a look at each, before it
    // meets the children it tells of.
    bench::report("children walk, 1,000,000 showing", million, "as many as told of", bound, 100);
    QAccessible::removeFactory(MakeAccessibleInterface);
});

} // namespace
