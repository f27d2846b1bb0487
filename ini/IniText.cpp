#include "ini/IniText.h"

#include "base/IntText.h"
#include "base/NameIndex.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Distinct section names a text can hold: at most this many of two bytes or less, and every longer
// one takes a header line of at least six bytes ("[abc]" and its line end).
constexpr std::size_t kMaxShortNames = 1 + 256 + 256 * 256 + 1; // and the last line, which may lack its end
constexpr std::size_t kMinLongHeaderBytes = 6;
constexpr std::size_t kKnownKeys = 16; // keys of one section remembered
constexpr std::size_t kMaxLineBytes = std::size_t(1) << 30; // a longer line cannot be written

// The line end of the lines of a text that has none yet; a text with lines keeps its own.
#ifdef Q_OS_WIN
constexpr std::string_view kNewTextLineEnd = "\r\n";
#else
constexpr std::string_view kNewTextLineEnd = "\n";
#endif


enum class Kind { Other, Header, Key };

// One line of the bytes: its text without the line end, and the line end.
struct Line
{
    std::string_view text;
    std::string_view end;
    std::size_t next() const { return std::size_t(end.data() - text.data()) + end.size(); } // relative to the start
};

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

// True when two names are the same, the case of ASCII letters ignored.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
}

// True when a name in UTF-8 is the same as a name given in ASCII, the case of ASCII letters ignored.
bool sameName(std::string_view a, QStringView ascii)
{
    if (a.size() != std::size_t(ascii.size()))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(char(ascii[qsizetype(i)].unicode())))
            return false;
    }
    return true;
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

// The line that starts at pos in bytes.
Line lineAt(std::string_view bytes, std::size_t pos)
{
    const char *const begin = bytes.data() + pos;
    const char *const end = bytes.data() + bytes.size();
    const char *const stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
    std::size_t endLength = 0;
    if (stop != end)
        endLength = *stop == '\r' && stop + 1 != end && stop[1] == '\n' ? 2 : 1;
    return Line{std::string_view(begin, std::size_t(stop - begin)), std::string_view(stop, endLength)};
}

// True when the text is a header line: "[" first after blanks, and a "]" after it.
bool isHeader(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    return first < text.size() && text[first] == '[' && text.find(']', first) != std::string_view::npos;
}

// A line's text without its line end, what kind of line it is and, of a key line, its key (the
// trimmed text before its first "=") and the text after that "=".
struct LineKind
{
    std::string_view text;
    Kind kind = Kind::Other;
    std::string_view key;
    std::string_view value;
};

LineKind kindOf(std::string_view text)
{
    LineKind line;
    line.text = text;
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    if (first == text.size() || text[first] == ';')
        return line;
    if (text[first] == '[') {
        line.kind = isHeader(text) ? Kind::Header : Kind::Other;
        return line;
    }
    const std::size_t equals = text.find('=', first);
    if (equals == std::string_view::npos)
        return line;
    line.kind = Kind::Key;
    line.key = trimmed(text.substr(first, equals - first));
    line.value = text.substr(equals + 1);
    return line;
}

// The name of a header line: the trimmed text between "[" and the first "]".
std::string_view headerName(std::string_view text)
{
    const std::string_view content = trimmed(text);
    return trimmed(content.substr(1, content.find(']') - 1));
}

// The key of a key line that a write made: its text before "=", which a written key never holds.
std::string_view writtenKey(std::string_view text)
{
    return text.substr(0, text.find('='));
}

// The text after the "=" of a key line that a write made.
std::string_view writtenValue(std::string_view text)
{
    return text.substr(text.find('=') + 1);
}

// The value without one pair of matching quotes around it.
std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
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

// The value a read gives of the text after a key line's "=".
std::string_view readValue(std::string_view afterEquals)
{
    return cutAtCharacter(unquoted(trimmed(afterEquals)), std::size_t(IniText::kMaxValueBytes));
}

// True when a value written as it stands would read back differently.
bool needsQuotes(std::string_view value)
{
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || unquoted(value).size() != value.size());
}

// True when the text holds a line end or the character other (none when 0).
bool holdsLineEndOr(std::string_view text, char other)
{
    return std::any_of(text.begin(), text.end(), [other](char c) { return c == '\r' || c == '\n' || (other && c == other); });
}

// The text of UTF-8 bytes, invalid ones replaced; a leading byte-order mark is a character like any other.
QString decoded(std::string_view bytes)
{
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) // QString::fromUtf8() would drop it
        return QChar(0xFEFF) + decoded(bytes.substr(kByteOrderMark.size()));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A name given by the caller, trimmed.
QStringView trimmedView(QStringView name)
{
    while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
        name = name.mid(1);
    while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t'))
        name.chop(1);
    return name;
}

// A name given by the caller: trimmed, in UTF-8.
std::string nameOf(QStringView name)
{
    return NameIndex::utf8Of(trimmedView(name));
}

} // namespace

// A key line that a write made: a new one, or one in place of a line of the bytes.
struct WrittenLine
{
    std::string text;           // without the line end; the key comes first, as the line spells it
    std::int64_t replaces = -1; // the offset of the line of the bytes it stands for, or -1 for a new line
    std::size_t replacedLength = 0; // of that line's text
    std::int32_t next = -1;     // the next written line of the same section, or -1
};

// What writes made of one section: a chain of its written lines, in the
// order of writing; the new ones go after the section's last key line.
struct Written
{
    std::uint32_t section = 0;
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::int64_t newLinesAt = -1; // where the new lines go in the bytes; -1 until the first new line
};

// A section is known by where its header line starts in the bytes; the
// sections that writes added come after the bytes' end, in the order added.
// Only the first section of each name is ever read or written: later ones
// are kept as text. A section of the bytes runs to the next header line.
struct IniText::Data
{
    Data() : index([this](std::uint32_t section) { return sectionName(section); }) {}

    std::string_view bytes() const { return std::string_view(source.constData(), std::size_t(source.size())); }
    bool isAdded(std::uint32_t section) const { return section >= std::size_t(source.size()); }
    std::string_view sectionName(std::uint32_t section) const;

    void parse();
    std::pair<std::uint32_t, std::string_view> parseNext() const;
    void parseAll() const;

    std::uint32_t findSection(QStringView section) const;
    void readSection(std::uint32_t section) const;
    void readLines(std::uint32_t section) const;
    // Key: a std::string_view in UTF-8, or a QStringView in ASCII.
    template <typename Key>
    // The first key line of the section in the bytes whose key is key.
    std::optional<LineKind> findKeyInBytes(std::uint32_t section, Key key) const;
    template <typename Key>
    WrittenLine *findWritten(const Written &section, Key key);
    template <typename Key>
    const WrittenLine *findWritten(std::uint32_t section, Key key) const;
    Written &writtenOf(std::uint32_t section);

    QByteArray source;
    std::size_t textStart = 0;                  // after a byte-order mark
    std::string_view lineEnd = kNewTextLineEnd; // for new lines: the text's first line end
    // Section names to the first section of each name, of the sections before parsedTo. The
    // sections are indexed as far as the queries need, each as its lines are read: a load asks
    // for them in file order, and reading every line once rather than twice takes a third off it.
    mutable NameIndex index;
    mutable std::size_t parsedTo = 0; // the start of the first header line not yet indexed, or the bytes' end
    std::vector<std::string> addedNames;        // the sections that writes added
    std::unordered_map<std::uint32_t, std::uint32_t> writtenPlace; // section to its place in written
    std::vector<Written> written;               // the sections written, in the order of their first write
    std::vector<WrittenLine> writtenLines;      // of every section, in the order of writing
    // The last section asked for, as the caller gave it: a load and a save ask for each one five
    // times in a row, and skipping the index for the four repeats halves the time of 100,000 markers' reads.
    mutable std::u16string lastQuery;
    mutable std::uint32_t lastSection = NameIndex::kNone;
    // The lines of the last section looked into, read once: its first kKnownKeys key lines in file
    // order, where it ends and where its last key line ends. A load asks for five keys of
    // each section, and reading its lines once rather than five times takes a third off the reads.
    mutable std::uint32_t readOne = NameIndex::kNone;
    mutable std::vector<LineKind> keys;
    mutable bool allKeysKnown = true;
    mutable std::size_t sectionEnd = 0;
    mutable std::size_t lastKeyEnd = 0;
};

std::uint32_t IniText::Data::findSection(QStringView section) const
{
    if (lastSection != NameIndex::kNone && QStringView(lastQuery) == section)
        return lastSection;
    const std::string name = nameOf(section);
    std::uint32_t found = index.find(name);
    while (found == NameIndex::kNone && parsedTo < std::size_t(source.size())) {
        const auto [next, nextName] = parseNext();
        if (next != NameIndex::kNone && sameName(nextName, name))
            found = next;
    }
    if (found != NameIndex::kNone) {
        lastQuery.assign(section.utf16(), std::size_t(section.size()));
        lastSection = found;
    }
    return found;
}

std::string_view IniText::Data::sectionName(std::uint32_t section) const
{
    if (isAdded(section))
        return addedNames[section - std::size_t(source.size())];
    return headerName(lineAt(bytes(), section).text);
}

// Finds the text's first line end and the first header line; the sections are indexed as the queries need.
void IniText::Data::parse()
{
    const std::string_view all = bytes();
    if (all.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        textStart = kByteOrderMark.size();
    // The index gets its room once, so that it never holds an old and a new table at once: no more
    // names than header lines, and no more than kMaxShortNames plus one per kMinLongHeaderBytes of
    // the text. That keeps it under 1.8 bytes per byte of the file whatever the file holds.
    const auto headerLines = std::size_t(std::count(all.begin(), all.end(), '[')); // at least as many
    index.reserve(std::min(headerLines, kMaxShortNames + all.size() / kMinLongHeaderBytes));
    if (const std::size_t stop = all.find_first_of("\r\n", textStart); stop != std::string_view::npos)
        lineEnd = all[stop] == '\n' ? "\n" : all.substr(stop + 1, 1) == "\n" ? "\r\n" : "\r";
    parsedTo = all.size();
    for (std::size_t pos = textStart; pos < all.size();) {
        const Line line = lineAt(all, pos);
        if (isHeader(line.text)) {
            parsedTo = pos;
            break;
        }
        pos += line.next();
    }
}

// Indexes the section whose header line starts at parsedTo and reads its lines. Its number and
// name, or kNone when it is a later one of a name the index holds, which is never read.
std::pair<std::uint32_t, std::string_view> IniText::Data::parseNext() const
{
    const auto section = std::uint32_t(parsedTo);
    const std::string_view name = sectionName(section);
    const bool first = index.insert(name, section);
    readLines(section);
    parsedTo = sectionEnd;
    // A load asks for the sections in file order: the next one's place is fetched while this one is read.
    if (parsedTo < std::size_t(source.size()))
        index.prefetch(sectionName(std::uint32_t(parsedTo)));
    return {first ? section : NameIndex::kNone, name};
}

void IniText::Data::parseAll() const
{
    while (parsedTo < std::size_t(source.size()))
        parseNext();
}

// Reads the lines of the section once, up to the next header line.
void IniText::Data::readSection(std::uint32_t section) const
{
    if (section != readOne)
        readLines(section);
}

void IniText::Data::readLines(std::uint32_t section) const
{
    readOne = section;
    keys.clear();
    allKeysKnown = true;
    if (isAdded(section))
        return;
    const std::string_view all = bytes();
    std::size_t pos = section + lineAt(all, section).next();
    lastKeyEnd = pos;
    while (pos < all.size()) {
        const Line line = lineAt(all, pos);
        const LineKind kind = kindOf(line.text);
        if (kind.kind == Kind::Header)
            break;
        pos += line.next();
        if (kind.kind != Kind::Key)
            continue;
        lastKeyEnd = pos;
        if (keys.size() < kKnownKeys)
            keys.push_back(kind);
        else
            allKeysKnown = false;
    }
    sectionEnd = pos;
}

template <typename Key>
std::optional<LineKind> IniText::Data::findKeyInBytes(std::uint32_t section, Key key) const
{
    readSection(section);
    for (const LineKind &line : keys) {
        if (sameName(line.key, key))
            return line;
    }
    if (allKeysKnown)
        return std::nullopt;
    // A key beyond the known lines: its first line in the section.
    const std::string_view all = bytes();
    for (std::size_t pos = section + lineAt(all, section).next(); pos < sectionEnd;) {
        const Line line = lineAt(all, pos);
        pos += line.next();
        if (const LineKind kind = kindOf(line.text); kind.kind == Kind::Key && sameName(kind.key, key))
            return kind;
    }
    return std::nullopt;
}

template <typename Key>
WrittenLine *IniText::Data::findWritten(const Written &section, Key key)
{
    for (std::int32_t i = section.first; i >= 0; i = writtenLines[std::size_t(i)].next) {
        if (sameName(writtenKey(writtenLines[std::size_t(i)].text), key))
            return &writtenLines[std::size_t(i)];
    }
    return nullptr;
}

template <typename Key>
const WrittenLine *IniText::Data::findWritten(std::uint32_t section, Key key) const
{
    const auto place = writtenPlace.find(section);
    return place == writtenPlace.end() ? nullptr : const_cast<Data *>(this)->findWritten(written[place->second], key);
}

Written &IniText::Data::writtenOf(std::uint32_t section)
{
    const auto [place, added] = writtenPlace.try_emplace(section, std::uint32_t(written.size()));
    if (added) {
        written.emplace_back();
        written.back().section = section;
    }
    return written[place->second];
}

IniText::IniText() : IniText(QByteArray()) {}

IniText::IniText(QByteArray bytes) : d(std::make_unique<Data>())
{
    d->source = std::move(bytes);
    d->parse();
}

IniText::~IniText() = default;
IniText::IniText(IniText &&) noexcept = default;
IniText &IniText::operator=(IniText &&) noexcept = default;

std::optional<std::string_view> IniText::value(QStringView section, QStringView key) const
{
    const std::uint32_t found = d->findSection(section);
    if (found == NameIndex::kNone)
        return std::nullopt;
    // A key in ASCII, as the program asks for, is compared as it stands.
    const QStringView given = trimmedView(key);
    const bool ascii = std::all_of(given.begin(), given.end(), [](QChar c) { return c.unicode() < 0x80; });
    const std::string utf8 = ascii ? std::string() : nameOf(key);
    if (const WrittenLine *line = ascii ? d->findWritten(found, given) : d->findWritten(found, std::string_view(utf8)))
        return readValue(writtenValue(line->text));
    const auto line = ascii ? d->findKeyInBytes(found, given) : d->findKeyInBytes(found, std::string_view(utf8));
    return line ? std::optional<std::string_view>(readValue(line->value)) : std::nullopt;
}

QString IniText::readString(QStringView section, QStringView key, const QString &def) const
{
    const auto bytes = value(section, key);
    return bytes ? decoded(*bytes) : def;
}

std::int32_t IniText::readInteger(QStringView section, QStringView key, std::int32_t def) const
{
    const auto bytes = value(section, key);
    return bytes ? TryStrToInt(*bytes).value_or(def) : def;
}

bool IniText::writeString(QStringView section, QStringView key, QStringView value)
{
    return writeValue(section, key, NameIndex::utf8Of(value));
}

bool IniText::writeValue(QStringView section, QStringView key, std::string_view value)
{
    const std::string keyName = nameOf(key);
    if (holdsLineEndOr(keyName, '=') || keyName.rfind(';', 0) == 0
        || keyName.rfind('[', 0) == 0 // the line would be a comment or a header
        || holdsLineEndOr(value, 0) || value.size() > kMaxLineBytes)
        return false;
    const std::string_view quote = needsQuotes(value) ? "\"" : "";
    // The text of the key line with the given spelling of its key.
    const auto lineText = [&](std::string_view spelling) {
        std::string text(spelling.size() + 1 + 2 * quote.size() + value.size(), '=');
        char *at = std::copy(spelling.begin(), spelling.end(), text.data()) + 1;
        at = std::copy(quote.begin(), quote.end(), at);
        std::copy(quote.begin(), quote.end(), std::copy(value.begin(), value.end(), at));
        return text;
    };

    std::uint32_t found = d->findSection(section); // a name found holds no line end and no "]"
    if (found == NameIndex::kNone) {
        std::string sectionName = nameOf(section);
        if (holdsLineEndOr(sectionName, ']') || std::size_t(d->source.size()) + d->addedNames.size() + 1 >= NameIndex::kNone)
            return false; // a name that would not read back, or no number left for another section
        found = std::uint32_t(std::size_t(d->source.size()) + d->addedNames.size());
        d->addedNames.push_back(std::move(sectionName));
        d->index.insert(d->addedNames.back(), found);
    }
    Written &written = d->writtenOf(found);
    if (WrittenLine *line = d->findWritten(written, std::string_view(keyName))) {
        line->text = lineText(writtenKey(line->text));
        return true;
    }
    WrittenLine line;
    if (const auto existing = d->findKeyInBytes(found, std::string_view(keyName))) {
        line.replaces = existing->text.data() - d->source.constData();
        line.replacedLength = existing->text.size();
        line.text = lineText(existing->key);
    } else {
        line.text = lineText(keyName);
        if (written.newLinesAt < 0 && !d->isAdded(found))
            written.newLinesAt = std::int64_t(d->lastKeyEnd); // findKeyInBytes() has read the section
    }
    const auto place = std::int32_t(d->writtenLines.size());
    (written.last >= 0 ? d->writtenLines[std::size_t(written.last)].next : written.first) = place;
    written.last = place;
    d->writtenLines.push_back(std::move(line));
    return true;
}

QByteArray IniText::serialize() const
{
    // The bytes with the written lines spliced in: a line of the bytes that a
    // write replaced, and the new lines of a section after its last key line.
    struct Splice
    {
        std::size_t at;
        const WrittenLine *line;
        bool replaces;
    };
    // The sections of the bytes in file order hold their places in order, each within its own lines.
    std::vector<const Written *> sections;
    sections.reserve(d->written.size());
    for (const Written &written : d->written) {
        if (!d->isAdded(written.section))
            sections.push_back(&written);
    }
    std::sort(sections.begin(), sections.end(), [](const Written *a, const Written *b) { return a->section < b->section; });
    std::vector<Splice> splices;
    splices.reserve(d->writtenLines.size());
    for (const Written *written : sections) {
        const std::size_t first = splices.size();
        for (std::int32_t i = written->first; i >= 0; i = d->writtenLines[std::size_t(i)].next) {
            const WrittenLine &line = d->writtenLines[std::size_t(i)];
            if (line.replaces >= 0)
                splices.push_back({std::size_t(line.replaces), &line, true});
            else
                splices.push_back({std::size_t(written->newLinesAt), &line, false});
        }
        // New lines share their place: they keep the order of writing, which is their order in writtenLines.
        std::sort(splices.begin() + std::ptrdiff_t(first), splices.end(),
                  [](const Splice &a, const Splice &b) { return a.at != b.at ? a.at < b.at : a.line < b.line; });
    }

    const std::string_view all = d->bytes();
    QByteArray out;
    out.reserve(qsizetype(all.size()));
    // True when the bytes so far end inside a line, so that a new line needs a line end first.
    const auto openLine = [&] { return std::size_t(out.size()) > d->textStart && out.back() != '\n' && out.back() != '\r'; };
    std::size_t copied = 0;
    for (const Splice &splice : splices) {
        out.append(all.substr(copied, splice.at - copied));
        copied = splice.at;
        if (splice.replaces) {
            out.append(splice.line->text);
            copied += splice.line->replacedLength; // the line end stays
        } else {
            if (openLine())
                out.append(d->lineEnd);
            out.append(splice.line->text).append(d->lineEnd);
        }
    }
    out.append(all.substr(copied));
    // The sections that writes added, at the end.
    for (std::size_t i = 0; i < d->addedNames.size(); ++i) {
        if (openLine())
            out.append(d->lineEnd);
        out.append("[").append(d->addedNames[i]).append("]").append(d->lineEnd);
        const auto section = std::uint32_t(std::size_t(d->source.size()) + i);
        for (std::int32_t j = d->written[d->writtenPlace.at(section)].first; j >= 0; j = d->writtenLines[std::size_t(j)].next)
            out.append(d->writtenLines[std::size_t(j)].text).append(d->lineEnd);
    }
    return out;
}

QStringList IniText::sections() const
{
    QStringList names;
    d->parseAll();
    const std::string_view all = d->bytes();
    for (std::size_t pos = d->textStart; pos < all.size();) {
        const Line line = lineAt(all, pos);
        if (isHeader(line.text) && d->index.find(headerName(line.text)) == pos)
            names.append(decoded(headerName(line.text)));
        pos += line.next();
    }
    for (const std::string &name : d->addedNames)
        names.append(decoded(name));
    return names;
}

QStringList IniText::keys(QStringView section) const
{
    QStringList names;
    const std::uint32_t found = d->findSection(section);
    if (found == NameIndex::kNone)
        return names;
    std::set<std::string> seen;
    const auto add = [&](std::string_view key) {
        std::string form(key);
        std::transform(form.begin(), form.end(), form.begin(), foldCase);
        if (seen.insert(form).second)
            names.append(decoded(key));
    };
    if (!d->isAdded(found)) {
        d->readSection(found);
        const std::string_view all = d->bytes();
        for (std::size_t pos = found + lineAt(all, found).next(); pos < d->sectionEnd;) {
            const Line line = lineAt(all, pos);
            if (const LineKind kind = kindOf(line.text); kind.kind == Kind::Key)
                add(kind.key);
            pos += line.next();
        }
    }
    if (const auto place = d->writtenPlace.find(found); place != d->writtenPlace.end()) {
        for (std::int32_t j = d->written[place->second].first; j >= 0; j = d->writtenLines[std::size_t(j)].next)
            add(writtenKey(d->writtenLines[std::size_t(j)].text));
    }
    return names;
}
