/*
 * Opens, reads and seeks a regular file through one POSIX descriptor kept in the handle. The
 * constructor resolves the path, takes over the descriptor and sets Open last, once fstat has
 * shown a regular file. Every earlier return leaves another status with its error text, and the
 * shared read and seek refuse to run then.
 */
#include "base/InputFile.h"

#include "base/Retried.h"
#include "base/SafePath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct InputFile::Handle
{
    SafePath::Descriptor fd;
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
    SafePath::Place place = SafePath::Resolve(path, true);
    if (place.outcome != SafePath::Outcome::Found) {
        m_status = place.outcome == SafePath::Outcome::Missing ? Status::Missing
            : place.outcome == SafePath::Outcome::Refused      ? Status::Refused
                                                                : Status::Failed;
        m_errorText = systemText(place.error);
        return;
    }
    m_handle->fd = std::move(place.file);
    struct stat info {};
    // Asks the descriptor, not the path, so the answer concerns the very file that will be read;
    // on failure the status keeps its initial Failed.
    if (::fstat(m_handle->fd.get(), &info) != 0) {
        m_errorText = systemText(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_status = Status::NotRegular;
        m_errorText = systemText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return;
    }
    m_size = qint64(info.st_size);
    m_status = Status::Open;
}

// Defaulted here because unique_ptr needs the complete Handle to delete it.
InputFile::~InputFile() = default;

qint64 InputFile::readSome(char *into, qint64 bytes)
{
    return qint64(retried([&] { return ::read(m_handle->fd.get(), into, size_t(bytes)); }));
}

bool InputFile::seekTo(qint64 offset)
{
    return ::lseek(m_handle->fd.get(), off_t(offset), SEEK_SET) >= 0;
}
