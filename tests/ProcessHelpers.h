#pragma once

// What the tests of the layout file need of the system around a save: a
// child process that acts as another user, the owner and mode of a file, a
// file-size limit and a disk too small for the save. POSIX only.

#include "base/Errors.h"

#include <QFile>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A user to act as in a child process: numeric ids need no account.
struct Identity
{
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Runs body in a forked child, as who when given (which needs root); the
// child's exit status is 0 when body returned true. Returns a description of
// how the child ended: empty when it succeeded.
inline QString inChild(const std::function<bool()> &body, const std::optional<Identity> &who = std::nullopt)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (who && (::setgroups(who->groups.size(), who->groups.data()) != 0 || ::setgid(who->gid) != 0
                    || ::setuid(who->uid) != 0))
            ::_exit(3);
        bool ok = false;
        try {
            ok = body();
        } catch (const Exception &e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return QStringLiteral("no child");
    if (WIFSIGNALED(status))
        return QStringLiteral("child killed by signal %1").arg(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? QString() : QStringLiteral("child exited with %1").arg(WEXITSTATUS(status));
}

// The owner, group and permission bits of a file, or -1s when it is missing.
struct Owner
{
    long uid = -1, gid = -1, mode = -1;
    bool operator==(const Owner &o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

inline Owner ownerOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {long(st.st_uid), long(st.st_gid), long(st.st_mode & 07777)};
}

inline char *toString(const Owner &o)
{
    return qstrdup(qPrintable(QStringLiteral("uid %1 gid %2 mode %3").arg(o.uid).arg(o.gid).arg(o.mode, 0, 8)));
}

// Sets a path's owner, group and mode; true on success.
inline bool setOwner(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), uid, gid) == 0 && ::chmod(native.constData(), mode) == 0;
}

// Puts a file's or folder's permission bits back when the test ends, however it ends.
class ModeGuard final
{
public:
    ModeGuard(QString path, mode_t restore) : m_path(std::move(path)), m_restore(restore) {}
    ~ModeGuard() { ::chmod(QFile::encodeName(m_path).constData(), m_restore); }
    ModeGuard(const ModeGuard &) = delete;
    ModeGuard &operator=(const ModeGuard &) = delete;

private:
    QString m_path;
    mode_t m_restore;
};

// Holds the file size limit low, and restores it; SIGXFSZ stays ignored as
// the test's main leaves it, as the program's start does.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        const rlimit low{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
};

// A tiny tmpfs mounted on a folder for as long as it lives.
class TinyDisk final
{
public:
    explicit TinyDisk(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=16k") == 0;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
