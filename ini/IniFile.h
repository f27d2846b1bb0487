#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

class IniText;

// The INI file object of the layout file. Opening records the path and
// touches no file; the first read parses the file once, and every later
// read and write works on that text in memory. UpdateFile() puts the
// written text in place of the file in one step (all or nothing).
class TIniFile final
{
public:
    // The largest layout file, in bytes, that a load reads and a save writes.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    explicit TIniFile(QString fileName);
    ~TIniFile(); // discards writes that UpdateFile() has not put in the file
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }

    // The value under ident in section, or def when the file, section or key is missing.
    // EIniFileException "%s is larger than 1 GiB and was not read" for a file past the limit.
    QString ReadString(QStringView section, QStringView ident, const QString &def);
    // The value read as text and converted by the integer text rule, or def.
    std::int32_t ReadInteger(QStringView section, QStringView ident, std::int32_t def);
    // Stores value; EIniFileException "Unable to write to %s" when the file cannot be written.
    // The first write of an open checks that the file and its folder can be written.
    void WriteString(QStringView section, QStringView ident, QStringView value);
    void WriteInteger(QStringView section, QStringView ident, std::int32_t value);
    // Replaces the file by the written text; EIniFileException on any failure,
    // a text past the limit too, leaving the old file unchanged. Does nothing
    // when nothing was written.
    void UpdateFile();

private:
    IniText &text();
    const IniText &readText(); // text(), or the error of a file past the limit
    void checkWritable();
    [[noreturn]] void raiseWriteError() const;

    QString m_fileName;
    std::unique_ptr<IniText> m_text;
    bool m_unreadable = false;   // the file is there but could not be read: writing it would lose its text
    bool m_tooLarge = false;     // and that for being larger than the limit
    bool m_writeChecked = false; // the first write found the file and its folder writable
    bool m_changed = false;      // written since the last UpdateFile()
};
