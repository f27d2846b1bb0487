#pragma once

#include "base/NameIndex.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// A set of names that ignores the case of ASCII letters, found through the
// flood-proof index of names that the layout file's sections use as well.
class NameSet final
{
public:
    NameSet();
    NameSet(const NameSet &) = delete; // the index asks this set for its names
    NameSet &operator=(const NameSet &) = delete;

    // True when the set holds name, in any case of its ASCII letters.
    bool contains(const QString &name) const;
    // Adds name; false, changing nothing, when the set holds it already.
    bool insert(const QString &name);
    // Takes name out; nothing happens when the set does not hold it.
    void remove(const QString &name);
    // Takes every name out, keeping the room for as many again.
    void clear();
    int size() const { return int(m_index.size()); }

private:
    // In UTF-8; the index holds places in it. A std::string keeps a name of up to 15 bytes in place,
    // where a QByteArray takes a block of its own: 37 bytes a marker less.
    std::vector<std::string> m_names;
    std::vector<std::uint32_t> m_freeNames; // places that removed names left
    NameIndex m_index;
};
