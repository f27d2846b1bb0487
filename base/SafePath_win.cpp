// The walk of a path under the link rule on Windows: each hop opens the name
// itself with FILE_FLAG_OPEN_REPARSE_POINT, reads its reparse tag and owner
// through that handle, and reads a symbolic link's or a junction's target
// from the same handle (FSCTL_GET_REPARSE_POINT), so the target followed is
// that of the link that was checked. Who may write a folder comes from its
// DACL: an allowing entry that lets anyone but the trusted accounts add,
// remove or rename entries makes it shared.

#include "base/SafePath.h"

#include "base/WinFile.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

namespace {

constexpr int kMaxLinkHops = 40; // as many links as the system itself follows in one path
// What lets an account change a folder's entries or take the right to.
constexpr DWORD kFolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER
                                     | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The layout of a reparse point's data (REPARSE_DATA_BUFFER, which MinGW's headers leave out).
struct ReparseData
{
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
};
constexpr ULONG kRelativeLink = 1; // SYMLINK_FLAG_RELATIVE

// Closes a handle when it goes out of scope.
class Handle final
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// Frees a security descriptor that the system allocated.
struct LocalFreer
{
    void operator()(void *p) const { LocalFree(p); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreer>;

// The running user's SID, kept in buffer.
PSID currentUser(std::vector<BYTE> &buffer)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    const Handle held(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return nullptr;
    return reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
}

// True for the accounts that may write any folder anyway: Administrators, SYSTEM, TrustedInstaller, the user.
bool isTrusted(PSID sid, PSID user)
{
    if (!sid || !IsValidSid(sid))
        return false;
    if ((user && EqualSid(sid, user)) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    PSID installer = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstaller, &installer))
        return false;
    const bool same = EqualSid(sid, installer);
    LocalFree(installer);
    return same;
}

// True when the descriptor's owner or an allowing entry of its DACL gives others than the trusted accounts the right to write.
bool othersMayWrite(PSID owner, PACL dacl, PSID user)
{
    if (!isTrusted(owner, user) || !dacl)
        return true; // its owner may change the DACL; no DACL lets everyone in
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return true;
        const auto *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace); // every kind's mask follows the header
        if ((allowed->Mask & kFolderWriteRights) == 0)
            continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && !isTrusted(const_cast<DWORD *>(&allowed->SidStart), user))
            return true;
        // Compound, object and conditional entries allow too; whomever they name counts as others.
        if (header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE || header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE
            || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE
            || header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE)
            return true;
    }
    return false;
}

// The owner and the sharing of the folder at path: false when they cannot be read.
bool folderSecurity(const std::wstring &folder, PSID user, std::vector<BYTE> &ownerCopy, bool &shared)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const SecurityDescriptor held(descriptor);
    shared = othersMayWrite(owner, dacl, user);
    ownerCopy.assign(static_cast<BYTE *>(owner), static_cast<BYTE *>(owner) + (owner ? GetLengthSid(owner) : 0));
    return true;
}

// True when the link open as handle belongs to the user or to the folder's owner.
bool ownedByUserOrFolderOwner(HANDLE link, PSID user, const std::vector<BYTE> &folderOwner)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    const SecurityDescriptor held(descriptor);
    if (!owner || !IsValidSid(owner))
        return false;
    return (user && EqualSid(owner, user))
        || (!folderOwner.empty() && EqualSid(owner, PSID(const_cast<BYTE *>(folderOwner.data()))));
}

// The target of the symbolic link or junction open as handle, as the path it names from folder; empty when unreadable.
QString linkTarget(HANDLE link, const QString &folder)
{
    std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), DWORD(buffer.size()), &got, nullptr)
        || got < sizeof(ReparseData))
        return {};
    ReparseData data {};
    memcpy(&data, buffer.data(), sizeof data);
    // A symbolic link's path buffer follows a flags field; a junction's follows the offsets at once.
    const bool symbolic = data.tag == IO_REPARSE_TAG_SYMLINK;
    const std::size_t pathStart = sizeof(ReparseData) + (symbolic ? sizeof(ULONG) : 0);
    ULONG flags = 0;
    if (symbolic)
        memcpy(&flags, buffer.data() + sizeof(ReparseData), sizeof flags);
    const auto text = [&](USHORT offset, USHORT length) {
        if (pathStart + offset + length > got)
            return QString();
        return QString::fromWCharArray(reinterpret_cast<const wchar_t *>(buffer.data() + pathStart + offset), length / 2);
    };
    QString target = text(data.printOffset, data.printLength);
    if (target.isEmpty()) {
        target = text(data.substituteOffset, data.substituteLength);
        if (target.startsWith(QLatin1String("\\??\\")))
            target = target.mid(4);
    }
    if (target.isEmpty())
        return {};
    if (symbolic && (flags & kRelativeLink))
        return QDir::cleanPath(folder + u'/' + QDir::fromNativeSeparators(target));
    return QDir::cleanPath(QDir::fromNativeSeparators(target));
}

// The final path of the file open as handle, with the links of the folders
// on the way (and Wine's Unix links, which are no reparse points) resolved;
// fallback when the system cannot say.
QString finalPathOf(HANDLE file, const QString &fallback)
{
    wchar_t buffer[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(file, buffer, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring longer;
    if (length >= MAX_PATH) {
        longer.resize(length);
        length = GetFinalPathNameByHandleW(file, longer.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0)
        return fallback;
    QString path = QString::fromWCharArray(longer.empty() ? buffer : longer.data(), qsizetype(length));
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QLatin1String("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return QDir::fromNativeSeparators(path);
}

} // namespace

namespace SafePath {

bool OthersMayWrite(const QString &folder)
{
    std::vector<BYTE> userBuffer;
    const PSID user = currentUser(userBuffer);
    std::vector<BYTE> owner;
    bool shared = true;
    return !folderSecurity(WinFile::NativePath(folder), user, owner, shared) || shared;
}

Place Resolve(const QString &path)
{
    Place place;
    if (QDir::toNativeSeparators(path).startsWith(QLatin1String("\\\\.\\"))) {
        // A device or a pipe: no folder and no link to walk, and opening a pipe here would take its one instance.
        place.outcome = Outcome::Found;
        place.path = path;
        return place;
    }
    std::vector<BYTE> userBuffer;
    const PSID user = currentUser(userBuffer);
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const QString folder = QFileInfo(current).absolutePath();
        const std::wstring name = WinFile::NativePath(current);
        const Handle entry(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const DWORD error = entry.valid() ? ERROR_SUCCESS : GetLastError();
        if (!entry.valid()) {
            place.error = error;
            place.outcome = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? Outcome::Missing
                                                                                            : Outcome::Failed;
            const DWORD folderAttributes = GetFileAttributesW(WinFile::NativePath(folder).c_str());
            place.folderKnown = error == ERROR_FILE_NOT_FOUND && folderAttributes != INVALID_FILE_ATTRIBUTES
                && (folderAttributes & FILE_ATTRIBUTE_DIRECTORY);
            place.path = current;
            return place;
        }
        FILE_ATTRIBUTE_TAG_INFO tag {};
        if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
            place.error = GetLastError();
            return place;
        }
        const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            && (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
        if (!link) {
            place.outcome = Outcome::Found;
            place.path = finalPathOf(entry.get(), current);
            place.folderKnown = true;
            return place;
        }
        // Only a link asks whose its folder is. A folder whose security cannot be read counts as shared.
        std::vector<BYTE> folderOwner;
        bool shared = true;
        const bool folderRead = folderSecurity(WinFile::NativePath(folder), user, folderOwner, shared);
        if ((shared || !folderRead) && !ownedByUserOrFolderOwner(entry.get(), user, folderOwner))
            break;
        current = linkTarget(entry.get(), folder);
        if (current.isEmpty())
            break;
    }
    place.outcome = Outcome::Refused;
    place.error = ERROR_ACCESS_DENIED;
    return place;
}

} // namespace SafePath
