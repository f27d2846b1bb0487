#include "toolkit/NameSet.h"

namespace {

// The ASCII letter c in lower case; every other character unchanged.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

// FNV-1a over the characters with their ASCII letters in lower case, its bits
// mixed at the end so that the low ones, which pick the slot, all count.
std::uint64_t NameSet::HashOf(const QString &name)
{
    std::uint64_t h = 1469598103934665603ull;
    for (QChar c : name)
        h = (h ^ asciiLower(c.unicode())) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h | 1; // never 0, which marks a free slot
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

size_t NameSet::Find(const QString &name, std::uint64_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.hash == 0 || (slot.hash == hash && SameName(slot.text, name)))
            return i;
    }
}

bool NameSet::Contains(const QString &name) const
{
    if (m_size == 0)
        return false;
    return m_slots[Find(name, HashOf(name))].hash != 0;
}

bool NameSet::Insert(const QString &name)
{
    if (size_t(m_size + 1) * 2 > m_slots.size())
        Grow();
    const std::uint64_t hash = HashOf(name);
    Slot &slot = m_slots[Find(name, hash)];
    if (slot.hash != 0)
        return false;
    slot.hash = hash;
    slot.text = name;
    ++m_size;
    return true;
}

void NameSet::Remove(const QString &name)
{
    if (m_size == 0)
        return;
    const size_t mask = m_slots.size() - 1;
    size_t hole = Find(name, HashOf(name));
    if (m_slots[hole].hash == 0)
        return;
    // Backward shift: later slots of the run move up into the hole when their
    // home slot does not lie between the hole and them.
    for (size_t next = (hole + 1) & mask; m_slots[next].hash != 0; next = (next + 1) & mask) {
        const size_t home = size_t(m_slots[next].hash) & mask;
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            m_slots[hole] = std::move(m_slots[next]);
            hole = next;
        }
    }
    m_slots[hole].hash = 0;
    m_slots[hole].text = QString();
    --m_size;
}

void NameSet::Clear()
{
    for (Slot &slot : m_slots)
        if (slot.hash != 0)
            slot = Slot();
    m_size = 0;
}

void NameSet::Grow()
{
    std::vector<Slot> old(std::max<size_t>(16, m_slots.size() * 2));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (Slot &slot : old) {
        if (slot.hash == 0)
            continue;
        size_t i = size_t(slot.hash) & mask;
        while (m_slots[i].hash != 0)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
    }
}
