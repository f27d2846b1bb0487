// How a save puts the layout file's new text in place on a POSIX system: a
// temporary file beside the target, owner-only from its creation, given the
// old file's group and mode before its first byte, written, synced and
// renamed over the target.
//
// Why not QSaveFile: it creates its temporary file with the umask's mode and
// sets the old file's mode only at commit, so a 0600 layout is readable by
// everyone while it is written; it keeps neither owner nor group, replaces a
// dangling link by a regular file, and leaves the temporary file of a killed
// save behind for ever.

#include "base/SaveFile.h"

#include "base/Retried.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkHops = 40;         // as many links as the system itself follows in one path
constexpr int kTemporaryNameTries = 100;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kNewFileMode = 0666;    // before the umask
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kRandomDigits = 16;        // hex digits in a temporary file's name

// The folder part of a path ("." for a bare file name).
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file-name part of a path.
QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The mode a new file gets from the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(022); // the only way to read it; put back at once
    ::umask(mask);
    return kNewFileMode & ~mask;
}

// True when a name in the folder is one of our temporary files for a target named baseName:
// "." baseName "." 16 hex digits ".tmp".
bool isTemporaryName(const char *name, const QByteArray &baseName)
{
    const std::size_t length = std::strlen(name);
    const std::size_t prefix = std::size_t(baseName.size()) + 2;
    if (length != prefix + kRandomDigits + 4 || name[0] != '.' || std::memcmp(name + 1, baseName.constData(), baseName.size()) != 0
        || name[prefix - 1] != '.' || std::strcmp(name + prefix + kRandomDigits, ".tmp") != 0)
        return false;
    for (int i = 0; i < kRandomDigits; ++i) {
        const char c = name[prefix + std::size_t(i)];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Removes one temporary file that no running save holds locked: a save that was killed left it.
void removeIfStale(const QByteArray &path)
{
    const int fd = retried([&] { return ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return;
    struct stat held {};
    struct stat named {};
    // Under the lock the name is checked to be still this file: a save that
    // just finished has renamed it to the target.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)
        && ::lstat(path.constData(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        ::unlink(path.constData());
    ::close(fd);
}

// Removes the temporary files that killed saves of the target left in its folder.
void removeStaleTemporaries(const QByteArray &folder, const QByteArray &baseName)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name, baseName))
            removeIfStale(folder + '/' + entry->d_name);
    }
    ::closedir(dir);
}

// True when all bytes went to fd; a file-size limit or a full disk make it false.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = retried([&] { return ::write(fd, p, size_t(left)); });
        if (n <= 0)
            return false;
        p += n;
        left -= qsizetype(n);
    }
    return true;
}

// True when the folder's entries (the rename) are on the disk; a file
// system that cannot sync a folder counts as done.
bool syncFolder(const QByteArray &folder)
{
    const int fd = retried([&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    const bool synced = retried([&] { return ::fsync(fd); }) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// A new file beside the target, readable and writable by its owner alone,
// locked for as long as it is open so that no other save takes it for the
// leftover of a killed one. Removed again unless kept.
class TemporaryFile final
{
public:
    TemporaryFile(const QByteArray &folder, const QByteArray &baseName)
    {
        for (int i = 0; i < kTemporaryNameTries && m_fd < 0; ++i) {
            m_path = folder + "/." + baseName + '.'
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(kRandomDigits, '0')
                + ".tmp";
            m_fd = retried([&] {
                return ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
            });
            if (m_fd < 0 && errno != EEXIST)
                break;
            if (m_fd >= 0 && !lock()) {
                ::close(m_fd); // another save removed it as stale before the lock: take another name
                m_fd = -1;
            }
        }
        if (m_fd < 0)
            m_path.clear();
    }
    ~TemporaryFile()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    // The file has taken the target's name: nothing is left to remove.
    void keep() { m_path.clear(); }
    // True when the file closed without an error (the lock goes with it).
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    // True when the file is locked and still has its name.
    bool lock()
    {
        struct stat st {};
        return retried([&] { return ::flock(m_fd, LOCK_EX); }) == 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink > 0;
    }

    QByteArray m_path;
    int m_fd = -1;
};

// Gives the new file the old one's owner and group where the user may, then its mode.
bool takeOwnerAndMode(int fd, const struct stat &old)
{
    // The owner can only be given away by root; any user may set a group he belongs to.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Not a member of the file's group: the file takes the saving user's group.
    }
    // After the owner: giving a file away may clear its set-id bits, which the mode then restores.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

namespace SaveFile {

QString TargetOf(const QString &path)
{
    QByteArray current = QFile::encodeName(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(current); // the file itself, or the missing file a link names
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (length < 0 || length >= link.size())
            break;
        link.truncate(length);
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    return QFile::decodeName(current); // a loop of links: CanReplace refuses it
}

bool CanReplace(const QString &target)
{
    // Root passes every access() check, so a file or folder without any
    // write bit counts as read-only whoever runs the program.
    const QByteArray path = QFile::encodeName(target);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & kAnyWriteBit) == 0 || ::access(path.constData(), W_OK) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const QByteArray folder = folderOf(path);
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & kAnyWriteBit) != 0
        && ::access(folder.constData(), W_OK | X_OK) == 0;
}

bool Replace(const QString &target, QByteArrayView bytes)
{
    // A write past a file-size limit then fails with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const QByteArray path = QFile::encodeName(target);
    const QByteArray folder = folderOf(path);
    const QByteArray baseName = baseNameOf(path);
    struct stat old {};
    const bool replacing = ::stat(path.constData(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return false;

    removeStaleTemporaries(folder, baseName);
    TemporaryFile temporary(folder, baseName);
    if (!temporary.isOpen())
        return false;
    const bool modeSet = replacing ? takeOwnerAndMode(temporary.fd(), old) : ::fchmod(temporary.fd(), newFileMode()) == 0;
    if (!modeSet || !writeAll(temporary.fd(), bytes) || retried([&] { return ::fsync(temporary.fd()); }) != 0
        || !temporary.close() || ::rename(temporary.path().constData(), path.constData()) != 0)
        return false;
    temporary.keep();
    return syncFolder(folder);
}

} // namespace SaveFile
