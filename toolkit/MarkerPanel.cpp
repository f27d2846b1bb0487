#include "toolkit/MarkerPanel.h"

#include "toolkit/ErrorBox.h"
#include "toolkit/ExposureWatch.h"
#include "toolkit/Form.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// The panel point pos in the label's own coordinates, which wrap around at 32 bits as the label's do.
QPoint labelPoint(const TLabel &label, QPoint pos)
{
    return QPoint(Wrap32(std::int64_t(pos.x()) - label.Left()), Wrap32(std::int64_t(pos.y()) - label.Top()));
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

// A repaint of at most this share of the panel (1 in kIndexedShare) walks the index of places.
constexpr std::int64_t kIndexedShare = 16;

} // namespace

TMarkerPanel::TMarkerPanel(QWidget *parent) : TPanel(parent), m_faceColor(palette().color(QPalette::Button).rgb())
{
    setMouseTracking(true); // labels hear pointer moves with no button held too
}

TMarkerPanel::~TMarkerPanel()
{
    DestroyControls();
    ReleaseCapture();
}

void TMarkerPanel::SetImage(TImage *image)
{
    m_image = image;
    connect(image, &TImage::Changed, this, &TMarkerPanel::InvalidateAll);
    update();
}

TLabel &TMarkerPanel::CreateLabel(TForm *owner)
{
    m_reach.push_back(m_reach.empty() ? QRect() : m_reach.back()); // of no size, it reaches nowhere yet
    try {
        m_bounds.push_back(Bounds{});
    } catch (...) {
        m_reach.pop_back();
        throw;
    }
    ++m_layoutChanges;
    m_index.Clear(); // built again when next needed
    TLabel *label = nullptr;
    try {
        label = &m_controls.emplace_back(owner, static_cast<TLabelHost *>(this), std::uint32_t(m_controls.size()), m_faceColor);
    } catch (...) {
        // No label came of it: its place goes too, so that no paint or pointer meets a place without a label.
        m_bounds.pop_back();
        m_reach.pop_back();
        m_index.Clear();
        throw;
    }
    InvalidateAll();
    return *label;
}

void TMarkerPanel::DestroyControls()
{
    if (m_controls.empty())
        return;
    // When the labels are all of one window and bear all of its run-time
    // names, the window forgets those names at once rather than one by one:
    // 60 ms for 1,000,000 named markers against 275, a sixth of a load of 100,000.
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
    ReleaseCapture();
    m_destroyed += m_controls.size();
    m_controls.clear();
    m_bounds.clear();
    m_reach.clear();
    ++m_layoutChanges;
    m_index.Clear();
    InvalidateAll();
}

PlaceIndex &TMarkerPanel::Index()
{
    if (!m_index.Built())
        m_index.Build(size(), m_bounds);
    return m_index;
}

TLabel *TMarkerPanel::ControlAt(QPoint point)
{
    if (!rect().contains(point))
        return nullptr; // beyond the panel no label lies under the pointer
    const auto top = Index().TopmostAt(point, [&](std::uint32_t i) { return m_bounds[i].Contains(point.x(), point.y()); });
    return top ? &m_controls[*top] : nullptr;
}

std::vector<std::uint32_t> TMarkerPanel::ShownLabels()
{
    return m_painter.Shown(*this, Board(), nullptr); // a walk of every label, which the whole panel asks for
}

void TMarkerPanel::UpdateReach(std::size_t from)
{
    // As far as any panel can show: a panel is at most QWIDGETSIZE_MAX a side.
    const QRect anyPanel(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    for (std::size_t i = from; i < m_reach.size(); ++i) {
        const QRect reach = (i ? m_reach[i - 1] : QRect()) | VisiblePart(m_bounds[i], anyPanel);
        if (reach == m_reach[i])
            break; // so do the ones above it: they reach as far as before
        m_reach[i] = reach;
    }
}

// Draws the label again where it was and where it goes; its place is noted,
// and what the labels reach, before the index of places, so that a failed
// entry into the index leaves the record right.
void TMarkerPanel::Place(std::uint32_t index, const Bounds &place)
{
    InvalidateLabel(index);
    const Bounds old = m_bounds[index];
    m_bounds[index] = place;
    UpdateReach(index);
    ++m_layoutChanges;
    InvalidateLabel(index);
    if (m_index.Built()) {
        m_index.Remove(index, old);
        try {
            m_index.Insert(index, place);
        } catch (...) {
            m_index.Clear(); // built again, whole, when next needed
            throw;
        }
    }
}

void TMarkerPanel::ColorChanged(std::uint32_t index)
{
    InvalidateLabel(index);
    emit LabelColorChanged(m_controls[index]);
}

QSize TMarkerPanel::CaptionExtent(const QString &caption)
{
    if (!caption.isEmpty())
        return fontMetrics().size(Qt::TextShowMnemonic, caption);
    if (!m_blankSize.isValid())
        m_blankSize = fontMetrics().size(Qt::TextShowMnemonic, QStringLiteral(" "));
    return m_blankSize;
}

void TMarkerPanel::SetCaptureControl(TLabel *label)
{
    m_captureControl = label;
    m_captured = label != nullptr;
    if (m_captured)
        CaptureTaken(this);
}

void TMarkerPanel::ReleaseCapture()
{
    m_captured = false;
    CaptureEnded(this);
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
        WatchExposure(this, *this); // so does hiding the window from outside
        break;
    case QEvent::Resize:
        m_index.Clear(); // its cells cover the panel as it was
        ++m_layoutChanges;
        break;
    case QEvent::PaletteChange:
        m_faceColor = palette().color(QPalette::Button).rgb();
        break;
    case QEvent::FontChange:
        m_blankSize = QSize();
        break;
    default:
        break;
    }
    return TPanel::event(event);
}

void TMarkerPanel::InvalidatePart(std::uint32_t index)
{
    const QRect part = VisiblePart(m_bounds[index], rect());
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

void TMarkerPanel::paintEvent(QPaintEvent *event)
{
    GuardedPaint([&] { Paint(event->rect()); });
}

void TMarkerPanel::Paint(const QRect &dirty)
{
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
    // A small part of the panel, as a drag step repaints, looks only at the
    // labels the place index lists there, when the index is at hand: its cost
    // follows the labels there, not all of them, as on a board of 100,000 of
    // which a few lie on the panel. A larger part, or one without the index,
    // walks every label: each step of the index's walk merges the lists of
    // all the part's cells.
    const bool small = std::int64_t(dirty.width()) * dirty.height() * kIndexedShare <= std::int64_t(width()) * height();
    m_painter.Paint(painter, *this, dirty, Board(), small && m_index.Built() ? &m_index : nullptr);
}

TLabel *TMarkerPanel::EventTarget(QPoint point)
{
    if (TLabel *captured = GetCaptureControl())
        return captured;
    return ControlAt(point);
}

void TMarkerPanel::mousePressEvent(QMouseEvent *event)
{
    Guarded([&] { PressLabel(event, false); });
}

void TMarkerPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    Guarded([&] { PressLabel(event, true); });
}

void TMarkerPanel::mouseMoveEvent(QMouseEvent *event)
{
    Guarded([&] { MoveOverLabel(event); });
}

void TMarkerPanel::mouseReleaseEvent(QMouseEvent *event)
{
    Guarded([&] { ReleaseLabel(event); });
}

std::optional<TMarkerPanel::ButtonEvent> TMarkerPanel::ButtonTarget(const QMouseEvent *event)
{
    ButtonEvent e;
    if (!labelButton(event->button(), e.button))
        return std::nullopt;
    e.pos = event->position().toPoint();
    e.target = EventTarget(e.pos);
    if (!e.target)
        return std::nullopt;
    e.at = labelPoint(*e.target, e.pos);
    return e;
}

// A left press takes the capture for the label and notes a click, except
// the second press of a double click; every press raises OnMouseDown.
void TMarkerPanel::PressLabel(QMouseEvent *event, bool doubleClick)
{
    const std::optional<ButtonEvent> e = ButtonTarget(event);
    if (!e)
        return;
    TLabel *target = e->target;
    if (e->button == TMouseButton::mbLeft) {
        SetCaptureControl(target);
        target->m_clickPending = !doubleClick;
    }
    const TShiftState shift = shiftState(event) | (doubleClick ? ssDouble : 0);
    Guarded([&] { target->OnMouseDown(target, e->button, shift, e->at.x(), e->at.y()); });
}

void TMarkerPanel::MoveOverLabel(QMouseEvent *event)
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
void TMarkerPanel::ReleaseLabel(QMouseEvent *event)
{
    const std::optional<ButtonEvent> e = ButtonTarget(event);
    if (!e)
        return;
    TLabel *target = e->target;
    const TShiftState shift = shiftState(event);
    if (e->button == TMouseButton::mbLeft) {
        if (GetCaptureControl() == target)
            ReleaseCapture();
        const bool click = target->m_clickPending && target->Contains(e->pos.x(), e->pos.y());
        target->m_clickPending = false;
        if (click) {
            const quint64 destroyed = m_destroyed;
            Guarded([&] { target->OnClick(target); });
            if (destroyed != m_destroyed)
                return; // the handler rebuilt the board; the label is gone
        }
    }
    Guarded([&] { target->OnMouseUp(target, e->button, shift, e->at.x(), e->at.y()); });
}
