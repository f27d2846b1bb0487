#include "toolkit/MarkerPanel.h"

#include "toolkit/Application.h"
#include "toolkit/Bitmap.h"
#include "toolkit/ExposureWatch.h"
#include "toolkit/Form.h"

#include <QFile>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace {

// v as a signed 32-bit value, wrapping around as the label's coordinates do.
std::int32_t wrap32(std::int64_t v)
{
    return std::int32_t(std::uint32_t(std::uint64_t(v)));
}

// The part of the rectangle (left, top, width, height) inside area, or an empty rectangle.
QRect visiblePart(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height, const QRect &area)
{
    if (width <= 0 || height <= 0)
        return {};
    const std::int64_t l = std::max<std::int64_t>(left, area.left());
    const std::int64_t t = std::max<std::int64_t>(top, area.top());
    const std::int64_t r = std::min<std::int64_t>(left + width, std::int64_t(area.right()) + 1);
    const std::int64_t b = std::min<std::int64_t>(top + height, std::int64_t(area.bottom()) + 1);
    if (l >= r || t >= b)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

// The part of the label inside area, or an empty rectangle.
QRect visiblePart(const TLabel &label, const QRect &area)
{
    return visiblePart(label.Left(), label.Top(), label.Width(), label.Height(), area);
}

// The panel point pos in the label's own coordinates, which wrap around at 32 bits as the label's do.
QPoint labelPoint(const TLabel &label, QPoint pos)
{
    return QPoint(wrap32(std::int64_t(pos.x()) - label.Left()), wrap32(std::int64_t(pos.y()) - label.Top()));
}

// The button a Qt event names, or false for buttons a label does not know.
bool labelButton(Qt::MouseButton button, TMouseButton &out)
{
    switch (button) {
    case Qt::LeftButton: out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: out = TMouseButton::mbMiddle; return true;
    default: return false;
    }
}

// The modifier keys and buttons of a Qt mouse event.
TShiftState shiftState(const QMouseEvent *event)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::MouseButtons buttons = event->buttons();
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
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

} // namespace

TPanel::TPanel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    PaintFace(painter, event->rect());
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
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

TMarkerPanel::TMarkerPanel(QWidget *parent) : TPanel(parent), m_faceColor(palette().color(QPalette::Button).rgb())
{
    setMouseTracking(true); // labels hear pointer moves with no button held too
}

TMarkerPanel::~TMarkerPanel()
{
    DestroyControls();
}

TLabel &TMarkerPanel::CreateLabel(TForm *owner)
{
    m_bounds.push_back(Bounds{0, 0, 0, 0});
    m_index.cells.clear(); // built again when next needed
    TLabel &label = m_controls.emplace_back(owner, this, std::uint32_t(m_controls.size()));
    InvalidateAll();
    return label;
}

void TMarkerPanel::DestroyControls()
{
    if (m_controls.empty())
        return;
    // When the labels are all of one window and bear all of its run-time
    // names, the window forgets those names at once rather than one by one.
    TForm *owner = m_controls[0].m_owner;
    int named = 0;
    bool oneOwner = owner != nullptr;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        oneOwner = oneOwner && m_controls[i].m_owner == owner;
        named += m_controls[i].m_name.isEmpty() ? 0 : 1;
    }
    if (oneOwner && owner->RunTimeNameCount() == named) {
        owner->ForgetRunTimeNames();
        for (size_t i = 0; i < m_controls.size(); ++i)
            m_controls[i].m_owner = nullptr;
    }
    m_captureControl = nullptr; // a capture that a label held ends with it
    m_captured = false;
    m_destroyed += m_controls.size();
    m_controls.clear();
    m_bounds.clear();
    m_index.cells.clear();
    InvalidateAll();
}

TLabel *TMarkerPanel::ControlAt(QPoint point)
{
    if (!rect().contains(point))
        return nullptr; // beyond the panel no label lies under the pointer
    // The labels of the place index's cell under the point, the topmost that holds it.
    EnsureIndex();
    const QRect cell = IndexCells(point.x(), point.y(), 1, 1);
    const auto &here = m_index.cells[size_t(cell.top()) * size_t(m_index.columns) + size_t(cell.left())];
    TLabel *top = nullptr;
    std::uint32_t topIndex = 0;
    for (const std::uint32_t i : here) {
        if ((top && i < topIndex) || !m_bounds[i].Contains(point.x(), point.y()))
            continue;
        TLabel &label = m_controls[i];
        if (label.Visible() && label.Enabled()) {
            top = &label;
            topIndex = i;
        }
    }
    return top;
}

void TMarkerPanel::LabelMoved(const TLabel &label)
{
    Bounds &place = m_bounds[label.m_index];
    const Bounds moved{label.Left(), label.Top(), label.Width(), label.Height()};
    if (!m_index.cells.empty()) {
        IndexPlace(label.m_index, place, false);
        IndexPlace(label.m_index, moved, true);
    }
    place = moved;
}

void TMarkerPanel::SetCaptureControl(TLabel *label)
{
    m_captureControl = label;
    m_captured = label != nullptr;
}

bool TMarkerPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        ReleaseCapture(); // the window system took the pointer away
        break;
    case QEvent::Show:
        WatchExposure(this); // so does hiding the window from outside
        break;
    case QEvent::Resize:
        m_index.cells.clear(); // its cells cover the panel as it was
        break;
    case QEvent::PaletteChange:
        m_faceColor = palette().color(QPalette::Button).rgb();
        break;
    case QEvent::FontChange:
        m_blankSize = QSize();
        m_asciiAdvance.fill(-1);
        m_lineHeight = -1;
        break;
    default:
        break;
    }
    return TPanel::event(event);
}

void TMarkerPanel::InvalidatePart(const TLabel &label)
{
    const QRect part = visiblePart(label, rect());
    if (!part.isEmpty())
        update(part);
}

void TMarkerPanel::InvalidateAll()
{
    if (m_allDirty)
        return;
    m_allDirty = true;
    update();
}

QSize TMarkerPanel::BlankLabelSize()
{
    if (!m_blankSize.isValid())
        m_blankSize = TextExtent(QStringLiteral(" "), false);
    return m_blankSize;
}

QSize TMarkerPanel::TextExtent(const QString &caption, bool showAccelChar) const
{
    const int flags = showAccelChar ? Qt::TextShowMnemonic : 0;
    return fontMetrics().size(flags, caption);
}

void TMarkerPanel::paintEvent(QPaintEvent *event)
{
    const QRect dirty = event->rect();
    if (dirty.contains(rect()))
        m_allDirty = false;

    QPainter painter(this);
    PaintFace(painter, dirty);
    if (m_image && !m_image->Drawn().isNull()) {
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        const QRect target = QRect(QPoint(1, 1), m_image->Drawn().size()) & inner & dirty;
        if (!target.isEmpty())
            painter.drawImage(target, m_image->Drawn(), target.translated(-1, -1));
    }

    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    for (const ToPaint &item : LabelsToPaint(dirty))
        PaintLabel(painter, *item.label, dirty, item.caption);
}

namespace {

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

// The labels that show in dirty, bottom to top, each with whether its
// caption may show. Walking from the top down, a label whose part of dirty
// lies wholly in cells that opaque labels above it already cover is hidden
// and left out, and so is a caption whose place is covered; so a board of
// many overlapping markers costs what the visible ones cost.
std::vector<TMarkerPanel::ToPaint> TMarkerPanel::LabelsToPaint(const QRect &dirty)
{
    Coverage coverage(dirty);
    std::vector<ToPaint> shown;
    const std::int64_t dirtyLeft = dirty.left(), dirtyTop = dirty.top();
    const std::int64_t dirtyRight = std::int64_t(dirty.right()) + 1, dirtyBottom = std::int64_t(dirty.bottom()) + 1;
    // Topmost first: every label, or for a small part of the panel only those
    // whose cells of the place index it touches.
    const std::vector<std::uint32_t> *candidates = Candidates(dirty);
    const size_t count = candidates ? candidates->size() : m_controls.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates ? (*candidates)[k] : count - 1 - k;
        const Bounds *b = &m_bounds[i];
        if (b->left >= dirtyRight || b->top >= dirtyBottom || std::int64_t(b->left) + b->width <= dirtyLeft
            || std::int64_t(b->top) + b->height <= dirtyTop)
            continue; // the quick test: wholly beside the dirty part (or of no size)
        const QRect part = visiblePart(b->left, b->top, b->width, b->height, dirty);
        if (part.isEmpty())
            continue;
        if (coverage.AllCovered(part))
            continue; // hidden; tested before the label itself is touched, which costs a trip to memory
        const TLabel &label = m_controls[i];
        if (!label.Visible())
            continue;
        const QRect caption = CaptionBox(label) & part;
        shown.push_back({&label, !caption.isEmpty() && !coverage.AllCovered(caption)});
        if (!label.Transparent())
            coverage.Cover(part);
    }
    std::reverse(shown.begin(), shown.end());
    return shown;
}

// The labels that may lie in dirty, topmost first, from the place index; or
// none when dirty is a large part of the panel, which a walk over every
// label serves as well.
const std::vector<std::uint32_t> *TMarkerPanel::Candidates(const QRect &dirty)
{
    if (std::int64_t(dirty.width()) * dirty.height() * 16 > std::int64_t(width()) * height())
        return nullptr;
    EnsureIndex();
    m_index.found.clear();
    const QRect cells = IndexCells(dirty.left(), dirty.top(), dirty.width(), dirty.height());
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column) {
            const auto &cell = m_index.cells[size_t(row) * size_t(m_index.columns) + size_t(column)];
            m_index.found.insert(m_index.found.end(), cell.begin(), cell.end());
        }
    std::sort(m_index.found.begin(), m_index.found.end(), std::greater<>());
    m_index.found.erase(std::unique(m_index.found.begin(), m_index.found.end()), m_index.found.end());
    return &m_index.found;
}

// Builds the place index when the board or the panel's size changed since it was last built.
void TMarkerPanel::EnsureIndex()
{
    if (!m_index.cells.empty())
        return;
    m_index.columns = std::max(1, (width() + PlaceIndex::kCell - 1) / PlaceIndex::kCell);
    m_index.rows = std::max(1, (height() + PlaceIndex::kCell - 1) / PlaceIndex::kCell);
    m_index.cells.assign(size_t(m_index.columns) * size_t(m_index.rows), {});
    for (size_t i = 0; i < m_bounds.size(); ++i)
        IndexPlace(std::uint32_t(i), m_bounds[i], true);
}

// The cells of the place index that the rectangle touches within the panel,
// or an empty rectangle.
QRect TMarkerPanel::IndexCells(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) const
{
    const QRect part = visiblePart(left, top, width, height, rect());
    if (part.isEmpty())
        return {};
    return QRect(QPoint(part.left() / PlaceIndex::kCell, part.top() / PlaceIndex::kCell),
                 QPoint(std::min(part.right() / PlaceIndex::kCell, m_index.columns - 1),
                        std::min(part.bottom() / PlaceIndex::kCell, m_index.rows - 1)));
}

// Enters label i at place in the cells it touches, or takes it out of them.
void TMarkerPanel::IndexPlace(std::uint32_t i, const Bounds &place, bool enter)
{
    const QRect cells = IndexCells(place.left, place.top, place.width, place.height);
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column) {
            auto &cell = m_index.cells[size_t(row) * size_t(m_index.columns) + size_t(column)];
            if (enter) {
                cell.push_back(i);
            } else {
                const auto at = std::find(cell.begin(), cell.end(), i);
                if (at != cell.end()) {
                    *at = cell.back();
                    cell.pop_back();
                }
            }
        }
}

// Where the label's caption may draw, in panel coordinates, a little larger
// than its text; the whole label when the caption's width is not known
// cheaply. Empty for an empty caption.
QRect TMarkerPanel::CaptionBox(const TLabel &label)
{
    const QString &caption = label.Caption();
    if (caption.isEmpty())
        return {};
    if (m_lineHeight < 0)
        m_lineHeight = fontMetrics().height();
    const QRect whole = visiblePart(label, rect());
    std::int64_t width = 0;
    for (QChar c : caption) {
        if (c.unicode() >= 128 || c.unicode() < 32 || label.WordWrap())
            return whole;
        std::int16_t &advance = m_asciiAdvance[c.unicode()];
        if (advance < 0) // learnt as characters come, so that start-up measures only what it shows
            advance = std::int16_t(fontMetrics().horizontalAdvance(c));
        width += advance;
    }
    constexpr int kMargin = 3; // for glyphs that reach past their advance, and the underline
    width += 2 * kMargin;
    const std::int64_t height = m_lineHeight + 2 * kMargin;
    std::int64_t x = label.Left();
    std::int64_t y = label.Top();
    if (label.Alignment() == TAlignment::taCenter)
        x += (std::int64_t(label.Width()) - width) / 2;
    else if (label.Alignment() == TAlignment::taRightJustify)
        x += std::int64_t(label.Width()) - width;
    else
        x -= kMargin;
    if (label.Layout() == TTextLayout::tlCenter)
        y += (std::int64_t(label.Height()) - height) / 2;
    else if (label.Layout() == TTextLayout::tlBottom)
        y += std::int64_t(label.Height()) - height;
    else
        y -= kMargin;
    return visiblePart(x, y, width, height, rect());
}

void TMarkerPanel::PaintLabel(QPainter &painter, const TLabel &label, const QRect &dirty, bool withCaption) const
{
    const QRect part = visiblePart(label, dirty);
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
    std::int64_t x = label.Left();
    std::int64_t y = label.Top();
    if (w < label.Width())
        x = label.Alignment() == TAlignment::taCenter ? x + (std::int64_t(label.Width()) - w) / 2
            : label.Alignment() == TAlignment::taRightJustify ? x + label.Width() - w : x;
    if (h < label.Height())
        y = label.Layout() == TTextLayout::tlCenter ? y + (std::int64_t(label.Height()) - h) / 2
            : label.Layout() == TTextLayout::tlBottom ? y + label.Height() - h : y;
    if (x > kMaxSpan || y > kMaxSpan || x + w < -kMaxSpan || y + h < -kMaxSpan)
        return;
    // drawText cuts the caption at the rectangle it is given.
    painter.drawText(QRect(int(x), int(y), int(w), int(h)), textFlags(label), label.Caption());
}

TLabel *TMarkerPanel::EventTarget(QPoint point)
{
    if (TLabel *captured = GetCaptureControl())
        return captured;
    return ControlAt(point);
}

void TMarkerPanel::mousePressEvent(QMouseEvent *event)
{
    PressLabel(event, false);
}

void TMarkerPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    PressLabel(event, true);
}

// A left press takes the capture for the label and notes a click, except
// the second press of a double click; every press raises OnMouseDown.
void TMarkerPanel::PressLabel(QMouseEvent *event, bool doubleClick)
{
    TMouseButton button;
    if (!labelButton(event->button(), button))
        return;
    const QPoint pos = event->position().toPoint();
    TLabel *target = EventTarget(pos);
    if (!target)
        return;
    if (button == TMouseButton::mbLeft) {
        SetCaptureControl(target);
        target->m_clickPending = !doubleClick;
    }
    const TShiftState shift = shiftState(event) | (doubleClick ? ssDouble : 0);
    const QPoint at = labelPoint(*target, pos);
    Guarded([&] { target->OnMouseDown(target, button, shift, at.x(), at.y()); });
}

void TMarkerPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        ReleaseCapture(); // no button is down: the window system holds no capture for us
    const QPoint pos = event->position().toPoint();
    TLabel *target = EventTarget(pos);
    if (!target || !target->OnMouseMove)
        return;
    const QPoint at = labelPoint(*target, pos);
    Guarded([&] { target->OnMouseMove(target, shiftState(event), at.x(), at.y()); });
}

// A left release ends the label's capture and raises OnClick when a click is
// pending and the pointer is still inside; every release raises OnMouseUp.
void TMarkerPanel::mouseReleaseEvent(QMouseEvent *event)
{
    TMouseButton button;
    if (!labelButton(event->button(), button))
        return;
    const QPoint pos = event->position().toPoint();
    TLabel *target = EventTarget(pos);
    if (!target)
        return;
    const QPoint at = labelPoint(*target, pos);
    const TShiftState shift = shiftState(event);
    if (button == TMouseButton::mbLeft) {
        if (GetCaptureControl() == target)
            ReleaseCapture();
        const bool click = target->m_clickPending && target->Contains(pos.x(), pos.y());
        target->m_clickPending = false;
        if (click) {
            const quint64 destroyed = m_destroyed;
            Guarded([&] { target->OnClick(target); });
            if (destroyed != m_destroyed)
                return; // the handler rebuilt the board; the label is gone
        }
    }
    Guarded([&] { target->OnMouseUp(target, button, shift, at.x(), at.y()); });
}

TImage::TImage(TMarkerPanel *panel, QString builtIn)
    : QObject(panel), m_panel(panel), m_builtIn(std::move(builtIn))
{
    panel->SetImage(this);
}

const QImage &TImage::Picture() const
{
    ReadBuiltIn();
    return m_picture;
}

const QImage &TImage::Drawn() const
{
    ReadBuiltIn();
    return m_drawn;
}

// The built-in picture is read the first time it is shown or asked for; a
// picture that replaced it before that moment spares the work.
void TImage::ReadBuiltIn() const
{
    if (m_builtIn.isEmpty())
        return;
    QFile file(m_builtIn);
    m_builtIn.clear();
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_picture = DecodeBitmap(file.readAll());
    m_drawn = TransparentPicture(m_picture);
}

void TImage::SetPicture(QImage picture)
{
    m_builtIn.clear();
    m_drawn = TransparentPicture(picture);
    m_picture = std::move(picture);
    m_panel->InvalidateAll();
}

void TImage::LoadFromFile(const QString &path)
{
    SetPicture(ReadBitmapFile(path));
}
