#pragma once

// The system's own errors as the program's messages name them: the codes of
// the cases the tests make, and the system's text for a code without its
// trailing blanks, line breaks and full stops.

#include <QString>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace SystemError {

#ifdef Q_OS_WIN
constexpr int kNoFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoFolder = ERROR_PATH_NOT_FOUND;
constexpr int kIsFolder = ERROR_ACCESS_DENIED; // what opening a folder as a file gives
constexpr int kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
#else
constexpr int kNoFile = ENOENT;
constexpr int kNoFolder = ENOENT;
constexpr int kIsFolder = EISDIR;
constexpr int kNoMemory = ENOMEM;
#endif

// The system's text for error: a Windows error code on Windows, else an errno value.
inline QString Text(int error)
{
#ifdef Q_OS_WIN
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        DWORD(error), 0, buffer, DWORD(std::size(buffer)), nullptr);
    QString text = QString::fromWCharArray(buffer, qsizetype(length));
#else
    QString text = QString::fromLocal8Bit(std::strerror(error));
#endif
    while (text.endsWith(u'.') || text.endsWith(u' ') || text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

} // namespace SystemError
