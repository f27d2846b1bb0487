// How a save puts the layout file's new text in place on a POSIX system: a
// temporary file beside the target, owner-only from its creation, given the
// old file's group and mode before its first byte, written, synced and
// renamed over the target. The target is reached under the link rule of
// base/SafePath.h, and its folder is opened once: the temporary file, the
// sweep of leftovers and the rename all work relative to that descriptor.
//
// Why not QSaveFile: it creates its temporary file with the umask's mode and
// sets the old file's mode only at commit, so a 0600 layout is readable by
// everyone while it is written; it keeps neither owner nor group, replaces a
// dangling link by a regular file, and leaves the temporary file of a killed
// save behind for ever.

#include "base/SaveFile.h"

#include "base/Retried.h"
#include "base/SafePath.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporaryNameTries = 100;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kNewFileMode = 0666;    // before the umask
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kRandomDigits = 16;        // hex digits in a temporary file's name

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

// True when the entry is a regular file, from its type in the folder listing where the file system gives one.
bool isRegularEntry(int folder, const dirent &entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat st {};
    return ::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Removes one temporary file in folder that no running save holds locked: a save that was killed left it.
void removeIfStale(int folder, const char *name)
{
    const SafePath::Descriptor file(
        retried([&] { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!file.valid())
        return;
    struct stat held {};
    struct stat named {};
    // Under the lock the name is checked to be still this file: a save that
    // just finished has renamed it to the target.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(file.get(), &held) == 0 && S_ISREG(held.st_mode)
        && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino
        && named.st_dev == held.st_dev)
        ::unlinkat(folder, name, 0);
}

// Removes temporary files that killed saves of the target left in its
// folder: one pass over the folder's names that stops after
// kLeftoversPerSave of them were tried, the rest going with later saves, so
// that a folder full of leftovers costs no save more than that many opens;
// folders and other non-files of those names are passed over by their type
// in the listing, never opened.
void removeStaleTemporaries(int folder, const QByteArray &baseName)
{
    const int listing = retried([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    int tried = 0;
    while (tried < SaveFile::kLeftoversPerSave) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        if (isTemporaryName(entry->d_name, baseName) && isRegularEntry(folder, *entry)) {
            ++tried;
            removeIfStale(folder, entry->d_name);
        }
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
bool syncFolder(int folder)
{
    const SafePath::Descriptor fd(retried([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    return fd.valid() && (retried([&] { return ::fsync(fd.get()); }) == 0 || errno == EINVAL);
}

// A new file in the target's folder, readable and writable by its owner
// alone, locked for as long as it is open so that no other save takes it for
// the leftover of a killed one. Removed again unless kept.
class TemporaryFile final
{
public:
    TemporaryFile(int folder, const QByteArray &baseName) : m_folder(folder)
    {
        for (int i = 0; i < kTemporaryNameTries && m_fd < 0; ++i) {
            m_name = '.' + baseName + '.'
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(kRandomDigits, '0')
                + ".tmp";
            m_fd = retried([&] {
                return ::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                kOwnerOnly);
            });
            if (m_fd < 0 && errno != EEXIST)
                break;
            if (m_fd >= 0 && !lock()) {
                ::close(m_fd); // another save removed it as stale before the lock: take another name
                m_fd = -1;
            }
        }
        if (m_fd < 0)
            m_name.clear();
    }
    ~TemporaryFile()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }
    // The file has taken the target's name: nothing is left to remove.
    void keep() { m_name.clear(); }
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

    int m_folder;
    QByteArray m_name;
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

// Where a save through path puts its file: a folder and a name in it, reached
// under the link rule; an invalid folder when the rule or the system refuses.
SafePath::Place placeOf(const QString &path)
{
    SafePath::Place place = SafePath::Resolve(path, false);
    if (place.outcome != SafePath::Outcome::Found && place.outcome != SafePath::Outcome::Missing)
        place.folder.reset();
    return place;
}

} // namespace

namespace SaveFile {

bool CanReplace(const QString &path)
{
    const SafePath::Place place = placeOf(path);
    if (!place.folder.valid())
        return false;
    const int folder = place.folder.get();
    const char *name = place.name.constData();
    // Root passes every access() check, so a file or folder without any
    // write bit counts as read-only whoever runs the program.
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(folder, name, W_OK, 0) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & kAnyWriteBit) != 0
        && ::faccessat(folder, ".", W_OK | X_OK, 0) == 0;
}

bool Replace(const QString &path, QByteArrayView bytes)
{
    const SafePath::Place place = placeOf(path);
    if (!place.folder.valid())
        return false;
    const int folder = place.folder.get();
    const QByteArray &name = place.name;
    struct stat old {};
    const bool replacing = ::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return false; // a link or a folder took the name since it was checked

    removeStaleTemporaries(folder, name);
    TemporaryFile temporary(folder, name);
    if (!temporary.isOpen())
        return false;
    const bool modeSet = replacing ? takeOwnerAndMode(temporary.fd(), old) : ::fchmod(temporary.fd(), newFileMode()) == 0;
    // The lock lasts while any descriptor of the file is open: this copy holds it over the rename, so
    // that no other save's sweep takes the closed file for the leftover of a killed save.
    const SafePath::Descriptor lockHeld(::fcntl(temporary.fd(), F_DUPFD_CLOEXEC, 0));
    if (!modeSet || !lockHeld.valid() || !writeAll(temporary.fd(), bytes) || retried([&] { return ::fsync(temporary.fd()); }) != 0
        || !temporary.close() || ::renameat(folder, temporary.name().constData(), folder, name.constData()) != 0)
        return false;
    temporary.keep();
    return syncFolder(folder);
}

} // namespace SaveFile
