// The walk of a path under the link rule on a POSIX system: each name is
// opened relative to its folder's descriptor with O_NOFOLLOW and checked
// with fstat on what was opened; a link is read through its own descriptor
// (readlinkat with an empty name), so the text read is the text of the link
// that was checked.

#include "base/SafePath.h"

#include "base/Retried.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkHops = 40; // as many links as the system itself follows in one path

// True when others than root and the running user may change the folder's entries.
bool othersMayWrite(const struct stat &folder)
{
    const uid_t me = ::geteuid();
    if (folder.st_uid != 0 && folder.st_uid != me)
        return true; // its owner may write it, or give himself the right to
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// True when the rule lets a link in folder be followed.
bool mayFollow(const struct stat &folder, const struct stat &link)
{
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid || !othersMayWrite(folder);
}

// The text of the link opened as fd (O_PATH | O_NOFOLLOW); empty when it cannot be read.
QByteArray linkText(int fd, const struct stat &link)
{
    QByteArray text(qsizetype(link.st_size > 0 ? link.st_size : 255) + 1, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(fd, "", text.data(), size_t(text.size()));
    if (length <= 0 || length >= text.size())
        return {};
    text.truncate(length);
    return text;
}

// The names of a path, in order; empty ones and "." left out.
QList<QByteArray> namesOf(const QByteArray &path)
{
    QList<QByteArray> names;
    for (const QByteArray &name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            names.append(name);
    }
    return names;
}

// A descriptor of the folder a walk starts in: the root for an absolute path, else the working folder.
SafePath::Descriptor startOf(const QByteArray &path)
{
    return SafePath::Descriptor(
        retried([&] { return ::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

} // namespace

namespace SafePath {

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

Place Resolve(const QString &path, bool openForReading)
{
    Place place;
    const QByteArray native = QFile::encodeName(path);
    Descriptor folder = startOf(native);
    if (!folder.valid()) {
        place.error = errno;
        return place;
    }
    QList<QByteArray> left = namesOf(native);
    std::reverse(left.begin(), left.end()); // taken from the back
    if (left.isEmpty()) {
        place.error = EISDIR;
        return place;
    }
    int hops = 0;
    while (!left.isEmpty()) {
        const QByteArray name = left.takeLast();
        const bool last = left.isEmpty();
        struct stat folderInfo {};
        if (::fstat(folder.get(), &folderInfo) != 0) {
            place.error = errno;
            return place;
        }
        if (last && openForReading) {
            // O_NONBLOCK: a FIFO without a writer would block open() for ever.
            Descriptor file(retried([&] {
                return ::openat(folder.get(), name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            }));
            if (file.valid()) {
                struct stat info {};
                if (::fstat(file.get(), &info) != 0) {
                    place.error = errno;
                    return place;
                }
                place.sharedFolder = othersMayWrite(folderInfo);
                if (place.sharedFolder && S_ISREG(info.st_mode) && info.st_nlink > 1) {
                    place.outcome = Outcome::Refused; // a second name of a file, perhaps one the user may not read
                    return place;
                }
                place.outcome = Outcome::Found;
                place.folder = std::move(folder);
                place.name = name;
                place.file = std::move(file);
                return place;
            }
            if (errno != ELOOP) {
                place.outcome = (errno == ENOENT || errno == ENOTDIR) ? Outcome::Missing : Outcome::Failed;
                place.error = errno;
                if (errno == ENOENT) {
                    place.folder = std::move(folder);
                    place.name = name;
                }
                return place;
            }
            // A link: looked at below, as any other.
        }
        Descriptor entry(retried([&] { return ::openat(folder.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
        if (!entry.valid()) {
            place.error = errno;
            place.outcome = (errno == ENOENT || errno == ENOTDIR) ? Outcome::Missing : Outcome::Failed;
            if (errno == ENOENT && last) {
                place.folder = std::move(folder);
                place.name = name;
            }
            return place;
        }
        struct stat info {};
        if (::fstat(entry.get(), &info) != 0) {
            place.error = errno;
            return place;
        }
        if (S_ISLNK(info.st_mode)) {
            const QByteArray text = linkText(entry.get(), info);
            if (!mayFollow(folderInfo, info) || ++hops > kMaxLinkHops || text.isEmpty()) {
                place.outcome = Outcome::Refused;
                place.error = EACCES;
                return place;
            }
            if (text.startsWith('/')) {
                folder = startOf(text);
                if (!folder.valid()) {
                    place.error = errno;
                    return place;
                }
            }
            const QList<QByteArray> names = namesOf(text);
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                left.append(*it);
            if (left.isEmpty()) { // a link to "/" or "."
                place.error = EISDIR;
                return place;
            }
            continue;
        }
        if (last) {
            if (openForReading) {
                // Swapped for a file between the two opens: open it again.
                left.append(name);
                if (++hops > kMaxLinkHops) {
                    place.outcome = Outcome::Refused;
                    place.error = EACCES;
                    return place;
                }
                continue;
            }
            place.outcome = Outcome::Found;
            place.sharedFolder = othersMayWrite(folderInfo);
            place.folder = std::move(folder);
            place.name = name;
            return place;
        }
        if (!S_ISDIR(info.st_mode)) {
            place.outcome = Outcome::Missing;
            place.error = ENOTDIR;
            return place;
        }
        folder = std::move(entry);
    }
    return place;
}

} // namespace SafePath
