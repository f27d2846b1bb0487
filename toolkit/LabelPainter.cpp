#include "toolkit/LabelPainter.h"

#include "toolkit/PlaceIndex.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

// The label's bounds.
Bounds boundsOf(const TLabel &label)
{
    return Bounds{label.Left(), label.Top(), label.Width(), label.Height()};
}

// Paints the label's face and, when withCaption, its caption, inside dirty;
// text is the panel's text colour.
void paintLabel(QPainter &painter, const TLabel &label, const QRect &dirty, bool withCaption, const QColor &text)
{
    const QRect part = VisiblePart(boundsOf(label), dirty);
    if (part.isEmpty())
        return;
    painter.fillRect(part, QColor::fromRgb(label.Color()));
    if (!withCaption)
        return;
    // The caption is placed in the label's whole rectangle and cut at its
    // edges; a label far larger than any caption is placed in a smaller
    // rectangle about the same centre, so that no coordinate overflows.
    constexpr std::int64_t kMaxSpan = 1 << 20;
    const std::int64_t w = std::min<std::int64_t>(label.Width(), kMaxSpan);
    const std::int64_t h = std::min<std::int64_t>(label.Height(), kMaxSpan);
    const std::int64_t x = label.Left() + alignedOffset(label.Width(), w, label.Alignment());
    const std::int64_t y = label.Top() + alignedOffset(label.Height(), h, label.Layout());
    if (x > kMaxSpan || y > kMaxSpan || x + w < -kMaxSpan || y + h < -kMaxSpan)
        return;
    // drawText cuts the caption at the rectangle it is given.
    painter.setPen(captionColor(text, label.Color()));
    painter.drawText(QRect(int(x), int(y), int(w), int(h)), textFlags(label), label.Caption());
}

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

void LabelPainter::FontChanged()
{
    m_asciiAdvance.fill(-1);
    m_lineHeight = -1;
}

void LabelPainter::Paint(QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board,
                         PlaceIndex *index)
{
    painter.setFont(panel.font());
    const QColor text = panel.palette().color(QPalette::WindowText);
    if (!Plan(panel, dirty, board, index)) {
        // No room to find what shows: everything in dirty, as a label would be drawn.
        for (std::size_t i = 0; i < board.labels.size(); ++i)
            paintLabel(painter, board.labels[i], dirty, true, text);
        return;
    }
    for (std::size_t k = m_shown.size(); k-- > 0;)
        paintLabel(painter, board.labels[m_shown[k].label], dirty, m_shown[k].caption, text);
}

std::vector<std::uint32_t> LabelPainter::Shown(const QWidget &panel, const Board &board, PlaceIndex *index)
{
    if (!Plan(panel, panel.rect(), board, index))
        throw std::bad_alloc();
    std::vector<std::uint32_t> shown;
    shown.reserve(m_shown.size());
    for (std::size_t k = m_shown.size(); k-- > 0;)
        shown.push_back(m_shown[k].label);
    return shown;
}

// Finds the labels that show in dirty, topmost first, each with whether its
// caption may show; false when memory is short. Walking from the top down, a
// label whose part of dirty opaque labels above it already cover is hidden
// and left out, and so is a caption whose place is covered. The walk ends
// where all that the labels below reach is covered: a stack of markers at one
// place costs what its top ones cost.
bool LabelPainter::Plan(const QWidget &panel, const QRect &dirty, const Board &board, PlaceIndex *index)
{
    m_shown.clear();
    if (dirty.isEmpty() || board.labels.empty())
        return true;
    if (!m_coverage.Reset(dirty))
        return false;
    const std::int64_t dirtyLeft = dirty.left(), dirtyTop = dirty.top();
    const std::int64_t dirtyRight = std::int64_t(dirty.right()) + 1, dirtyBottom = std::int64_t(dirty.bottom()) + 1;
    bool roomy = true;
    std::int64_t walked = 0; // rows tested since the last look at what lies below
    const auto visit = [&](std::uint32_t i) {
        const Bounds &b = board.bounds[i];
        if (b.left >= dirtyRight || b.top >= dirtyBottom || std::int64_t(b.left) + b.width <= dirtyLeft
            || std::int64_t(b.top) + b.height <= dirtyTop)
            return i != 0; // wholly beside dirty, or of no size: nothing changed
        const QRect part = VisiblePart(b, dirty);
        walked += part.height();
        // Tested before the label itself is touched, which costs a trip to memory.
        if (!m_coverage.AllCovered(part)) {
            const TLabel &label = board.labels[i];
            const QRect caption = CaptionBox(panel, label) & part;
            if (!m_shown.push_back({i, !caption.isEmpty() && !m_coverage.AllCovered(caption)})) {
                roomy = false;
                return false;
            }
            m_coverage.Cover(part);
        }
        if (i == 0)
            return false;
        const QRect &reach = board.reach[i - 1];
        const QRect below = VisiblePart(reach.left(), reach.top(), reach.width(), reach.height(), dirty);
        if (below.isEmpty())
            return false;
        // A look below costs what the rows walked since the last one cost.
        if (walked < below.height())
            return true;
        walked = 0;
        return !m_coverage.AllCovered(below);
    };
    if (index) {
        index->ForEachIn(dirty, visit);
    } else {
        for (std::size_t i = board.labels.size(); i-- > 0;)
            if (!visit(std::uint32_t(i)))
                break;
    }
    return roomy;
}

// Where the label's caption may draw, in panel coordinates, a little larger
// than its text; the whole label when the caption's width is not known
// cheaply. Empty for an empty caption.
QRect LabelPainter::CaptionBox(const QWidget &panel, const TLabel &label)
{
    const QString &caption = label.Caption();
    if (caption.isEmpty())
        return {};
    if (m_lineHeight < 0)
        m_lineHeight = panel.fontMetrics().height();
    const QRect whole = VisiblePart(boundsOf(label), panel.rect());
    std::int64_t width = 0;
    for (QChar c : caption) {
        if (c.unicode() >= 128 || c.unicode() < 32)
            return whole;
        std::int16_t &advance = m_asciiAdvance[c.unicode()];
        if (advance < 0) // learnt as characters come, so that start-up measures only what it shows
            advance = std::int16_t(panel.fontMetrics().horizontalAdvance(c));
        width += advance;
    }
    constexpr int kMargin = 3; // for glyphs that reach past their advance, and the underline
    // The box of the text as it is placed, and the margin about it.
    const std::int64_t x = label.Left() + alignedOffset(label.Width(), width, label.Alignment()) - kMargin;
    const std::int64_t y = label.Top() + alignedOffset(label.Height(), m_lineHeight, label.Layout()) - kMargin;
    return VisiblePart(x, y, width + 2 * kMargin, m_lineHeight + 2 * kMargin, panel.rect());
}
