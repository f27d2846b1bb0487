#include "base/InputFile.h"

#include "base/SafePath.h"
#include "base/WinFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cwchar>
#include <utility>

#include <windows.h>

namespace {

// A folder, a pipe or a device in place of the file gets the text the system gives for it.
QString notRegularText(bool folder)
{
    return WinFile::ErrorText(folder ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
}

// True when the file open as handle is a symbolic link or a junction itself.
bool isLink(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag {};
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
        && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

} // namespace

struct InputFile::Handle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

QString InputFile::systemText(int error)
{
    QString text = QString::fromWCharArray(_wcserror(error));
    while (!text.isEmpty() && (text.endsWith(u' ') || text.endsWith(u'\r') || text.endsWith(u'\n') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

InputFile::InputFile(const QString &path) : m_handle(std::make_unique<Handle>())
{
    // Shared for reading only: no other program may write the file while it
    // is open. A link at the path's end is opened as itself, and only then is
    // the path walked under the link rule to the file it may lead to; a link
    // found there again was swapped in since the walk.
    QString opened = path;
    for (int walk = 0;; ++walk) {
        m_handle->handle = CreateFileW(WinFile::NativePath(opened).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
        if (m_handle->handle == INVALID_HANDLE_VALUE || !isLink(m_handle->handle))
            break;
        CloseHandle(std::exchange(m_handle->handle, INVALID_HANDLE_VALUE));
        const SafePath::Place place = walk == 0 ? SafePath::Resolve(path) : SafePath::Place{};
        if (walk > 0 || place.outcome != SafePath::Outcome::Found) {
            m_status = place.outcome == SafePath::Outcome::Missing ? Status::Missing
                : place.outcome == SafePath::Outcome::Failed       ? Status::Failed
                                                                    : Status::Refused;
            m_errorText = WinFile::ErrorText(place.error ? place.error : ERROR_ACCESS_DENIED);
            return;
        }
        opened = place.path;
    }
    const std::wstring name = WinFile::NativePath(opened);
    if (m_handle->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
            && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_status = Status::NotRegular;
            m_errorText = notRegularText(true);
            return;
        }
        m_status = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? Status::Missing : Status::Failed;
        m_errorText = WinFile::ErrorText(error);
        return;
    }
    // A pipe or a character device reached through the path would block a read.
    if (GetFileType(m_handle->handle) != FILE_TYPE_DISK) {
        m_status = Status::NotRegular;
        m_errorText = notRegularText(false);
        return;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(m_handle->handle, &info)) {
        m_errorText = WinFile::ErrorText(GetLastError());
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        m_status = Status::NotRegular;
        m_errorText = notRegularText(true);
        return;
    }
    // A second name of a file in a folder others may write: another user may have made it.
    if (info.nNumberOfLinks > 1 && SafePath::OthersMayWrite(QFileInfo(opened).absolutePath())) {
        m_status = Status::Refused;
        m_errorText = WinFile::ErrorText(ERROR_ACCESS_DENIED);
        return;
    }
    m_size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    m_status = Status::Open;
}

InputFile::~InputFile() = default;

qint64 InputFile::readSome(char *into, qint64 bytes)
{
    DWORD got = 0;
    return ReadFile(m_handle->handle, into, DWORD(bytes), &got, nullptr) ? qint64(got) : -1;
}

bool InputFile::seekTo(qint64 offset)
{
    LARGE_INTEGER to {};
    to.QuadPart = offset;
    return SetFilePointerEx(m_handle->handle, to, nullptr, FILE_BEGIN) != 0;
}
