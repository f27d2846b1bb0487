// The custom actions of floormap's Windows Installer package that icacls and
// the package's tables cannot do safely (win/floormap.wxs tells where each
// runs): a DLL, cross-built by scripts/windows and kept in the package's
// Binary table. Each reads what it needs from a property, never from a
// command line, and reports a refusal in the installation's log and error box.
//
//  - CheckLayout, before anything changes: the editors in EDITORS become the
//    icacls grants in LAYOUTGRANTS, each by its SID, or a name no account can
//    hold or that Windows does not know stops the installation; an existing layout folder that is a link, no folder, or
//    (with no Floormap installed yet) owned by anyone but Administrators or
//    SYSTEM stops it too; LAYOUTNEW is set when there is no folder yet.
//  - VerifyLayout, as the system account just before the permissions are
//    set: the folder is still a plain folder owned by Administrators, SYSTEM
//    or the system account itself.
//  - MakeLink: Program Files\Floormap\sys.ini, a symbolic link to the layout,
//    made when nothing is there; what leads to the layout already (the link,
//    at a repair) is kept, anything else fails.
//  - ForgetPermissions: deletes the copy of the folder's permissions that
//    icacls saved for a rollback, once the installation ends either way.
#include <windows.h>
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What Windows handed out with LocalAlloc, freed however the scope ends.
using LocalMemory = std::unique_ptr<void, HLOCAL (*)(HLOCAL)>;

// A property's value ("" when it is not set).
std::wstring property(MSIHANDLE install, const wchar_t *name)
{
    DWORD size = 0;
    wchar_t empty[1] = L"";
    if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA)
        return std::wstring();
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS)
        return std::wstring();
    value.resize(size);
    return value;
}

// Sends text to the log (INSTALLMESSAGE_INFO) or as an error box (INSTALLMESSAGE_ERROR).
void say(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring &text)
{
    PMSIHANDLE record = MsiCreateRecord(1);
    // Field 0 is formatted: the text goes in field 1, which is not.
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, (L"Floormap: " + text).c_str());
    MsiProcessMessage(install, kind == INSTALLMESSAGE_ERROR
                          ? INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR) : kind, record);
}

UINT refuse(MSIHANDLE install, const std::wstring &text)
{
    say(install, INSTALLMESSAGE_ERROR, text);
    return ERROR_INSTALL_FAILURE;
}

std::wstring withoutSeparator(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

std::wstring trimmed(const std::wstring &text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Whether text is a SID in its string form: S-1- then groups of digits.
bool isSid(const std::wstring &text)
{
    if (text.size() < 5 || (text[0] != L'S' && text[0] != L's') || text.compare(1, 3, L"-1-") != 0)
        return false;
    bool digitBefore = false;
    for (size_t i = 4; i < text.size(); ++i) {
        if (isDigit(text[i]))
            digitBefore = true;
        else if (text[i] == L'-' && digitBefore)
            digitBefore = false;
        else
            return false;
    }
    return digitBefore;
}

// Whether text may be an account's name: none of the characters Windows keeps
// out of account names, and at most one backslash between a domain and a name.
bool isAccountName(const std::wstring &text)
{
    static const wchar_t forbidden[] = L"\"/[]:;|=,+*?<>";
    const auto separator = text.find(L'\\');
    if (separator != std::wstring::npos
        && (separator == 0 || separator + 1 == text.size() || text.find(L'\\', separator + 1) != std::wstring::npos))
        return false;
    for (const wchar_t c : text) {
        if (c < 0x20 || c == 0x7F || std::wstring_view(forbidden).find(c) != std::wstring_view::npos)
            return false;
    }
    return true;
}

// A SID in its string form (S-1-...), or empty.
std::wstring sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return std::wstring();
    const LocalMemory held(text, &LocalFree);
    return std::wstring(text);
}

// The SID in text, in the string form Windows writes, or empty where Windows
// reads none (too many parts, a part too large).
std::wstring sidOf(const std::wstring &text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid))
        return std::wstring();
    const LocalMemory held(sid, &LocalFree);
    return sidText(sid);
}

// The SID of an account Windows knows by that name (a user, a group or a
// built-in one), or empty.
std::wstring accountSid(const std::wstring &name)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    std::wstring domain(256, L'\0');
    for (;;) {
        DWORD sidSize = sizeof sid, domainSize = static_cast<DWORD>(domain.size());
        SID_NAME_USE use;
        if (LookupAccountNameW(nullptr, name.c_str(), sid, &sidSize, domain.data(), &domainSize, &use)) {
            const bool account = use == SidTypeUser || use == SidTypeGroup || use == SidTypeAlias
                || use == SidTypeWellKnownGroup;
            return account ? sidText(sid) : std::wstring();
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || domainSize <= domain.size())
            return std::wstring();
        domain.resize(domainSize);
    }
}

// The icacls grants of the editors in EDITORS, separated by ";", each by its
// SID: each reads the folder, makes files in it (WD) and changes its files
// ((OI)(IO)M). Sets problem when an entry is no name nor SID, or names no
// account Windows knows.
std::wstring editorGrants(const std::wstring &editors, std::wstring &names, std::wstring &problem)
{
    std::wstring grants;
    size_t start = 0;
    while (start <= editors.size()) {
        auto end = editors.find(L';', start);
        if (end == std::wstring::npos)
            end = editors.size();
        const std::wstring entry = trimmed(editors.substr(start, end - start));
        start = end + 1;
        if (entry.empty())
            continue;
        const bool sid = entry.size() > 2 && (entry[0] == L'S' || entry[0] == L's') && entry[1] == L'-';
        if (sid ? !isSid(entry) : !isAccountName(entry)) {
            problem = L"EDITORS names \"" + entry + L"\", which is no group, user or SID: a name holds none of "
                      L"\" / [ ] : ; | = , + * ? < > and at most one backslash, after its domain; several are "
                      L"separated by \";\".";
            return std::wstring();
        }
        const std::wstring trustee = sid ? sidOf(entry) : accountSid(entry);
        if (trustee.empty()) {
            problem = L"EDITORS names \"" + entry + L"\", which Windows knows as no group or user here. "
                      L"Check the name (DOMAIN\\Name) or give its SID.";
            return std::wstring();
        }
        for (const wchar_t *rights : {L":(OI)(CI)RX", L":(WD)", L":(OI)(IO)M"})
            grants += (grants.empty() ? L"\"*" : L" \"*") + trustee + rights + L"\"";
        names += (names.empty() ? L"" : L", ") + (sid ? entry : entry + L" (" + trustee + L")");
    }
    return grants;
}

// The SID of the account this action runs as, or empty.
std::vector<BYTE> ownAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const std::unique_ptr<void, BOOL (*)(HANDLE)> held(token, &CloseHandle);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (!size || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    const PSID own = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE *>(own), static_cast<BYTE *>(own) + GetLengthSid(own));
}

// What is wrong with the existing layout folder (empty when nothing is); the
// owner is checked only when checkOwner, and the account this action runs as
// is allowed too when allowOwnAccount.
std::wstring folderProblem(const std::wstring &folder, DWORD attributes, bool checkOwner, bool allowOwnAccount)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder + L" is a link (a junction or a symbolic link), not a folder: the layout would be kept where "
                        L"it leads. Delete it, then install again.";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return folder + L" is a file, not a folder. Delete it, then install again.";
    if (!checkOwner)
        return std::wstring();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"the owner of " + folder + L" cannot be read.";
    const LocalMemory held(descriptor, &LocalFree);
    const std::vector<BYTE> own = allowOwnAccount ? ownAccount() : std::vector<BYTE>();
    const bool trusted = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)
        || (!own.empty() && EqualSid(owner, const_cast<BYTE *>(own.data())));
    if (trusted)
        return std::wstring();
    const std::wstring ownerText = sidText(owner);
    return folder + L" was made before by " + (ownerText.empty() ? L"an unknown account" : ownerText) + L", not by Administrators or SYSTEM, and its owner could "
           L"change who may edit the layout. Delete it (or make Administrators its owner), then install again.";
}

// Whether both paths lead to one file (a link leads to what it names).
bool sameFile(const std::wstring &one, const std::wstring &other)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::wstring *paths[2] = {&one, &other};
    for (int i = 0; i < 2; ++i) {
        const HANDLE file = CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const BOOL read = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!read)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber
        && info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// The fields of CustomActionData, separated by "|", which no path holds.
std::vector<std::wstring> actionData(MSIHANDLE install)
{
    const std::wstring data = property(install, L"CustomActionData");
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (auto end = data.find(L'|'); end != std::wstring::npos; end = data.find(L'|', start)) {
        fields.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(data.substr(start));
    return fields;
}

// Logs who may change the layout when EDITORS sets it anew (names: the editors as told), and succeeds.
UINT announced(MSIHANDLE install, const std::wstring &names)
{
    if (!names.empty())
        say(install, INSTALLMESSAGE_INFO, L"who may change the layout is set anew: administrators and " + names);
    return ERROR_SUCCESS;
}

template <typename Action>
UINT guarded(MSIHANDLE install, Action action)
{
    // No exception leaves the DLL into Windows Installer, std::bad_alloc included;
    // the report of it builds no string.
    try {
        return action();
    } catch (...) {
        PMSIHANDLE record = MsiCreateRecord(0);
        MsiRecordSetStringW(record, 0, L"Floormap: an action of the installation ran out of memory.");
        MsiProcessMessage(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record);
        return UINT(ERROR_INSTALL_FAILURE);
    }
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckLayout(MSIHANDLE install)
{
    return guarded(install, [install] {
        const std::wstring editors = property(install, L"EDITORS");
        std::wstring names, editorsProblem;
        const std::wstring grants = editorGrants(editors, names, editorsProblem);
        if (!editorsProblem.empty())
            return refuse(install, editorsProblem);
        MsiSetPropertyW(install, L"LAYOUTGRANTS", grants.c_str());
        MsiSetPropertyW(install, L"LAYOUTNEW", L"");
        const std::wstring folder = withoutSeparator(property(install, L"LAYOUTDIR"));
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                return refuse(install, folder + L" cannot be examined (error " + std::to_wstring(error) + L").");
            MsiSetPropertyW(install, L"LAYOUTNEW", L"1");
            return announced(install, names);
        }
        // Once installed, the folder is Administrators' and nobody else can put another in its place.
        const bool installed = !property(install, L"Installed").empty()
            || !property(install, L"WIX_UPGRADE_DETECTED").empty();
        const std::wstring problem = folderProblem(folder, attributes, !installed, false);
        return problem.empty() ? announced(install, names) : refuse(install, problem);
    });
}

extern "C" __declspec(dllexport) UINT __stdcall VerifyLayout(MSIHANDLE install)
{
    return guarded(install, [install] {
        const std::wstring folder = withoutSeparator(actionData(install).front());
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return refuse(install, folder + L" is missing (error " + std::to_wstring(error) + L").");
        }
        const std::wstring problem = folderProblem(folder, attributes, true, true);
        return problem.empty() ? UINT(ERROR_SUCCESS) : refuse(install, problem);
    });
}

extern "C" __declspec(dllexport) UINT __stdcall MakeLink(MSIHANDLE install)
{
    return guarded(install, [install] {
        const std::vector<std::wstring> fields = actionData(install);
        if (fields.size() != 2)
            return refuse(install, L"the link's action lacks its paths.");
        const std::wstring &link = fields[0], &target = fields[1];
        if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (sameFile(link, target)) {
                say(install, INSTALLMESSAGE_INFO, L"the link " + link + L" is there already");
                return UINT(ERROR_SUCCESS);
            }
            return refuse(install, L"something other than the link to the layout is at " + link
                          + L". Move it away, then install again.");
        }
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
            const DWORD error = GetLastError();
            return refuse(install, L"the link " + link + L" to " + target + L" cannot be made (error "
                          + std::to_wstring(error) + L").");
        }
        return UINT(ERROR_SUCCESS);
    });
}

extern "C" __declspec(dllexport) UINT __stdcall ForgetPermissions(MSIHANDLE install)
{
    return guarded(install, [install] {
        const std::wstring file = actionData(install).front();
        if (!file.empty() && !DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            say(install, INSTALLMESSAGE_INFO, L"the saved permissions " + file + L" stay behind");
        return UINT(ERROR_SUCCESS);
    });
}
