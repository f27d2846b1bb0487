#include "ini/IniFile.h"
#include "ini/IniText.h"
#include "base/SaveFile.h"
#include "tests/BytesRead.h"
#include "tests/Fixture.h"
#include "tests/LoadPeak.h"
#include "tests/ProcessHelpers.h"
#include "tests/SystemCallTrace.h"
#include "base/Errors.h"
#include "base/InputFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>
#include <vector>

#include <cstdio>
#include <cstring>
#include <sys/file.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kBulkMarkers = 2000;   // markers of a save too large for the small limits below
constexpr rlim_t kFileSizeLimit = 16 * 1024;
constexpr int kCrashMarkers = 100000; // markers of the save that is killed
constexpr int kCrashRuns = 40;

// The bytes of a fixture file under tests/data/ini.
QByteArray fixture(const QString &name)
{
    return dataBytes(QStringLiteral("ini/") + name);
}

// The bytes of the file at path, or an empty array when it cannot be read.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes to a new or truncated file at path; true on success.
bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes the file at path of size bytes, holding head and then no blocks: a
// file as large as the size limit costs no disk.
bool putSparseFile(const QString &path, const QByteArray &head, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() && file.resize(size);
}

// The first bytes of the file at path, as many as n.
QByteArray headOf(const QString &path, qint64 n)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}


// The message of the EIniFileException that step raises, or a null string when it raises none.
QString iniErrorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EIniFileException &e) {
        return e.message();
    }
    return QString();
}

// The entries of a folder, hidden ones included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The writes of a save of one marker, as section, key, value triples.
QStringList markerWrites(int n, int left, int top)
{
    const QString section = QStringLiteral("PC%1").arg(n);
    return {section, "caption", section,        section, "left", QString::number(left),
            section, "top", QString::number(top), section, "width", "50",
            section, "height", "30"};
}

// Makes the writes of a flat list of triples; false when one of them cannot be stored.
bool applyWrites(IniText &text, const QStringList &writes)
{
    for (qsizetype i = 0; i + 2 < writes.size(); i += 3) {
        if (!text.writeString(writes[i], writes[i + 1], writes[i + 2]))
            return false;
    }
    return true;
}

// Saves markers 1 to count through the INI file object, each marker's values shifted by shift.
void saveMarkers(TIniFile &ini, int count, int shift)
{
    ini.WriteInteger(u"sys", u"count", count);
    for (int n = 1; n <= count; ++n) {
        const QString section = QStringLiteral("PC%1").arg(n);
        ini.WriteString(section, u"caption", section);
        ini.WriteInteger(section, u"left", 10 + 55 * ((n - 1) % 9) + shift);
        ini.WriteInteger(section, u"top", 10 + 40 * ((n - 1) / 9));
        ini.WriteInteger(section, u"width", 50);
        ini.WriteInteger(section, u"height", 30);
    }
}

// The same save made on a text in memory.
void saveMarkers(IniText &text, int count, int shift)
{
    const char16_t *const keys[] = {u"caption", u"left", u"top", u"width", u"height"};
    (void)text.writeString(u"sys", u"count", QString::number(count));
    for (int n = 1; n <= count; ++n) {
        const QString section = QStringLiteral("PC%1").arg(n);
        const QString values[] = {section, QString::number(10 + 55 * ((n - 1) % 9) + shift),
                                  QString::number(10 + 40 * ((n - 1) / 9)), QStringLiteral("50"), QStringLiteral("30")};
        for (int k = 0; k < 5; ++k)
            (void)text.writeString(section, keys[k], values[k]);
    }
}

constexpr gid_t kLabGroup = 4242;                       // the group that shares the program's folder
const Identity kFirstAdmin{4301, 4301, {4301, kLabGroup}};
const Identity kSecondAdmin{4302, 4302, {4302, kLabGroup}};

// Saves the given number of markers to the layout file at path; throws as the save does.
void saveFile(const QString &path, int markers, int shift)
{
    TIniFile ini(path);
    saveMarkers(ini, markers, shift);
    ini.UpdateFile();
}

// The temporary files of saves in a folder: hidden files other than the layout file.
QStringList temporariesIn(const QString &folder)
{
    QStringList found;
    for (const QString &entry : entriesOf(folder)) {
        if (entry.startsWith(u'.') && entry.endsWith(QLatin1String(".tmp")))
            found << entry;
    }
    return found;
}

enum class Setup { ReadOnlyFile, ReadOnlyFolder, MissingFolder, FolderInPlace, LineEndInValue, LineEndInSection,
                   LineEndInKey, FileSizeLimit, FullDisk };

// Steps of a failing save, in the order they run.
enum Step { FirstWrite, CaptionWrite, BulkWrites, Update, NoFailure };

} // namespace

Q_DECLARE_METATYPE(Setup)

// The INI file object of the layout file: the text form in memory, and the file on disk.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");

        QTest::newRow("LF line ends") << fixture("lf.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("CR LF line ends") << fixture("crlf.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("CR line ends") << fixture("cr.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("CR line ends, first section") << fixture("cr.ini") << "sys" << "count" << true << "3";
        QTest::newRow("mixed line ends") << fixture("mixed.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("mixed line ends, first section") << fixture("mixed.ini") << "sys" << "count" << true << "3";
        QTest::newRow("byte-order mark skipped") << fixture("bom.ini") << "sys" << "count" << true << "3";
        QTest::newRow("no final line end") << fixture("no_final_line_end.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("blanks and tabs trimmed") << fixture("trimming.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("blanks around the equals sign") << fixture("trimming.ini") << "PC1" << "left" << true << "10";
        QTest::newRow("names given with blanks") << fixture("trimming.ini") << " PC1\t" << "\tcaption " << true << "PC1";

        QTest::newRow("double quotes removed") << fixture("quotes.ini") << "q" << "double" << true << "quoted";
        QTest::newRow("single quotes removed") << fixture("quotes.ini") << "q" << "single" << true << "single";
        QTest::newRow("mismatched quotes kept") << fixture("quotes.ini") << "q" << "mismatched" << true << "\"abc'";
        QTest::newRow("a lone quote kept") << fixture("quotes.ini") << "q" << "lone" << true << "\"";
        QTest::newRow("inner quotes kept") << fixture("quotes.ini") << "q" << "inner" << true << "a\"b\"c";
        QTest::newRow("blanks inside quotes kept") << fixture("quotes.ini") << "q" << "blanks" << true << "  x  ";
        QTest::newRow("only one pair removed") << fixture("quotes.ini") << "q" << "twice" << true << "\"x\"";
        QTest::newRow("quotes after trimming") << fixture("quotes.ini") << "q" << "around" << true << "x";
        QTest::newRow("empty quotes") << fixture("quotes.ini") << "q" << "empty" << true << "";
        QTest::newRow("unclosed quote kept") << fixture("quotes.ini") << "q" << "open" << true << "\"x";

        QTest::newRow("section case ignored") << fixture("case.ini") << "SYS" << "count" << true << "7";
        QTest::newRow("key case ignored") << fixture("case.ini") << "sys" << "COUNT" << true << "7";
        QTest::newRow("non-ASCII name, ASCII case ignored")
            << fixture("case.ini") << QString::fromUtf8("gRößE") << "breite" << true << "1";
        QTest::newRow("non-ASCII letters keep their case")
            << fixture("case.ini") << QString::fromUtf8("GRÖSSE") << "breite" << false << "";

        QTest::newRow("first key wins") << fixture("first_match.ini") << "PC1" << "caption" << true << "first";
        QTest::newRow("first section wins") << fixture("first_match.ini") << "pc1" << "left" << false << "";

        QTest::newRow("comments and lines without equals ignored") << fixture("ignored.ini") << "sys" << "count" << true << "4";
        QTest::newRow("keys before any section belong to none") << fixture("ignored.ini") << "" << "count" << false << "";
        QTest::newRow("text after the header ignored") << fixture("ignored.ini") << "PC1" << "caption" << true << "PC1";
        QTest::newRow("comment key not found") << fixture("ignored.ini") << "sys" << ";count" << false << "";
        QTest::newRow("key holding equals not found") << fixture("ignored.ini") << "PC1" << "caption=PC1" << false << "";
        QTest::newRow("missing section") << fixture("ignored.ini") << "PC2" << "caption" << false << "";
        QTest::newRow("missing key") << fixture("ignored.ini") << "PC1" << "left" << false << "";
        QTest::newRow("empty text") << QByteArray() << "sys" << "count" << false << "";

        QTest::newRow("empty section name") << fixture("empty_section.ini") << "" << "caption" << true << "nameless";
        QTest::newRow("empty section name, given as blanks") << fixture("empty_section.ini") << "  " << "left" << true << "5";

        QTest::newRow("UTF-8 value") << fixture("utf8.ini") << "PC1" << "caption" << true << QString::fromUtf8("Büro 2");
        QTest::newRow("UTF-8 section") << fixture("utf8.ini") << QString::fromUtf8("Größe") << "breite" << true
                                       << QString::fromUtf8("groß");
        QTest::newRow("byte-order mark starting a value kept")
            << QByteArray("[PC1]\ncaption=\xEF\xBB\xBFx\n") << "PC1" << "caption" << true << QString(QChar(0xFEFF)) + "x";
        QTest::newRow("invalid UTF-8 replaced") << fixture("utf8.ini") << QString::fromUtf8("Größe") << "broken" << true
                                                << QString::fromUtf8("\uFFFD\uFFFD!");

        const QByteArray head("[PC1]\ncaption=");
        QTest::newRow("2047 bytes kept") << head + QByteArray(2047, 'a') + '\n' << "PC1" << "caption" << true
                                         << QString(2047, 'a');
        QTest::newRow("2048 bytes cut to 2047") << head + QByteArray(2048, 'a') + '\n' << "PC1" << "caption" << true
                                                << QString(2047, 'a');
        QTest::newRow("two-byte character across the cut")
            << head + QByteArray(2046, 'a') + "\xC3\xA9" << "PC1" << "caption" << true << QString(2046, 'a');
        QTest::newRow("two-byte character ending at the cut")
            << head + QByteArray(2045, 'a') + "\xC3\xA9" + "b" << "PC1" << "caption" << true
            << QString(2045, 'a') + QString::fromUtf8("é");
        QTest::newRow("three-byte character across the cut")
            << head + QByteArray(2045, 'a') + "\xE2\x82\xAC" << "PC1" << "caption" << true << QString(2045, 'a');
        QTest::newRow("four-byte character across the cut")
            << head + QByteArray(2044, 'a') + "\xF0\x9F\x98\x80" << "PC1" << "caption" << true << QString(2044, 'a');
        QTest::newRow("quotes removed before the cut")
            << head + '"' + QByteArray(2047, 'a') + "\"\n" << "PC1" << "caption" << true << QString(2047, 'a');
        QTest::newRow("stray continuation bytes at the cut")
            << head + QByteArray(2046, 'a') + "\x80\x80\x80" << "PC1" << "caption" << true
            << QString(2046, 'a') + QChar(0xFFFD);
        QTest::newRow("two-byte character ending at the cut, a stray continuation byte after it")
            << head + QByteArray(2045, 'a') + "\xC3\xA9" + "\x80" << "PC1" << "caption" << true
            << QString(2045, 'a') + QString::fromUtf8("é");
    }

    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, expected);

        const IniText ini(text);
        const QString def = QStringLiteral("<default>");
        const QString value = ini.readString(section, key, def);
        if (found)
            QCOMPARE(value, expected);
        else
            QCOMPARE(value, def);
        QCOMPARE(ini.value(section, key).has_value(), found);
    }

    // The key of a key line, found from the length the parse notes for a
    // short key starting the line, or from the line's text for any other.
    void keyLookup_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");

        const QByteArray k254(254, 'k');
        const QByteArray k255(255, 'k');
        QTest::newRow("blanks before the key") << QByteArray("[s]\n  left=1\n") << "left" << true << "1";
        QTest::newRow("tabs around the key") << QByteArray("[s]\n\tleft\t=\t1\n") << "left" << true << "1";
        QTest::newRow("blanks after the key") << QByteArray("[s]\nleft   =1\n") << "left" << true << "1";
        QTest::newRow("key case differs") << QByteArray("[s]\nWidth=5\n") << "wIDTH" << true << "5";
        QTest::newRow("key of the same length first") << QByteArray("[s]\ntops=1\nleft=2\n") << "left" << true << "2";
        QTest::newRow("longer key starting with the name first")
            << QByteArray("[s]\nwidth2=1\nwidth=2\n") << "width" << true << "2";
        QTest::newRow("shorter key only") << QByteArray("[s]\nwid=1\n") << "width" << false << "";
        QTest::newRow("key of the same length in UTF-16 only")
            << QByteArray("[s]\nabcde=1\ngr\xC3\xB6\xC3\x9F" "e=2\n") << QString::fromUtf8("GRößE") << true << "2";
        QTest::newRow("empty key") << QByteArray("[s]\nx=1\n=v\n") << "  " << true << "v";
        QTest::newRow("254-byte key") << "[s]\n" + k254 + "=1\n" << QString(k254) << true << "1";
        QTest::newRow("255-byte key") << "[s]\n" + k255 + "=1\n" << QString(k255) << true << "1";
        QTest::newRow("255-byte key, other case") << "[s]\n" + k255 + "=1\n" << QString(k255).toUpper() << true << "1";
        QTest::newRow("255-byte key, name one byte shorter") << "[s]\n" + k255 + "=1\n" << QString(k254) << false << "";
        QTest::newRow("254-byte key after a blank") << "[s]\n " + k254 + " =1\n" << QString(k254) << true << "1";
        QTest::newRow("name holding equals, key its start") << QByteArray("[s]\na=b=c\n") << "a=b" << false << "";
    }

    void keyLookup()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, expected);

        const IniText ini(text);
        QCOMPARE(ini.readString(u"s", key, QStringLiteral("<default>")), found ? expected : QStringLiteral("<default>"));
    }

    // A key line changed by a write is found again under any spelling of its key.
    void keyLookupAfterWrite_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("writtenKey");
        QTest::addColumn<QString>("readKey");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray k300(300, 'k');
        QTest::newRow("key after blanks") << QByteArray("[s]\n  Left = 1\nx=2\n") << "left" << "LEFT"
                                          << QByteArray("[s]\nLeft=9\nx=2\n");
        QTest::newRow("new key") << QByteArray("[s]\nx=2\n") << " width\t" << "WIDTH" << QByteArray("[s]\nx=2\nwidth=9\n");
        QTest::newRow("300-byte key") << "[s]\n\t" + k300 + "\t=1\n" << QString(k300) << QString(k300).toUpper()
                                      << "[s]\n" + k300 + "=9\n";
        QTest::newRow("new 300-byte key") << QByteArray("[s]\n") << QString(k300) << QString(k300)
                                          << "[s]\n" + k300 + "=9\n";
    }

    void keyLookupAfterWrite()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, writtenKey);
        QFETCH(QString, readKey);
        QFETCH(QByteArray, expected);

        IniText ini(text);
        QVERIFY(ini.readInteger(u"s", readKey, -1) != 9); // the old value, or none
        QVERIFY(ini.writeString(u"s", writtenKey, u"9"));
        QCOMPARE(ini.readInteger(u"s", readKey, -1), 9);
        QCOMPARE(ini.serialize(), expected);
        QCOMPARE(IniText(ini.serialize()).readInteger(u"s", readKey, -1), 9);
    }

    void readInteger_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");

        QTest::newRow("$1E") << "dollar" << 30;
        QTest::newRow("0x1E") << "zerox" << 30;
        QTest::newRow("x1E") << "x" << 30;
        QTest::newRow("5e1 breaks the rule") << "exponent" << -1;
        QTest::newRow("empty value") << "empty" << -1;
        QTest::newRow("quoted number") << "quoted" << 12;
        QTest::newRow("blanks trimmed") << "blanks" << 12;
        QTest::newRow("negative") << "negative" << -5;
        QTest::newRow("too big") << "too big" << -1;
        QTest::newRow("minimum") << "min" << int(-2147483647 - 1);
        QTest::newRow("missing key") << "nothing" << -1;
    }

    void readInteger()
    {
        QFETCH(QString, key);
        QFETCH(int, expected);
        const IniText ini(fixture("numbers.ini"));
        QCOMPARE(ini.readInteger(u"PC1", key, -1), expected);
    }

    void write_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("writes");

        QTest::newRow("new key after the last key, before comments and blank lines")
            << "new_key_before_comments" << QStringList{"sys", "version", "1"};
        QTest::newRow("new key after the last of many key lines, before comments")
            << "new_key_after_many_keys" << QStringList{"sys", "version", "1"};
        QTest::newRow("new key right after a header without keys")
            << "new_key_in_keyless_section" << QStringList{"sys", "count", "1"};
        QTest::newRow("new section at the end")
            << "new_section_at_end" << QStringList{"PC1", "caption", "PC1", "PC1", "left", "10"};
        QTest::newRow("existing key keeps its spelling and place")
            << "existing_key_keeps_spelling" << QStringList{"SYS", "count", "3"};
        QTest::newRow("writes go to the first match")
            << "first_match" << QStringList{"pc1", "left", "9", "PC1", "top", "8"};
        QTest::newRow("CR LF file keeps CR LF")
            << "crlf" << QStringList{"sys", "count", "2", "sys", "x", "1", "PC1", "caption", "PC1"};
        QTest::newRow("CR file keeps CR")
            << "cr" << QStringList{"sys", "count", "2", "sys", "x", "1", "PC1", "caption", "PC1"};
        QTest::newRow("new lines take the first line end")
            << "mixed" << QStringList{"sys", "count", "2", "sys", "x", "1", "PC1", "caption", "PC1"};
        QTest::newRow("no final line end, new section")
            << "no_final_line_end_new_section" << QStringList{"PC1", "caption", "PC1"};
        QTest::newRow("no final line end, new key") << "no_final_line_end_new_key" << QStringList{"sys", "x", "2"};
        QTest::newRow("no final line end, rewritten last line")
            << "no_final_line_end_rewrite" << QStringList{"sys", "count", "2"};
        QTest::newRow("no line end at all: LF") << "no_line_end_at_all" << QStringList{"sys", "count", "1"};
        QTest::newRow("byte-order mark kept") << "bom" << QStringList{"sys", "count", "2", "PC1", "caption", "PC1"};
        QTest::newRow("byte-order mark alone") << "bom_only" << QStringList{"sys", "count", "1"};
        QTest::newRow("foreign sections and comments survive")
            << "foreign_lines_survive" << QStringList{"sys", "count", "2", "PC1", "left", "20", "PC2", "caption", "PC2"};
        QTest::newRow("first save of three markers")
            << "first_save"
            << QStringList{"sys", "count", "3"} + markerWrites(1, 10, 10) + markerWrites(2, 65, 10) + markerWrites(3, 120, 10);
        QTest::newRow("save after a drag changes two lines")
            << "save_after_drag"
            << QStringList{"sys", "count", "3"} + markerWrites(1, 10, 10) + markerWrites(2, 200, 150) + markerWrites(3, 120, 10);
        QTest::newRow("values that need quotes")
            << "quoting"
            << QStringList{"q", "lead", " x", "q", "trail", "x ", "q", "double", "\"q\"",
                           "q", "single", "'s'", "q", "tab", "\tt", "q", "inner", "a \"b\" c"};
        QTest::newRow("empty section name") << "empty_section_name" << QStringList{"", "caption", "x"};
        QTest::newRow("keys before any section untouched") << "keys_before_any_section" << QStringList{"sys", "count", "1"};
        QTest::newRow("names given with blanks") << "trimmed_names" << QStringList{" sys\t", " count ", "2"};
        QTest::newRow("header with trailing text") << "header_with_trailing_text" << QStringList{"sys", "x", "2"};
    }

    void write()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, writes);

        IniText text(fixture("write/" + name + ".ini"));
        QVERIFY(applyWrites(text, writes));
        QCOMPARE(text.serialize(), fixture("write/" + name + ".expected.ini"));
        // What was written reads back, from the text and from its bytes.
        const IniText again(text.serialize());
        for (qsizetype i = 0; i + 2 < writes.size(); i += 3) {
            QCOMPARE(text.readString(writes[i], writes[i + 1], "<none>"), writes[i + 2]);
            QCOMPARE(again.readString(writes[i], writes[i + 1], "<none>"), writes[i + 2]);
        }
    }

    void unchangedText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CR LF") << fixture("crlf.ini");
        QTest::newRow("mixed") << fixture("mixed.ini");
        QTest::newRow("byte-order mark") << fixture("bom.ini");
        QTest::newRow("no final line end") << fixture("no_final_line_end.ini");
        QTest::newRow("quotes") << fixture("quotes.ini");
        QTest::newRow("ignored lines") << fixture("ignored.ini");
        QTest::newRow("invalid UTF-8") << fixture("utf8.ini");
        QTest::newRow("blank lines only") << QByteArray("\n\r\n\r\r\n");
        QTest::newRow("lone CR before LF") << QByteArray("[a]\r\r\nk=v\n\r");
    }

    void unchangedText()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(IniText(text).serialize(), text);
    }

    void writtenValuesReadBack_data()
    {
        QTest::addColumn<QString>("value");

        QTest::newRow("empty") << "";
        QTest::newRow("leading blank") << " x";
        QTest::newRow("trailing blank") << "x ";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("leading tab") << "\tx";
        QTest::newRow("trailing tab") << "x\t";
        QTest::newRow("double quoted") << "\"x\"";
        QTest::newRow("single quoted") << "'x'";
        QTest::newRow("two double quotes") << "\"\"";
        QTest::newRow("one double quote") << "\"";
        QTest::newRow("mismatched quotes") << "'x\"";
        QTest::newRow("quoted with blanks outside") << " \"x\" ";
        QTest::newRow("equals sign") << "a=b";
        QTest::newRow("semicolon first") << "; not a comment";
        QTest::newRow("brackets") << "[PC1]";
        QTest::newRow("non-ASCII") << QString::fromUtf8("會議室 Büro");
        QTest::newRow("NUL inside") << QString::fromLatin1("a\0b", 3);
        QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + "x"; // found by the fuzzer
        QTest::newRow("2047 bytes") << QString(2047, 'v');
    }

    void writtenValuesReadBack()
    {
        QFETCH(QString, value);

        for (const QByteArray &start : {QByteArray(), fixture("write/foreign_lines_survive.ini")}) {
            IniText text(start);
            QVERIFY(text.writeString(u"PC1", u"caption", value)); // an existing key, or a new one
            QVERIFY(text.writeString(u"PC9", u"caption", value)); // a new section
            const IniText again(text.serialize());
            QCOMPARE(again.readString(u"PC1", u"caption", "<none>"), value);
            QCOMPARE(again.readString(u"PC9", u"caption", "<none>"), value);
            QCOMPARE(again.readString(u"sys", u"count", "<none>"), start.isEmpty() ? QString("<none>") : QString("1"));
        }
    }

    void unstorable_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        QTest::newRow("LF in the value") << "PC1" << "caption" << "a\nb";
        QTest::newRow("CR in the value") << "PC1" << "caption" << "a\rb";
        QTest::newRow("LF in the section") << "PC\n1" << "caption" << "x";
        QTest::newRow("CR in the key") << "PC1" << "cap\rtion" << "x";
        QTest::newRow("closing bracket in the section") << "PC]1" << "caption" << "x";
        QTest::newRow("equals sign in the key") << "PC1" << "a=b" << "x";
        QTest::newRow("key would start a comment") << "PC1" << " ;caption" << "x";
        QTest::newRow("key would start a header") << "PC1" << "[caption" << "x";
    }

    void unstorable()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);

        const QByteArray before = fixture("write/foreign_lines_survive.ini");
        IniText text(before);
        QVERIFY(!text.writeString(section, key, value));
        QCOMPARE(text.serialize(), before);

        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        QVERIFY(putFile(path, before));
        TIniFile ini(path);
        ini.WriteInteger(u"sys", u"count", 2);
        QCOMPARE(iniErrorOf([&] { ini.WriteString(section, key, value); }), "Unable to write to " + path);
        ini.UpdateFile(); // the write before the failed one is saved, the failed one is not
        QCOMPARE(contentsOf(path), QByteArray(before).replace("count=1", "count=2"));
    }

    void namesOfTheText()
    {
        const IniText text(fixture("first_match.ini"));
        QCOMPARE(text.sections(), QStringList{"PC1"});
        QCOMPARE(text.keys(u"pc1"), QStringList{"caption"});
        const IniText foreign(fixture("write/foreign_lines_survive.ini"));
        QCOMPARE(foreign.sections(), (QStringList{"sys", "printer", "PC1"}));
        QCOMPARE(foreign.keys(u"sys"), (QStringList{"count", "owner"}));
        QVERIFY(foreign.keys(u"nothing").isEmpty());
    }

    // Each key of a section is listed once, however many cases its lines spell it in: in the
    // spelling and place of its first line, the one a read finds; a write keeps that line's spelling.
    void keysListedOnce_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("writes"); // "key|value" in section "s"
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values"); // what a read of each listed key gives

        QTest::newRow("two cases") << QByteArray("[s]\nCaption=first\ncaption=second\n") << QStringList()
                                   << QStringList{"Caption"} << QStringList{"first"};
        QTest::newRow("three cases, another key between")
            << QByteArray("[s]\ncaption=a\nleft=1\nCAPTION=b\nCaPtIoN=c\n") << QStringList()
            << QStringList{"caption", "left"} << QStringList{"a", "1"};
        QTest::newRow("two keys in two cases each, interleaved")
            << QByteArray("[s]\nleft=1\nTop=2\nLEFT=3\ntop=4\n") << QStringList()
            << QStringList{"left", "Top"} << QStringList{"1", "2"};
        QTest::newRow("blanks around the later spelling") << QByteArray("[S]\ncaption=1\n\t CAPTION = 2\n") << QStringList()
                                                          << QStringList{"caption"} << QStringList{"1"};
        QTest::newRow("non-ASCII letters keep their case")
            << QByteArray("[s]\ngr\xC3\xB6\xC3\x9F" "e=1\nGR\xC3\x96\xC3\x9F" "E=2\ngR\xC3\xB6\xC3\x9F" "E=3\n") << QStringList()
            << QStringList{QString::fromUtf8("größe"), QString::fromUtf8("GRÖßE")} << QStringList{"1", "2"};
        QTest::newRow("a write in another case") << QByteArray("[s]\nCaption=old\n") << QStringList{"CAPTION|new"}
                                                 << QStringList{"Caption"} << QStringList{"new"};
        QTest::newRow("a new key written in two cases") << QByteArray("[s]\nleft=1\n") << QStringList{"Top|2", "TOP|3"}
                                                        << QStringList{"left", "Top"} << QStringList{"1", "3"};
        QTest::newRow("a new section's key written in three cases") << QByteArray() << QStringList{"top|1", "Top|2", "TOP|3"}
                                                                    << QStringList{"top"} << QStringList{"3"};
    }

    void keysListedOnce()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);

        IniText ini(text);
        for (const QString &write : writes)
            QVERIFY(ini.writeString(u"s", write.section(u'|', 0, 0), write.section(u'|', 1)));
        QCOMPARE(ini.keys(u"s"), keys);
        QStringList read;
        for (const QString &key : keys)
            read.append(ini.readString(u"s", key, QStringLiteral("<none>")));
        QCOMPARE(read, values);
        // The text written out lists the same keys.
        QCOMPARE(IniText(ini.serialize()).keys(u"s"), keys);
    }

    void mixedLookups_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("steps"); // "read|section|key", "keys|section", "write|section|key|value"
        QTest::addColumn<QByteArray>("expected");

        // Found by the fuzzer: listing the keys of another section between a read and a write of the same section.
        QTest::newRow("keys of another section between read and write")
            << QByteArray("[sys]\ncount=3\n[PC1]\n")
            << QStringList{"read|sys|count", "keys|PC1", "write|sys|count|200"}
            << QByteArray("[sys]\ncount=200\n[PC1]\n");
        QTest::newRow("read of another section between writes")
            << QByteArray("[sys]\ncount=3\n[PC1]\ncaption=PC1\n")
            << QStringList{"write|PC1|left|1", "read|sys|count", "write|PC1|top|2", "keys|sys", "write|PC1|left|3"}
            << QByteArray("[sys]\ncount=3\n[PC1]\ncaption=PC1\nleft=3\ntop=2\n");
        QTest::newRow("sections out of file order")
            << QByteArray("[PC1]\n[PC2]\n[PC3]\n")
            << QStringList{"write|PC3|a|3", "write|PC1|a|1", "read|PC2|a", "write|PC2|a|2", "write|pc3|b|4"}
            << QByteArray("[PC1]\na=1\n[PC2]\na=2\n[PC3]\na=3\nb=4\n");
        QTest::newRow("first section of a name after a read beyond its later one")
            << QByteArray("[a]\nk=1\n[b]\n[A]\nk=3\n[c]\nk=4\n")
            << QStringList{"read|c|k", "write|A|k|9", "write|b|k|2", "read|a|k"}
            << QByteArray("[a]\nk=9\n[b]\nk=2\n[A]\nk=3\n[c]\nk=4\n");
        QTest::newRow("new sections after reads part of the way")
            << QByteArray("[a]\n[b]\n[a]\n")
            << QStringList{"read|a|k", "write|B|x|1", "write|c|y|2", "write|a|z|3", "keys|b"}
            << QByteArray("[a]\nz=3\n[b]\nx=1\n[a]\n[c]\ny=2\n");
    }

    void mixedLookups()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, expected);

        IniText ini(text);
        for (const QString &step : steps) {
            const QStringList part = step.split(u'|');
            if (part[0] == "read")
                ini.readString(part[1], part[2], QString());
            else if (part[0] == "keys")
                ini.keys(part[1]);
            else
                QVERIFY(ini.writeString(part[1], part[2], part[3]));
        }
        QCOMPARE(ini.serialize(), expected);
    }

    void manySections()
    {
        // Sections written in any order are found again, also through the table of names.
        IniText text;
        const int count = 5000;
        for (int n = count; n >= 1; --n)
            QVERIFY(text.writeString(QStringLiteral("PC%1").arg(n), u"caption", QString::number(n)));
        QVERIFY(text.writeString(u"pc17", u"left", u"7")); // a new key in an early section
        const IniText again(text.serialize());
        for (int n = 1; n <= count; n += 7) {
            QCOMPARE(again.readString(QStringLiteral("pc%1").arg(n), u"CAPTION", "<none>"), QString::number(n));
            QCOMPARE(text.readString(QStringLiteral("PC%1").arg(n), u"caption", "<none>"), QString::number(n));
        }
        QCOMPARE(again.readInteger(u"PC17", u"left", 0), 7);
        QCOMPARE(again.readString(u"PC0", u"caption", "<none>"), QString("<none>"));
    }

    // Section names longer than the index folds in one go match ignoring case
    // once the index holds them: a section of the bytes, read after a later
    // one so that the lookup goes through the index, and a section a write added.
    void longSectionNames_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("128 bytes") << 128;
        QTest::newRow("129 bytes") << 129;
        QTest::newRow("1000 bytes") << 1000;
    }

    void longSectionNames()
    {
        QFETCH(int, length);
        const QString name = QStringLiteral("Pc") + QString(length - 2, u'x');
        const QByteArray lower = name.toLower().toUtf8();
        IniText text("[" + lower + "]\nk=1\n[later]\nk=2\n");
        QCOMPARE(text.readInteger(u"later", u"k", 0), 2);
        QCOMPARE(text.readInteger(name.toUpper(), u"k", 0), 1);
        QVERIFY(text.writeString(name, u"k", u"3"));
        QCOMPARE(text.readInteger(u"later", u"k", 0), 2);
        QCOMPARE(text.readInteger(name.toLower(), u"k", 0), 3);

        const QString added = QStringLiteral("Qc") + name.mid(2); // of the same length
        QVERIFY(text.writeString(added, u"k", u"4"));
        QCOMPARE(text.readInteger(u"later", u"k", 0), 2);
        QVERIFY(text.writeString(added.toUpper(), u"j", u"5"));
        QCOMPARE(text.readInteger(added.toLower(), u"k", 0), 4);
        QCOMPARE(text.serialize(), "[" + lower + "]\nk=3\n[later]\nk=2\n[" + added.toUtf8() + "]\nk=4\nj=5\n");
    }

    // ---- the file on disk ----

    void fileIsReadOncePerOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        QVERIFY(putFile(path, "[sys]\ncount=3\n"));
        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), 3);
        QVERIFY(putFile(path, "[sys]\ncount=5\n"));
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), 3);
        TIniFile later(path);
        QCOMPARE(later.ReadInteger(u"sys", u"count", 0), 5);
    }

    void openTouchesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        TIniFile ini(path);
        TIniFile nowhere(dir.filePath("no such folder/sys.ini"));
        QVERIFY(putFile(path, "[sys]\ncount=4\n")); // made after the open, before the first read
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), 4);
        QCOMPARE(nowhere.ReadInteger(u"sys", u"count", -1), -1);
        QCOMPARE(ini.FileName(), path);
    }

    void missingFileReadsDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        {
            TIniFile ini(path);
            QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), 0);
            QCOMPARE(ini.ReadString(u"PC1", u"caption", "none"), QString("none"));
        }
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }

    void loadLeavesFileAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const QByteArray bytes = fixture("write/save_after_drag.ini");
        QVERIFY(putFile(path, bytes));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        {
            TIniFile ini(path);
            QCOMPARE(ini.ReadInteger(u"PC2", u"left", 0), 65);
            ini.UpdateFile(); // nothing written: nothing to do
        }
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(contentsOf(path), bytes);
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});
    }

    void writesWithoutUpdateFileAreDiscarded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        {
            TIniFile ini(path);
            ini.WriteInteger(u"sys", u"count", 1);
        }
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }

    void updateFileReplacesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(putFile(path, fixture("write/first_save.expected.ini")));
        QCOMPARE(::chmod(native.constData(), 0640), 0);
        struct stat before {};
        QCOMPARE(::stat(native.constData(), &before), 0);

        TIniFile ini(path);
        ini.WriteInteger(u"sys", u"count", 3);
        ini.WriteInteger(u"PC2", u"left", 200);
        ini.WriteInteger(u"PC2", u"top", 150);
        QCOMPARE(contentsOf(path), fixture("write/first_save.expected.ini")); // nothing on disk yet
        ini.UpdateFile();

        struct stat after {};
        QCOMPARE(::stat(native.constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino); // a new file took the old one's name
        QCOMPARE(after.st_mode & 07777, mode_t(0640));
        QCOMPARE(contentsOf(path), fixture("write/save_after_drag.expected.ini"));
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});

        // Later writes of the same open go to the file with the next UpdateFile().
        ini.WriteInteger(u"sys", u"count", 2);
        ini.UpdateFile();
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), 2);
    }

    void newFileTakesTheUmask()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const mode_t old = ::umask(027);
        {
            TIniFile ini(path);
            ini.WriteInteger(u"sys", u"count", 0);
            ini.UpdateFile();
        }
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(contentsOf(path), QByteArray("[sys]\ncount=0\n"));
    }

    void symbolicLinkKept()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("layout.ini");
        const QString link = dir.filePath("sys.ini");
        QVERIFY(putFile(target, "[sys]\ncount=1\n"));
        QVERIFY(QFile::link(target, link));
        TIniFile ini(link);
        ini.WriteInteger(u"sys", u"count", 2);
        ini.UpdateFile();
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(contentsOf(target), QByteArray("[sys]\ncount=2\n"));
    }

    void writeIntegerText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("zero") << 0 << QByteArray("n=0");
        QTest::newRow("positive") << 120 << QByteArray("n=120");
        QTest::newRow("negative") << -35 << QByteArray("n=-35");
        QTest::newRow("maximum") << 2147483647 << QByteArray("n=2147483647");
        QTest::newRow("minimum") << int(-2147483647 - 1) << QByteArray("n=-2147483648");
    }

    void writeIntegerText()
    {
        QFETCH(int, value);
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        TIniFile ini(path);
        ini.WriteInteger(u"PC1", u"n", value);
        QCOMPARE(ini.ReadInteger(u"PC1", u"n", 1), value);
        ini.UpdateFile();
        QCOMPARE(contentsOf(path), "[PC1]\n" + line + "\n");
    }

    void writeFailures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("failingStep");

        QTest::newRow("read-only file") << Setup::ReadOnlyFile << int(FirstWrite);
        QTest::newRow("read-only folder") << Setup::ReadOnlyFolder << int(FirstWrite);
        QTest::newRow("missing folder") << Setup::MissingFolder << int(FirstWrite);
        QTest::newRow("folder in the file's place") << Setup::FolderInPlace << int(FirstWrite);
        QTest::newRow("line end in a value") << Setup::LineEndInValue << int(CaptionWrite);
        QTest::newRow("line end in a section name") << Setup::LineEndInSection << int(CaptionWrite);
        QTest::newRow("line end in a key") << Setup::LineEndInKey << int(CaptionWrite);
        QTest::newRow("file size limit") << Setup::FileSizeLimit << int(Update);
        QTest::newRow("full disk") << Setup::FullDisk << int(Update);
    }

    void writeFailures()
    {
        QFETCH(Setup, setup);
        QFETCH(int, failingStep);

        QTemporaryDir dir;
        QString folder = dir.path();
        std::optional<TinyDisk> disk;
        if (setup == Setup::FullDisk) {
            folder = dir.filePath("tiny");
            QVERIFY(QDir().mkdir(folder));
            disk.emplace(folder);
            if (!disk->mounted())
                QSKIP("mounting a tmpfs is not allowed here");
        }
        QString path = folder + "/sys.ini";
        const QByteArray old = fixture("write/first_save.expected.ini");
        if (setup == Setup::MissingFolder)
            path = folder + "/gone/sys.ini";
        else if (setup == Setup::FolderInPlace)
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(putFile(path, old));

        std::optional<ModeGuard> fileMode;
        std::optional<ModeGuard> folderMode;
        if (setup == Setup::ReadOnlyFile) {
            fileMode.emplace(path, 0644);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        }
        if (setup == Setup::ReadOnlyFolder) {
            folderMode.emplace(folder, 0755);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        const QStringList entriesBefore = entriesOf(folder);

        QString section = "PC1", key = "caption", value = "PC1";
        if (setup == Setup::LineEndInValue)
            value = "PC\n1";
        else if (setup == Setup::LineEndInSection)
            section = "PC1\r";
        else if (setup == Setup::LineEndInKey)
            key = "cap\r\ntion";

        TIniFile ini(path);
        int failedAt = NoFailure;
        QString message;
        const std::function<void()> steps[] = {
            [&] { ini.WriteInteger(u"sys", u"count", kBulkMarkers); },
            [&] { ini.WriteString(section, key, value); },
            [&] { saveMarkers(ini, kBulkMarkers, 1); },
            [&] {
                std::optional<FileSizeLimit> limit;
                if (setup == Setup::FileSizeLimit)
                    limit.emplace(kFileSizeLimit);
                ini.UpdateFile();
            },
        };
        for (int step = FirstWrite; step <= Update && failedAt == NoFailure; ++step) {
            message = iniErrorOf(steps[step]);
            if (!message.isNull())
                failedAt = step;
        }
        fileMode.reset();
        folderMode.reset();

        QCOMPARE(failedAt, failingStep);
        QCOMPARE(message, "Unable to write to " + path);
        if (setup != Setup::MissingFolder && setup != Setup::FolderInPlace)
            QCOMPARE(contentsOf(path), old);
        QCOMPARE(entriesOf(folder), entriesBefore); // no temporary file left behind
    }

    void killedSaveLeavesOldOrNewFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        IniText oldText;
        saveMarkers(oldText, 50, 0);
        const QByteArray oldBytes = oldText.serialize();
        saveMarkers(oldText, kCrashMarkers, 3);
        const QByteArray newBytes = oldText.serialize();
        QVERIFY(putFile(path, oldBytes));

        TIniFile ini(path); // the children inherit its written text and only save it
        saveMarkers(ini, kCrashMarkers, 3);

        // Runs one save in a child and kills it delayMicroseconds after it starts
        // (never when negative); returns how long the save ran, in microseconds,
        // and how an uninterrupted save ended in fullOutcome.
        QString fullOutcome;
        const auto saveInChild = [&](qint64 delayMicroseconds) -> qint64 {
            int ready[2];
            if (::pipe(ready) != 0)
                return -1;
            ChildProcess save(QStringLiteral("saving the layout"), [&] {
                ::close(ready[0]);
                const char go = 'g';
                (void)!::write(ready[1], &go, 1);
                ini.UpdateFile();
                return QString();
            });
            ::close(ready[1]);
            char go = 0;
            (void)!::read(ready[0], &go, 1);
            ::close(ready[0]);
            QElapsedTimer timer;
            timer.start();
            if (delayMicroseconds >= 0) {
                ::usleep(useconds_t(delayMicroseconds));
                save.kill();
            } else {
                fullOutcome = save.outcome();
            }
            return timer.nsecsElapsed() / 1000;
        };

        const qint64 fullSave = saveInChild(-1);
        QVERIFY2(fullOutcome.isEmpty(), qPrintable(fullOutcome));
        QCOMPARE(contentsOf(path), newBytes);
        int sawOld = 0, sawNew = 0;
        for (int run = 0; run < kCrashRuns; ++run) {
            QVERIFY(putFile(path, oldBytes));
            saveInChild(qint64(QRandomGenerator::global()->bounded(double(fullSave) * 1.2)));
            const QByteArray now = contentsOf(path);
            QVERIFY2(now == oldBytes || now == newBytes, qPrintable(QStringLiteral("torn file after run %1").arg(run)));
            (now == oldBytes ? sawOld : sawNew) += 1;
            for (const QString &entry : entriesOf(dir.path())) {
                if (entry != "sys.ini")
                    QFile::remove(dir.filePath(entry)); // the temporary file of a killed save
            }
        }
        qInfo("a save takes %lld us; after %d kills the file held the old text %d times, the new one %d times",
              fullSave, kCrashRuns, sawOld, sawNew);
    }
    // A save through a link, dangling or not, writes the link's final target
    // and keeps every link; nothing else appears anywhere.
    void linksWrittenThrough_data()
    {
        QTest::addColumn<QStringList>("links"); // "name>target" in the folder "room", made in this order
        QTest::addColumn<QString>("target");   // what the save must write, relative to the test folder
        QTest::addColumn<bool>("targetExists");

        QTest::newRow("link to a file") << QStringList{"sys.ini>../data/layout.ini"} << "data/layout.ini" << true;
        QTest::newRow("dangling link") << QStringList{"sys.ini>../data/layout.ini"} << "data/layout.ini" << false;
        QTest::newRow("link to a link") << QStringList{"hop.ini>../data/layout.ini", "sys.ini>hop.ini"}
                                        << "data/layout.ini" << true;
        QTest::newRow("dangling link to a link") << QStringList{"hop.ini>../data/layout.ini", "sys.ini>hop.ini"}
                                                 << "data/layout.ini" << false;
        QTest::newRow("absolute link") << QStringList{"sys.ini>@/data/layout.ini"} << "data/layout.ini" << false;
    }

    void linksWrittenThrough()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, target);
        QFETCH(bool, targetExists);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("room") && QDir(dir.path()).mkpath("data"));
        const QString room = dir.filePath("room");
        for (const QString &link : links) {
            const QStringList part = link.split(u'>');
            const QString to = QString(part[1]).replace(u'@', dir.path());
            QCOMPARE(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(room + '/' + part[0]).constData()), 0);
        }
        if (targetExists)
            QVERIFY(putFile(dir.filePath(target), "[sys]\ncount=7\n[other]\nkept=1\n"));
        const QStringList roomBefore = entriesOf(room);

        saveFile(room + "/sys.ini", 2, 0);

        QCOMPARE(entriesOf(room), roomBefore);
        for (const QString &entry : roomBefore)
            QVERIFY(QFileInfo(room + '/' + entry).isSymLink());
        QCOMPARE(entriesOf(dir.filePath("data")), QStringList{"layout.ini"});
        const QByteArray written = contentsOf(dir.filePath(target));
        QVERIFY(written.startsWith("[sys]\ncount=2\n"));
        QCOMPARE(written.contains("[other]\nkept=1\n"), targetExists);
        QCOMPARE(TIniFile(room + "/sys.ini").ReadInteger(u"PC2", u"left", 0), 65);
    }

    // The link rule, with real users: a link is followed when it belongs to
    // the user or to its folder's owner, or when no one but root and the user
    // may write its folder. A refused link loads as no file and refuses the
    // first write, and nothing changes anywhere: not the target, not the
    // link's folder, and a missing target is not made.
    void linkRule_data()
    {
        QTest::addColumn<int>("folderOwner"); // of the folder "room" that holds sys.ini, of group kLabGroup
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("linkOwner");
        QTest::addColumn<int>("user");        // who loads and saves: 0 is root
        QTest::addColumn<bool>("throughPlanted"); // sys.ini leads to a link of kFirstAdmin in a shared folder
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("followed");

        const int first = int(kFirstAdmin.uid), second = int(kSecondAdmin.uid);
        QTest::newRow("the user's own link in a shared folder") << 0 << 02775 << first << first << false << true << true;
        QTest::newRow("the folder owner's link in a shared folder") << 0 << 02775 << 0 << second << false << true << true;
        QTest::newRow("another member's link, for a member") << 0 << 02775 << first << second << false << true << false;
        QTest::newRow("another member's link, for root") << 0 << 02775 << first << 0 << false << true << false;
        QTest::newRow("another member's link to a missing file, for root") << 0 << 02775 << first << 0 << false << false << false;
        QTest::newRow("another member's link to a missing file, for a member") << 0 << 02775 << first << second << false << false << false;
        QTest::newRow("another's link in a sticky folder for all") << 0 << 01777 << first << second << false << true << false;
        QTest::newRow("another's link in root's own folder, for root") << 0 << 0755 << first << 0 << false << true << true;
        QTest::newRow("another's link in the user's own folder") << second << 0755 << first << second << false << true << true;
        QTest::newRow("the link of a folder's owner who is another user") << first << 0755 << first << second << false << true << true;
        QTest::newRow("root's link to a member's link in a shared folder") << 0 << 0755 << 0 << 0 << true << true << false;
    }

    void linkRule()
    {
        QFETCH(int, folderOwner);
        QFETCH(int, folderMode);
        QFETCH(int, linkOwner);
        QFETCH(int, user);
        QFETCH(bool, throughPlanted);
        QFETCH(bool, targetExists);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("links of other users need root");

        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString room = dir.filePath("room"), shared = dir.filePath("shared"), data = dir.filePath("data");
        QVERIFY(QDir().mkdir(room) && QDir().mkdir(shared) && QDir().mkdir(data));
        QVERIFY(setOwner(room, uid_t(folderOwner), kLabGroup, mode_t(folderMode)));
        QVERIFY(setOwner(shared, 0, kLabGroup, 02775));
        QVERIFY(setOwner(data, 0, 0, 0777));
        const QString target = data + "/layout.ini";
        const QByteArray old = "[sys]\ncount=7\n";
        if (targetExists) {
            QVERIFY(putFile(target, old));
            QVERIFY(setOwner(target, 0, 0, 0666));
        }
        const auto plant = [](const QString &link, const QString &to, int owner) {
            const QByteArray name = QFile::encodeName(link);
            return ::symlink(QFile::encodeName(to).constData(), name.constData()) == 0
                && ::lchown(name.constData(), uid_t(owner), kLabGroup) == 0;
        };
        const QString path = room + "/sys.ini";
        if (throughPlanted) {
            QVERIFY(plant(shared + "/sys.ini", "../data/layout.ini", int(kFirstAdmin.uid)));
            QVERIFY(plant(path, "../shared/sys.ini", linkOwner));
        } else {
            QVERIFY(plant(path, "../data/layout.ini", linkOwner));
        }
        const QStringList roomBefore = entriesOf(room);
        const QStringList dataBefore = entriesOf(data);

        std::optional<Identity> who;
        if (user != 0)
            who = Identity{uid_t(user), gid_t(user), {gid_t(user), kLabGroup}};
        const QString outcome = inChild(QStringLiteral("loading and saving through the link as user %1").arg(user), [&] {
            TIniFile ini(path);
            const int loaded = ini.ReadInteger(u"sys", u"count", 0);
            if (loaded != (followed && targetExists ? 7 : 0))
                return QStringLiteral("the load gave count=%1").arg(loaded);
            const QString error = iniErrorOf([&] { saveMarkers(ini, 2, 0); ini.UpdateFile(); });
            if (error != (followed ? QString() : "Unable to write to " + path))
                return QStringLiteral("the save gave '%1'").arg(error);
            return QString();
        }, who);
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));

        QCOMPARE(entriesOf(room), roomBefore);
        QVERIFY(QFileInfo(path).isSymLink());
        if (followed) {
            QVERIFY(contentsOf(target).startsWith("[sys]\ncount=2\n"));
            QCOMPARE(entriesOf(data), QStringList{"layout.ini"});
        } else {
            QCOMPARE(entriesOf(data), dataBefore);
            QCOMPARE(contentsOf(target), targetExists ? old : QByteArray());
        }
    }

    // Another member swaps the layout file between a save's read and its
    // write: a link to a file only root may read, at the load and gone
    // before the save, or put there after the load. Nothing of that file
    // reaches the layout, the file keeps its bytes, and the save is refused.
    void linkSwappedDuringSave_data()
    {
        QTest::addColumn<bool>("linkAtLoad");      // the link is there at the load, a plain file at the save
        QTest::addColumn<bool>("afterFirstWrite"); // the swap comes after the first write (else right after the load)
        QTest::newRow("a link at the load, a file at the save") << true << false;
        QTest::newRow("a file at the load, a link at the first write") << false << false;
        QTest::newRow("a file at the load, a link at the update") << false << true;
    }

    void linkSwappedDuringSave()
    {
        QFETCH(bool, linkAtLoad);
        QFETCH(bool, afterFirstWrite);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString lab = dir.filePath("lab");
        QVERIFY(QDir().mkdir(lab));
        QVERIFY(setOwner(lab, 0, kLabGroup, 02775));
        const QString secret = dir.filePath("secret");
        const QByteArray secretBytes = "[sys]\ncount=9\n[root]\nkey=hidden\n";
        QVERIFY(putFile(secret, secretBytes));
        QVERIFY(setOwner(secret, 0, 0, 0600));
        const QString path = lab + "/sys.ini";
        const QByteArray layout = "[sys]\ncount=1\n";
        const auto toFile = [&] { return QFile::remove(path) && putFile(path, layout) && setOwner(path, 0, kLabGroup, 0664); };
        const auto toLink = [&] {
            const QByteArray name = QFile::encodeName(path);
            return QFile::remove(path) && ::symlink(QFile::encodeName(secret).constData(), name.constData()) == 0
                && ::lchown(name.constData(), kFirstAdmin.uid, kLabGroup) == 0;
        };
        QVERIFY(putFile(path, layout));
        QVERIFY(linkAtLoad ? toLink() : toFile());

        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), linkAtLoad ? 0 : 1);
        QCOMPARE(ini.ReadString(u"root", u"key", "-"), "-");
        if (!afterFirstWrite)
            QVERIFY(linkAtLoad ? toFile() : toLink());
        const QString error = iniErrorOf([&] {
            ini.WriteInteger(u"sys", u"count", 2);
            if (afterFirstWrite)
                QVERIFY(toLink());
            ini.UpdateFile();
        });
        QCOMPARE(error, "Unable to write to " + path);
        QCOMPARE(contentsOf(secret), secretBytes);
        QCOMPARE(ownerOf(secret), (Owner{0, 0, 0600}));
        QCOMPARE(QFileInfo(path).isSymLink(), !linkAtLoad);
        if (linkAtLoad)
            QCOMPARE(contentsOf(path), layout);
        QCOMPARE(entriesOf(lab), QStringList{"sys.ini"});
        QCOMPARE(entriesOf(dir.path()), (QStringList{"lab", "secret"}));
    }

    // A layout file with a second name: in a folder that others may write
    // another user may have made it, so the load finds nothing and the save
    // is refused; in a folder of the user's own it loads and saves.
    void hardLinks_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("in a folder others may write") << 0777 << false;
        QTest::newRow("in a folder of the user's own") << 0755 << true;
    }

    void hardLinks()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, loaded);
        QTemporaryDir dir;
        const QString room = dir.filePath("room");
        QVERIFY(QDir().mkdir(room));
        QCOMPARE(::chmod(QFile::encodeName(room).constData(), mode_t(folderMode)), 0);
        const QString other = dir.filePath("other.ini");
        const QByteArray bytes = "[sys]\ncount=3\n";
        QVERIFY(putFile(other, bytes));
        const QString path = room + "/sys.ini";
        QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), loaded ? 3 : 0);
        const QString error = iniErrorOf([&] { saveMarkers(ini, 1, 0); ini.UpdateFile(); });
        QCOMPARE(error, loaded ? QString() : "Unable to write to " + path);
        QCOMPARE(contentsOf(other), bytes); // a save renames: it never writes through a second name
        QCOMPARE(entriesOf(room), QStringList{"sys.ini"});
        if (loaded)
            QVERIFY(contentsOf(path).startsWith("[sys]\ncount=1\n"));
    }

    // A folder of 100,000 leftovers of killed saves and 100,000 folders of
    // such names: a save removes a fixed number of the files, the next one
    // as many again, and leaves the folders alone.
    void leftoverSweepBounded()
    {
        constexpr int kEach = 100000;
        // In memory where the system has such a folder: 200,000 entries on a disk take half a minute to make and remove.
        const QString memory = QStringLiteral("/dev/shm");
        QTemporaryDir dir(QFileInfo(memory).isWritable() ? memory + "/tst_inifile-XXXXXX" : QString());
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("sys.ini");
        saveFile(path, 1, 0);
        const QByteArray folder = QFile::encodeName(dir.path());
        for (int i = 0; i < 2 * kEach; ++i) {
            const QByteArray name = folder + "/.sys.ini." + QByteArray::number(i, 16).rightJustified(16, '0') + ".tmp";
            if (i % 2 == 0) {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                QVERIFY(fd >= 0);
                ::close(fd);
            } else {
                QCOMPARE(::mkdir(name.constData(), 0700), 0);
            }
        }
        const auto count = [&](QDir::Filters kind) {
            return QDir(dir.path()).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot).filter(".tmp").size();
        };
        saveFile(path, 2, 0);
        QCOMPARE(count(QDir::Files), kEach - SaveFile::kLeftoversPerSave);
        QCOMPARE(count(QDir::Dirs), kEach);
        saveFile(path, 3, 0);
        QCOMPARE(count(QDir::Files), kEach - 2 * SaveFile::kLeftoversPerSave);
        QCOMPARE(count(QDir::Dirs), kEach);
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), 3);
    }

    void linkLoopRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        QVERIFY(QFile::link(dir.filePath("loop.ini"), path));
        QVERIFY(QFile::link(path, dir.filePath("loop.ini")));
        TIniFile ini(path);
        QCOMPARE(iniErrorOf([&] { ini.WriteInteger(u"sys", u"count", 1); }), "Unable to write to " + path);
        QCOMPARE(entriesOf(dir.path()), (QStringList{"loop.ini", "sys.ini"}));
    }

    // Under a file-size limit, with SIGXFSZ ignored as the program's start
    // leaves it, a save of a 286 KB layout gives the write error; the old file
    // and the folder stay as they were.
    void fileSizeLimitGivesTheError()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const QByteArray old = fixture("write/first_save.expected.ini");
        QVERIFY(putFile(path, old));
        const QString outcome = inChild(QStringLiteral("saving under a 100 KB file-size limit"), [&] {
            const rlimit low{100 * 1024, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &low);
            TIniFile ini(path);
            saveMarkers(ini, 4800, 0);
            const QString error = iniErrorOf([&] { ini.UpdateFile(); });
            return error == "Unable to write to " + path ? QString() : "the save gave the error \"" + error + '"';
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QCOMPARE(contentsOf(path), old);
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});
        // The same save without the limit is larger than the limit was.
        saveFile(path, 4800, 0);
        QVERIFY(QFileInfo(path).size() > 280 * 1024);
    }

    // While a save runs, its temporary file never holds a byte with more
    // permission than the old file, and never more than owner read and write
    // before it has the old file's mode.
    void temporaryFileNeverWiderThanTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        saveFile(path, 10, 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        ChildProcess saves(QStringLiteral("saving ten times"), [&] {
            for (int run = 0; run < 10; ++run)
                saveFile(path, kCrashMarkers, run);
            return QString();
        });
        int seen = 0, seenWithBytes = 0;
        while (!saves.ended()) {
            for (const QString &name : temporariesIn(dir.path())) {
                struct stat st {};
                if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) != 0)
                    continue;
                const mode_t mode = st.st_mode & 07777;
                ++seen;
                if (st.st_size > 0) {
                    ++seenWithBytes;
                    QCOMPARE(mode, mode_t(0640));
                } else {
                    QVERIFY2(mode == 0600 || mode == 0640, qPrintable(QString::number(mode, 8)));
                }
            }
        }
        const QString outcome = saves.outcome();
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QVERIFY(seen > 0);
        qInfo("temporary file seen %d times, %d of them with bytes", seen, seenWithBytes);
        QCOMPARE(ownerOf(path).mode, 0640L);
    }

    // The system calls of a save, as strace sees them: the temporary file is
    // created readable and writable by its owner alone, whatever the old
    // file's mode; it is synced after its last byte and before it takes the
    // target's name, and the target's folder is synced after that rename, so
    // that after a power cut the disk holds the old file or the new one.
    void saveSystemCalls_data()
    {
        QTest::addColumn<int>("oldMode");      // -1: no old file
        QTest::addColumn<bool>("throughLink"); // sys.ini is a link to a file in another folder
        QTest::newRow("a new file") << -1 << false;
        QTest::newRow("over a 0640 file") << 0640 << false;
        QTest::newRow("over a 0666 file") << 0666 << false;
        QTest::newRow("through a link into another folder") << 0644 << true;
    }

    void saveSystemCalls()
    {
        QFETCH(int, oldMode);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath(); // strace names descriptors by real paths
        QVERIFY(QDir(base).mkpath("room") && QDir(base).mkpath("data"));
        const QString path = base + "/room/sys.ini";
        const QString target = throughLink ? base + "/data/layout.ini" : path;
        if (throughLink)
            QVERIFY(QFile::link(target, path));
        if (oldMode >= 0) {
            QVERIFY(putFile(target, "[sys]\ncount=1\n"));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)), 0);
        }
        const QString folder = QFileInfo(target).path();

        const SystemCallTrace trace = traceSystemCalls(QStringLiteral(FLOORMAP_SAVE_LAYOUT), {path, "30"},
            "open,openat,creat,write,writev,pwrite64,fsync,fdatasync,rename,renameat,renameat2,close");
        if (!trace.unavailable.isEmpty())
            QSKIP(qPrintable(trace.unavailable));
        QVERIFY2(trace.exitCode == 0, qPrintable(trace.errorOutput));
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), 30);
        QStringList seen; // the calls on the test's files, for the messages below
        for (const SystemCall &call : trace.calls) {
            const QString text = call.name + '(' + call.arguments + ") = " + call.result;
            if (text.contains(base))
                seen << text;
        }
        const QByteArray calls = seen.join("\n").toLocal8Bit();

        // The call that creates the temporary file, and the descriptor it gives.
        const QRegularExpression temporaryName('^' + QRegularExpression::escape(folder + "/." + QFileInfo(target).fileName())
                                               + "\\.[0-9a-f]{16}\\.tmp$");
        qsizetype created = -1;
        for (qsizetype i = 0; i < trace.calls.size() && created < 0; ++i) {
            const SystemCall &call = trace.calls[i];
            if (call.succeeded() && temporaryName.match(call.path()).hasMatch()
                && (call.name == "creat" || call.arguments.contains("O_CREAT")))
                created = i;
        }
        QVERIFY2(created >= 0, calls.constData());
        const SystemCall &creation = trace.calls[created];
        bool octal = false;
        const int mode = creation.arguments.section(", ", -1).toInt(&octal, 8);
        QVERIFY2(octal && (mode & ~0600) == 0, qPrintable(creation.name + '(' + creation.arguments + ')'));
        const QString temporary = creation.path();
        const QString descriptor = creation.result; // "3</.../.sys.ini.0123456789abcdef.tmp>"

        // Its last byte, its sync, its rename to the target, the folder's sync: in this order.
        const auto isSync = [](const SystemCall &call) { return call.name == "fsync" || call.name == "fdatasync"; };
        qsizetype lastWrite = -1, synced = -1, renamed = -1, folderSynced = -1;
        const QRegularExpression folderDescriptor("^\\d+<" + QRegularExpression::escape(folder) + ">$");
        // The new name as a name in the target's folder descriptor: 3</tmp/x>, "sys.ini".
        const QRegularExpression targetInFolder("\\d+<" + QRegularExpression::escape(folder) + ">, \""
                                                + QRegularExpression::escape(QFileInfo(target).fileName()) + '"');
        for (qsizetype i = created + 1; i < trace.calls.size(); ++i) {
            const SystemCall &call = trace.calls[i];
            if (call.name.contains("write") && call.arguments.startsWith(descriptor + ", "))
                lastWrite = i;
            else if (isSync(call) && call.arguments == descriptor && renamed < 0 && call.succeeded())
                synced = i;
            else if (call.name.startsWith("rename") && call.succeeded() && call.path() == temporary
                     && (call.arguments.contains('"' + target + '"') || targetInFolder.match(call.arguments).hasMatch()))
                renamed = i;
            else if (isSync(call) && renamed >= 0 && folderDescriptor.match(call.arguments).hasMatch() && call.succeeded())
                folderSynced = i;
        }
        QVERIFY2(lastWrite > created, calls.constData());
        QVERIFY2(synced > lastWrite, calls.constData());
        QVERIFY2(renamed > synced, calls.constData());
        QVERIFY2(folderSynced > renamed, calls.constData());
    }

    // A later save removes the temporary files that killed saves left, and
    // only those of its own file; a save running in another process keeps its
    // temporary file and finishes.
    void leftoversRemovedRunningSaveKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        saveFile(path, 10, 0);
        const QStringList foreign{".sys.ini.0123456789abcdeg.tmp", ".sys.ini.1234.tmp", ".other.ini.0123456789abcdef.tmp",
                                  "sys.ini.0123456789abcdef.tmp"};
        for (const QString &name : foreign)
            QVERIFY(putFile(dir.filePath(name), "not ours"));

        // Starts a save in another process and stops it while it holds its
        // temporary file locked; returns that file's name, or an empty one
        // when every save tried ended before it was seen so. A save writes the
        // file's first bytes only once it has the lock: a temporary file with
        // bytes that is still there once the save has stopped belongs to a
        // save that runs, for certain.
        std::optional<ChildProcess> running; // killed, if still there, when the test ends
        const auto stoppedSave = [&](int shift) -> QString {
            for (int attempt = 0; attempt < 50; ++attempt) {
                running.emplace(QStringLiteral("saving while another save is stopped"), [&] {
                    saveFile(path, kCrashMarkers, shift);
                    return QString();
                });
                for (;;) {
                    QStringList temporaries = temporariesIn(dir.path());
                    for (const QString &name : foreign)
                        temporaries.removeAll(name);
                    if (!temporaries.isEmpty() && QFileInfo(dir.filePath(temporaries[0])).size() > 0) {
                        if (!running->stop())
                            break; // it ended meanwhile
                        if (QFileInfo::exists(dir.filePath(temporaries[0])))
                            return temporaries[0];
                        running->kill(); // renamed in place just before it stopped
                        break;
                    }
                    if (running->ended())
                        break;
                }
            }
            return QString();
        };

        const QString runningTemporary = stoppedSave(1);
        QVERIFY(!runningTemporary.isEmpty());
        // Left by a killed save: no lock holds it.
        QVERIFY(putFile(dir.filePath(".sys.ini.0123456789abcdef.tmp"), "left by a killed save"));

        saveFile(path, 20, 2);
        QVERIFY(!QFileInfo::exists(dir.filePath(".sys.ini.0123456789abcdef.tmp")));
        QVERIFY(QFileInfo::exists(dir.filePath(runningTemporary)));
        for (const QString &name : foreign)
            QCOMPARE(contentsOf(dir.filePath(name)), QByteArray("not ours"));
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), 20);

        running->resume();
        const QString outcome = running->outcome();
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), kCrashMarkers);
        QVERIFY(!QFileInfo::exists(dir.filePath(runningTemporary)));

        // A killed save's temporary file goes with the next save.
        const QString left = stoppedSave(3);
        QVERIFY(!left.isEmpty());
        running->kill();
        QVERIFY(QFileInfo::exists(dir.filePath(left)));
        saveFile(path, 5, 0);
        QCOMPARE(temporariesIn(dir.path()).size(), foreign.size() - 1); // the foreign names only
    }

    // In a folder that several administrators share through a group, a save
    // by one keeps the file's group and mode, so the others can still save;
    // root keeps owner and group as well.
    void sharedFolderKeepsGroup()
    {
        if (::geteuid() != 0)
            QSKIP("acting as two users needs root");
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString lab = dir.filePath("lab");
        QVERIFY(QDir().mkdir(lab));
        QVERIFY(setOwner(lab, 0, kLabGroup, 0775)); // no set-group-id: new files take the saver's group
        const QString path = lab + "/sys.ini";
        saveFile(path, 3, 0);
        QVERIFY(setOwner(path, kFirstAdmin.uid, kLabGroup, 0664));

        const auto saveAs = [&](const Identity &who, int markers, int shift) {
            return inChild(QStringLiteral("saving as user %1").arg(who.uid), [&] {
                saveFile(path, markers, shift);
                return QString();
            }, who);
        };
        QString outcome = saveAs(kSecondAdmin, 4, 1);
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QCOMPARE(ownerOf(path), (Owner{long(kSecondAdmin.uid), long(kLabGroup), 0664}));
        outcome = saveAs(kFirstAdmin, 5, 2);
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QCOMPARE(ownerOf(path), (Owner{long(kFirstAdmin.uid), long(kLabGroup), 0664}));
        QCOMPARE(TIniFile(path).ReadInteger(u"sys", u"count", 0), 5);

        QVERIFY(setOwner(path, kSecondAdmin.uid, kLabGroup, 0640));
        saveFile(path, 7, 4);
        QCOMPARE(ownerOf(path), (Owner{long(kSecondAdmin.uid), long(kLabGroup), 0640}));
        QCOMPARE(temporariesIn(lab), QStringList());
    }

    // A layout file that its user cannot read: the load finds nothing and says
    // nothing, the first write is refused, and the file keeps its bytes.
    void unreadableFileNeverOverwritten()
    {
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString path = dir.filePath("sys.ini");
        const QByteArray old = fixture("write/first_save.expected.ini");
        QVERIFY(putFile(path, old));
        std::optional<Identity> who;
        if (::geteuid() == 0) {
            who = kFirstAdmin;
            QVERIFY(setOwner(path, kFirstAdmin.uid, kFirstAdmin.gid, 0200));
        } else {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0200), 0);
        }
        const ModeGuard restore(path, 0644);
        const QString outcome = inChild(QStringLiteral("loading and writing an unreadable file"), [&] {
            TIniFile ini(path);
            if (ini.ReadInteger(u"sys", u"count", 0) != 0 || ini.ReadString(u"PC1", u"caption", "-") != "-")
                return QStringLiteral("the load read the file");
            const QString error = iniErrorOf([&] { ini.WriteInteger(u"sys", u"count", 0); });
            return error == "Unable to write to " + path ? QString() : "the first write gave the error \"" + error + '"';
        }, who);
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(contentsOf(path), old);
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});
    }
    // A save whose file would be larger than a load reads is refused with
    // the write error, and the old file keeps its bytes: a write that grows
    // a file 3 bytes short of the limit by 6 bytes.
    void saveOverTheLimitRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const QByteArray head = "[sys]\ncount=1\n";
        QVERIFY(putSparseFile(path, head, TIniFile::kMaxFileBytes - 3));
        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(u"sys", u"count", 0), 1);
        ini.WriteInteger(u"sys", u"count", 1000000);
        QCOMPARE(iniErrorOf([&] { ini.UpdateFile(); }), "Unable to write to " + path);
        QCOMPARE(QFileInfo(path).size(), TIniFile::kMaxFileBytes - 3);
        QCOMPARE(headOf(path, head.size()), head);
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});
    }

    // A load reads a file of up to the limit. A larger one, by its size or by
    // what a file of no reported size holds (read one block past the limit,
    // no further), gives its own error at every read, and every write is refused.
    void loadOverTheLimit_data()
    {
        QTest::addColumn<QString>("file"); // "sparse" of the given size, or "pagemap"
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("loads");
        QTest::newRow("1 GiB + 1") << "sparse" << TIniFile::kMaxFileBytes + 1 << false;
        QTest::newRow("exactly 1 GiB") << "sparse" << TIniFile::kMaxFileBytes << true;
        QTest::newRow("no reported size, running on past 1 GiB") << "pagemap" << qint64(0) << false;
    }

    void loadOverTheLimit()
    {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        const QByteArray head = "[sys]\ncount=1\n";
        if (file == "pagemap") {
            if (!QFileInfo::exists("/proc/self/pagemap"))
                QSKIP("no /proc/self/pagemap here");
            QVERIFY(QFile::link("/proc/self/pagemap", path)); // some GB of page entries, of size 0
        } else {
            QVERIFY(putSparseFile(path, head, size));
        }
        TIniFile ini(path);
        std::int32_t count = -1;
        const qint64 before = BytesReadSoFar();
        const QString error = iniErrorOf([&] { count = ini.ReadInteger(u"sys", u"count", 0); });
        const qint64 read = BytesReadSoFar() - before;
        if (loads) {
            QCOMPARE(error, QString());
            QCOMPARE(count, 1);
            return;
        }
        QCOMPARE(error, path + " is larger than 1 GiB and was not read");
        QCOMPARE(count, -1);
        const qint64 bound = file == "pagemap" ? TIniFile::kMaxFileBytes + InputFile::kBlockBytes : 0;
        QVERIFY2(read <= bound + (64 << 10), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        QCOMPARE(iniErrorOf([&] { ini.ReadString(u"PC1", u"caption", "-"); }), error);
        QCOMPARE(iniErrorOf([&] { ini.WriteInteger(u"sys", u"count", 0); }), "Unable to write to " + path);
        QCOMPARE(iniErrorOf([&] { ini.UpdateFile(); }), QString());
        if (file == "sparse") {
            QCOMPARE(QFileInfo(path).size(), size);
            QCOMPARE(headOf(path, head.size()), head);
        }
        QCOMPARE(entriesOf(dir.path()), QStringList{"sys.ini"});
    }

    // A load's peak memory is at most three times the file's size plus 64 MB, whatever the file's shape.
    void loadMemoryFollowsTheFileSize_data()
    {
        QTest::addColumn<QByteArray>("line"); // repeated to fill the file; "#" stands for a running number
        QTest::newRow("blank lines") << QByteArray("\n");
        QTest::newRow("one-byte lines") << QByteArray("a\n");
        QTest::newRow("key lines") << QByteArray("=\n");
        QTest::newRow("one huge line") << QByteArray("x");
        QTest::newRow("many sections") << QByteArray("[#]\n");
        QTest::newRow("many sections of one name") << QByteArray("[]\n");
        QTest::newRow("many sections of one short name") << QByteArray("[a]\n");
        QTest::newRow("many sections of short distinct names") << QByteArray("[s#]\n");
        QTest::newRow("two names in turn") << QByteArray("[]\n[a]\n");
    }

    void loadMemoryFollowsTheFileSize()
    {
        QFETCH(QByteArray, line);
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
        QSKIP("AddressSanitizer keeps freed memory in quarantine, so the peak says nothing of the load");
#endif
        constexpr qsizetype kFileBytes = 32 << 20;
        QByteArray bytes;
        bytes.reserve(kFileBytes + 64);
        for (qint64 n = 0; bytes.size() < kFileBytes; ++n)
            bytes += line.contains('#') ? QByteArray(line).replace("#", QByteArray::number(n, 36)) : line;
        QTemporaryDir dir;
        const QString path = dir.filePath("sys.ini");
        QVERIFY(putFile(path, bytes));
        bytes.clear();
        bytes.squeeze();
        const LoadPeak::Peak measured = LoadPeak::peakOfLoad(path);
        QVERIFY2(measured.failure.isEmpty(), qPrintable(measured.failure));
        const qint64 peak = measured.bytes;
        if (peak < 0)
            QSKIP("the peak memory of a process cannot be read here");
        // Three bytes a byte of the file, and a little for what a load holds whatever the file's size
        // (names of two bytes or less in the index, under 1 MB, and the heap's own rounding): a file of
        // 32 MB makes any load that takes more than that per byte show, which 64 MB would hide.
        const qint64 bound = 3 * QFileInfo(path).size() + (qint64(8) << 20);
        qInfo("peak %lld bytes for a file of %lld bytes (bound %lld)", peak, QFileInfo(path).size(), bound);
        QVERIFY2(peak <= bound, qPrintable(QStringLiteral("%1 bytes").arg(peak)));
    }
};

// The tests' main: SIGXFSZ ignored, as the program's start ignores it.
int main(int argc, char **argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    TestIniFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_inifile.moc"
