#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A set of names that ignores the case of ASCII letters: open addressing with
// the hash kept beside each name, so that a look into the set touches one
// run of memory and compares text only when the hashes agree.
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
    struct Slot
    {
        std::uint64_t hash = 0; // 0 marks a free slot; a name's hash is never 0
        QString text;
    };

    static std::uint64_t HashOf(const QString &name);
    static bool SameName(const QString &a, const QString &b);
    // The slot that holds name, or the free slot where it would go.
    size_t Find(const QString &name, std::uint64_t hash) const;
    void Grow();

    std::vector<Slot> m_slots; // a power of two long, at most half of it used
    int m_size = 0;
};
