#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// An index from names in UTF-8 to numbers, the case of ASCII letters
// ignored. The owner keeps the names and tells the index the name of a
// number when asked; the index keeps a hash and the number of each name.
// The hash is keyed with a seed drawn at random for each index, so that no
// names chosen in advance can make its lookups slow. Ours rather than
// std::unordered_map or QHash: their 60 bytes a name would make a file of
// short section names take many times its size (this index takes 21).
class NameIndex final
{
public:
    using NameOf = std::function<std::string_view(std::uint32_t number)>;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu; // what find() returns for a missing name

    explicit NameIndex(NameOf nameOf);

    // The number of name, or kNone when the index does not hold it.
    std::uint32_t find(std::string_view name) const;
    // Adds name with its number; false, changing nothing, when the index holds the name already.
    bool insert(std::string_view name, std::uint32_t number);
    // Takes name out and returns its number; kNone when the index did not hold it.
    std::uint32_t remove(std::string_view name);
    // Takes every name out, keeping the room.
    void clear();
    // Makes room for names in all without growing again.
    void reserve(std::size_t names);
    std::size_t size() const { return m_size; }

private:
    friend class NameIndexProbe; // tests/NameIndexProbe.h: what tests and benchmarks look into

    // An index whose hash takes the given seed; 0 gives the unkeyed hash.
    NameIndex(NameOf nameOf, std::size_t seed);
    // The hash of a name under a seed, and the place of a hash among places.
    static std::uint32_t hashOf(std::string_view name, std::size_t seed);
    static std::size_t placeAmong(std::uint32_t hash, std::size_t places)
    {
        return std::size_t((std::uint64_t(hash) * places) >> 32);
    }
    // The number of places a reserve(names) makes.
    static std::size_t placesFor(std::size_t names) { return names + names / 3 + 1; }

    struct Slot
    {
        std::uint32_t hash = 0;
        std::uint32_t number = kNone; // kNone for a free place
    };

    std::uint32_t hashOf(std::string_view name) const { return hashOf(name, m_seed); }
    std::size_t homeOf(std::uint32_t hash) const;
    // The place that holds name, or the free place where it would go.
    std::size_t placeOf(std::string_view name, std::uint32_t hash) const;
    void rebuild(std::size_t places);

    NameOf m_nameOf;
    std::size_t m_seed;
    std::vector<Slot> m_slots; // at most three quarters used
    std::size_t m_size = 0;
    mutable std::uint64_t m_probes = 0;
};
