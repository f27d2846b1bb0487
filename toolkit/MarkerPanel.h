#pragma once

#include "toolkit/Capture.h"
#include "toolkit/Bounds.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/LabelPainter.h"
#include "toolkit/LabelStore.h"
#include "toolkit/Panel.h"
#include "toolkit/PlaceIndex.h"

#include <QSize>

#include <cstddef>
#include <optional>
#include <vector>

// The map panel: its board holds the labels (the markers) in creation order
// over its picture and the one record of where each lies, from which the
// index of places, what the labels reach and what a paint shows are found;
// it draws them, and hands them the mouse events: to the label that holds
// the pointer capture, or else to the topmost label under the pointer.
class TMarkerPanel final : public TPanel, public TCaptureHolder, private TLabelHost
{
    Q_OBJECT

public:
    explicit TMarkerPanel(QWidget *parent = nullptr);
    ~TMarkerPanel() override;

    // The labels, index 0 the first created (the backmost).
    int ControlCount() const { return int(m_controls.size()); }
    TLabel &Controls(int index) { return m_controls[size_t(index)]; }
    // A new label owned by owner, on top of the others.
    TLabel &CreateLabel(TForm *owner);
    // Destroys every label, from the first to the last: their names are free
    // again and a capture one held ends.
    void DestroyControls();

    // The topmost label under the panel point, or none; none beyond the
    // panel's edges, where no label can be seen.
    TLabel *ControlAt(QPoint point);

    // The labels of which some pixel shows on the panel, by index, bottom to
    // top; throws std::bad_alloc when memory runs out.
    std::vector<std::uint32_t> ShownLabels();
    // Counts the changes to where labels lie (created, moved, destroyed, the
    // panel resized): the labels shown are the same while it stays.
    quint64 LayoutChanges() const { return m_layoutChanges; }
    // A label's number, never given to another label of the panel.
    quint64 LabelId(const TLabel &label) const { return m_destroyed + label.m_index; }
    // The label of that number, or none once it was destroyed.
    TLabel *LabelById(quint64 id)
    {
        return id >= m_destroyed && id - m_destroyed < m_controls.size() ? &m_controls[size_t(id - m_destroyed)]
                                                                         : nullptr;
    }

    // Pointer capture: from SetCaptureControl on, every pointer event goes
    // to that label in its own coordinates, wherever the pointer is, until
    // ReleaseCapture or until the window system ends the capture (all
    // buttons up, the window deactivated). GetCaptureControl answers none
    // once the capture has ended.
    void SetCaptureControl(TLabel *label);
    TLabel *GetCaptureControl() const { return m_captured ? m_captureControl : nullptr; }
    void ReleaseCapture() override;

    // The colour of the panel's face, which new labels take.
    TColor FaceColor() const { return m_faceColor; }

    // The map picture drawn behind the labels, drawn again whenever it changes.
    void SetImage(TImage *image);

    // The bytes the index of label places holds (built by the first look for the label under a point).
    std::size_t PlaceIndexBytes() const { return m_index.MemoryBytes(); }

signals:
    // The label's colour changed, however it changed.
    void LabelColorChanged(const TLabel &label);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // What the board does for its labels.
    const Bounds &PlaceOf(std::uint32_t index) const override { return m_bounds[index]; }
    void Place(std::uint32_t index, const Bounds &place) override;
    void Redraw(std::uint32_t index) override { InvalidateLabel(index); }
    void ColorChanged(std::uint32_t index) override;
    QSize CaptionExtent(const QString &caption) override;

    // A press or release of a button that labels know, and the label it goes to.
    struct ButtonEvent
    {
        TMouseButton button;
        TLabel *target;
        QPoint pos; // in the panel
        QPoint at;  // in the label
    };
    // The press or release event as it goes to a label; none for a button
    // that labels do not know, or where no label takes it.
    std::optional<ButtonEvent> ButtonTarget(const QMouseEvent *event);
    void PressLabel(QMouseEvent *event, bool doubleClick);
    void MoveOverLabel(QMouseEvent *event);
    void ReleaseLabel(QMouseEvent *event);
    void Paint(const QRect &dirty);
    // The label a pointer event at the panel point goes to: the one that
    // holds the capture, else the one under the point, or none.
    TLabel *EventTarget(QPoint point);
    // Asks for the label's rectangle to be drawn again, unless all of the panel is due anyway.
    void InvalidateLabel(std::uint32_t index)
    {
        if (!m_allDirty && isVisible())
            InvalidatePart(index);
    }
    void InvalidatePart(std::uint32_t index);
    void InvalidateAll();
    // The index of label places, built when the board or the panel's size
    // changed since; throws std::bad_alloc. Never built by a paint.
    PlaceIndex &Index();
    LabelPainter::Board Board() const { return {m_controls, m_bounds, m_reach}; }
    // Brings m_reach up to date from label from on.
    void UpdateReach(std::size_t from);

    LabelStore m_controls;
    // Where label i lies, the one record of it, kept beside the labels so
    // that walks over many labels (painting, finding the one under the
    // pointer) stay in cache.
    std::vector<Bounds> m_bounds;
    // What labels 0 to i reach on any panel: the box about them all, which
    // tells a paint walking down that nothing below can show.
    std::vector<QRect> m_reach;
    PlaceIndex m_index;
    LabelPainter m_painter;
    TImage *m_image = nullptr;
    TLabel *m_captureControl = nullptr; // the toolkit's record of the capture
    bool m_captured = false;            // the window system's capture is in force
    bool m_allDirty = false;            // a repaint of the whole panel is due
    quint64 m_destroyed = 0;            // labels destroyed so far; a handler may destroy its sender
    quint64 m_layoutChanges = 0;        // changes to where labels lie, for LayoutChanges
    QSize m_blankSize;                  // an empty label's size in the panel's font
    TColor m_faceColor = 0;             // the palette's button face, kept for new labels
};
