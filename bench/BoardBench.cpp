#include "bench/Bench.h"
#include "toolkit/Form.h"
#include "toolkit/MarkerPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <malloc.h>

#include <cstdint>
#include <limits>
#include <memory>

// The marker board against one QLabel per marker: creating a board and
// painting it once, and the memory a marker costs.
namespace {

constexpr int kOurMarkers = 100000;
constexpr int kLabelMarkers = 10000;
const QSize kPanelSize(1200, 800);

// Random marker places that all lie on the panel, the same for every run.
std::vector<QPoint> places(int count)
{
    QRandomGenerator random(42);
    std::vector<QPoint> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.emplace_back(random.bounded(kPanelSize.width() - 50), random.bounded(kPanelSize.height() - 30));
    return out;
}

// Lays out count markers as grid generation makes them, at the given places.
void fill(TForm &owner, TMarkerPanel &panel, const std::vector<QPoint> &at)
{
    for (size_t i = 0; i < at.size(); ++i) {
        TLabel &marker = panel.CreateLabel(&owner);
        marker.SetColor(clYellow);
        marker.SetWidth(50);
        marker.SetHeight(30);
        marker.SetAutoSize(false);
        const QString name = QStringLiteral("PC") + QString::number(i + 1);
        marker.SetCaption(name);
        marker.SetName(name);
        marker.SetAlignment(TAlignment::taCenter);
        marker.SetLayout(TTextLayout::tlCenter);
        marker.SetLeft(at[i].x());
        marker.SetTop(at[i].y());
    }
}

// Creates and paints a board of our markers once.
void ourBoard(const std::vector<QPoint> &at)
{
    TForm owner;
    owner.resize(kPanelSize);
    auto *panel = new TMarkerPanel(&owner);
    panel->resize(kPanelSize);
    fill(owner, *panel, at);
    QImage image(kPanelSize, QImage::Format_RGB32);
    panel->render(&image);
}

// Creates and paints the same markers as one QLabel each.
void labelBoard(const std::vector<QPoint> &at)
{
    QWidget panel;
    panel.resize(kPanelSize);
    QPalette yellow = panel.palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 0));
    for (size_t i = 0; i < at.size(); ++i) {
        auto *label = new QLabel(QStringLiteral("PC") + QString::number(i + 1), &panel);
        label->setAutoFillBackground(true);
        label->setPalette(yellow);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(at[i].x(), at[i].y(), 50, 30);
    }
    QImage image(kPanelSize, QImage::Format_RGB32);
    panel.render(&image);
}

// Bytes of heap in use now.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void memoryPerMarker()
{
    const auto at = places(kOurMarkers);
    std::vector<QString> captions;
    const size_t before = heapInUse();
    for (int i = 0; i < kOurMarkers; ++i)
        captions.push_back(QStringLiteral("PC") + QString::number(i + 1));
    const double captionBytes = double(heapInUse() - before) / kOurMarkers;
    captions.clear();
    captions.shrink_to_fit();

    TForm owner;
    auto *panel = new TMarkerPanel(&owner);
    const size_t start = heapInUse();
    fill(owner, *panel, at);
    const double markerBytes = double(heapInUse() - start) / kOurMarkers;
    std::printf("%-44s %9.1f bytes, of which its caption %5.1f: %.1f beyond the caption  (goal <= 256) %s\n",
                "memory per marker (100,000 markers)", markerBytes, captionBytes, markerBytes - captionBytes,
                markerBytes - captionBytes <= 256 ? "ok" : "MISSED");
}

// The first pointer move over a board of 1,000,000 markers that each cover
// the whole 1920 x 1080 panel: it builds the index of marker places.
void hugeMarkersFirstMove()
{
    constexpr int kHugeMarkers = 1000000;
    TForm owner;
    auto *panel = new TMarkerPanel(&owner);
    panel->resize(1920, 1080);
    for (int i = 0; i < kHugeMarkers; ++i) {
        TLabel &marker = panel->CreateLabel(&owner);
        marker.SetAutoSize(false);
        marker.SetBounds(0, 0, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
    }
    QElapsedTimer timer;
    timer.start();
    QMouseEvent move(QEvent::MouseMove, QPointF(960, 540), QPointF(960, 540), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double megabytes = double(panel->PlaceIndexBytes()) / (1 << 20);
    std::printf("%-44s %9.4f s, index %6.1f MB  (goal <= 0.20 s, 64 MB) %s\n",
                "board: first move, 1,000,000 huge markers", seconds, megabytes,
                seconds <= 0.2 && megabytes <= 64 ? "ok" : "MISSED");
    std::fflush(stdout);
}

const bench::Section board("board", [] {
    const auto ours = places(kOurMarkers);
    const auto theirs = places(kLabelMarkers);
    const double our = bench::medianSeconds(5, [&] { ourBoard(ours); });
    const double label = bench::medianSeconds(3, [&] { labelBoard(theirs); });
    bench::report("board: 100,000 markers vs 10,000 QLabels", our, "QLabel board", label, 1.0);
    memoryPerMarker();
    hugeMarkersFirstMove();
});

} // namespace
