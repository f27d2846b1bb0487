#include "toolkit/TopmostBands.h"

#include <algorithm>
#include <cstring>

bool TopmostBands::Find(const QRect &area, const std::vector<Bounds> &places, Sink &sink)
{
    if (area.isEmpty())
        return true;
    const std::size_t width = std::size_t(area.width());
    int depths = 1; // of the halving, from all rows down to single ones
    for (std::int64_t rows = area.height(); rows > 1; rows = (rows + 1) / 2)
        ++depths;
    if (!m_labels.resize(places.size()) || !m_aside.resize(places.size())
        || !m_owners.resize((std::size_t(depths) + 1) * width) || !m_free.resize(width + 1))
        return false;
    std::size_t count = 0;
    for (std::size_t i = places.size(); i-- > 0;)
        if (!VisiblePart(places[i], area).isEmpty())
            m_labels[count++] = std::uint32_t(i);
    std::fill(m_owners.data(), m_owners.data() + width, kNone);
    m_area = area;
    m_places = &places;
    m_sink = &sink;
    Split(Rows{0, area.height() - 1}, 0, count, m_owners.data(), 1);
    return true;
}

TopmostBands::Rows TopmostBands::RowsOf(std::uint32_t label) const
{
    const Bounds &b = (*m_places)[label];
    const std::int64_t top = std::max<std::int64_t>(b.top, m_area.top());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(b.top) + b.height, std::int64_t(m_area.bottom()) + 1);
    return Rows{int(top - m_area.top()), int(bottom - 1 - m_area.top())};
}

// The labels m_labels[from, to) meet the rows, topmost first, and leave them
// in that order; above holds the owners of the labels that span the rows of
// a larger half.
void TopmostBands::Split(Rows rows, std::size_t from, std::size_t to, const std::uint32_t *above, int depth)
{
    const std::size_t spanning = Partition(from, to, [&](std::uint32_t label) {
        const Rows r = RowsOf(label);
        return r.top <= rows.top && r.bottom >= rows.bottom;
    });
    const std::uint32_t *owners = above;
    if (spanning > from) {
        std::uint32_t *mine = m_owners.data() + std::size_t(depth) * std::size_t(m_area.width());
        TakeColumns(from, spanning, above, mine);
        owners = mine;
    }
    if (spanning == to) {
        m_sink->Band(m_area.top() + rows.top, m_area.top() + rows.bottom, owners);
    } else {
        const int middle = rows.top + (rows.bottom - rows.top) / 2;
        const std::size_t upper = Partition(spanning, to, [&](std::uint32_t label) { return RowsOf(label).top <= middle; });
        Split(Rows{rows.top, middle}, spanning, upper, owners, depth + 1);
        Merge(spanning, upper, to);
        const std::size_t lower = Partition(spanning, to, [&](std::uint32_t label) { return RowsOf(label).bottom > middle; });
        Split(Rows{middle + 1, rows.bottom}, spanning, lower, owners, depth + 1);
        Merge(spanning, lower, to);
    }
    Merge(from, spanning, to);
}

// owners: above, and in each column the topmost of the labels m_labels[from, to) that lies there, if higher.
void TopmostBands::TakeColumns(std::size_t from, std::size_t to, const std::uint32_t *above, std::uint32_t *owners)
{
    const std::uint32_t width = std::uint32_t(m_area.width());
    std::memcpy(owners, above, width * sizeof(std::uint32_t));
    std::uint32_t *free = m_free.data();
    for (std::uint32_t x = 0; x <= width; ++x)
        free[x] = x;
    const auto firstFree = [free](std::uint32_t x) {
        while (free[x] != x) {
            free[x] = free[free[x]];
            x = free[x];
        }
        return x;
    };
    std::uint32_t left = width; // columns no label took yet
    for (std::size_t k = from; k < to && left > 0; ++k) {
        const std::uint32_t label = m_labels[k];
        const Bounds &b = (*m_places)[label];
        const std::int64_t l = std::max<std::int64_t>(b.left, m_area.left()) - m_area.left();
        const std::int64_t r = std::min<std::int64_t>(std::int64_t(b.left) + b.width, std::int64_t(m_area.right()) + 1)
                               - 1 - m_area.left();
        for (std::uint32_t x = firstFree(std::uint32_t(l)); std::int64_t(x) <= r; x = firstFree(x + 1)) {
            owners[x] = std::max(owners[x], label + 1);
            free[x] = x + 1;
            --left;
        }
    }
}

// Puts the labels of m_labels[from, to) that keep asks for first, each group in its order; returns where the rest start.
template <typename Keep>
std::size_t TopmostBands::Partition(std::size_t from, std::size_t to, Keep keep)
{
    std::size_t kept = from, aside = 0;
    for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t label = m_labels[k];
        if (keep(label))
            m_labels[kept++] = label;
        else
            m_aside[aside++] = label;
    }
    std::memcpy(m_labels.data() + kept, m_aside.data(), aside * sizeof(std::uint32_t));
    return kept;
}

// Merges m_labels[from, middle) and [middle, to), each topmost first, into one such run.
void TopmostBands::Merge(std::size_t from, std::size_t middle, std::size_t to)
{
    if (from == middle || middle == to || m_labels[middle - 1] > m_labels[middle])
        return;
    const std::size_t first = middle - from;
    std::memcpy(m_aside.data(), m_labels.data() + from, first * sizeof(std::uint32_t));
    std::size_t a = 0, b = middle, out = from;
    while (a < first && b < to)
        m_labels[out++] = m_aside[a] > m_labels[b] ? m_aside[a++] : m_labels[b++];
    while (a < first)
        m_labels[out++] = m_aside[a++];
}
