// Round trip of the layout file's text: parse the input, write one value,
// give back the bytes, parse them again and read the value back; every
// other value that read before must read the same, and no section or key
// is listed twice.
#include "ini/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 1 << 16;  // larger inputs say nothing new
constexpr std::size_t kMaxNameBytes = 40;
constexpr std::size_t kMaxValueBytes = 3000; // beyond the 2047 bytes a read gives back
constexpr int kCheckedKeys = 12;             // values read before the write and compared after it

// The name without the blanks and tabs at both ends, with ASCII capitals turned to small: the form names match in.
QString matchForm(const QString &name)
{
    qsizetype first = 0, last = name.size();
    while (first < last && (name[first] == u' ' || name[first] == u'\t'))
        ++first;
    while (last > first && (name[last - 1] == u' ' || name[last - 1] == u'\t'))
        --last;
    QString form = name.mid(first, last - first);
    for (QChar &c : form) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return form;
}

// True when the names and the value can be stored so that they read back.
bool storable(const QString &section, const QString &key, const QString &value)
{
    const QString trimmedKey = matchForm(key);
    const auto lineEnd = [](const QString &text) { return text.contains(u'\r') || text.contains(u'\n'); };
    return !lineEnd(section) && !section.contains(u']') && !lineEnd(key) && !key.contains(u'=')
        && !trimmedKey.startsWith(u';') && !trimmedKey.startsWith(u'[') && !lineEnd(value);
}

// What a read gives back of a written value: at most 2047 bytes of UTF-8, whole characters only.
QString readableValue(const QString &value)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < value.size();
        const qsizetype length = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (bytes + length > IniText::kMaxValueBytes)
            return value.left(i);
        bytes += length;
        i += pair ? 1 : 0;
    }
    return value;
}

// True when no two of the names match; names holding U+FFFD are left out, as distinct bytes that
// are no UTF-8 decode to the same name.
bool listedOnce(const QStringList &names)
{
    std::set<QString> forms;
    return std::all_of(names.begin(), names.end(), [&](const QString &name) {
        return name.contains(QChar::ReplacementCharacter) || forms.insert(matchForm(name)).second;
    });
}

// Picks one of the names, or the given text when there is none or the choice says so.
QString pick(const QStringList &names, std::uint8_t choice, const std::string &text)
{
    if (names.isEmpty() || (choice & 1) == 0)
        return QString::fromStdString(text);
    return names[(choice >> 1) % names.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    FuzzedDataProvider input(data, size);
    const auto sectionChoice = input.ConsumeIntegral<std::uint8_t>();
    const auto keyChoice = input.ConsumeIntegral<std::uint8_t>();
    const std::string sectionText = input.ConsumeRandomLengthString(kMaxNameBytes);
    const std::string keyText = input.ConsumeRandomLengthString(kMaxNameBytes);
    const std::string valueText = input.ConsumeRandomLengthString(kMaxValueBytes);
    const std::string fileText = input.ConsumeRemainingBytesAsString();

    const QByteArray bytes(fileText.data(), qsizetype(fileText.size()));
    IniText text(bytes);
    if (text.serialize() != bytes)
        std::abort(); // a text nobody wrote to must come back byte for byte

    const QStringList sections = text.sections();
    if (!listedOnce(sections))
        std::abort(); // a section listed twice, in two spellings of its name
    const QString section = pick(sections, sectionChoice, sectionText);
    const QString key = pick(text.keys(section), keyChoice, keyText);
    const QString value = QString::fromUtf8(valueText.data(), qsizetype(valueText.size()));

    // The values that read before, found through the text's own names.
    std::vector<std::pair<std::pair<QString, QString>, QString>> before;
    for (const QString &s : sections) {
        const QStringList keys = text.keys(s);
        if (!listedOnce(keys))
            std::abort(); // a key listed twice, in two spellings of its name
        for (const QString &k : keys) {
            if (int(before.size()) < kCheckedKeys)
                before.push_back({{s, k}, text.readString(s, k, QStringLiteral("<none>"))});
        }
    }

    if (!text.writeString(section, key, value)) {
        if (storable(section, key, value) || text.serialize() != bytes)
            std::abort(); // refused a write it can store, or changed the text when refusing
        return 0;
    }
    if (!storable(section, key, value))
        std::abort(); // stored a write that cannot read back

    const QString expected = readableValue(value);
    const IniText again(text.serialize());
    if (text.readString(section, key, QString()) != expected || again.readString(section, key, QString()) != expected)
        std::abort();
    if (again.serialize() != text.serialize())
        std::abort();
    for (const auto &[names, old] : before) {
        if (matchForm(names.first) == matchForm(section) && matchForm(names.second) == matchForm(key))
            continue; // the value just written
        if (again.readString(names.first, names.second, QStringLiteral("<none>")) != old)
            std::abort();
    }
    return 0;
}
