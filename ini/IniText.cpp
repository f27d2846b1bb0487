#include "ini/IniText.h"

#include "toolkit/IntText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kFirstTableSize = 64;          // places in the section table of a small file
constexpr std::size_t kIndexBlock = 16;              // names whose places a parse fetches at once
constexpr std::size_t kMaxLineBytes = std::size_t(1) << 30; // a longer line cannot be written

// True for the characters trimmed around names and values.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The byte with an ASCII capital letter turned to small.
char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The text without the blanks and tabs at both ends.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text without the blanks and tabs at both ends.
inline QStringView trimmed(QStringView text)
{
    const char16_t *units = text.utf16();
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (units[first] == u' ' || units[first] == u'\t'))
        ++first;
    while (last > first && (units[last - 1] == u' ' || units[last - 1] == u'\t'))
        --last;
    return QStringView(units + first, last - first);
}

// Text in UTF-8, held on the stack when short, with ASCII capitals kept or
// turned to small (the match form in which names are compared).
class Utf8 final
{
public:
    enum Case { Kept, Folded };

    Utf8(QStringView text, Case letterCase)
    {
        if (text.size() <= qsizetype(sizeof m_short)) {
            const char16_t *units = text.utf16();
            const auto size = std::size_t(text.size());
            char16_t all = 0;
            for (std::size_t i = 0; i < size; ++i) {
                all |= units[i];
                m_short[i] = char(units[i]);
            }
            if (all < 0x80) { // plain ASCII: each unit is its byte
                if (letterCase == Folded)
                    foldAll(m_short, size);
                m_view = std::string_view(m_short, size);
                return;
            }
        }
        const QByteArray bytes = text.toUtf8();
        setLong(std::string_view(bytes.constData(), std::size_t(bytes.size())), letterCase);
    }
    Utf8(std::string_view bytes, Case letterCase)
    {
        if (bytes.size() <= sizeof m_short) {
            std::copy(bytes.begin(), bytes.end(), m_short);
            if (letterCase == Folded)
                foldAll(m_short, bytes.size());
            m_view = std::string_view(m_short, bytes.size());
        } else {
            setLong(bytes, letterCase);
        }
    }
    Utf8(const Utf8 &) = delete;
    Utf8 &operator=(const Utf8 &) = delete;

    std::string_view view() const { return m_view; }

private:
    // Turns the ASCII capitals among the bytes to small.
    static void foldAll(char *bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = foldCase(bytes[i]);
    }
    void setLong(std::string_view bytes, Case letterCase)
    {
        m_long.assign(bytes);
        if (letterCase == Folded)
            foldAll(m_long.data(), m_long.size());
        m_view = m_long;
    }

    char m_short[64];
    std::string m_long;
    std::string_view m_view;
};

// True when two names in UTF-8 are the same, the case of ASCII letters ignored.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

// The hash of a name in UTF-8, the same for every case of its ASCII letters.
std::uint32_t hashOf(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a over the bytes in match form, then mixed
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(foldCase(c))) * 0x100000001b3u;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9u;
    return std::uint32_t(hash ^ (hash >> 32));
}

// The offset of the first CR or LF in the bytes from pos, or size when there is none.
qsizetype lineEndFrom(const char *data, qsizetype pos, qsizetype size)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time: a byte that is LF or CR sets its top bit in found.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    for (; size - pos >= 8; pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + pos, 8);
        const std::uint64_t lf = word ^ (kOnes * '\n');
        const std::uint64_t cr = word ^ (kOnes * '\r');
        // Exact for the lowest such byte; a byte above it may be marked wrongly, which no one asks.
        const std::uint64_t found = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kTops;
        if (found)
            return pos + qsizetype(__builtin_ctzll(found) / 8);
    }
#endif
    while (pos < size && data[pos] != '\n' && data[pos] != '\r')
        ++pos;
    return pos;
}

// True when the text holds a line end.
bool hasLineEnd(std::string_view text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// True when the text holds a line end or the character other.
bool holdsLineEndOr(QStringView text, char16_t other)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == other)
            return true;
    }
    return false;
}

// The key of a key line: the trimmed text before its first "=".
std::string_view keyIn(std::string_view line)
{
    return trimmed(line.substr(0, line.find('=')));
}

// The value without one pair of matching quotes around it.
std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// True when a value written as it stands would read back differently.
bool needsQuotes(std::string_view value)
{
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || unquoted(value).size() != value.size());
}

// The text of UTF-8 bytes, invalid ones replaced; a leading byte-order mark is a character like any other.
QString decoded(std::string_view bytes)
{
    if (bytes.size() >= kByteOrderMark.size() && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]
        && bytes[2] == kByteOrderMark[2]) // QString::fromUtf8() would drop it
        return QChar(0xFEFF) + decoded(bytes.substr(kByteOrderMark.size()));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The value of a text of one to nine decimal digits (which the integer text
// rule reads as just that number), or nothing for any other text.
std::optional<std::int32_t> plainDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The number of bytes of the UTF-8 sequence that the lead byte starts, or 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 0;
}

// The value cut to at most max bytes without splitting a UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view value, std::size_t max)
{
    if (value.size() <= max)
        return value;
    std::size_t lead = max; // the first byte left out; a continuation byte there may split a sequence
    while (lead > 0 && max - lead < 3 && (static_cast<unsigned char>(value[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < max && lead + std::size_t(sequenceLength(static_cast<unsigned char>(value[lead]))) > max)
        return value.substr(0, lead);
    return value.substr(0, max);
}

} // namespace

// A section or key name given by the caller, trimmed. A name in plain ASCII
// is compared unit by unit with the file's bytes, another one in UTF-8.
class IniText::Name final
{
public:
    explicit Name(QStringView name) : m_text(trimmed(name))
    {
        char16_t all = 0;
        for (const QChar c : m_text) {
            all |= c.unicode();
            m_equals |= c == u'=';
        }
        m_ascii = all < 0x80;
        if (!m_ascii)
            m_utf8.emplace(m_text, Utf8::Kept);
    }

    // The name in UTF-8.
    std::string_view bytes() const
    {
        if (!m_utf8)
            m_utf8.emplace(m_text, Utf8::Kept);
        return m_utf8->view();
    }

    QStringView text() const { return m_text; }

    // True when a name from the file is this name, the case of ASCII letters ignored.
    bool matches(std::string_view name) const { return name.size() == size() && startsWithName(name); }

    // True when the key of the key line, whose text is given, is this name.
    bool isKeyOf(const Line &line, std::string_view text) const
    {
        if (line.keyLength == kKeyElsewhere)
            return isKeyOf(text);
        return !m_equals && line.keyLength == size() && startsWithName(text);
    }

    // True when the key of a key line is this name; looks no further into the line than needed.
    bool isKeyOf(std::string_view line) const
    {
        if (m_equals)
            return false; // no key in the file holds "="
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (line.size() - i < size() || !startsWithName(line.substr(i)))
            return false;
        for (i += size(); i < line.size() && isBlank(line[i]);)
            ++i;
        return i < line.size() && line[i] == '=';
    }

private:
    // The length of the name in UTF-8.
    std::size_t size() const { return m_ascii ? std::size_t(m_text.size()) : m_utf8->view().size(); }

    // True when the text, at least as long as the name, begins with the name, the case of ASCII letters ignored.
    bool startsWithName(std::string_view text) const
    {
        if (m_ascii) {
            const char16_t *units = m_text.utf16();
            for (std::size_t i = 0; i < text.size() && i < std::size_t(m_text.size()); ++i) {
                const char c = char(units[i]);
                if (text[i] != c && foldCase(text[i]) != foldCase(c))
                    return false;
            }
            return true;
        }
        const std::string_view own = m_utf8->view();
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (text[i] != own[i] && foldCase(text[i]) != foldCase(own[i]))
                return false;
        }
        return true;
    }

    QStringView m_text;
    bool m_ascii = true;
    bool m_equals = false;
    mutable std::optional<Utf8> m_utf8;
};

IniText::IniText(QByteArray bytes) : m_source(std::move(bytes))
{
    m_sections.push_back(Section());
    const char *data = m_source.constData();
    const qsizetype size = m_source.size();
    qsizetype pos = 0;
    if (std::string_view(data, std::size_t(size)).substr(0, 3) == kByteOrderMark) {
        m_bom = true;
        pos = 3;
    }
    // The lines go straight into their places, and the counts of the
    // section being read stay in locals until its end: a line built on the
    // side and copied in costs more than the rest of its parse.
    std::int32_t count = 0;    // lines of the section being read
    std::int32_t lastKey = -1; // among them, the index of its last key line
    bool lineEndSeen = false;
    while (pos < size) {
        const qsizetype start = pos;
        const qsizetype stop = lineEndFrom(data, pos, size);
        LineEnd end = LineEnd::None;
        pos = stop;
        if (stop < size) {
            if (data[stop] == '\r' && stop + 1 < size && data[stop + 1] == '\n') {
                end = LineEnd::CRLF;
                pos += 2;
            } else {
                end = data[stop] == '\r' ? LineEnd::CR : LineEnd::LF;
                pos += 1;
            }
            if (!lineEndSeen) {
                m_lineEnd = end;
                lineEndSeen = true;
            }
        }

        const std::string_view text(data + start, std::size_t(stop - start));
        Kind kind = Kind::Other;
        std::uint8_t keyLength = kKeyElsewhere;
        std::size_t first = 0;
        while (first < text.size() && isBlank(text[first]))
            ++first;
        if (first == text.size() || text[first] == ';') {
            // a blank or comment line
        } else if (text[first] == '[') {
            std::size_t close = first + 1;
            while (close < text.size() && text[close] != ']')
                ++close;
            if (close < text.size()) {
                const std::string_view name = trimmed(text.substr(first + 1, close - first - 1));
                m_sections.back().count = count;
                m_sections.back().lastKey = lastKey;
                count = 0;
                lastKey = -1;
                Section &section = *m_sections.extend(1);
                section.header.start = start;
                section.header.length = std::int32_t(text.size());
                section.header.end = end;
                section.header.kind = Kind::Header;
                section.header.added = false;
                section.header.keyLength = kKeyElsewhere;
                section.nameBegin = std::int32_t(name.data() - text.data());
                section.nameLength = std::int32_t(name.size());
                section.first = std::int32_t(m_lines.size());
                section.count = 0;
                section.lastKey = -1;
                section.own = false;
                section.firstOfName = false;
                continue;
            }
        } else {
            std::size_t equals = first;
            while (equals < text.size() && text[equals] != '=')
                ++equals;
            if (equals < text.size()) {
                std::size_t keyEnd = equals;
                while (keyEnd > first && isBlank(text[keyEnd - 1]))
                    --keyEnd;
                kind = Kind::Key;
                keyLength = keyLengthOf(first, keyEnd - first);
                lastKey = count;
            }
        }
        ++count;
        Line &line = *m_lines.extend(1);
        line.start = start;
        line.length = std::int32_t(text.size());
        line.end = end;
        line.kind = kind;
        line.added = false;
        line.keyLength = keyLength;
    }
    m_sections.back().count = count;
    m_sections.back().lastKey = lastKey;

    // The table of names, made once at its final size.
    if (m_sections.size() == 1)
        return;
    std::size_t places = kFirstTableSize;
    while (places < m_sections.size() * 2)
        places *= 2;
    m_slots.resize(places);
    // The places of a block of names are fetched into the cache together
    // rather than waited for one by one.
    const std::size_t sections = m_sections.size();
    std::uint32_t hashes[kIndexBlock];
    for (std::size_t begin = 1; begin < sections; begin += kIndexBlock) {
        const std::size_t end = std::min(sections, begin + kIndexBlock);
        for (std::size_t i = begin; i < end; ++i) {
            hashes[i - begin] = hashOf(nameOf(m_sections[i]));
            __builtin_prefetch(&m_slots[hashes[i - begin] & (places - 1)]);
        }
        for (std::size_t i = begin; i < end; ++i)
            addToIndex(nameOf(m_sections[i]), hashes[i - begin], std::int32_t(i));
    }
}

std::string_view IniText::lineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::LF: return "\n";
    case LineEnd::CR: return "\r";
    case LineEnd::CRLF: return "\r\n";
    case LineEnd::None: break;
    }
    return {};
}

std::uint8_t IniText::keyLengthOf(std::size_t keyBegin, std::size_t keyLength)
{
    return keyBegin == 0 && keyLength < kKeyElsewhere ? std::uint8_t(keyLength) : kKeyElsewhere;
}

std::string_view IniText::keyOf(const Line &line) const
{
    const std::string_view text = textOf(line);
    return line.keyLength != kKeyElsewhere ? text.substr(0, line.keyLength) : keyIn(text);
}

std::string_view IniText::rawValueOf(const Line &line) const
{
    const std::string_view text = textOf(line);
    std::size_t equals;
    if (line.keyLength != kKeyElsewhere) {
        // Only blanks lie between the key and the "=".
        equals = line.keyLength;
        while (text[equals] != '=')
            ++equals;
    } else {
        equals = text.find('=');
    }
    return trimmed(text.substr(equals + 1));
}

std::string_view IniText::nameOf(const Section &section) const
{
    return textOf(section.header).substr(std::size_t(section.nameBegin), std::size_t(section.nameLength));
}

std::size_t IniText::slotOf(std::string_view name, std::uint32_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.section < 0)
            return i;
        if (slot.hash == hash && sameName(nameOf(m_sections[std::size_t(slot.section)]), name))
            return i;
    }
}

void IniText::addToIndex(std::string_view name, std::uint32_t hash, std::int32_t section)
{
    if (std::size_t(m_slotsUsed + 1) * 2 > m_slots.size()) {
        const std::size_t places = std::max(kFirstTableSize, m_slots.size() * 2);
        const std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(places));
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.section < 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].section >= 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }
    Slot &slot = m_slots[slotOf(name, hash)];
    if (slot.section >= 0)
        return; // a later section of the same name: the first one keeps the name
    slot = Slot{hash, section};
    ++m_slotsUsed;
    m_sections[std::size_t(section)].firstOfName = true;
}

std::int32_t IniText::findSection(const Name &name) const
{
    if (m_lastSection > 0 && name.matches(nameOf(m_sections[std::size_t(m_lastSection)])))
        return m_lastSection;
    // A load or save goes through the sections in file order: try the next one before the table.
    const auto next = std::size_t(m_lastSection) + 1;
    if (next < m_sections.size() && m_sections[next].firstOfName && name.matches(nameOf(m_sections[next]))) {
        m_lastSection = std::int32_t(next);
        return m_lastSection;
    }
    if (m_slots.empty())
        return -1;
    const std::string_view bytes = name.bytes();
    const Slot &slot = m_slots[slotOf(bytes, hashOf(bytes))];
    if (slot.section >= 0)
        m_lastSection = slot.section;
    return slot.section;
}

std::int32_t IniText::sectionFor(QStringView section) const
{
    if (section.size() == m_lastQuerySize && std::equal(section.begin(), section.end(), m_lastQuery))
        return m_lastQuerySection;
    const std::int32_t index = findSection(Name(section));
    rememberQuery(section, index);
    return index;
}

void IniText::rememberQuery(QStringView section, std::int32_t index) const
{
    m_lastQuerySize = -1;
    if (index > 0 && section.size() <= qsizetype(std::size(m_lastQuery))) {
        std::copy(section.begin(), section.end(), m_lastQuery);
        m_lastQuerySize = section.size();
        m_lastQuerySection = index;
    }
}

const IniText::Line *IniText::findKey(QStringView section, QStringView key) const
{
    const std::int32_t index = sectionFor(section);
    if (index < 0)
        return nullptr;
    const Section &found = m_sections[std::size_t(index)];
    const Line *lines = linesOf(found);

    // A key in plain ASCII (every key the program asks for) is compared unit
    // by unit with the keys whose length the parse noted. One holding "="
    // matches none of them: their keys end before the first "=".
    const QStringView wanted = trimmed(key);
    const char16_t *units = wanted.utf16();
    const auto size = std::size_t(wanted.size());
    char16_t all = 0;
    for (std::size_t i = 0; i < size; ++i)
        all |= units[i];
    if (all < 0x80) {
        for (std::int32_t i = 0; i < found.count; ++i) {
            const Line &line = lines[i];
            if (line.kind != Kind::Key)
                continue;
            if (line.keyLength == size) {
                const char *text = textOf(line).data();
                std::size_t j = 0;
                while (j < size && (text[j] == char(units[j]) || foldCase(text[j]) == foldCase(char(units[j]))))
                    ++j;
                if (j == size)
                    return &line;
            } else if (line.keyLength == kKeyElsewhere && Name(key).isKeyOf(textOf(line))) {
                return &line; // a rare line, whose key is found in its text
            }
        }
        return nullptr;
    }

    const Name name(key);
    for (std::int32_t i = 0; i < found.count; ++i) {
        if (lines[i].kind == Kind::Key && name.isKeyOf(lines[i], textOf(lines[i])))
            return &lines[i];
    }
    return nullptr;
}

std::optional<std::string_view> IniText::value(QStringView section, QStringView key) const
{
    const Line *line = findKey(section, key);
    if (!line)
        return std::nullopt;
    return cutAtCharacter(unquoted(rawValueOf(*line)), std::size_t(kMaxValueBytes));
}

QString IniText::readString(QStringView section, QStringView key, const QString &def) const
{
    const auto bytes = value(section, key);
    return bytes ? decoded(*bytes) : def;
}

std::int32_t IniText::readInteger(QStringView section, QStringView key, std::int32_t def) const
{
    const auto bytes = value(section, key);
    if (!bytes)
        return def;
    if (const auto plain = plainDecimal(*bytes)) // the usual value, read without the whole rule
        return *plain;
    return TryStrToInt(*bytes).value_or(def);
}

void IniText::append(std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(m_added.extend(bytes.size()), bytes.data(), bytes.size());
}

IniText::Line IniText::addKeyLine(std::string_view key, std::string_view value, bool quote, LineEnd end)
{
    const std::string_view endBytes = lineEndBytes(end);
    Line line;
    line.start = qsizetype(m_added.size());
    line.length = std::int32_t(key.size() + 1 + value.size() + (quote ? 2 : 0));
    line.kind = Kind::Key;
    line.added = true;
    line.end = end;
    line.keyLength = keyLengthOf(0, key.size()); // a key given for a write is trimmed
    char *p = m_added.extend(std::size_t(line.length) + endBytes.size());
    if (!key.empty())
        p = static_cast<char *>(std::memcpy(p, key.data(), key.size())) + key.size();
    *p++ = '=';
    if (quote)
        *p++ = '"';
    if (!value.empty())
        p = static_cast<char *>(std::memcpy(p, value.data(), value.size())) + value.size();
    if (quote)
        *p++ = '"';
    for (const char c : endBytes)
        *p++ = c;
    return line;
}

void IniText::insertLine(Section &section, std::int32_t at, const Line &line)
{
    if (!section.own) {
        if (std::size_t(section.first) + std::size_t(section.count) == m_lines.size()) {
            // The section's lines end the run, so the insert shifts only its own last lines.
            m_lines.insert(std::size_t(section.first + at), line);
            ++section.count;
            return;
        }
        const Line *begin = m_lines.data() + section.first;
        m_ownLines.emplace_back(begin, begin + section.count);
        section.first = std::int32_t(m_ownLines.size() - 1);
        section.own = true;
    }
    std::vector<Line> &lines = m_ownLines[std::size_t(section.first)];
    lines.insert(lines.begin() + at, line);
    ++section.count;
}

bool IniText::writeString(QStringView section, QStringView key, QStringView value)
{
    return writeValue(section, key, Utf8(value, Utf8::Kept).view());
}

bool IniText::writeValue(QStringView section, QStringView key, std::string_view value)
{
    const Name keyName(key);
    const QStringView keyText = keyName.text();
    if (holdsLineEndOr(section, u']') || holdsLineEndOr(keyText, u'=')
        || keyText.startsWith(u';') || keyText.startsWith(u'[') // the line would be a comment or a header
        || hasLineEnd(value) || value.size() > kMaxLineBytes)
        return false;
    const bool quote = needsQuotes(value);

    const std::int32_t index = sectionFor(section);
    if (index < 0) {
        const Name sectionName(section);
        const std::string_view name = sectionName.bytes();
        Section added;
        added.header.start = qsizetype(m_added.size());
        added.header.length = std::int32_t(name.size() + 2);
        added.header.kind = Kind::Header;
        added.header.added = true;
        added.header.end = m_lineEnd;
        append("[");
        append(name);
        append("]");
        append(lineEndBytes(m_lineEnd));
        added.nameBegin = 1;
        added.nameLength = std::int32_t(name.size());
        added.first = std::int32_t(m_lines.size());
        added.count = 1;
        added.lastKey = 0;
        m_lines.push_back(addKeyLine(keyName.bytes(), value, quote, m_lineEnd));
        const auto newIndex = std::int32_t(m_sections.size());
        m_sections.push_back(added);
        addToIndex(name, hashOf(name), newIndex);
        m_lastSection = newIndex;
        rememberQuery(section, newIndex);
        return true;
    }

    Section &target = m_sections[std::size_t(index)];
    Line *lines = linesOf(target);
    for (std::int32_t i = 0; i < target.count; ++i) {
        Line &line = lines[i];
        if (line.kind == Kind::Key && keyName.isKeyOf(line, textOf(line))) {
            const Utf8 spelling(keyOf(line), Utf8::Kept); // copied: it may lie in m_added, which grows
            line = addKeyLine(spelling.view(), value, quote, line.end);
            return true;
        }
    }
    target.lastKey += 1;
    insertLine(target, target.lastKey, addKeyLine(keyName.bytes(), value, quote, m_lineEnd));
    return true;
}

QByteArray IniText::serialize() const
{
    // Each line's bytes are followed by its line end in its buffer, and lines
    // that follow each other there are copied in one piece. Every byte of the
    // two buffers is used at most once, and at most one line end is added.
    QByteArray out(m_source.size() + qsizetype(m_added.size()) + 2, Qt::Uninitialized);
    char *const begin = out.data();
    char *p = begin;
    const char *run = nullptr;
    std::size_t runLength = 0;
    // Appends bytes, joining them to the run when they follow it.
    const auto put = [&](const char *bytes, std::size_t length) {
        if (run && run + runLength == bytes) {
            runLength += length;
            return;
        }
        if (run)
            p = std::copy(run, run + runLength, p);
        run = bytes;
        runLength = length;
    };
    if (m_bom)
        put(kByteOrderMark.data(), kByteOrderMark.size());
    const std::string_view newLineEnd = lineEndBytes(m_lineEnd);
    bool open = false; // the last line has no line end, so a line after it needs one first
    const auto putLine = [&](const Line &line) {
        if (open)
            put(newLineEnd.data(), newLineEnd.size());
        const char *base = line.added ? m_added.data() : m_source.constData();
        put(base + line.start, std::size_t(line.length) + lineEndBytes(line.end).size());
        open = line.end == LineEnd::None;
    };
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section &section = m_sections[i];
        if (i > 0)
            putLine(section.header);
        const Line *lines = linesOf(section);
        for (std::int32_t j = 0; j < section.count; ++j)
            putLine(lines[j]);
    }
    if (run)
        p = std::copy(run, run + runLength, p);
    out.resize(p - begin);
    return out;
}

QStringList IniText::sections() const
{
    QStringList names;
    for (std::size_t i = 1; i < m_sections.size(); ++i) {
        if (m_sections[i].firstOfName) {
            const std::string_view name = nameOf(m_sections[i]);
            names.append(decoded(name));
        }
    }
    return names;
}

QStringList IniText::keys(QStringView section) const
{
    QStringList names;
    const std::int32_t index = sectionFor(section);
    if (index < 0)
        return names;
    const Section &found = m_sections[std::size_t(index)];
    const Line *lines = linesOf(found);
    std::unordered_set<std::string> seen;
    for (std::int32_t i = 0; i < found.count; ++i) {
        if (lines[i].kind != Kind::Key)
            continue;
        const std::string_view name = keyOf(lines[i]);
        if (seen.emplace(Utf8(name, Utf8::Folded).view()).second)
            names.append(decoded(name));
    }
    return names;
}
