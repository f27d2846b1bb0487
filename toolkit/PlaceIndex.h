#pragma once

#include "toolkit/Bounds.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Which labels lie where on a panel, for finding the label under the
// pointer and the labels a small repaint touches. The panel is cut into
// square cells; a label that touches at most kMaxCells of them is listed in
// each, a larger one once in the list of large labels, so the index takes
// memory in proportion to labels plus cells whatever the labels' sizes.
// Labels are known by their index in the panel's stacking order; a label
// wholly outside the panel is in no list.
class PlaceIndex final
{
public:
    static constexpr int kCell = 64;    // pixels a side
    static constexpr int kMaxCells = 16; // cells a label may be listed in

    bool Built() const { return !m_cells.empty(); }
    // Lists the labels at places (label i at places[i]) over a panel of size
    // area; throws std::bad_alloc, leaving no index, when memory runs out.
    void Build(QSize area, const std::vector<Bounds> &places);
    // Forgets everything; Build starts again.
    void Clear();

    // Enters label i at place, or takes it out of where place put it.
    void Insert(std::uint32_t i, const Bounds &place);
    void Remove(std::uint32_t i, const Bounds &place);

    // The topmost label i that may lie at point and for which holds(i) is
    // true, or nothing; point lies inside the panel.
    template <typename Holds>
    std::optional<std::uint32_t> TopmostAt(QPoint point, Holds holds) const;

    // The labels that may lie in rect (inside the panel), topmost first,
    // each once; valid until the next call.
    const std::vector<std::uint32_t> &In(const QRect &rect);

    // The bytes the index holds.
    std::size_t MemoryBytes() const;

private:
    // The cells that place touches inside the panel, or an empty rectangle.
    QRect CellsOf(const Bounds &place) const;
    std::vector<std::uint32_t> &Cell(int column, int row)
    {
        return m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)];
    }
    const std::vector<std::uint32_t> &Cell(int column, int row) const
    {
        return m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)];
    }

    QRect m_area;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::vector<std::uint32_t>> m_cells;
    std::vector<std::uint32_t> m_large; // labels over more than kMaxCells cells, in stacking order
    std::vector<std::uint32_t> m_found; // the last answer of In, kept for its room
};

template <typename Holds>
std::optional<std::uint32_t> PlaceIndex::TopmostAt(QPoint point, Holds holds) const
{
    std::optional<std::uint32_t> top;
    for (const std::uint32_t i : Cell(point.x() / kCell, point.y() / kCell))
        if ((!top || i > *top) && holds(i))
            top = i;
    // The large labels from the top down, as far as they lie above the best so far.
    for (auto at = m_large.rbegin(); at != m_large.rend() && (!top || *at > *top); ++at)
        if (holds(*at))
            return *at;
    return top;
}
