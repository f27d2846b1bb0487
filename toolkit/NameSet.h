#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A set of names that ignores the case of ASCII letters. The names lie in
// one array; an open-addressing table of 8-byte slots, each the name's hash
// and its place in the array, finds them, so that a look into the set walks
// a small run of memory and compares text only when the hashes agree.
class NameSet final
{
public:
    // True when the set holds name, in any case of its ASCII letters.
    bool Contains(const QString &name) const;
    // Adds name; false, changing nothing, when the set holds it already.
    bool Insert(const QString &name);
    // Takes name out; nothing happens when the set does not hold it.
    void Remove(const QString &name);
    // Takes every name out, keeping the room for as many again.
    void Clear();
    int Size() const { return m_size; }

private:
    static std::uint32_t HashOf(const QString &name);
    static bool SameName(const QString &a, const QString &b);
    // The slot that holds name, or the free slot where it would go.
    size_t Find(const QString &name, std::uint32_t hash) const;
    void Grow();

    // A slot: 0 when free, else the hash in the high half and the name's
    // place in m_names plus one in the low half.
    std::vector<std::uint64_t> m_slots; // a power of two long, at most half of it used
    std::vector<QString> m_names;
    std::vector<std::uint32_t> m_freeNames; // places in m_names that removed names left
    int m_size = 0;
};
