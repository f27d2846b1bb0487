#include "ini/IniFile.h"

#include "ini/IniText.h"
#include "base/Errors.h"

#include "base/SaveFile.h"
#include "base/InputFile.h"

#include <QDir>

#include <charconv>
#include <iterator>
#include <optional>

namespace {

constexpr qint64 kMaxFileBytes = TIniFile::kMaxFileBytes; // a larger file is no layout file: it is left alone
static_assert(kMaxFileBytes % (qint64(1) << 30) == 0, "the error of a file past the limit names it in whole GiB");

// The bytes of the file at path, read through the one reader of input files.
// Nothing for a missing file; nullopt when a file is there that cannot be read
// whole (a folder, a FIFO, no permission, too large), which no save may replace.
// tooLarge tells a file past the limit, by its size or by what it holds.
std::optional<QByteArray> readLayoutFile(const QString &path, bool &tooLarge)
{
    InputFile file(path);
    if (file.status() == InputFile::Status::Missing)
        return QByteArray();
    tooLarge = file.size() > kMaxFileBytes;
    if (file.status() != InputFile::Status::Open || tooLarge)
        return std::nullopt;
    QByteArray bytes;
    // Exactly the size first, so that the buffer is made once; then whatever the file grew by since.
    // A file of no reported size that runs on (one under /proc) is read one block past the limit, no further.
    if (!file.read(bytes, file.size()) || !file.read(bytes, kMaxFileBytes + InputFile::kBlockBytes - bytes.size()))
        return std::nullopt;
    tooLarge = bytes.size() > kMaxFileBytes;
    if (tooLarge)
        return std::nullopt;
    return bytes;
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

IniText &TIniFile::text()
{
    if (!m_text) {
        std::optional<QByteArray> bytes = readLayoutFile(m_fileName, m_tooLarge);
        m_unreadable = !bytes;
        m_text = std::make_unique<IniText>(bytes ? std::move(*bytes) : QByteArray());
    }
    return *m_text;
}

const IniText &TIniFile::readText()
{
    const IniText &read = text();
    if (m_tooLarge)
        throw EIniFileException(QStringLiteral("%1 is larger than %2 GiB and was not read")
                                    .arg(QDir::toNativeSeparators(m_fileName))
                                    .arg(kMaxFileBytes >> 30));
    return read;
}

void TIniFile::raiseWriteError() const
{
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(m_fileName)));
}

void TIniFile::checkWritable()
{
    text();
    if (m_writeChecked)
        return;
    if (m_unreadable || !SaveFile::CanReplace(m_fileName))
        raiseWriteError();
    m_writeChecked = true;
}

QString TIniFile::ReadString(QStringView section, QStringView ident, const QString &def)
{
    return readText().readString(section, ident, def);
}

std::int32_t TIniFile::ReadInteger(QStringView section, QStringView ident, std::int32_t def)
{
    return readText().readInteger(section, ident, def);
}

void TIniFile::WriteString(QStringView section, QStringView ident, QStringView value)
{
    checkWritable();
    if (!text().writeString(section, ident, value))
        raiseWriteError();
    m_changed = true;
}

void TIniFile::WriteInteger(QStringView section, QStringView ident, std::int32_t value)
{
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr; // "-" and the digits only
    checkWritable();
    if (!text().writeValue(section, ident, std::string_view(digits, std::size_t(end - digits))))
        raiseWriteError();
    m_changed = true;
}

void TIniFile::UpdateFile()
{
    if (!m_changed)
        return;
    if (m_unreadable || !SaveFile::CanReplace(m_fileName))
        raiseWriteError();
    const QByteArray bytes = m_text->serialize();
    // A file that the next load would refuse is never written.
    if (bytes.size() > kMaxFileBytes || !SaveFile::Replace(m_fileName, bytes))
        raiseWriteError();
    m_changed = false;
}
