#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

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
// or a new section at the end; new lines take the text's first line end, or
// the platform's in a text without one. A value that would not read back the
// same is written in double quotes.
//
// Memory: the bytes and the index of section names (under 1.8 bytes a byte),
// plus what writes add. Time: a parse is in proportion to the bytes, and a
// read or write to the length of its section. A read keeps what it found
// for the next one, so one text serves one thread.
class IniText final
{
public:
    // Longest value a read returns, in bytes; longer values are cut at a character boundary.
    static constexpr qsizetype kMaxValueBytes = 2047;

    IniText(); // the text of a missing or empty file
    // Parses bytes; every sequence of bytes below 4 GiB is a text.
    explicit IniText(QByteArray bytes);
    ~IniText();
    IniText(IniText &&) noexcept;
    IniText &operator=(IniText &&) noexcept;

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
    // The key names of the first matching section, each once however its lines spell it: in the
    // order and spelling of its first line, the one a read finds; the keys that writes added after them.
    QStringList keys(QStringView section) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
