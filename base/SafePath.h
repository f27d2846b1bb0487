#pragma once

#include <QByteArray>
#include <QString>

// How the reader and the save reach a file through a path without being led
// out of a folder that others may write. The rule is the kernel's
// fs.protected_symlinks rule for sticky folders, applied to every folder,
// since a shared folder need not be sticky: a link is followed only when the
// folder it lies in may be written by no one but root (on Windows the
// Administrators and SYSTEM) and the running user, or when the link belongs
// to the running user or to the folder's owner. A folder is opened once and
// each name in it relative to that handle, never following a link that has
// not been checked, so a link swapped meanwhile is never followed unchecked.
namespace SafePath {

enum class Outcome {
    Found,   // the final name is there and is no link (a file, a folder, a FIFO, ...)
    Missing, // no file at the final name, or a folder on the way is missing
    Refused, // a link on the way may not be followed, or is one of a loop
    Failed,  // the system refused a step
};

#ifdef _WIN32

// Where path leads: its final path with every allowed link at its end
// followed, or the outcome that stops it. Windows has no folder handles to
// open names in, so each hop opens the name itself as a reparse point and
// checks it by handle; a link in a folder on the way is the system's to follow.
struct Place
{
    Outcome outcome = Outcome::Failed;
    unsigned long error = 0; // the system's error code when Failed
    QString path;            // the final path, as the system names the file when Found; Missing: when its folder is there
    bool folderKnown = false; // the final path's folder is there
};

Place Resolve(const QString &path);

// True when others than the Administrators, SYSTEM, TrustedInstaller and the
// running user may add, remove or rename entries of the folder at path.
bool OthersMayWrite(const QString &folder);

#else

// A descriptor that is closed when it goes out of scope.
class Descriptor final
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Where path leads, reached hop by hop under the rule.
struct Place
{
    Outcome outcome = Outcome::Failed;
    int error = 0;             // the system's errno when Failed
    Descriptor folder;         // the folder that holds the final name (an O_PATH descriptor), when it is there
    QByteArray name;           // the final name in that folder
    Descriptor file;           // the file itself, opened for reading when asked and Found
    bool sharedFolder = false; // others than root and the user may write the folder
};

// Follows path under the rule. With openForReading, the final name is
// opened read-only, non-blocking and without following a link, and a file
// with more than one name in a shared folder is Refused (another user may
// have linked it there); otherwise it is only looked at.
Place Resolve(const QString &path, bool openForReading);

#endif

} // namespace SafePath
