#include "ini/IniText.h"

#include "base/Ascii.h"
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
// The key lines of a section that a read keeps, a marker's five with room: lookups that find their key
// among them parse no line again, which loads 100,000 markers in 0.12 s against 0.18 s and saves them
// in 0.14 s against 0.23 s with none kept (scripts/bench, "layout").
constexpr std::size_t kKeptKeyLines = 16;
constexpr std::size_t kMaxLineBytes = std::size_t(1) << 30; // a longer line cannot be written

// The line end of the lines of a text that has none yet; a text with lines keeps its own.
#ifdef Q_OS_WIN
constexpr std::string_view kNewTextLineEnd = "\r\n";
#else
constexpr std::string_view kNewTextLineEnd = "\n";
#endif

// One line of the bytes: where it starts, its text without the line end, and where the line after it starts.
struct Line
{
    std::size_t start = 0;
    std::string_view text;
    std::size_t next = 0;
};

// The line that starts at pos in bytes.
Line lineAt(std::string_view bytes, std::size_t pos)
{
    const auto isLineEnd = [](char c) { return c == '\n' || c == '\r'; };
    const auto stop = std::size_t(std::find_if(bytes.begin() + std::ptrdiff_t(pos), bytes.end(), isLineEnd) - bytes.begin());
    std::size_t next = stop;
    if (stop < bytes.size())
        next += bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? 2 : 1;
    return Line{pos, bytes.substr(pos, stop - pos), next};
}

// Hands each line that starts in bytes[from, to) to step, in file order, until step returns false.
// Returns where the line that step refused starts, or to when it took them all.
template <typename Step>
std::size_t walkLines(std::string_view bytes, std::size_t from, std::size_t to, Step step)
{
    for (std::size_t pos = from; pos < to;) {
        const Line line = lineAt(bytes, pos);
        if (!step(line))
            return pos;
        pos = line.next;
    }
    return to;
}

// True when the text is a header line: "[" first after blanks, and a "]" after it.
bool isHeader(std::string_view text)
{
    const std::size_t first = Ascii::SkipBlanks(text);
    return first < text.size() && text[first] == '[' && text.find(']', first) != std::string_view::npos;
}

// The name of a header line: the trimmed text between "[" and the first "]".
std::string_view headerName(std::string_view text)
{
    const std::string_view content = Ascii::Trimmed(text);
    return Ascii::Trimmed(content.substr(1, content.find(']') - 1));
}

enum class LineKind { Other, Header, Key };

// A line as the text reads it: its kind and, of a key line, its key (the
// trimmed text before its first "=") and the text after that "=".
struct ParsedLine
{
    LineKind kind = LineKind::Other;
    std::string_view text; // without the line end
    std::string_view key;
    std::string_view afterEquals;
};

// The text of a line, parsed.
ParsedLine parsed(std::string_view text)
{
    ParsedLine line;
    line.text = text;
    const std::size_t first = Ascii::SkipBlanks(text);
    if (first == text.size() || text[first] == ';')
        return line;
    if (text[first] == '[') {
        line.kind = isHeader(text) ? LineKind::Header : LineKind::Other;
        return line;
    }
    const std::size_t equals = text.find('=', first);
    if (equals == std::string_view::npos)
        return line;
    line.kind = LineKind::Key;
    line.key = Ascii::Trimmed(text.substr(first, equals - first));
    line.afterEquals = text.substr(equals + 1);
    return line;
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
    return cutAtCharacter(unquoted(Ascii::Trimmed(afterEquals)), std::size_t(IniText::kMaxValueBytes));
}

// True when a value written as it stands would read back differently.
bool needsQuotes(std::string_view value)
{
    return !value.empty()
        && (Ascii::IsBlank(value.front()) || Ascii::IsBlank(value.back()) || unquoted(value).size() != value.size());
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

// Text given by the caller in UTF-8, as the bytes hold it. ASCII, as every name the program gives,
// is copied unit by unit into a string that keeps a short one in place, without QString::toUtf8()'s
// allocation: that takes a seventh off the save of 100,000 markers and a tenth off their load.
std::string utf8Of(QStringView text)
{
    std::string utf8(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x80)
            return text.toUtf8().toStdString();
        utf8[std::size_t(i)] = char(text[i].unicode());
    }
    return utf8;
}

// A name given by the caller: trimmed, in UTF-8.
std::string nameOf(QStringView name)
{
    return utf8Of(Ascii::Trimmed(name));
}

// What a read keeps of the section it looked into last: the name it was asked by and, from one
// walk of its lines, where they end, where its last key line ends and its first key lines.
struct SectionLines
{
    std::uint32_t section = NameIndex::kNone; // where its header line starts; an added section has no lines
    // The name the caller gave for it last, as given, when asked is true. A load and a save ask for each
    // section five times in a row: the repeats skip the name's conversion and the index, which takes a
    // fifth off the load of 100,000 markers and a quarter off their save.
    bool asked = false;
    std::u16string askedAs;
    std::size_t end = 0;                      // where its lines end: at the next header line or the bytes' end
    std::size_t lastKeyEnd = 0;               // where its last key line ends; after its header line when it has none
    std::vector<ParsedLine> firstKeyLines;    // its first kKeptKeyLines key lines, in file order
    bool moreKeyLines = false;                // true when key lines follow those
};

// A key line that a write made: a new one, or one in place of a line of the bytes.
struct MadeLine
{
    std::string text;                 // without the line end; the key first, as the line spells it
    std::int64_t replaces = -1;       // where the line of the bytes it stands for starts, or -1 for a new line
    std::size_t replacedLength = 0;   // of that line's text
    std::int32_t next = -1;           // the next made line of the same section, or -1

    std::string_view key() const { return std::string_view(text).substr(0, text.find('=')); } // a written key holds no "="
    std::string_view afterEquals() const { return std::string_view(text).substr(text.find('=') + 1); }
};

// What writes made of one section: its made lines in the order of writing,
// chained through MadeLine::next, and where the new ones go.
struct SectionEdits
{
    std::uint32_t section = 0;
    std::int32_t first = -1; // its first made line, or -1
    std::int32_t last = -1;
    std::int64_t newLinesAt = -1; // where its new lines go in the bytes: after its last key line; -1 until its first one
};

} // namespace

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
    // Both make lastRead the lines of a section and hand it back: what they return holds only
    // until the next call of either, which overwrites it.
    const SectionLines *lastReadNamed(QStringView name) const;
    const SectionLines &lastReadAt(std::uint32_t section) const;
    std::optional<ParsedLine> findKeyLine(const SectionLines &lines, std::string_view key) const;
    const SectionEdits *editsOf(std::uint32_t section) const;
    SectionEdits &editsMadeIn(std::uint32_t section);
    std::int32_t findMadeLine(const SectionEdits *edits, std::string_view key) const;
    // Hands each made line of the section's edits to visit, in the order of writing.
    template <typename Visit>
    void forEachMadeLine(const SectionEdits &edits, Visit visit) const
    {
        for (std::int32_t i = edits.first; i >= 0; i = madeLines[std::size_t(i)].next)
            visit(madeLines[std::size_t(i)]);
    }

    QByteArray source;
    std::size_t textStart = 0;                  // after a byte-order mark
    std::string_view lineEnd = kNewTextLineEnd; // for new lines: the text's first line end
    NameIndex index;                            // section names to the first section of each name
    std::vector<std::string> addedNames;        // the sections that writes added
    std::unordered_map<std::uint32_t, std::uint32_t> editsPlace; // section to its place in edits
    std::vector<SectionEdits> edits;            // the sections written, in the order of their first write
    std::vector<MadeLine> madeLines;            // of every section, in the order of writing
    mutable SectionLines lastRead;              // of the section a read or write looked into last
};

std::string_view IniText::Data::sectionName(std::uint32_t section) const
{
    if (isAdded(section))
        return addedNames[section - std::size_t(source.size())];
    return headerName(lineAt(bytes(), section).text);
}

// Finds the text's first line end and indexes the first section of each name.
void IniText::Data::parse()
{
    const std::string_view all = bytes();
    if (all.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        textStart = kByteOrderMark.size();
    if (const std::size_t stop = all.find_first_of("\r\n", textStart); stop != std::string_view::npos)
        lineEnd = all[stop] == '\n' ? "\n" : all.substr(stop + 1, 1) == "\n" ? "\r\n" : "\r";
    // The index gets its room once, so that it never holds an old and a new table at once: no more
    // names than header lines, and no more than kMaxShortNames plus one per kMinLongHeaderBytes of
    // the text. That keeps it under 1.8 bytes per byte of the file whatever the file holds.
    const auto headerLines = std::size_t(std::count(all.begin(), all.end(), '[')); // at least as many
    index.reserve(std::min(headerLines, kMaxShortNames + all.size() / kMinLongHeaderBytes));
    walkLines(all, textStart, all.size(), [&](const Line &line) {
        if (isHeader(line.text))
            index.insert(headerName(line.text), std::uint32_t(line.start)); // refused for a later one of a name
        return true;
    });
}

// lastRead as the lines of the first section of the name, or nullptr when the text has no section of that name.
const SectionLines *IniText::Data::lastReadNamed(QStringView name) const
{
    if (lastRead.asked && QStringView(lastRead.askedAs) == name)
        return &lastRead;
    const std::uint32_t found = index.find(nameOf(name));
    if (found == NameIndex::kNone)
        return nullptr;
    const SectionLines &lines = lastReadAt(found);
    lastRead.askedAs.assign(name.utf16(), std::size_t(name.size()));
    lastRead.asked = true;
    return &lines;
}

// lastRead as the lines of the section, walked once for the reads of it that follow one another.
const SectionLines &IniText::Data::lastReadAt(std::uint32_t section) const
{
    SectionLines &lines = lastRead;
    if (lines.section == section)
        return lines;
    lines.section = NameIndex::kNone; // until the walk is done
    lines.asked = false;
    lines.firstKeyLines.clear();
    lines.moreKeyLines = false;
    lines.end = lines.lastKeyEnd = 0;
    if (!isAdded(section)) {
        const std::string_view all = bytes();
        lines.lastKeyEnd = lineAt(all, section).next;
        lines.end = walkLines(all, lines.lastKeyEnd, all.size(), [&](const Line &line) {
            const ParsedLine parsedLine = parsed(line.text);
            if (parsedLine.kind == LineKind::Header)
                return false;
            if (parsedLine.kind == LineKind::Key) {
                lines.lastKeyEnd = line.next;
                if (lines.firstKeyLines.size() < kKeptKeyLines)
                    lines.firstKeyLines.push_back(parsedLine);
                else
                    lines.moreKeyLines = true;
            }
            return true;
        });
    }
    lines.section = section;
    return lines;
}

// The first key line of the section's lines in the bytes whose key is key.
std::optional<ParsedLine> IniText::Data::findKeyLine(const SectionLines &lines, std::string_view key) const
{
    for (const ParsedLine &line : lines.firstKeyLines) {
        if (Ascii::SameIgnoringCase(line.key, key))
            return line;
    }
    std::optional<ParsedLine> found;
    if (lines.moreKeyLines) {
        const std::string_view all = bytes();
        walkLines(all, lineAt(all, lines.section).next, lines.end, [&](const Line &line) {
            if (const ParsedLine parsedLine = parsed(line.text);
                parsedLine.kind == LineKind::Key && Ascii::SameIgnoringCase(parsedLine.key, key)) {
                found = parsedLine;
                return false;
            }
            return true;
        });
    }
    return found;
}

const SectionEdits *IniText::Data::editsOf(std::uint32_t section) const
{
    const auto place = editsPlace.find(section);
    return place == editsPlace.end() ? nullptr : &edits[place->second];
}

SectionEdits &IniText::Data::editsMadeIn(std::uint32_t section)
{
    const auto [place, added] = editsPlace.try_emplace(section, std::uint32_t(edits.size()));
    if (added) {
        edits.emplace_back();
        edits.back().section = section;
    }
    return edits[place->second];
}

// The place in madeLines of the made line of the edits whose key is key, or -1.
std::int32_t IniText::Data::findMadeLine(const SectionEdits *sectionEdits, std::string_view key) const
{
    std::int32_t i = sectionEdits ? sectionEdits->first : -1;
    while (i >= 0 && !Ascii::SameIgnoringCase(madeLines[std::size_t(i)].key(), key))
        i = madeLines[std::size_t(i)].next;
    return i;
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
    const SectionLines *lines = d->lastReadNamed(section);
    if (!lines)
        return std::nullopt;
    const std::string keyName = nameOf(key);
    if (const std::int32_t made = d->findMadeLine(d->editsOf(lines->section), keyName); made >= 0)
        return readValue(d->madeLines[std::size_t(made)].afterEquals());
    const std::optional<ParsedLine> line = d->findKeyLine(*lines, keyName);
    return line ? std::optional<std::string_view>(readValue(line->afterEquals)) : std::nullopt;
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
    return writeValue(section, key, utf8Of(value));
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

    const SectionLines *named = d->lastReadNamed(section); // a name found holds no line end and no "]"
    std::uint32_t found = named ? named->section : NameIndex::kNone;
    if (!named) {
        std::string sectionName = nameOf(section);
        if (holdsLineEndOr(sectionName, ']') || std::size_t(d->source.size()) + d->addedNames.size() + 1 >= NameIndex::kNone)
            return false; // a name that would not read back, or no number left for another section
        found = std::uint32_t(std::size_t(d->source.size()) + d->addedNames.size());
        d->addedNames.push_back(std::move(sectionName));
        d->index.insert(d->addedNames.back(), found);
    }
    SectionEdits &edits = d->editsMadeIn(found);
    if (const std::int32_t made = d->findMadeLine(&edits, keyName); made >= 0) {
        MadeLine &line = d->madeLines[std::size_t(made)];
        line.text = lineText(line.key());
        return true;
    }
    const SectionLines &lines = d->lastReadAt(found);
    MadeLine line;
    if (const std::optional<ParsedLine> existing = d->findKeyLine(lines, keyName)) {
        line.replaces = existing->text.data() - d->source.constData();
        line.replacedLength = existing->text.size();
        line.text = lineText(existing->key);
    } else {
        line.text = lineText(keyName);
        if (edits.newLinesAt < 0 && !d->isAdded(found))
            edits.newLinesAt = std::int64_t(lines.lastKeyEnd);
    }
    const auto place = std::int32_t(d->madeLines.size());
    d->madeLines.push_back(std::move(line));
    (edits.last >= 0 ? d->madeLines[std::size_t(edits.last)].next : edits.first) = place;
    edits.last = place;
    return true;
}

QByteArray IniText::serialize() const
{
    // The bytes with the made lines spliced in: a line of the bytes that a
    // write replaced, and the new lines of a section after its last key line.
    struct Splice
    {
        std::size_t at;
        const MadeLine *line;
        bool replaces;
    };
    // The sections of the bytes in file order hold their places in order, each within its own lines.
    std::vector<const SectionEdits *> sections;
    sections.reserve(d->edits.size());
    for (const SectionEdits &edits : d->edits) {
        if (!d->isAdded(edits.section))
            sections.push_back(&edits);
    }
    std::sort(sections.begin(), sections.end(),
              [](const SectionEdits *a, const SectionEdits *b) { return a->section < b->section; });
    std::vector<Splice> splices;
    splices.reserve(d->madeLines.size());
    for (const SectionEdits *edits : sections) {
        const std::size_t first = splices.size();
        d->forEachMadeLine(*edits, [&](const MadeLine &line) {
            if (line.replaces >= 0)
                splices.push_back({std::size_t(line.replaces), &line, true});
            else
                splices.push_back({std::size_t(edits->newLinesAt), &line, false});
        });
        // New lines share their place: they keep the order of writing, which is their order in madeLines.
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
        d->forEachMadeLine(*d->editsOf(std::uint32_t(std::size_t(d->source.size()) + i)),
                           [&](const MadeLine &line) { out.append(line.text).append(d->lineEnd); });
    }
    return out;
}

QStringList IniText::sections() const
{
    QStringList names;
    const std::string_view all = d->bytes();
    walkLines(all, d->textStart, all.size(), [&](const Line &line) {
        if (isHeader(line.text) && d->index.find(headerName(line.text)) == line.start)
            names.append(decoded(headerName(line.text)));
        return true;
    });
    for (const std::string &name : d->addedNames)
        names.append(decoded(name));
    return names;
}

QStringList IniText::keys(QStringView section) const
{
    QStringList names;
    const SectionLines *lines = d->lastReadNamed(section);
    if (!lines)
        return names;
    std::set<std::string> seen; // in folded form
    const auto add = [&](std::string_view key) {
        if (seen.insert(Ascii::Folded(key)).second)
            names.append(decoded(key));
    };
    if (!d->isAdded(lines->section)) {
        const std::string_view all = d->bytes();
        walkLines(all, lineAt(all, lines->section).next, lines->end, [&](const Line &line) {
            if (const ParsedLine parsedLine = parsed(line.text); parsedLine.kind == LineKind::Key)
                add(parsedLine.key);
            return true;
        });
    }
    if (const SectionEdits *edits = d->editsOf(lines->section))
        d->forEachMadeLine(*edits, [&](const MadeLine &line) { add(line.key()); });
    return names;
}
