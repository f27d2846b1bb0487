/*
 * Keeps a set of names as UTF-8 text in one array, while an index finds each name's place there.
 * The index is given a callback that reads the text back by place, so text and index entry must
 * change in step.
 */
#include "toolkit/NameSet.h"

NameSet::NameSet() : m_index([this](std::uint32_t place) { return std::string_view(m_names[place]); }) {}

bool NameSet::Contains(const QString &name) const
{
    return m_index.find(NameIndex::utf8Of(name)) != NameIndex::kNone;
}

bool NameSet::Insert(const QString &name)
{
    std::string utf8 = NameIndex::utf8Of(name);
    if (m_index.find(utf8) != NameIndex::kNone)
        return false;
    std::uint32_t place;
    if (m_freeNames.empty()) {
        place = std::uint32_t(m_names.size());
        m_names.push_back(std::move(utf8));
    } else {
        place = m_freeNames.back();
        m_freeNames.pop_back();
        m_names[place] = std::move(utf8);
    }
    m_index.insert(m_names[place], place);
    return true;
}

void NameSet::Remove(const QString &name)
{
    const std::string utf8 = NameIndex::utf8Of(name);
    const std::uint32_t place = m_index.find(utf8);
    if (place == NameIndex::kNone)
        return;
    // The entry goes while its text still stands, since the callback reads m_names; the emptied
    // place is then kept for a later Insert.
    m_index.remove(utf8);
    m_names[place].clear();
    m_freeNames.push_back(place);
}

void NameSet::Clear()
{
    m_index.clear();
    m_names.clear();
    m_freeNames.clear();
}
