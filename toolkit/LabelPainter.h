#pragma once

#include "toolkit/Bounds.h"
#include "toolkit/LabelStore.h"
#include "toolkit/NoThrowArray.h"
#include "toolkit/TopmostBands.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class PlaceIndex;
class QPainter;
class QWidget;

// The painting of a panel's labels: which of them show in a dirty part,
// their faces, and their captions placed and cut as a label places them.
// Labels are opaque, their captions one line with "&" marking the
// accelerator character.
class LabelPainter final
{
public:
    // What the painter is told of a panel's labels: label i lies at
    // bounds[i], and labels 0 to i all lie inside reach[i].
    struct Board
    {
        const LabelStore &labels;
        const std::vector<Bounds> &bounds;
        const std::vector<QRect> &reach;
    };

    // Paints what painting every label of board in dirty, bottom to top,
    // face then caption, would leave, with panel's font; each caption in
    // panel's text colour where that stands out from the label's face enough
    // to be read, else in black or white. index: where the labels lie, or
    // null to walk every label. Costs at most in proportion to the labels
    // and dirty's pixels, times the log of dirty's height, whatever the
    // layout, and each caption its length for each rectangle of it that
    // shows. Allocates nothing that can fail: where its working room cannot
    // grow, it paints every label in dirty, bottom to top.
    void Paint(QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board, PlaceIndex *index);

    // The labels of which some pixel shows on the panel, bottom to top, at
    // the cost bound of Paint; throws std::bad_alloc when memory runs out.
    std::vector<std::uint32_t> Shown(const QWidget &panel, const Board &board, PlaceIndex *index);

private:
    struct ToPaint
    {
        std::uint32_t label;
        bool caption; // the caption may show
    };

    // Which pixels of an area opaque labels already cover, a bit each.
    class Coverage final
    {
    public:
        // Covers none of area; false when memory is short.
        bool Reset(const QRect &area);
        // True when every pixel of part (inside the area) is covered.
        bool AllCovered(const QRect &part) const;
        // Covers every pixel of part (inside the area).
        void Cover(const QRect &part);

    private:
        QRect m_area;
        int m_words = 0; // 64-bit words a row of pixels
        NoThrowArray<std::uint64_t> m_bits;
    };

    // A run of one owner in a band of rows, where its caption may show.
    struct Piece
    {
        QRect run;
        std::uint32_t owner;
    };
    class BandPainter;
    class BandShown;

    enum class Planned { Walked, OverBudget, NoRoom };
    Planned Plan(const QWidget &panel, const QRect &dirty, const Board &board, PlaceIndex *index, bool captions);
    bool PaintBands(QPainter &painter, const QWidget &panel, const QRect &dirty, const Board &board);
    bool ShownBands(const QWidget &panel, const Board &board, std::vector<std::uint32_t> &shown);
    QRect CaptionBox(const QWidget &panel, const TLabel &label);

    Coverage m_coverage;
    NoThrowArray<ToPaint> m_shown;       // what Plan found, topmost first
    TopmostBands m_bands;
    NoThrowArray<Piece> m_pieces;        // where captions may show, painting band by band
    NoThrowArray<std::uint32_t> m_faces; // a band's row of faces
    QImage m_strip;                      // rows of faces drawn over the panel at once
    NoThrowArray<std::uint64_t> m_seen;  // a bit for each label found topmost somewhere
    NoThrowArray<QRect> m_captionBoxes;  // each label's caption box, as a band paint measured it
    NoThrowArray<std::uint64_t> m_boxKnown; // a bit for each label whose box this paint measured
};
