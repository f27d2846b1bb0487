#include "toolkit/PlaceIndex.h"

#include <algorithm>
#include <functional>

void PlaceIndex::Build(QSize area, const std::vector<Bounds> &places)
{
    Clear();
    m_area = QRect(QPoint(0, 0), area);
    m_columns = std::max(1, (area.width() + kCell - 1) / kCell);
    m_rows = std::max(1, (area.height() + kCell - 1) / kCell);
    try {
        m_cells.resize(std::size_t(m_columns) * std::size_t(m_rows));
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
    m_found.clear();
    m_columns = m_rows = 0;
}

QRect PlaceIndex::CellsOf(const Bounds &place) const
{
    const QRect part = VisiblePart(place, m_area);
    if (part.isEmpty())
        return {};
    return QRect(QPoint(part.left() / kCell, part.top() / kCell),
                 QPoint(std::min(part.right() / kCell, m_columns - 1), std::min(part.bottom() / kCell, m_rows - 1)));
}

void PlaceIndex::Insert(std::uint32_t i, const Bounds &place)
{
    const QRect cells = CellsOf(place);
    if (cells.isEmpty())
        return;
    if (qint64(cells.width()) * cells.height() > kMaxCells) {
        m_large.insert(std::lower_bound(m_large.begin(), m_large.end(), i), i);
        return;
    }
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column)
            Cell(column, row).push_back(i);
}

void PlaceIndex::Remove(std::uint32_t i, const Bounds &place)
{
    const QRect cells = CellsOf(place);
    if (cells.isEmpty())
        return;
    if (qint64(cells.width()) * cells.height() > kMaxCells) {
        const auto at = std::lower_bound(m_large.begin(), m_large.end(), i);
        if (at != m_large.end() && *at == i)
            m_large.erase(at);
        return;
    }
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column) {
            auto &cell = Cell(column, row);
            const auto at = std::find(cell.begin(), cell.end(), i);
            if (at != cell.end()) {
                *at = cell.back();
                cell.pop_back();
            }
        }
}

const std::vector<std::uint32_t> &PlaceIndex::In(const QRect &rect)
{
    m_found.clear();
    const QRect cells = CellsOf(Bounds{rect.left(), rect.top(), rect.width(), rect.height()});
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        for (int column = cells.left(); column <= cells.right(); ++column) {
            const auto &cell = Cell(column, row);
            m_found.insert(m_found.end(), cell.begin(), cell.end());
        }
    std::sort(m_found.begin(), m_found.end(), std::greater<>());
    m_found.erase(std::unique(m_found.begin(), m_found.end()), m_found.end());
    if (!cells.isEmpty() && !m_large.empty()) {
        // The large labels join in stacking order; a label is in the cells or among them, never both.
        const std::size_t fromCells = m_found.size();
        m_found.resize(fromCells + m_large.size());
        std::copy(m_large.rbegin(), m_large.rend(), m_found.begin() + std::ptrdiff_t(fromCells));
        std::inplace_merge(m_found.begin(), m_found.begin() + std::ptrdiff_t(fromCells), m_found.end(),
                           std::greater<>());
    }
    return m_found;
}

std::size_t PlaceIndex::MemoryBytes() const
{
    std::size_t bytes = m_cells.capacity() * sizeof(m_cells[0]);
    for (const auto &cell : m_cells)
        bytes += cell.capacity() * sizeof(std::uint32_t);
    return bytes + (m_large.capacity() + m_found.capacity()) * sizeof(std::uint32_t);
}
