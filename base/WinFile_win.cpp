/*
 * Puts paths into the form the wide-character file calls take and turns error codes into display
 * text, keeping no state between calls.
 */
#include "base/WinFile.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace WinFile {

std::wstring NativePath(const QString &path)
{
    // The long-path prefix switches off the system's own parsing, so dots and forward slashes must
    // go first.
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Folders are limited to MAX_PATH less a file name of 8.3 characters.
    constexpr qsizetype kPlainLimit = MAX_PATH - 12;
    // With MAX_PATH at 260, 247 characters stay plain and 248 get the prefix.
    if (native.size() >= kPlainLimit && !native.startsWith(QLatin1String("\\\\?\\"))) {
        // \\server\share\a becomes \\?\UNC\server\share\a.
        if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else
            native = QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}

QString ErrorText(unsigned long error)
{
    wchar_t *buffer = nullptr;
    // No arguments are passed, so inserts such as %1 must stay unexpanded.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, qsizetype(length)) : QString();
    // The text is already copied; after a failed call the pointer is still null, which LocalFree
    // accepts.
    LocalFree(buffer);
    while (!text.isEmpty() && (text.endsWith(u' ') || text.endsWith(u'\r') || text.endsWith(u'\n') || text.endsWith(u'.')))
        text.chop(1);
    if (text.isEmpty()) // a code the system has no text for
        text = QStringLiteral("Error %1").arg(error);
    return text;
}

} // namespace WinFile
