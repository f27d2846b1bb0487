#include "toolkit/InputFile.h"

#include "toolkit/WinFile.h"

#include <algorithm>
#include <cwchar>

#include <windows.h>

namespace {

constexpr qint64 kReadChunk = qint64(1) << 20;  // room added at a time when the size is not known
constexpr qint64 kLargestRead = qint64(1) << 30; // ReadFile takes a 32-bit count

// A folder, a pipe or a device in place of the file gets the text the system gives for it.
QString notRegularText(bool folder)
{
    return WinFile::ErrorText(folder ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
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
    const std::wstring name = WinFile::NativePath(path);
    // Shared for reading only: no other program may write the file while it is open.
    m_handle->handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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
    m_size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    m_status = Status::Open;
}

InputFile::~InputFile() = default;

bool InputFile::read(QByteArray &out, qint64 maxBytes)
{
    if (m_status != Status::Open)
        return false;
    qint64 left = maxBytes;
    while (left > 0) {
        // Room for what the file should still hold, never more than asked for.
        const qsizetype start = out.size();
        const qint64 expected = std::max<qint64>(m_size - m_position, 0);
        const qint64 chunk = std::min({left, std::max(expected, kReadChunk), kLargestRead});
        out.resize(start + qsizetype(chunk));
        DWORD got = 0;
        if (!ReadFile(m_handle->handle, out.data() + start, DWORD(chunk), &got, nullptr)) {
            out.resize(start);
            return false;
        }
        out.resize(start + qsizetype(got));
        if (got == 0)
            break;
        m_position += got;
        left -= got;
    }
    return true;
}
