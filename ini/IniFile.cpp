#include "ini/IniFile.h"

#include "ini/IniText.h"
#include "toolkit/Errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <charconv>
#include <iterator>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFileBytes = qint64(1) << 30; // a larger file is no layout file: it is left alone
constexpr int kTemporaryNameTries = 100;
constexpr mode_t kNewFileMode = 0666;           // the umask takes off what the user wants off
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

enum class ReadResult { Read, Missing, Failed };

// Retries a system call that was interrupted by a signal; returns its result.
template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Reads the whole regular file at path into bytes.
ReadResult readWholeFile(const QByteArray &path, QByteArray &bytes)
{
    // O_NONBLOCK so that a FIFO in the file's place cannot hang the load.
    const int fd = retried([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    ReadResult result = ReadResult::Failed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        result = ReadResult::Read;
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() >= kMaxFileBytes) { // the file grew while being read
                    result = ReadResult::Failed;
                    break;
                }
                bytes.resize(bytes.size() + 4096);
            }
            const ssize_t n = retried([&] { return ::read(fd, bytes.data() + done, size_t(bytes.size() - done)); });
            if (n < 0) {
                result = ReadResult::Failed;
                break;
            }
            if (n == 0)
                break;
            done += qsizetype(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (result != ReadResult::Read)
        bytes.clear();
    return result;
}

// The path of the file itself: a symbolic link is followed, so that a save replaces the file it names.
QByteArray targetPath(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    QByteArray target(resolved);
    std::free(resolved);
    return target;
}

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

// True when the file (if there) and its folder can be written. Root passes
// every access() check, so a file or folder without any write bit counts as
// read-only whoever runs the program.
bool canWrite(const QByteArray &target)
{
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & kAnyWriteBit) == 0 || ::access(target.constData(), W_OK) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    const QByteArray folder = folderOf(target);
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & kAnyWriteBit) != 0
        && ::access(folder.constData(), W_OK | X_OK) == 0;
}

// True when all bytes went to fd.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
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

// A new file beside the one to replace, removed again unless kept.
class TemporaryFile final
{
public:
    TemporaryFile(const QByteArray &folder, const QByteArray &baseName)
    {
        for (int i = 0; i < kTemporaryNameTries && m_fd < 0; ++i) {
            m_path = folder + "/." + baseName + '.'
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
            m_fd = retried([&] {
                return ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
            });
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_path.clear();
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    // True when the file closed without an error.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    // The file has taken the old one's name: nothing is left to remove.
    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

IniText &TIniFile::text()
{
    if (!m_text) {
        QByteArray bytes;
        m_unreadable = readWholeFile(QFile::encodeName(m_fileName), bytes) == ReadResult::Failed;
        m_text = std::make_unique<IniText>(std::move(bytes));
    }
    return *m_text;
}

void TIniFile::raiseWriteError() const
{
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(m_fileName));
}

void TIniFile::checkWritable()
{
    text();
    if (m_writeChecked)
        return;
    if (m_unreadable || !canWrite(targetPath(QFile::encodeName(m_fileName))))
        raiseWriteError();
    m_writeChecked = true;
}

QString TIniFile::ReadString(QStringView section, QStringView ident, const QString &def)
{
    return text().readString(section, ident, def);
}

std::int32_t TIniFile::ReadInteger(QStringView section, QStringView ident, std::int32_t def)
{
    return text().readInteger(section, ident, def);
}

void TIniFile::WriteString(QStringView section, QStringView ident, QStringView value)
{
    checkWritable();
    if (!text().writeString(section, ident, value))
        raiseWriteError();
    m_changed = true;
}

void TIniFile::WriteInteger(QStringView section, QStringView ident, std::int32_t value)
{
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr; // "-" and the digits only
    checkWritable();
    if (!text().writeValue(section, ident, std::string_view(digits, std::size_t(end - digits))))
        raiseWriteError();
    m_changed = true;
}

void TIniFile::UpdateFile()
{
    if (!m_changed)
        return;
    const QByteArray target = targetPath(QFile::encodeName(m_fileName));
    if (m_unreadable || !canWrite(target))
        raiseWriteError();
    const QByteArray bytes = m_text->serialize();

    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    const QByteArray folder = folderOf(target);
    TemporaryFile temporary(folder, baseNameOf(target));
    if (!temporary.isOpen() || !writeAll(temporary.fd(), bytes) || retried([&] { return ::fsync(temporary.fd()); }) != 0)
        raiseWriteError();
    if (replacing) {
        // The owner first: giving a file away may clear its set-id bits, which the mode then restores.
        if (::fchown(temporary.fd(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; the file then belongs to whoever saved it.
        }
        if (::fchmod(temporary.fd(), old.st_mode & 07777) != 0)
            raiseWriteError();
    }
    if (!temporary.close() || ::rename(temporary.path().constData(), target.constData()) != 0)
        raiseWriteError();
    temporary.keep();
    m_changed = false;
    if (!syncFolder(folder))
        raiseWriteError();
}
