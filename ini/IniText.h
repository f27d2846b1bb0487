#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The text of an INI file in memory: parses the bytes once, reads and writes
// values, and gives back the whole text, changed only where values were
// written. It touches no file; TIniFile puts a file around it.
//
// The text form: CR LF, LF or CR end a line; a UTF-8 byte-order mark is
// skipped and kept. A header line is "[name]" (text after "]" is ignored), a
// key line is "key=value"; other lines, comment lines starting with ";" and
// key lines before the first header are kept but never read. Blanks and tabs
// around names and values are trimmed, one pair of matching quotes around a
// whole value is removed, and names match ignoring the case of ASCII letters;
// the first matching section and the first matching key in it win. Names
// given by the caller are trimmed the same way. Text is UTF-8.
//
// A write changes the line of an existing key (keeping the key's spelling and
// the line's end), or puts a new key after the last key line of its section,
// or a new section at the end; new lines take the text's first line end.
// A value that would not read back the same is written in double quotes.
// Reads remember the last section found, so one text serves one thread.
class IniText final
{
public:
    // Longest value a read returns, in bytes; longer values are cut at a character boundary.
    static constexpr qsizetype kMaxValueBytes = 2047;

    IniText() : IniText(QByteArray()) {} // the text of a missing or empty file
    // Parses bytes; every sequence of bytes is a text (below 2 GiB).
    explicit IniText(QByteArray bytes);
    IniText(IniText &&) noexcept = default;
    IniText &operator=(IniText &&) noexcept = default;

    // The stored value as UTF-8 bytes (quotes removed, cut to kMaxValueBytes),
    // or nothing when the section or key is missing. The view lasts until the next write.
    std::optional<std::string_view> value(QStringView section, QStringView key) const;
    // The stored value decoded from UTF-8 (invalid bytes become U+FFFD), or def.
    QString readString(QStringView section, QStringView key, const QString &def) const;
    // The stored value converted by the integer text rule, or def when it is missing or breaks the rule.
    std::int32_t readInteger(QStringView section, QStringView key, std::int32_t def) const;

    // Stores value under key in section, adding the section or key as needed.
    // False, changing nothing, when the names or the value cannot be stored so
    // that they read back: a line end in any of them, "]" in the section name,
    // "=" in the key, or a key starting with ";" or "[".
    [[nodiscard]] bool writeString(QStringView section, QStringView key, QStringView value);
    // The same for a value given as UTF-8 bytes.
    [[nodiscard]] bool writeValue(QStringView section, QStringView key, std::string_view value);

    // The whole text as bytes: the parsed bytes unchanged where nothing was written.
    QByteArray serialize() const;

    // The section names in file order, the first spelling of each.
    QStringList sections() const;
    // The key names of the first matching section in file order, the first spelling of each.
    QStringList keys(QStringView section) const;

private:
    class Name;

    // A growing array of plain values. It grows with realloc(), which moves a
    // large block by remapping its pages rather than copying and touching them.
    template <typename T>
    class Array final
    {
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        Array() = default;
        Array(Array &&other) noexcept
            : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
              m_capacity(std::exchange(other.m_capacity, 0))
        {
        }
        Array &operator=(Array &&other) noexcept
        {
            std::swap(m_data, other.m_data);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
            return *this;
        }
        ~Array() { std::free(m_data); }

        std::size_t size() const { return m_size; }
        T *data() { return m_data; }
        const T *data() const { return m_data; }
        T &operator[](std::size_t i) { return m_data[i]; }
        const T &operator[](std::size_t i) const { return m_data[i]; }
        T &back() { return m_data[m_size - 1]; }

        void reserve(std::size_t capacity)
        {
            if (capacity <= m_capacity)
                return;
            void *grown = std::realloc(m_data, capacity * sizeof(T));
            if (!grown)
                throw std::bad_alloc();
            m_data = static_cast<T *>(grown);
            m_capacity = capacity;
        }
        // Room for count more values at the end, not yet set.
        T *extend(std::size_t count)
        {
            if (m_size + count > m_capacity)
                reserve(std::max(m_size + count, m_capacity * 2 + 16));
            T *room = m_data + m_size;
            m_size += count;
            return room;
        }
        void push_back(T value) { *extend(1) = value; }
        void insert(std::size_t at, T value)
        {
            extend(1);
            std::memmove(m_data + at + 1, m_data + at, (m_size - 1 - at) * sizeof(T));
            m_data[at] = value;
        }

    private:
        T *m_data = nullptr;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };

    enum class Kind : std::uint8_t { Other, Key, Header };
    enum class LineEnd : std::uint8_t { None, LF, CR, CRLF };

    // Line::keyLength of a key line whose key is not at its start or is this long or longer.
    static constexpr std::uint8_t kKeyElsewhere = 255;

    // One line: where its text lies (its line end follows it there), what kind
    // it is and how it ends. A key line that starts with a short key (nearly
    // every one) holds the key's length, so that a read compares lengths
    // before bytes and finds the value without looking for the key again;
    // the key of another key line is found in its text when asked for.
    struct Line
    {
        qsizetype start = 0;     // offset of the text in m_source, or in m_added
        std::int32_t length = 0; // length of the text, without the line end
        LineEnd end = LineEnd::None;
        Kind kind = Kind::Other;
        bool added = false;      // text in m_added rather than m_source
        std::uint8_t keyLength = kKeyElsewhere; // of a key line: its trimmed key's length, when the key starts the line
    };
    static_assert(sizeof(Line) == 16, "a line stays two words");

    // A header line with the lines up to the next header; the first one holds
    // the lines before any header and has no header line. Its lines are a run
    // of m_lines until a line has to go into their middle; then they move to
    // a list of their own in m_ownLines, so that no insert ever shifts the
    // lines of the whole file.
    struct Section
    {
        Line header;
        std::int32_t nameBegin = 0;  // where the trimmed name lies in the header's text
        std::int32_t nameLength = 0;
        std::int32_t first = 0;      // index in m_lines of the first line, or in m_ownLines of the list
        std::int32_t count = 0;
        std::int32_t lastKey = -1;   // index among the section's lines of its last key line, or -1
        bool own = false;            // the lines are in m_ownLines[first]
        bool firstOfName = false;    // no section before it has its name
    };

    // A place of the table from names in match form to the first section of each name.
    struct Slot
    {
        std::uint32_t hash = 0;    // small, so that more of the table stays in the cache
        std::int32_t section = -1; // -1 for a free place
    };

    // The bytes of a line end.
    static std::string_view lineEndBytes(LineEnd end);
    // The Line::keyLength of a key line whose trimmed key lies at keyBegin and has keyLength bytes.
    static std::uint8_t keyLengthOf(std::size_t keyBegin, std::size_t keyLength);
    std::string_view textOf(const Line &line) const
    {
        const char *base = line.added ? m_added.data() : m_source.constData();
        return std::string_view(base + line.start, std::size_t(line.length));
    }
    std::string_view keyOf(const Line &line) const;
    std::string_view rawValueOf(const Line &line) const;
    std::string_view nameOf(const Section &section) const;
    const Line *linesOf(const Section &section) const
    {
        return section.own ? m_ownLines[std::size_t(section.first)].data() : m_lines.data() + section.first;
    }
    Line *linesOf(Section &section)
    {
        return section.own ? m_ownLines[std::size_t(section.first)].data() : m_lines.data() + section.first;
    }
    std::size_t slotOf(std::string_view name, std::uint32_t hash) const;
    void addToIndex(std::string_view name, std::uint32_t hash, std::int32_t section);
    std::int32_t findSection(const Name &name) const;
    std::int32_t sectionFor(QStringView section) const;
    void rememberQuery(QStringView section, std::int32_t index) const;
    const Line *findKey(QStringView section, QStringView key) const;
    void append(std::string_view bytes);
    Line addKeyLine(std::string_view key, std::string_view value, bool quote, LineEnd end);
    void insertLine(Section &section, std::int32_t at, const Line &line);

    QByteArray m_source;               // the parsed bytes
    Array<char> m_added;               // lines written since, each with its line end
    bool m_bom = false;
    LineEnd m_lineEnd = LineEnd::LF;   // the file's first line end, for new lines
    Array<Line> m_lines;
    std::vector<std::vector<Line>> m_ownLines;
    Array<Section> m_sections;         // the first one holds the lines before any header
    std::vector<Slot> m_slots;
    std::int32_t m_slotsUsed = 0;
    // The last section found (0 for none yet): a load or save asks for each
    // section several times in a row, and for the sections in file order.
    mutable std::int32_t m_lastSection = 0;
    // The section name last asked for, as given, and the section it found.
    mutable QChar m_lastQuery[32];
    mutable qsizetype m_lastQuerySize = -1;
    mutable std::int32_t m_lastQuerySection = 0;
};
