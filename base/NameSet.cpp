/*
 * Keeps the names in a vector and lets the index map each one to its place there. The index reads
 * names back through the callback, so a name must stay in its place for as long as the index holds
 * its number.
 */
#include "base/NameSet.h"

namespace {

// The bytes of a name in UTF-8, as the index takes them.
std::string_view viewOf(const QByteArray &utf8)
{
    return std::string_view(utf8.constData(), std::size_t(utf8.size()));
}

} // namespace

NameSet::NameSet() : m_index([this](std::uint32_t place) { return std::string_view(m_names[place]); }) {}

bool NameSet::contains(const QString &name) const
{
    return m_index.find(viewOf(name.toUtf8())) != NameIndex::kNone;
}

bool NameSet::insert(const QString &name)
{
    std::uint32_t place;
    if (m_freeNames.empty()) {
        place = std::uint32_t(m_names.size());
        m_names.push_back(name.toUtf8().toStdString());
    } else {
        place = m_freeNames.back();
        m_names[place] = name.toUtf8().toStdString();
    }
    // On a duplicate the stored copy is undone; a reused place is still on the free list, since it
    // is taken off only after success.
    if (!m_index.insert(m_names[place], place)) {
        if (m_freeNames.empty())
            m_names.pop_back();
        else
            m_names[place].clear();
        return false;
    }
    if (!m_freeNames.empty() && m_freeNames.back() == place)
        m_freeNames.pop_back();
    return true;
}

void NameSet::remove(const QString &name)
{
    // The index goes first, as it compares against the stored name.
    const std::uint32_t place = m_index.remove(viewOf(name.toUtf8()));
    if (place == NameIndex::kNone)
        return;
    m_names[place].clear();
    m_freeNames.push_back(place);
}

void NameSet::clear()
{
    m_index.clear();
    m_names.clear();
    m_freeNames.clear();
}
