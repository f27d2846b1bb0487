#include "toolkit/LabelPainter.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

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

// Text flags of a label's caption: its placement, no breaking unless asked, "&" rules.
int textFlags(const TLabel &label)
{
    int flags = 0;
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
    if (label.WordWrap())
        flags |= Qt::TextWordWrap;
    if (label.ShowAccelChar())
        flags |= Qt::TextShowMnemonic;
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

// Paints the label's face and, when withCaption, its caption, inside dirty.
void paintLabel(QPainter &painter, const TLabel &label, const QRect &dirty, bool withCaption)
{
    const QRect part = VisiblePart(boundsOf(label), dirty);
    if (part.isEmpty())
        return;
    if (!label.Transparent())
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
    painter.drawText(QRect(int(x), int(y), int(w), int(h)), textFlags(label), label.Caption());
}

// Which cells of a rectangle opaque labels already cover, at 8 pixels a
// cell: a row of cells is a run of bits, so that a label's cells are tested
// and covered a word at a time.
class Coverage final
{
public:
    explicit Coverage(const QRect &area)
        : m_area(area),
          m_columns((area.width() + kCell - 1) / kCell),
          m_rows((area.height() + kCell - 1) / kCell),
          m_words((m_columns + 63) / 64),
          m_covered(size_t(m_words) * size_t(m_rows), 0)
    {
    }

    // True when every cell that part (inside the area) touches is covered.
    bool AllCovered(const QRect &part) const
    {
        const int left = (part.left() - m_area.left()) / kCell, right = (part.right() - m_area.left()) / kCell;
        const int top = (part.top() - m_area.top()) / kCell, bottom = (part.bottom() - m_area.top()) / kCell;
        for (int row = top; row <= bottom; ++row) {
            const std::uint64_t *bits = &m_covered[size_t(row) * size_t(m_words)];
            for (int word = left / 64; word <= right / 64; ++word) {
                const std::uint64_t wanted = span(word, left, right);
                if ((bits[word] & wanted) != wanted)
                    return false;
            }
        }
        return true;
    }

    // Covers the cells that part (inside the area) fills whole; a cell at
    // the area's right or bottom edge may be cut short and fills when part
    // reaches that edge.
    void Cover(const QRect &part)
    {
        const int x0 = part.left() - m_area.left(), x1 = part.right() + 1 - m_area.left();
        const int y0 = part.top() - m_area.top(), y1 = part.bottom() + 1 - m_area.top();
        const int left = (x0 + kCell - 1) / kCell, top = (y0 + kCell - 1) / kCell;
        const int right = (x1 == m_area.width() ? m_columns : x1 / kCell) - 1;
        const int bottom = (y1 == m_area.height() ? m_rows : y1 / kCell) - 1;
        if (left > right)
            return;
        for (int row = top; row <= bottom; ++row) {
            std::uint64_t *bits = &m_covered[size_t(row) * size_t(m_words)];
            for (int word = left / 64; word <= right / 64; ++word)
                bits[word] |= span(word, left, right);
        }
    }

private:
    static constexpr int kCell = 8;

    // The bits of word that the columns left to right (inclusive) take.
    static std::uint64_t span(int word, int left, int right)
    {
        const int from = std::max(left - word * 64, 0);
        const int to = std::min(right - word * 64, 63);
        const std::uint64_t upTo = to == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (to + 1)) - 1;
        return upTo & ~((std::uint64_t(1) << from) - 1);
    }

    QRect m_area;
    int m_columns;
    int m_rows;
    int m_words; // 64-bit words a row
    std::vector<std::uint64_t> m_covered;
};

} // namespace

void LabelPainter::FontChanged()
{
    m_asciiAdvance.fill(-1);
    m_lineHeight = -1;
}

void LabelPainter::Paint(QPainter &painter, const QWidget &panel, const QRect &dirty, const LabelStore &labels,
                         const std::vector<Bounds> &bounds, const std::vector<std::uint32_t> *candidates)
{
    painter.setFont(panel.font());
    const QColor text = panel.palette().color(QPalette::WindowText);
    for (const ToPaint &item : LabelsToPaint(panel, dirty, labels, bounds, candidates)) {
        const TLabel &label = *item.label;
        // A see-through label's caption lies over whatever is behind it: the text colour as it is.
        if (item.caption)
            painter.setPen(label.Transparent() ? text : captionColor(text, label.Color()));
        paintLabel(painter, label, dirty, item.caption);
    }
}

// The labels that show in dirty, bottom to top, each with whether its
// caption may show. Walking from the top down, a label whose part of dirty
// lies wholly in cells that opaque labels above it already cover is hidden
// and left out, and so is a caption whose place is covered; so a board of
// many overlapping markers costs what the visible ones cost.
std::vector<LabelPainter::ToPaint> LabelPainter::LabelsToPaint(const QWidget &panel, const QRect &dirty,
                                                            const LabelStore &labels,
                                                            const std::vector<Bounds> &bounds,
                                                            const std::vector<std::uint32_t> *candidates)
{
    Coverage coverage(dirty);
    std::vector<ToPaint> shown;
    const std::int64_t dirtyLeft = dirty.left(), dirtyTop = dirty.top();
    const std::int64_t dirtyRight = std::int64_t(dirty.right()) + 1, dirtyBottom = std::int64_t(dirty.bottom()) + 1;
    // Topmost first: every label, or only the candidates.
    const size_t count = candidates ? candidates->size() : labels.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates ? (*candidates)[k] : count - 1 - k;
        const Bounds *b = &bounds[i];
        if (b->left >= dirtyRight || b->top >= dirtyBottom || std::int64_t(b->left) + b->width <= dirtyLeft
            || std::int64_t(b->top) + b->height <= dirtyTop)
            continue; // the quick test: wholly beside the dirty part (or of no size)
        const QRect part = VisiblePart(*b, dirty);
        if (part.isEmpty())
            continue;
        if (coverage.AllCovered(part))
            continue; // hidden; tested before the label itself is touched, which costs a trip to memory
        const TLabel &label = labels[i];
        if (!label.Visible())
            continue;
        const QRect caption = CaptionBox(panel, label) & part;
        shown.push_back({&label, !caption.isEmpty() && !coverage.AllCovered(caption)});
        if (!label.Transparent())
            coverage.Cover(part);
    }
    std::reverse(shown.begin(), shown.end());
    return shown;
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
        if (c.unicode() >= 128 || c.unicode() < 32 || label.WordWrap())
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

