#pragma once

#include "toolkit/Label.h"
#include "toolkit/LabelStore.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <vector>

class TImage;

// A panel: the button face inside a raised bevel one pixel wide.
class TPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Paints the face and the bevel into the part of the panel that event asks for.
    void PaintFace(QPainter &painter, const QRect &dirty) const;
};

// The map panel: it holds the labels (the markers) in creation order over
// its picture, draws them, and hands them the mouse events: to the label that
// holds the pointer capture, or else to the topmost visible, enabled label
// under the pointer.
class TMarkerPanel final : public TPanel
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

    // The topmost visible, enabled label under the panel point, or none; none
    // beyond the panel's edges, where no label can be seen.
    TLabel *ControlAt(QPoint point);

    // Pointer capture: from SetCaptureControl on, every pointer event goes
    // to that label in its own coordinates, wherever the pointer is, until
    // ReleaseCapture or until the window system ends the capture (all
    // buttons up, the window deactivated). GetCaptureControl answers none
    // once the capture has ended.
    void SetCaptureControl(TLabel *label);
    TLabel *GetCaptureControl() const { return m_captured ? m_captureControl : nullptr; }
    void ReleaseCapture() { m_captured = false; }

    // The colour of the panel's face, which new labels take.
    TColor FaceColor() const { return m_faceColor; }

    // The map picture drawn behind the labels, or none.
    void SetImage(TImage *image) { m_image = image; update(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TLabel;
    friend class TImage;

    // Where a label lies, kept beside the labels so that walks over many
    // labels (painting, finding the one under the pointer) stay in cache.
    struct Bounds
    {
        std::int32_t left, top, width, height;
        bool Contains(std::int64_t x, std::int64_t y) const
        {
            return x >= left && y >= top && x < std::int64_t(left) + width && y < std::int64_t(top) + height;
        }
    };

    void LabelMoved(const TLabel &label);
    void PressLabel(QMouseEvent *event, bool doubleClick);
    TLabel *EventTarget(QPoint point);
    // Asks for the label's rectangle to be drawn again, unless all of the panel is due anyway.
    void InvalidateLabel(const TLabel &label)
    {
        if (!m_allDirty && isVisible())
            InvalidatePart(label);
    }
    void InvalidatePart(const TLabel &label);
    void InvalidateAll();
    QSize BlankLabelSize();
    QSize TextExtent(const QString &caption, bool showAccelChar) const;
    struct ToPaint
    {
        const TLabel *label;
        bool caption; // the caption may show
    };
    std::vector<ToPaint> LabelsToPaint(const QRect &dirty);
    static std::array<std::int16_t, 128> unknownAdvances()
    {
        std::array<std::int16_t, 128> advances;
        advances.fill(-1);
        return advances;
    }
    QRect CaptionBox(const TLabel &label);
    const std::vector<std::uint32_t> *Candidates(const QRect &dirty);
    void EnsureIndex();
    QRect IndexCells(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) const;
    void IndexPlace(std::uint32_t i, const Bounds &place, bool enter);
    void PaintLabel(QPainter &painter, const TLabel &label, const QRect &dirty, bool withCaption) const;

    LabelStore m_controls;
    std::vector<Bounds> m_bounds; // where label i lies, in one block of memory
    // Which labels touch each 64-pixel cell of the panel, for finding the
    // label under the pointer and repainting a small part of a large board;
    // built on first use after the board or the panel's size changed, and
    // kept up to date as labels move.
    struct PlaceIndex
    {
        static constexpr int kCell = 64;
        int columns = 0;
        int rows = 0;
        std::vector<std::vector<std::uint32_t>> cells;
        std::vector<std::uint32_t> found; // the last answer, kept for its room
    } m_index;
    TImage *m_image = nullptr;
    TLabel *m_captureControl = nullptr; // the toolkit's record of the capture
    bool m_captured = false;            // the window system's capture is in force
    bool m_allDirty = false;            // a repaint of the whole panel is due
    quint64 m_destroyed = 0;            // labels destroyed so far; a handler may destroy its sender
    QSize m_blankSize;                  // an empty label's size in the panel's font
    TColor m_faceColor = 0;             // the palette's button face, kept for new labels
    std::array<std::int16_t, 128> m_asciiAdvance = unknownAdvances(); // of ASCII characters, -1 until known
    int m_lineHeight = -1; // of the panel's font, -1 until known
};

// The map picture: shown at its natural size at (1, 1) of its panel, behind
// the labels, with its transparent colour see-through.
class TImage final : public QObject
{
    Q_OBJECT

public:
    // An image showing the bitmap in the file at builtIn (a resource) until
    // another picture replaces it; that one is read only when first needed.
    TImage(TMarkerPanel *panel, QString builtIn);

    // The picture as read.
    const QImage &Picture() const;
    // The picture as drawn, its transparent colour see-through.
    const QImage &Drawn() const;
    void SetPicture(QImage picture);
    // Replaces the picture by the bitmap file at path; on any error the
    // current picture stays and the error is raised.
    void LoadFromFile(const QString &path);

private:
    void ReadBuiltIn() const;

    TMarkerPanel *m_panel;
    mutable QString m_builtIn;   // read into the pictures below when first asked for, unless replaced
    mutable QImage m_picture;
    mutable QImage m_drawn;
};

inline void TLabel::Invalidate() const
{
    m_parent->InvalidateLabel(*this);
}
