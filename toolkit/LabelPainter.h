#pragma once

#include "toolkit/Bounds.h"
#include "toolkit/LabelStore.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QWidget;

// The painting of a panel's labels: which of them show in a dirty part,
// their faces, and their captions placed and cut as a label places them.
class LabelPainter final
{
public:
    LabelPainter() { FontChanged(); }

    // Paints the labels of labels (label i at bounds[i]) that show in dirty,
    // bottom to top, with panel's font; each caption in panel's text colour
    // where that stands out from the label's face enough to be read, else in
    // black or white. candidates: the
    // labels that may lie in dirty, topmost first, or null for all of them.
    void Paint(QPainter &painter, const QWidget &panel, const QRect &dirty, const LabelStore &labels,
               const std::vector<Bounds> &bounds, const std::vector<std::uint32_t> *candidates);

    // Forgets the measures of the panel's font, after it changed.
    void FontChanged();

private:
    struct ToPaint
    {
        const TLabel *label;
        bool caption; // the caption may show
    };
    std::vector<ToPaint> LabelsToPaint(const QWidget &panel, const QRect &dirty, const LabelStore &labels,
                                       const std::vector<Bounds> &bounds,
                                       const std::vector<std::uint32_t> *candidates);
    QRect CaptionBox(const QWidget &panel, const TLabel &label);

    std::array<std::int16_t, 128> m_asciiAdvance{}; // of ASCII characters, -1 until known
    int m_lineHeight = -1;                          // of the panel's font, -1 until known
};
