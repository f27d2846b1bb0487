#pragma once

#include "toolkit/Bounds.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Which labels lie where on a panel, for finding the label under the
// pointer and the labels a small repaint touches. The panel is cut into
// square cells; a label that touches at most kMaxCells of them is listed in
// each, a larger one once in the list of large labels, so the index takes
// memory in proportion to labels plus cells whatever the labels' sizes.
// Labels are known by their index in the panel's stacking order, and every
// list is kept in that order; a label wholly outside the panel is in no list.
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

    // Calls visit(i) for the labels that may lie in rect (inside the panel),
    // topmost first, each once, until visit returns false. Allocates nothing.
    template <typename Visit>
    void ForEachIn(const QRect &rect, Visit visit);

    // The bytes the index holds.
    std::size_t MemoryBytes() const;

private:
    // Where a walk of ForEachIn stands in one list: the labels before at are still to come.
    struct Cursor
    {
        const std::uint32_t *begin;
        const std::uint32_t *at;
    };

    // The cells that place touches inside the panel, or an empty rectangle.
    QRect CellsOf(const Bounds &place) const;
    template <typename Change>
    void ForEachListOf(const Bounds &place, Change change);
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
    std::vector<std::uint32_t> m_large;  // labels over more than kMaxCells cells
    std::vector<Cursor> m_cursors;       // room for a walk over every list at once
};

template <typename Holds>
std::optional<std::uint32_t> PlaceIndex::TopmostAt(QPoint point, Holds holds) const
{
    std::optional<std::uint32_t> top;
    const auto &cell = Cell(point.x() / kCell, point.y() / kCell);
    for (auto at = cell.rbegin(); at != cell.rend(); ++at)
        if (holds(*at)) {
            top = *at;
            break;
        }
    // The large labels from the top down, as far as they lie above the best so far.
    for (auto at = m_large.rbegin(); at != m_large.rend() && (!top || *at > *top); ++at)
        if (holds(*at))
            return *at;
    return top;
}

template <typename Visit>
void PlaceIndex::ForEachIn(const QRect &rect, Visit visit)
{
    const QRect cells = CellsOf(Bounds{rect.left(), rect.top(), rect.width(), rect.height()});
    if (cells.isEmpty())
        return;
    // A merge of the lists from their ends: every step takes the highest
    // label still to come, from every list that holds it.
    std::size_t lists = 0;
    const auto add = [&](const std::vector<std::uint32_t> &list) {
        if (!list.empty())
            m_cursors[lists++] = Cursor{list.data(), list.data() + list.size()};
    };
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column)
            add(Cell(column, row));
    add(m_large);
    while (lists > 0) {
        std::uint32_t top = 0;
        for (std::size_t k = 0; k < lists; ++k)
            top = std::max(top, m_cursors[k].at[-1]);
        for (std::size_t k = 0; k < lists;) {
            Cursor &cursor = m_cursors[k];
            if (cursor.at[-1] == top && --cursor.at == cursor.begin)
                cursor = m_cursors[--lists]; // this list is done
            else
                ++k;
        }
        if (!visit(top))
            return;
    }
}
