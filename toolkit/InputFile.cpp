/*
 * Reads a regular file through a POSIX descriptor. The constructor opens it and sorts the outcome
 * into m_status with a system text for failures; read works only in the Open state and carries on
 * from m_position, so successive calls take successive parts of the file.
 */
#include "toolkit/InputFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadChunk = qint64(1) << 20; // room added at a time when the size is not known

// Retries a system call that a signal interrupted; returns its result.
template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace

struct InputFile::Handle
{
    // -1 means nothing was opened, so a failed open leaves nothing to close.
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString InputFile::systemText(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    while (!text.isEmpty() && (text.endsWith(u' ') || text.endsWith(u'\r') || text.endsWith(u'\n') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

InputFile::InputFile(const QString &path) : m_handle(std::make_unique<Handle>())
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO without a writer would block open() for ever.
    m_handle->fd = retried([&] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (m_handle->fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        m_status = (error == ENOENT || error == ENOTDIR) ? Status::Missing : Status::Failed;
        m_errorText = systemText(error);
        return;
    }
    struct stat info {};
    if (::fstat(m_handle->fd, &info) != 0) {
        m_errorText = systemText(errno);
        return;
    }
    // Asked of the open descriptor, not of the path, so the answer holds for the very file that
    // read will use.
    if (!S_ISREG(info.st_mode)) {
        m_status = Status::NotRegular;
        m_errorText = systemText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return;
    }
    m_size = qint64(info.st_size);
    m_status = Status::Open;
}

// Defined here because deleting m_handle needs the complete Handle.
InputFile::~InputFile() = default;

// Appends to out. Reaching the end of the file early still returns true; after an error, bytes
// from earlier rounds stay in out.
bool InputFile::read(QByteArray &out, qint64 maxBytes)
{
    if (m_status != Status::Open)
        return false;
    qint64 left = maxBytes;
    while (left > 0) {
        // Room for what the file should still hold, never more than asked for.
        const qsizetype start = out.size();
        const qint64 expected = std::max<qint64>(m_size - m_position, 0);
        // m_size is only a hint. For a file of 3 MiB and maxBytes of 10 MiB, the first chunk is 3
        // MiB; the next is 1 MiB, gets 0 bytes and ends the loop, while a file that has grown is
        // read on.
        const qint64 chunk = std::min(left, std::max(expected, kReadChunk));
        out.resize(start + qsizetype(chunk));
        const ssize_t got = retried([&] { return ::read(m_handle->fd, out.data() + start, size_t(chunk)); });
        if (got < 0) {
            out.resize(start);
            return false;
        }
        // Cut before the test for the end, so that no unfilled room stays in out.
        out.resize(start + qsizetype(got));
        if (got == 0)
            break;
        m_position += got;
        left -= got;
    }
    return true;
}
