#pragma once

#include "toolkit/Bounds.h"
#include "toolkit/NoThrowArray.h"

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

// Which label lies topmost at each pixel of an area, found a band of rows at
// a time: the rows of a band have the same label topmost in each column.
// The rows are halved until each half holds no label that starts or ends
// inside it; a label that spans a half's rows takes its columns there. So a
// label is looked at in at most four halves of each size, and a half costs
// its labels plus its columns: time in proportion to labels times the
// halving's depth plus the area's pixels, whatever the labels' sizes and
// stacking, and room for the labels plus the columns times the depth.
class TopmostBands final
{
public:
    // An owner is label + 1, or kNone where no label lies.
    static constexpr std::uint32_t kNone = 0;

    class Sink
    {
    public:
        virtual ~Sink() = default;
        // Rows top to bottom (panel coordinates) have owners[x - area.left()] topmost in column x.
        virtual void Band(int top, int bottom, const std::uint32_t *owners) = 0;
    };

    // Hands sink the bands of area, top to bottom, over labels at places
    // (label i at places[i], later ones on top); false, before any band,
    // when memory is short.
    bool Find(const QRect &area, const std::vector<Bounds> &places, Sink &sink);

private:
    struct Rows
    {
        int top, bottom; // inclusive, in the area's rows
    };

    void Split(Rows rows, std::size_t from, std::size_t to, const std::uint32_t *above, int depth);
    Rows RowsOf(std::uint32_t label) const;
    void TakeColumns(std::size_t from, std::size_t to, const std::uint32_t *above, std::uint32_t *owners);
    template <typename Keep>
    std::size_t Partition(std::size_t from, std::size_t to, Keep keep);
    void Merge(std::size_t from, std::size_t middle, std::size_t to);

    QRect m_area;
    const std::vector<Bounds> *m_places = nullptr;
    Sink *m_sink = nullptr;
    NoThrowArray<std::uint32_t> m_labels;  // those in the area, topmost first within each part a half works on
    NoThrowArray<std::uint32_t> m_aside;   // room to partition and merge parts of m_labels
    NoThrowArray<std::uint32_t> m_owners;  // a row of owners for each depth, and one of kNone first
    NoThrowArray<std::uint32_t> m_free;    // for each column, the first column from it no spanning label took yet
};
