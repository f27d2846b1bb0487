// How a save puts the layout file's new text in place on Windows: a
// temporary file beside the target, written and flushed to the disk, then
// put in the target's place by ReplaceFileW, which keeps the old file's
// attributes and security, or moved there with write-through when there is
// no old file. Every path goes through the wide-character API.
//
// Why not QSaveFile: it moves its new file over the old one, so the layout
// file loses its security and attributes, and a killed save leaves its
// temporary file behind for ever.

#include "base/SaveFile.h"

#include "base/SafePath.h"
#include "base/WinFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

namespace {

constexpr int kTemporaryNameTries = 100;
constexpr int kRandomDigits = 16;      // hex digits in a temporary file's name
constexpr DWORD kLargestWrite = 1u << 30;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                                  | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A temporary file this old belongs to no running save: one that was killed left it.
constexpr qint64 kStaleAfter100ns = qint64(10) * 60 * 10'000'000;

// Closes a handle when it goes out of scope.
class Handle final
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool close()
    {
        const bool closed = !valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

// The folder part of an absolute path with the system's separators.
QString folderOf(const QString &target)
{
    return QDir::toNativeSeparators(QFileInfo(target).absolutePath());
}

// True when name is one of our temporary files for a target named baseName:
// "." baseName "." 16 hex digits ".tmp".
bool isTemporaryName(const QString &name, const QString &baseName)
{
    const qsizetype prefix = baseName.size() + 2;
    if (name.size() != prefix + kRandomDigits + 4 || !name.startsWith(u'.')
        || QStringView(name).mid(1, baseName.size()).compare(baseName, Qt::CaseInsensitive) != 0
        || name[prefix - 1] != u'.' || !name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return false;
    for (int i = 0; i < kRandomDigits; ++i) {
        const QChar c = name[prefix + i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Removes temporary files that killed saves of the target left in its
// folder: one pass over the folder's names that stops after
// kLeftoversPerSave stale ones were tried, the rest going with later saves,
// so that a folder full of leftovers costs no save more than that many
// deletions; folders and links of those names are passed over by the
// attributes in the listing, never opened.
void removeStaleTemporaries(const QString &folder, const QString &baseName)
{
    WIN32_FIND_DATAW found {};
    const std::wstring pattern = WinFile::NativePath(folder + QLatin1String("\\.*.tmp"));
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME nowTime {};
    GetSystemTimeAsFileTime(&nowTime);
    const qint64 now = qint64((quint64(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime);
    int tried = 0;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        const qint64 written = qint64((quint64(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime);
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            && isTemporaryName(name, baseName) && now - written > kStaleAfter100ns) {
            ++tried;
            DeleteFileW(WinFile::NativePath(folder + u'\\' + name).c_str());
        }
    } while (tried < SaveFile::kLeftoversPerSave && FindNextFileW(search, &found));
    FindClose(search);
}

// True when all bytes went to the file; a full disk or a quota make it false.
bool writeAll(HANDLE file, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, kLargestWrite));
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0)
            return false;
        p += written;
        left -= qsizetype(written);
    }
    return true;
}

// Creates a new temporary file in folder for a target named baseName, with
// the given access and flags; its path goes to path.
HANDLE createTemporary(const QString &folder, const QString &baseName, std::wstring &path, DWORD access = GENERIC_WRITE,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const QString digits = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), kRandomDigits, 16, QLatin1Char('0'));
        path = WinFile::NativePath(folder + u'\\' + u'.' + baseName + u'.' + digits + QLatin1String(".tmp"));
        // Not shared for deleting: no other save takes it for a leftover while it is written.
        const HANDLE file = CreateFileW(path.c_str(), access, 0, nullptr, CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// True when the folder takes a new file: one is made, and the system removes
// it again as it is closed, even when the program is killed first.
bool folderTakesFiles(const QString &folder, const QString &baseName)
{
    std::wstring probe;
    const HANDLE file = createTemporary(folder, baseName, probe, GENERIC_WRITE | DELETE,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The file a save through path writes: path itself, or the final target of a
// link at path, also when that target does not exist yet, reached under the
// link rule of base/SafePath.h; empty when the rule or the system refuses.
QString targetOf(const QString &path)
{
    const SafePath::Place place = SafePath::Resolve(path);
    const bool placed = place.outcome == SafePath::Outcome::Found
        || (place.outcome == SafePath::Outcome::Missing && place.folderKnown);
    return placed ? place.path : QString();
}

} // namespace

namespace SaveFile {

bool CanReplace(const QString &path)
{
    const QString target = targetOf(path);
    if (target.isEmpty())
        return false;
    const std::wstring name = WinFile::NativePath(target);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
    } else {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return false;
        // The old file must be a file on a disk that this user may write.
        const Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK)
            return false;
    }
    return folderTakesFiles(folderOf(target), QFileInfo(target).fileName());
}

bool Replace(const QString &path, QByteArrayView bytes)
{
    const QString target = targetOf(path);
    if (target.isEmpty())
        return false;
    const QString folder = folderOf(target);
    const QString baseName = QFileInfo(target).fileName();
    removeStaleTemporaries(folder, baseName);

    std::wstring temporary;
    Handle file(createTemporary(folder, baseName, temporary));
    if (!file.valid())
        return false;
    const bool written = writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
    if (!file.close() || !written) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    const std::wstring name = WinFile::NativePath(target);
    // ReplaceFileW gives the new file the old one's attributes; Wine's does
    // not, so the new file takes them before it is put in place.
    const DWORD old = GetFileAttributesW(name.c_str());
    bool placed = false;
    if (old != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(temporary.c_str(), old & kKeptAttributes);
        placed = ReplaceFileW(name.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    }
    // No old file (or it went meanwhile): the new one is moved to its name.
    if (!placed && (old == INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_FILE_NOT_FOUND))
        placed = MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!placed)
        DeleteFileW(temporary.c_str());
    return placed;
}

} // namespace SaveFile
