#pragma once

// Child processes for the tests, whose failures are told in words; and what
// the tests of the layout file need of the system around a save: a child
// process that acts as another user, the owner and mode of a file, a
// file-size limit and a disk too small for the save. POSIX only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// A forked child process that runs body, as who when given (which needs root). body returns an
// empty text when it succeeded, else what failed; an exception it raises is caught and told. The
// child's stderr comes back to the test, which reads how the child ended from outcome().
class ChildProcess final
{
public:
    // doing says what the child does, for the failure's words ("saving as another user").
    ChildProcess(QString doing, const std::function<QString()> &body, const std::optional<Identity> &who = std::nullopt)
        : m_doing(std::move(doing))
    {
        int errors[2];
        if (::pipe(errors) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(errors[0]);
            ::dup2(errors[1], STDERR_FILENO);
            ::close(errors[1]);
            ::_exit(run(body, who));
        }
        ::close(errors[1]);
        if (m_pid < 0)
            ::close(errors[0]);
        else
            m_errors = errors[0];
    }
    // A child still running is killed.
    ~ChildProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
        if (m_errors >= 0)
            ::close(m_errors);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // True once the child has ended; never waits.
    bool ended() { return m_pid < 0 || m_reaped || reap(WNOHANG); }
    // Stops the child; false when it ended before it stopped.
    bool stop()
    {
        if (m_pid < 0 || m_reaped)
            return false;
        ::kill(m_pid, SIGSTOP);
        int status = 0;
        if (::waitpid(m_pid, &status, WUNTRACED) != m_pid)
            return false;
        if (WIFSTOPPED(status))
            return true;
        m_status = status;
        m_reaped = true;
        return false;
    }
    // Lets a stopped child go on.
    void resume()
    {
        if (m_pid > 0 && !m_reaped)
            ::kill(m_pid, SIGCONT);
    }
    // Ends the child at once and waits for it.
    void kill()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
    }

    // Waits for the child to end; empty when body succeeded, else what the child was doing, how it
    // ended (its exit status or the signal that ended it) and what it wrote to stderr: body's
    // failure or exception among it.
    QString outcome()
    {
        if (m_pid < 0)
            return QStringLiteral("no child process could be started for %1: %2").arg(m_doing, QString::fromLocal8Bit(std::strerror(errno)));
        QByteArray errors;
        char block[4096];
        for (ssize_t got; m_errors >= 0 && ((got = ::read(m_errors, block, sizeof block)) > 0 || (got < 0 && errno == EINTR));)
            errors.append(block, got > 0 ? got : 0);
        if (!m_reaped)
            reap(0);
        if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0)
            return QString();
        const QString how = WIFSIGNALED(m_status)
                                ? QStringLiteral("was ended by signal %1 (%2)").arg(WTERMSIG(m_status)).arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(m_status))))
                                : QStringLiteral("exited with status %1").arg(WEXITSTATUS(m_status));
        return QStringLiteral("the child process %1 %2").arg(m_doing, how)
               + (errors.trimmed().isEmpty() ? QStringLiteral(", writing nothing to stderr")
                                             : QStringLiteral("; its stderr:\n") + QString::fromLocal8Bit(errors.trimmed()));
    }

private:
    // In the child: the exit status, 0 when body succeeded; what failed goes to stderr.
    static int run(const std::function<QString()> &body, const std::optional<Identity> &who) noexcept
    {
        if (who && (::setgroups(who->groups.size(), who->groups.data()) != 0 || ::setgid(who->gid) != 0
                    || ::setuid(who->uid) != 0)) {
            std::fprintf(stderr, "cannot act as user %u: %s\n", unsigned(who->uid), std::strerror(errno));
            return 3;
        }
        try {
            const QString failed = body();
            if (failed.isEmpty())
                return 0;
            std::fprintf(stderr, "failed: %s\n", failed.toLocal8Bit().constData());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "raised: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "raised an exception of no known kind\n");
        }
        return 1;
    }

    // Waits for the child with options; true when it has ended.
    bool reap(int options)
    {
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(m_pid, &status, options)) < 0 && errno == EINTR) {
        }
        if (got != m_pid)
            return false;
        m_status = status;
        m_reaped = true;
        return true;
    }

    QString m_doing;
    pid_t m_pid = -1;
    int m_errors = -1; // the reading end of the child's stderr
    bool m_reaped = false;
    int m_status = 0;
};

// Runs body in a child process until it ends; returns its outcome(): empty when body succeeded.
inline QString inChild(const QString &doing, const std::function<QString()> &body,
                       const std::optional<Identity> &who = std::nullopt)
{
    return ChildProcess(doing, body, who).outcome();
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
