#include "toolkit/NameSet.h"

namespace {

// The ASCII letter c in lower case; every other character unchanged.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The hash kept in a slot.
std::uint32_t slotHash(std::uint64_t slot)
{
    return std::uint32_t(slot >> 32);
}

// The place in the names that a slot points to.
std::uint32_t slotName(std::uint64_t slot)
{
    return std::uint32_t(slot) - 1;
}

} // namespace

// FNV-1a over the characters with their ASCII letters in lower case, its bits
// mixed at the end so that the low ones, which pick the slot, all count.
std::uint32_t NameSet::HashOf(const QString &name)
{
    std::uint64_t h = 1469598103934665603ull;
    for (QChar c : name)
        h = (h ^ asciiLower(c.unicode())) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return std::uint32_t(h);
}

bool NameSet::SameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    return true;
}

size_t NameSet::Find(const QString &name, std::uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = m_slots[i];
        if (slot == 0 || (slotHash(slot) == hash && SameName(m_names[slotName(slot)], name)))
            return i;
    }
}

bool NameSet::Contains(const QString &name) const
{
    if (m_size == 0)
        return false;
    return m_slots[Find(name, HashOf(name))] != 0;
}

bool NameSet::Insert(const QString &name)
{
    if (size_t(m_size + 1) * 2 > m_slots.size())
        Grow();
    const std::uint32_t hash = HashOf(name);
    std::uint64_t &slot = m_slots[Find(name, hash)];
    if (slot != 0)
        return false;
    std::uint32_t place;
    if (m_freeNames.empty()) {
        place = std::uint32_t(m_names.size());
        m_names.push_back(name);
    } else {
        place = m_freeNames.back();
        m_freeNames.pop_back();
        m_names[place] = name;
    }
    slot = (std::uint64_t(hash) << 32) | (place + 1);
    ++m_size;
    return true;
}

void NameSet::Remove(const QString &name)
{
    if (m_size == 0)
        return;
    const size_t mask = m_slots.size() - 1;
    size_t hole = Find(name, HashOf(name));
    if (m_slots[hole] == 0)
        return;
    const std::uint32_t place = slotName(m_slots[hole]);
    m_names[place] = QString();
    m_freeNames.push_back(place);
    // Backward shift: later slots of the run move up into the hole when their
    // home slot does not lie between the hole and them.
    for (size_t next = (hole + 1) & mask; m_slots[next] != 0; next = (next + 1) & mask) {
        const size_t home = slotHash(m_slots[next]) & mask;
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = 0;
    --m_size;
}

void NameSet::Clear()
{
    std::fill(m_slots.begin(), m_slots.end(), 0);
    m_names.clear();
    m_freeNames.clear();
    m_size = 0;
}

void NameSet::Grow()
{
    std::vector<std::uint64_t> old(std::max<size_t>(16, m_slots.size() * 2), 0);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t i = slotHash(slot) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}
