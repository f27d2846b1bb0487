/*
 * Keeps label numbers in stacking order in lists, one for each cell of a grid laid over an area,
 * so that a search can start from a place rather than from every label. The part of a label inside
 * the area decides its lists: those of the cells it touches, or the single large list when the
 * cells are too many. Insert and Remove both work this out from the place they are given, so
 * Remove needs the same place that Insert had.
 */
#include "toolkit/PlaceIndex.h"

#include <algorithm>

void PlaceIndex::Build(QSize area, const std::vector<Bounds> &places)
{
    Clear();
    m_area = QRect(QPoint(0, 0), area);
    // Rounded up, so that a partial cell at the edge counts; an empty area still gets one cell.
    m_columns = std::max(1, (area.width() + kCell - 1) / kCell);
    m_rows = std::max(1, (area.height() + kCell - 1) / kCell);
    try {
        m_cells.resize(std::size_t(m_columns) * std::size_t(m_rows));
        m_cursors.resize(m_cells.size() + 1);
        // In stacking order, so that every list is appended to in its order.
        for (std::size_t i = 0; i < places.size(); ++i)
            Insert(std::uint32_t(i), places[i]);
    } catch (...) {
        Clear(); // no index rather than part of one
        throw;
    }
}

void PlaceIndex::Clear()
{
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_large.clear();
    m_large.shrink_to_fit();
    m_cursors.clear();
    m_cursors.shrink_to_fit();
    m_columns = m_rows = 0;
}

QRect PlaceIndex::CellsOf(const Bounds &place) const
{
    const QRect part = VisiblePart(place, m_area);
    // A label wholly outside the area is in no list, so entering or removing it changes nothing.
    if (part.isEmpty())
        return {};
    return QRect(QPoint(part.left() / kCell, part.top() / kCell),
                 QPoint(std::min(part.right() / kCell, m_columns - 1), std::min(part.bottom() / kCell, m_rows - 1)));
}

namespace {

// Enters i into a list in stacking order.
void insertInOrder(std::vector<std::uint32_t> &list, std::uint32_t i)
{
    // Build's rising numbers take the quick append; a label moved later may belong in the middle,
    // as 5 entered into 2, 9 gives 2, 5, 9.
    if (list.empty() || list.back() < i)
        list.push_back(i);
    else
        list.insert(std::lower_bound(list.begin(), list.end(), i), i);
}

void eraseFromOrder(std::vector<std::uint32_t> &list, std::uint32_t i)
{
    const auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at != list.end() && *at == i)
        list.erase(at);
}

} // namespace

// Calls change(list) for each list a label at place belongs in.
template <typename Change>
void PlaceIndex::ForEachListOf(const Bounds &place, Change change)
{
    const QRect cells = CellsOf(place);
    if (cells.isEmpty())
        return;
    // One entry in the large list stands in for one per cell, which keeps a move of a big label
    // cheap.
    if (qint64(cells.width()) * cells.height() > kMaxCells) {
        change(m_large);
        return;
    }
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column)
            change(Cell(column, row));
}

void PlaceIndex::Insert(std::uint32_t i, const Bounds &place)
{
    ForEachListOf(place, [i](std::vector<std::uint32_t> &list) { insertInOrder(list, i); });
}

void PlaceIndex::Remove(std::uint32_t i, const Bounds &place)
{
    ForEachListOf(place, [i](std::vector<std::uint32_t> &list) { eraseFromOrder(list, i); });
}

std::size_t PlaceIndex::MemoryBytes() const
{
    std::size_t bytes = m_cells.capacity() * sizeof(m_cells[0]) + m_cursors.capacity() * sizeof(Cursor);
    for (const auto &cell : m_cells)
        bytes += cell.capacity() * sizeof(std::uint32_t);
    return bytes + m_large.capacity() * sizeof(std::uint32_t);
}
