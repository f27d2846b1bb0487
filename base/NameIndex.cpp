/*
 * Finds names by open addressing: the hash of the folded name gives a home place, and the search
 * walks on from there, wrapping at the end, until it meets the name or a free place. Growth keeps
 * a quarter of the places free, which is what ends that walk. Removal closes the gap it makes, so
 * no marks for deleted names are needed.
 */
#include "base/NameIndex.h"

#include "base/Ascii.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <string>

namespace {

constexpr std::size_t kFirstPlaces = 16;

} // namespace

NameIndex::NameIndex(NameOf nameOf) : NameIndex(std::move(nameOf), std::size_t(QRandomGenerator::global()->generate64() | 1))
{
}

NameIndex::NameIndex(NameOf nameOf, std::size_t seed) : m_nameOf(std::move(nameOf)), m_seed(seed) {}

// Qt's qHashBits with a seed is keyed (SipHash or AES rounds), which is what
// keeps chosen names from piling up; the name is hashed in its folded form.
std::uint32_t NameIndex::hashOf(std::string_view name, std::size_t seed)
{
    const std::string folded = Ascii::Folded(name);
    const std::size_t hash = qHashBits(folded.data(), folded.size(), seed);
    return std::uint32_t(hash ^ (std::uint64_t(hash) >> 32));
}

std::size_t NameIndex::homeOf(std::uint32_t hash) const
{
    return placeAmong(hash, m_slots.size());
}

std::size_t NameIndex::placeOf(std::string_view name, std::uint32_t hash) const
{
    const std::size_t places = m_slots.size();
    for (std::size_t i = homeOf(hash);; i = i + 1 == places ? 0 : i + 1) {
        ++m_probes;
        const Slot &slot = m_slots[i];
        // Hashes are compared first, so the owner is asked for a name only when all 32 bits agree.
        if (slot.number == kNone || (slot.hash == hash && Ascii::SameIgnoringCase(m_nameOf(slot.number), name)))
            return i;
    }
}

std::uint32_t NameIndex::find(std::string_view name) const
{
    // Also keeps placeOf from indexing a table that has no places yet.
    if (m_size == 0)
        return kNone;
    return m_slots[placeOf(name, hashOf(name))].number;
}

bool NameIndex::insert(std::string_view name, std::uint32_t number)
{
    // Must come before the search, which needs a free place. With 16 places the 12th name still
    // fits (48 is not above 48); the 13th doubles them to 32.
    if ((m_size + 1) * 4 > m_slots.size() * 3)
        rebuild(std::max(kFirstPlaces, m_slots.size() * 2));
    const std::uint32_t hash = hashOf(name);
    Slot &slot = m_slots[placeOf(name, hash)];
    if (slot.number != kNone)
        return false;
    slot = Slot{hash, number};
    ++m_size;
    return true;
}

std::uint32_t NameIndex::remove(std::string_view name)
{
    if (m_size == 0)
        return kNone;
    const std::size_t places = m_slots.size();
    std::size_t hole = placeOf(name, hashOf(name));
    const std::uint32_t number = m_slots[hole].number;
    if (number == kNone)
        return kNone;
    // Backward shift: a later name of the run moves into the hole unless its
    // home lies after the hole, so that every run stays unbroken.
    for (std::size_t next = hole + 1 == places ? 0 : hole + 1; m_slots[next].number != kNone;
         next = next + 1 == places ? 0 : next + 1) {
        const std::size_t home = homeOf(m_slots[next].hash);
        // Both distances wrap. With 16 places, a hole at 15 and a name at 1, home 14 gives 3 >= 2
        // and the name moves; home 0 gives 1 < 2 and it stays.
        const std::size_t fromHome = (next + places - home) % places;
        const std::size_t fromHole = (next + places - hole) % places;
        if (fromHome >= fromHole) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = Slot();
    --m_size;
    return number;
}

void NameIndex::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_size = 0;
}

void NameIndex::reserve(std::size_t names)
{
    const std::size_t places = placesFor(names);
    if (places > m_slots.size())
        rebuild(places);
}

void NameIndex::rebuild(std::size_t places)
{
    std::vector<Slot> old(places);
    old.swap(m_slots);
    // The names are known to differ and their hashes are kept, so the first free place from the
    // new home will do.
    for (const Slot &slot : old) {
        if (slot.number == kNone)
            continue;
        std::size_t i = homeOf(slot.hash);
        while (m_slots[i].number != kNone)
            i = i + 1 == places ? 0 : i + 1;
        m_slots[i] = slot;
    }
}
