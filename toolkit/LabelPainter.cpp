#include "toolkit/LabelPainter.h"

#include "toolkit/PlaceIndex.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>

namespace {

// The relative luminance of an sRGB colour, 0 for black to 1 for white (WCAG 2).
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

// The contrast ratio of two colours, from 1 (the same) to 21 (black and white).
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of a caption on a label whose face is face: text, the panel's
// text colour, where it stands out from the face by a contrast ratio of at
// least 4.5 : 1, what legible text needs; otherwise black or white, whichever
// stands out more. So a dark theme's light text colour never leaves a caption
// unreadable on a yellow or a red face.
QColor captionColor(const QColor &text, QRgb face)
{
    constexpr double kLegibleContrast = 4.5;
    const QColor background = QColor::fromRgb(face);
    if (contrastRatio(text, background) >= kLegibleContrast)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

// Text flags of a label's caption: its placement, one line, "&" marking the accelerator.
int textFlags(const TLabel &label)
{
    int flags = Qt::TextShowMnemonic;
    switch (label.Alignment()) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
    }
    switch (label.Layout()) {
    case TTextLayout::tlTop: flags |= Qt::AlignTop; break;
    case TTextLayout::tlCenter: flags |= Qt::AlignVCenter; break;
    case TTextLayout::tlBottom: flags |= Qt::AlignBottom; break;
    }
    return flags;
}

// Where a span of length inner starts inside one of length outer: at its
// start, about its centre, or at its end. Used for both the caption's box
// and the rectangle it is drawn in, so that the two always agree.
std::int64_t alignedOffset(std::int64_t outer, std::int64_t inner, TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taLeftJustify: return 0;
    case TAlignment::taCenter: return (outer - inner) / 2;
    case TAlignment::taRightJustify: return outer - inner;
    }
    return 0;
}

std::int64_t alignedOffset(std::int64_t outer, std::int64_t inner, TTextLayout layout)
{
    switch (layout) {
    case TTextLayout::tlTop: return 0;
    case TTextLayout::tlCenter: return (outer - inner) / 2;
    case TTextLayout::tlBottom: return outer - inner;
    }
    return 0;
}

// Paints the label's face over part.
void paintFace(QPainter &painter, const TLabel &label, const QRect &part)
{
    painter.fillRect(part, QColor::fromRgb(label.Color()));
}

// Paints the label's caption, as far as the painter's clip lets it; text is
// the panel's text colour.
void paintCaption(QPainter &painter, const TLabel &label, const QColor &text)
{
    // The caption is placed in the label's whole rectangle and cut at its
    // edges; a label far larger than any caption is placed in a smaller
    // rectangle about the same centre, so that no coordinate overflows.
    constexpr std::int64_t kMaxSpan = 1 << 20;
    const Bounds &place = label.Place();
    const std::int64_t w = std::min<std::int64_t>(place.width, kMaxSpan);
    const std::int64_t h = std::min<std::int64_t>(place.height, kMaxSpan);
    const std::int64_t x = place.left + alignedOffset(place.width, w, label.Alignment());
    const std::int64_t y = place.top + alignedOffset(place.height, h, label.Layout());
    if (x > kMaxSpan || y > kMaxSpan || x + w < -kMaxSpan || y + h < -kMaxSpan)
        return;
    // drawText cuts the caption at the rectangle it is given.
    painter.setPen(captionColor(text, label.Color()));
    painter.drawText(QRect(int(x), int(y), int(w), int(h)), textFlags(label), label.Caption());
}

// Paints the label's face and, when withCaption, its caption, inside dirty;
// text is the panel's text colour.
void paintLabel(QPainter &painter, const TLabel &label, const QRect &dirty, bool withCaption, const QColor &text)
{
    const QRect part = VisiblePart(label.Place(), dirty);
    if (part.isEmpty())
        return;
    paintFace(painter, label, part);
    if (withCaption)
        paintCaption(painter, label, text);
}

// The 64-bit words of a row of area that the columns of part take.
std::int64_t wordsAcross(const QRect &area, const QRect &part)
{
    return (part.right() - area.left()) / 64 - (part.left() - area.left()) / 64 + 1;
}

// The walk's budget: the words it may test and cover for each label it meets
// in dirty, a few times the 100 that a board of markers of 50 x 30 takes; the
// passes over all of dirty's words it may make besides; and how many times
// dirty's pixels the shown parts may take, a few times the 5 of such a board.
constexpr std::int64_t kWalkWork = 256;
constexpr std::int64_t kWalkPasses = 16;
constexpr std::int64_t kWalkOverdraw = 16;

// Rows of faces drawn over the panel at once when painting band by band.
constexpr int kStripRows = 16;

// The bits of a row's word that the columns from to to (inclusive, counted from the word's first) take.
std::uint64_t span(int from, int to)
{
    const std::uint64_t upTo = to >= 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (to + 1)) - 1;
    return upTo & ~((std::uint64_t(1) << std::max(from, 0)) - 1);
}

// The 64-bit words of a row that the columns left to right of an area take, for each row of part.
template <typename Word>
bool eachWord(const QRect &area, int words, const QRect &part, Word word)
{
    const int left = part.left() - area.left(), right = part.right() - area.left();
    for (int row = part.top() - area.top(); row <= part.bottom() - area.top(); ++row)
        for (int w = left / 64; w <= right / 64; ++w)
            if (!word(std::size_t(row) * std::size_t(words) + std::size_t(w), span(left - w * 64, right - w * 64)))
                return false;
    return true;
}

} // namespace

bool LabelPainter::Coverage::Reset(const QRect &area)
{
    m_area = area;
    m_words = (area.width() + 63) / 64;
    const std::size_t count = std::size_t(m_words) * std::size_t(std::max(area.height(), 0));
    if (!m_bits.resize(count))
        return false;
    std::memset(m_bits.data(), 0, count * sizeof(std::uint64_t));
    return true;
}

bool LabelPainter::Coverage::AllCovered(const QRect &part) const
{
    return eachWord(m_area, m_words, part,
                    [&](std::size_t at, std::uint64_t wanted) { return (m_bits[at] & wanted) == wanted; });
}

void LabelPainter::Coverage::Cover(const QRect &part)
{
    eachWord(m_area, m_words, part, [&](std::size_t at, std::uint64_t bits) {
        m_bits[at] |= bits;
        return true;
    });
}

// Paints dirty band by band: each row's faces go into a strip of rows that
// is drawn over the panel as it fills, each pixel once, whatever the labels'
// number and sizes; then the captions, each cut to the rectangles where its
// label lies topmost and the caption may show.
class LabelPainter::BandPainter final : public TopmostBands::Sink
{
public:
    BandPainter(LabelPainter &self, QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board)
        : m_self(self), m_painter(painter), m_panel(panel), m_board(board), m_left(dirty.left()),
          m_width(dirty.width()), m_stripTop(dirty.top())
    {
        m_self.m_pieces.clear();
        const std::size_t labels = board.labels.size(), words = (labels + 63) / 64;
        m_roomy = m_self.m_captionBoxes.resize(labels) && m_self.m_boxKnown.resize(words);
        if (m_roomy)
            std::memset(m_self.m_boxKnown.data(), 0, words * sizeof(std::uint64_t));
    }

    void Band(int top, int bottom, const std::uint32_t *owners) override
    {
        std::uint32_t *faces = m_self.m_faces.data();
        for (int x = 0; x < m_width;) {
            const std::uint32_t owner = owners[x];
            int end = x;
            while (end + 1 < m_width && owners[end + 1] == owner)
                ++end;
            // Opaque premultiplied where a label lies, clear where the panel shows.
            const std::uint32_t face = owner == TopmostBands::kNone ? 0 : 0xFF000000u | m_board.labels[owner - 1].Color();
            std::fill(faces + x, faces + end + 1, face);
            const QRect run(QPoint(m_left + x, top), QPoint(m_left + end, bottom));
            if (owner != TopmostBands::kNone && m_roomy && run.intersects(CaptionBoxOf(owner))
                && !m_self.m_pieces.push_back({run, owner}))
                m_roomy = false;
            x = end + 1;
        }
        QImage &strip = m_self.m_strip;
        for (int y = top; y <= bottom; ++y) {
            if (m_rows == strip.height())
                DrawStrip();
            std::memcpy(strip.scanLine(m_rows++), faces, std::size_t(m_width) * sizeof(std::uint32_t));
        }
    }

    // Paints what is left: the strip's rows, then the captions; false, when
    // memory ran short noting where captions may show, for a paint to redo.
    bool Finish(const QColor &text)
    {
        DrawStrip();
        if (!m_roomy)
            return false;
        // A label's runs at the same columns in bands one below the other make one
        // rectangle to cut its caption to; a clip of many rectangles draws text
        // with other pixels than one of one.
        NoThrowArray<Piece> &pieces = m_self.m_pieces;
        std::sort(pieces.data(), pieces.data() + pieces.size(), [](const Piece &a, const Piece &b) {
            return std::make_tuple(a.owner, a.run.left(), a.run.top()) < std::make_tuple(b.owner, b.run.left(), b.run.top());
        });
        for (std::size_t k = 0; k < pieces.size();) {
            QRect run = pieces[k].run;
            std::size_t end = k + 1;
            for (; end < pieces.size() && pieces[end].owner == pieces[k].owner && pieces[end].run.left() == run.left()
                   && pieces[end].run.right() == run.right() && pieces[end].run.top() == run.bottom() + 1;
                 ++end)
                run.setBottom(pieces[end].run.bottom());
            m_painter.setClipRect(run);
            paintCaption(m_painter, m_board.labels[pieces[k].owner - 1], text);
            k = end;
        }
        m_painter.setClipping(false);
        return true;
    }

private:
    // The caption box of label owner, measured once a paint: a label seen through a lattice of
    // others shows in as many runs as pixels, and each measure costs its caption's length.
    const QRect &CaptionBoxOf(std::uint32_t owner)
    {
        const std::size_t i = owner - 1;
        std::uint64_t &known = m_self.m_boxKnown[i / 64];
        const std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (!(known & bit)) {
            m_self.m_captionBoxes[i] = m_self.CaptionBox(m_panel, m_board.labels[i]);
            known |= bit;
        }
        return m_self.m_captionBoxes[i];
    }

    // Draws the rows of the strip not yet drawn.
    void DrawStrip()
    {
        if (m_rows == 0)
            return;
        m_painter.drawImage(QPoint(m_left, m_stripTop), m_self.m_strip, QRect(0, 0, m_width, m_rows));
        m_stripTop += m_rows;
        m_rows = 0;
    }

    LabelPainter &m_self;
    QPainter &m_painter;
    const QWidget &m_panel;
    const Board &m_board;
    const int m_left, m_width;
    int m_stripTop;      // the panel row of the strip's first row
    int m_rows = 0;      // rows of the strip filled and not yet drawn
    bool m_roomy = true; // every run where a caption may show was noted
};

// Notes each label that is topmost somewhere in a band.
class LabelPainter::BandShown final : public TopmostBands::Sink
{
public:
    BandShown(NoThrowArray<std::uint64_t> &seen, int width) : m_seen(seen), m_width(width) {}

    void Band(int, int, const std::uint32_t *owners) override
    {
        std::uint32_t last = TopmostBands::kNone;
        for (int x = 0; x < m_width; ++x)
            if (owners[x] != last) {
                last = owners[x];
                if (last != TopmostBands::kNone)
                    m_seen[(last - 1) / 64] |= std::uint64_t(1) << ((last - 1) % 64);
            }
    }

private:
    NoThrowArray<std::uint64_t> &m_seen;
    const int m_width;
};

void LabelPainter::Paint(QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board,
                         PlaceIndex *index)
{
    painter.setFont(panel.font());
    const QColor text = panel.palette().color(QPalette::WindowText);
    const Planned planned = Plan(panel, dirty, board, index, true);
    if (planned == Planned::Walked) {
        for (std::size_t k = m_shown.size(); k-- > 0;)
            paintLabel(painter, board.labels[m_shown[k].label], dirty, m_shown[k].caption, text);
        return;
    }
    if (planned == Planned::OverBudget && PaintBands(painter, panel, dirty, board))
        return;
    // No room to find what shows: everything in dirty, as a label would be drawn,
    // which costs what the labels' parts in dirty cost: with nowhere to note
    // what lies above, nothing tells a hidden label from one that shows.
    for (std::size_t i = 0; i < board.labels.size(); ++i)
        paintLabel(painter, board.labels[i], dirty, true, text);
}

// Paints dirty band by band; false when memory is short, for the plain paint to paint it all again.
bool LabelPainter::PaintBands(QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board)
{
    const std::size_t width = std::size_t(dirty.width());
    if (!m_faces.resize(width))
        return false;
    if (m_strip.width() < dirty.width()) {
        try {
            m_strip = QImage(dirty.width(), kStripRows, QImage::Format_ARGB32_Premultiplied);
        } catch (const std::bad_alloc &) {
            m_strip = QImage();
        }
        if (m_strip.isNull())
            return false;
    }
    BandPainter bands(*this, painter, panel, dirty, board);
    return m_bands.Find(dirty, board.bounds, bands) && bands.Finish(panel.palette().color(QPalette::WindowText));
}

std::vector<std::uint32_t> LabelPainter::Shown(const QWidget &panel, const Board &board, PlaceIndex *index)
{
    std::vector<std::uint32_t> shown;
    switch (Plan(panel, panel.rect(), board, index, false)) {
    case Planned::Walked:
        shown.reserve(m_shown.size());
        for (std::size_t k = m_shown.size(); k-- > 0;)
            shown.push_back(m_shown[k].label);
        return shown;
    case Planned::OverBudget:
        if (ShownBands(panel, board, shown))
            return shown;
        break;
    case Planned::NoRoom:
        break;
    }
    throw std::bad_alloc();
}

// Finds the labels topmost somewhere on the panel band by band; false when memory is short.
bool LabelPainter::ShownBands(const QWidget &panel, const Board &board, std::vector<std::uint32_t> &shown)
{
    const std::size_t words = (board.labels.size() + 63) / 64;
    if (!m_seen.resize(words))
        return false;
    std::memset(m_seen.data(), 0, words * sizeof(std::uint64_t));
    BandShown bands(m_seen, panel.width());
    if (!m_bands.Find(panel.rect(), board.bounds, bands))
        return false;
    std::size_t count = 0;
    for (std::size_t w = 0; w < words; ++w)
        count += std::size_t(__builtin_popcountll(m_seen[w]));
    shown.reserve(count);
    for (std::size_t w = 0; w < words; ++w)
        for (std::uint64_t bits = m_seen[w]; bits; bits &= bits - 1)
            shown.push_back(std::uint32_t(w * 64 + std::size_t(__builtin_ctzll(bits))));
    return true;
}

// Finds the labels that show in dirty, topmost first, each with whether its
// caption may show, when asked for captions. Walking from the top down, a label whose part of dirty
// opaque labels above it already cover is hidden and left out, and so is a
// caption whose place is covered. The walk ends where all that the labels
// below reach is covered: a stack of markers at one place costs what its top
// ones cost. The walk gives up, over budget, once the words it tested or the
// parts it would paint cost more than a few times the labels it met and the
// pixels of dirty: so it does where large labels lie hidden and what lies
// below is never all covered, as under a label that alone shows beside them.
LabelPainter::Planned LabelPainter::Plan(const QWidget &panel, const QRect &dirty, const Board &board,
                                         PlaceIndex *index, bool captions)
{
    m_shown.clear();
    if (dirty.isEmpty() || board.labels.empty())
        return Planned::Walked;
    if (!m_coverage.Reset(dirty))
        return Planned::NoRoom;
    const std::int64_t dirtyLeft = dirty.left(), dirtyTop = dirty.top();
    const std::int64_t dirtyRight = std::int64_t(dirty.right()) + 1, dirtyBottom = std::int64_t(dirty.bottom()) + 1;
    const std::int64_t area = std::int64_t(dirty.width()) * dirty.height();
    const std::int64_t dirtyWords = dirty.height() * wordsAcross(dirty, dirty);
    std::int64_t visited = 0, work = 0, painted = 0; // labels in dirty, words tested and covered, pixels shown
    Planned planned = Planned::Walked;
    std::int64_t walked = 0; // words tested since the last look at what lies below
    // Wholly beside dirty, or of no size: a label that changes nothing.
    const auto beside = [&](const Bounds &b) {
        return b.left >= dirtyRight || b.top >= dirtyBottom || std::int64_t(b.left) + b.width <= dirtyLeft
               || std::int64_t(b.top) + b.height <= dirtyTop;
    };
    // Looks at a label in dirty; false where the walk ends.
    const auto visit = [&](std::uint32_t i) {
        const QRect part = VisiblePart(board.bounds[i], dirty);
        const std::int64_t words = part.height() * wordsAcross(dirty, part);
        ++visited;
        walked += words;
        work += words;
        // Tested before the label itself is touched, which costs a trip to memory.
        if (!m_coverage.AllCovered(part)) {
            const QRect caption = captions ? CaptionBox(panel, board.labels[i]) & part : QRect();
            if (!m_shown.push_back({i, !caption.isEmpty() && !m_coverage.AllCovered(caption)})) {
                planned = Planned::NoRoom;
                return false;
            }
            m_coverage.Cover(part);
            work += words;
            painted += std::int64_t(part.width()) * part.height();
        }
        if (work > kWalkWork * visited + kWalkPasses * dirtyWords || painted > kWalkOverdraw * area) {
            planned = Planned::OverBudget;
            return false;
        }
        if (i == 0)
            return false;
        const QRect &reach = board.reach[i - 1];
        const QRect below = VisiblePart(reach.left(), reach.top(), reach.width(), reach.height(), dirty);
        if (below.isEmpty())
            return false;
        // A look below costs what the words tested since the last one cost.
        const std::int64_t belowWords = below.height() * wordsAcross(dirty, below);
        if (walked < belowWords)
            return true;
        walked = 0;
        work += belowWords;
        return !m_coverage.AllCovered(below);
    };
    if (index) {
        index->ForEachIn(dirty, [&](std::uint32_t i) { return beside(board.bounds[i]) ? i != 0 : visit(i); });
    } else {
        for (std::size_t i = board.labels.size(); i-- > 0;)
            if (!beside(board.bounds[i]) && !visit(std::uint32_t(i)))
                break;
    }
    return planned;
}

// Where the label's caption may draw, in panel coordinates, a little larger
// than its text; the whole label when the caption's width is not known
// cheaply. Empty for an empty caption.
QRect LabelPainter::CaptionBox(const QWidget &panel, const TLabel &label)
{
    const QString &caption = label.Caption();
    if (caption.isEmpty())
        return {};
    const QFontMetrics metrics = panel.fontMetrics();
    const int lineHeight = metrics.height();
    const Bounds &place = label.Place();
    const QRect whole = VisiblePart(place, panel.rect());
    std::int64_t width = 0;
    for (QChar c : caption) {
        if (c.unicode() >= 128 || c.unicode() < 32)
            return whole;
        width += metrics.horizontalAdvance(c);
    }
    constexpr int kMargin = 3; // for glyphs that reach past their advance, and the underline
    // The box of the text as it is placed, and the margin about it.
    const std::int64_t x = place.left + alignedOffset(place.width, width, label.Alignment()) - kMargin;
    const std::int64_t y = place.top + alignedOffset(place.height, lineHeight, label.Layout()) - kMargin;
    return VisiblePart(x, y, width + 2 * kMargin, lineHeight + 2 * kMargin, panel.rect());
}
