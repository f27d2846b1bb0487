// The file layer on Windows: the input-file reader, the all-or-nothing save
// and the layout file written through them, on the system's own files.

#include "ini/IniFile.h"
#include "base/SaveFile.h"
#include "base/Bitmap.h"
#include "base/Errors.h"
#include "base/InputFile.h"
#include "base/SafePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>
#include <aclapi.h>

namespace {

// The bytes of the file at path, or a null array when it cannot be read.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The system's text for error as FormatMessageW gives it, untrimmed.
QString rawSystemText(DWORD error)
{
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        buffer, DWORD(std::size(buffer)), nullptr);
    return QString::fromWCharArray(buffer, qsizetype(length));
}

// True when text is the system's text for error with its trailing blanks, line breaks and full stops cut.
bool isTrimmedSystemText(const QString &text, DWORD error)
{
    const QString raw = rawSystemText(error);
    if (text.isEmpty() || !raw.startsWith(text))
        return false;
    for (const QChar c : QStringView(raw).mid(text.size()))
        if (c != u' ' && c != u'\r' && c != u'\n' && c != u'.')
            return false;
    return !text.endsWith(u'.') && !text.endsWith(u' ');
}

// A handle closed at the end of its scope.
struct Held
{
    HANDLE handle;
    ~Held()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Gives the well-known account these rights on path, beside its entries; true on success.
bool grant(const QString &path, WELL_KNOWN_SID_TYPE account, DWORD rights)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(account, nullptr, sid, &size))
        return false;
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = wide(path);
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSW access {};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL updated = nullptr;
    const bool made = SetEntriesInAclW(1, &access, old, &updated) == ERROR_SUCCESS;
    LocalFree(descriptor);
    const bool set = made
        && SetNamedSecurityInfoW(const_cast<wchar_t *>(name.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, updated, nullptr) == ERROR_SUCCESS;
    LocalFree(updated);
    return set;
}

// Makes the well-known account the owner of the link at path itself; true on success.
bool setOwner(const QString &path, WELL_KNOWN_SID_TYPE account)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(account, nullptr, sid, &size))
        return false;
    const Held link{CreateFileW(wide(path).c_str(), WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return link.handle != INVALID_HANDLE_VALUE
        && SetSecurityInfo(link.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr)
        == ERROR_SUCCESS;
}

// The time an hour ago, as a file time: a temporary file that old belongs to no running save.
FILETIME anHourAgo()
{
    FILETIME now {};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time {};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= quint64(3600) * 10'000'000;
    return FILETIME{time.LowPart, time.HighPart};
}

// A folder name of the rooms the program is used in, and one longer than MAX_PATH allows in plain form:
// 15 folders, then a name of 120 letters. Wine 8's ReplaceFileW cuts the replaced path to 259
// characters, back to a folder, and writes that folder with a name of its own, "\rf" and the tick
// count in hex, into a buffer of MAX_PATH: with short names all the way down that runs past the
// buffer and corrupts the caller's stack by as much as the tick count says. The cut falls in the
// long name, after a folder short enough.
const QString kChinese = QStringLiteral("電腦教室 地圖");
QString longFolder()
{
    QString name;
    for (int i = 0; i < 15; ++i)
        name += QStringLiteral("folder%1/").arg(i, 3, 10, QLatin1Char('0'));
    return name + QString(120, u'n') + u'/';
}

} // namespace

class TestWinFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    int m_case = 0;

    // A fresh folder under the test folder; sub is a further path inside it.
    QString folder(const QString &sub = QString())
    {
        const QString path = m_root.filePath(QStringLiteral("case%1/").arg(++m_case) + sub);
        return QDir().mkpath(path) ? QDir::cleanPath(path) : QString();
    }

    static QStringList entriesOf(const QString &path)
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    // Bytes come back exactly as stored: no CR LF turned into LF, no stop at 0x1A.
    void readsAnyPath_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::newRow("plain") << QString();
        QTest::newRow("Chinese folder") << kChinese;
        QTest::newRow("longer than MAX_PATH") << longFolder();
    }
    void readsAnyPath()
    {
        QFETCH(QString, sub);
        const QString path = folder(sub) + QStringLiteral("/sys.ini");
        QVERIFY(path.size() > 1);
        const QByteArray bytes("[sys]\r\ncount=1\r\n\x1a[PC1]\r\ncaption=PC1\n\0tail", 44);
        QVERIFY(putBytes(path, bytes));
        InputFile file(path);
        QCOMPARE(file.status(), InputFile::Status::Open);
        QCOMPARE(file.size(), qint64(bytes.size()));
        QByteArray read;
        QVERIFY(file.read(read, 1 << 20));
        QCOMPARE(read, bytes);
    }

    void missing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("error");
        QTest::newRow("no file") << QStringLiteral("map.bmp") << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("no folder") << QStringLiteral("gone/map.bmp") << uint(ERROR_PATH_NOT_FOUND);
    }
    void missing()
    {
        QFETCH(QString, name);
        QFETCH(uint, error);
        const QString path = folder() + u'/' + name;
        InputFile file(path);
        QCOMPARE(file.status(), InputFile::Status::Missing);
        QVERIFY2(isTrimmedSystemText(file.errorText(), error), qPrintable(file.errorText()));
        try {
            ReadBitmapFile(path);
            QFAIL("a missing picture was read");
        } catch (const EFOpenError &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot open file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorText()));
        }
    }

    // A folder, a device or a pipe in the file's place is refused at once, never read.
    void notRegular_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("NUL device") << QStringLiteral("device");
        QTest::newRow("named pipe") << QStringLiteral("pipe");
    }
    void notRegular()
    {
        QFETCH(QString, kind);
        QString path;
        Held pipe{INVALID_HANDLE_VALUE};
        if (kind == u"folder") {
            path = folder(QStringLiteral("map.bmp"));
        } else if (kind == u"device") {
            path = QStringLiteral("\\\\.\\NUL");
        } else {
            path = QStringLiteral("\\\\.\\pipe\\floormap-test-%1").arg(GetCurrentProcessId());
            // A server that never writes: a read of it would wait for ever.
            pipe.handle = CreateNamedPipeW(wide(path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
            QVERIFY(pipe.handle != INVALID_HANDLE_VALUE);
        }
        InputFile file(path);
        QCOMPARE(file.status(), InputFile::Status::NotRegular);
        QVERIFY(!file.errorText().isEmpty());
        QByteArray read;
        QVERIFY(!file.read(read, 16));
        QVERIFY(read.isEmpty());
    }

    // While the file is read no other program may write it; reading it as well is fine.
    void othersCannotWriteDuringRead()
    {
        const QString path = folder() + QStringLiteral("/map.bmp");
        QVERIFY(putBytes(path, "BM"));
        InputFile file(path);
        QCOMPARE(file.status(), InputFile::Status::Open);
        Held writer{CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr)};
        QVERIFY(writer.handle == INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        Held reader{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
        QVERIFY(reader.handle != INVALID_HANDLE_VALUE);
    }

    // A file another program holds open for writing cannot be opened: the system's reason is given.
    void openForWritingElsewhere()
    {
        const QString path = folder(kChinese) + QStringLiteral("/map.bmp");
        QVERIFY(putBytes(path, "BM"));
        Held writer{CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr)};
        QVERIFY(writer.handle != INVALID_HANDLE_VALUE);
        InputFile file(path);
        QCOMPARE(file.status(), InputFile::Status::Failed);
        QVERIFY2(isTrimmedSystemText(file.errorText(), ERROR_SHARING_VIOLATION), qPrintable(file.errorText()));
        try {
            ReadBitmapFile(path);
            QFAIL("a picture open for writing was read");
        } catch (const EFOpenError &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot open file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorText()));
        }
    }

    void replaceMakesNewFile_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::newRow("plain") << QString();
        QTest::newRow("Chinese folder") << kChinese;
        QTest::newRow("longer than MAX_PATH") << longFolder();
    }
    void replaceMakesNewFile()
    {
        QFETCH(QString, sub);
        const QString dir = folder(sub);
        const QString path = dir + QStringLiteral("/sys.ini");
        if (sub == longFolder()) {
            // The prefix \\?\ and the folders before the long name, after which Wine's cut must leave room.
            const qsizetype before = QFileInfo(dir).path().size() + 4;
            QVERIFY2(before + 12 <= MAX_PATH && before + 121 >= MAX_PATH, qPrintable(dir));
        }
        QVERIFY(SaveFile::CanReplace(path));
        QVERIFY(SaveFile::Replace(path, "[sys]\r\ncount=0\r\n"));
        QCOMPARE(bytesOf(path), QByteArray("[sys]\r\ncount=0\r\n"));
        QCOMPARE(entriesOf(dir), QStringList{QStringLiteral("sys.ini")}); // no temporary file left
        QVERIFY(SaveFile::Replace(path, "[sys]\r\ncount=1\r\n"));
        QCOMPARE(bytesOf(path), QByteArray("[sys]\r\ncount=1\r\n"));
        QCOMPARE(entriesOf(dir), QStringList{QStringLiteral("sys.ini")});
    }

    // The new text takes the old file's place with the old file's attributes.
    void replaceKeepsAttributes()
    {
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/sys.ini");
        QVERIFY(putBytes(path, "old"));
        QVERIFY(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
        QVERIFY(SaveFile::Replace(path, "new"));
        QCOMPARE(bytesOf(path), QByteArray("new"));
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
        QVERIFY(attributes & FILE_ATTRIBUTE_HIDDEN);
        QCOMPARE(entriesOf(dir), QStringList{QStringLiteral("sys.ini")});
    }

    // When the old file cannot be replaced it stays as it was, and no temporary file is left.
    void failedReplaceKeepsOldFile()
    {
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/sys.ini");
        QVERIFY(putBytes(path, "old"));
        Held holder{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
        QVERIFY(holder.handle != INVALID_HANDLE_VALUE);
        QVERIFY(!SaveFile::Replace(path, "new"));
        CloseHandle(holder.handle);
        holder.handle = INVALID_HANDLE_VALUE;
        QCOMPARE(bytesOf(path), QByteArray("old"));
        // Only our own temporary files are looked for: Wine's ReplaceFileW leaves one of its own behind.
        const QStringList ours = entriesOf(dir).filter(QRegularExpression(QStringLiteral("^\\.sys\\.ini\\.")));
        QCOMPARE(ours, QStringList());
    }

    void canReplace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");
        QTest::newRow("new file") << QStringLiteral("new") << true;
        QTest::newRow("file") << QStringLiteral("file") << true;
        QTest::newRow("read-only file") << QStringLiteral("read-only") << false;
        QTest::newRow("folder in its place") << QStringLiteral("folder") << false;
        QTest::newRow("missing folder") << QStringLiteral("no folder") << false;
    }
    void canReplace()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        const QString dir = folder();
        QString path = dir + QStringLiteral("/sys.ini");
        if (kind == u"file" || kind == u"read-only")
            QVERIFY(putBytes(path, "old"));
        if (kind == u"read-only")
            QVERIFY(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        if (kind == u"no folder")
            path = dir + QStringLiteral("/gone/sys.ini");
        QCOMPARE(SaveFile::CanReplace(path), expected);
        QCOMPARE(entriesOf(dir), kind == u"new" || kind == u"no folder" ? QStringList() : QStringList{QStringLiteral("sys.ini")});
        if (kind == u"read-only")
            SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // A temporary file that a killed save left long ago is removed; one of a save in progress stays.
    void staleTemporariesRemoved()
    {
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/sys.ini");
        const QString stale = QStringLiteral(".sys.ini.0123456789abcdef.tmp");
        const QString fresh = QStringLiteral(".sys.ini.fedcba9876543210.tmp");
        const QString other = QStringLiteral(".sys.ini.notours.tmp");
        for (const QString &name : {stale, fresh, other})
            QVERIFY(putBytes(dir + u'/' + name, "partial"));
        for (const QString &name : {stale, other}) {
            Held file{CreateFileW(wide(dir + u'/' + name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
            QVERIFY(file.handle != INVALID_HANDLE_VALUE);
            const FILETIME old = anHourAgo();
            QVERIFY(SetFileTime(file.handle, nullptr, nullptr, &old));
        }
        QVERIFY(SaveFile::Replace(path, "new"));
        QStringList expected{fresh, other, QStringLiteral("sys.ini")};
        QStringList found = entriesOf(dir);
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
    }

    // Who may write a folder, from its DACL: only the user and the trusted
    // accounts keep it unshared; any other account that may add, remove or
    // rename entries shares it.
    void othersMayWrite_data()
    {
        QTest::addColumn<int>("account"); // a WELL_KNOWN_SID_TYPE given rights on the folder; -1: none
        QTest::addColumn<uint>("rights");
        QTest::addColumn<bool>("shared");
        QTest::newRow("the user's own folder") << -1 << 0u << false;
        QTest::newRow("Everyone may read") << int(WinWorldSid) << uint(FILE_GENERIC_READ | FILE_TRAVERSE) << false;
        QTest::newRow("Everyone may add files") << int(WinWorldSid) << uint(FILE_ADD_FILE) << true;
        QTest::newRow("Everyone may change everything") << int(WinWorldSid) << uint(GENERIC_ALL) << true;
        QTest::newRow("Administrators may change everything") << int(WinBuiltinAdministratorsSid) << uint(GENERIC_ALL) << false;
    }
    void othersMayWrite()
    {
        QFETCH(int, account);
        QFETCH(uint, rights);
        QFETCH(bool, shared);
        const QString dir = folder();
        if (account >= 0)
            QVERIFY(grant(dir, WELL_KNOWN_SID_TYPE(account), rights));
        QCOMPARE(SafePath::OthersMayWrite(dir), shared);
    }

    // A symbolic link is followed where the user made it, in a folder of his
    // own or a shared one; one of another owner in a folder others may write
    // loads as no file and refuses the save, and its target keeps its bytes.
    void reparsePointRule_data()
    {
        QTest::addColumn<bool>("sharedFolder");
        QTest::addColumn<bool>("ownedByAnother");
        QTest::addColumn<bool>("followed");
        QTest::newRow("the user's link in his own folder") << false << false << true;
        QTest::newRow("the user's link in a shared folder") << true << false << true;
        QTest::newRow("another's link in the user's own folder") << false << true << true;
        QTest::newRow("another's link in a shared folder") << true << true << false;
    }
    void reparsePointRule()
    {
        QFETCH(bool, sharedFolder);
        QFETCH(bool, ownedByAnother);
        QFETCH(bool, followed);
        const QString room = folder(QStringLiteral("room"));
        const QString target = QFileInfo(room).path() + QStringLiteral("/layout.ini");
        const QByteArray old("[sys]\r\ncount=7\r\n");
        QVERIFY(putBytes(target, old));
        const QString path = room + QStringLiteral("/sys.ini");
        if (!CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
            || !(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
            || GetFileAttributesW(wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
            QSKIP("this system makes no symbolic link (Wine 8 has none)");
        if (ownedByAnother && !setOwner(path, WinBuiltinUsersSid))
            QSKIP("this system cannot give a link to another owner");
        if (sharedFolder)
            QVERIFY(grant(room, WinWorldSid, FILE_ADD_FILE | FILE_DELETE_CHILD));
        InputFile file(path);
        QCOMPARE(file.status(), followed ? InputFile::Status::Open : InputFile::Status::Refused);
        QCOMPARE(SaveFile::CanReplace(path), followed);
        QCOMPARE(SaveFile::Replace(path, "[sys]\r\ncount=2\r\n"), followed);
        QCOMPARE(bytesOf(target), followed ? QByteArray("[sys]\r\ncount=2\r\n") : old);
        QVERIFY(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        QCOMPARE(entriesOf(room), QStringList{QStringLiteral("sys.ini")});
    }

    // Among 1,000 stale leftovers and 1,000 folders of such names a save
    // removes a fixed number of the files, the next one as many again, and
    // leaves the folders alone.
    void leftoverSweepBounded()
    {
        constexpr int kEach = 1000;
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/sys.ini");
        const FILETIME old = anHourAgo();
        for (int i = 0; i < 2 * kEach; ++i) {
            const QString name = dir + QStringLiteral("/.sys.ini.%1.tmp").arg(i, 16, 16, QLatin1Char('0'));
            if (i % 2 == 0) {
                Held file{CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)};
                QVERIFY(file.handle != INVALID_HANDLE_VALUE);
                QVERIFY(SetFileTime(file.handle, nullptr, nullptr, &old));
            } else {
                QVERIFY(CreateDirectoryW(wide(name).c_str(), nullptr));
            }
        }
        const auto count = [&](QDir::Filters kind) {
            return QDir(dir).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".tmp")).size();
        };
        QVERIFY(SaveFile::Replace(path, "[sys]\r\ncount=1\r\n"));
        QCOMPARE(count(QDir::Files), kEach - SaveFile::kLeftoversPerSave);
        QCOMPARE(count(QDir::Dirs), kEach);
        QVERIFY(SaveFile::Replace(path, "[sys]\r\ncount=2\r\n"));
        QCOMPARE(count(QDir::Files), kEach - 2 * SaveFile::kLeftoversPerSave);
        QCOMPARE(count(QDir::Dirs), kEach);
    }

    // New layout files get the platform's line ends; existing files keep theirs.
    void layoutFileLineEnds_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("new file") << QByteArray() << QByteArray("[sys]\r\ncount=1\r\n[PC1]\r\ncaption=PC1\r\n");
        QTest::newRow("LF file") << QByteArray("[sys]\ncount=3\n") << QByteArray("[sys]\ncount=1\n[PC1]\ncaption=PC1\n");
        QTest::newRow("CR LF file") << QByteArray("[sys]\r\ncount=3\r\n")
                                    << QByteArray("[sys]\r\ncount=1\r\n[PC1]\r\ncaption=PC1\r\n");
    }
    void layoutFileLineEnds()
    {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, expected);
        const QString path = folder(kChinese) + QStringLiteral("/sys.ini");
        if (!old.isEmpty())
            QVERIFY(putBytes(path, old));
        {
            TIniFile ini(path);
            ini.WriteInteger(u"sys", u"count", 1);
            ini.WriteString(u"PC1", u"caption", u"PC1");
            ini.UpdateFile();
        }
        QCOMPARE(bytesOf(path), expected);
        TIniFile again(path);
        QCOMPARE(again.ReadInteger(u"sys", u"count", 0), 1);
        QCOMPARE(again.ReadString(u"PC1", u"caption", QString()), QStringLiteral("PC1"));
    }

    // A layout file that cannot be written: the write error with the file's full path, the file unchanged.
    void layoutWriteError_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << QStringLiteral("read-only");
        QTest::newRow("folder in its place") << QStringLiteral("folder");
        QTest::newRow("missing folder") << QStringLiteral("no folder");
    }
    void layoutWriteError()
    {
        QFETCH(QString, kind);
        const QString dir = folder(kChinese);
        QString path = dir + QStringLiteral("/sys.ini");
        if (kind == u"read-only") {
            QVERIFY(putBytes(path, "[sys]\r\ncount=3\r\n"));
            QVERIFY(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        } else {
            path = dir + QStringLiteral("/gone/sys.ini");
        }
        try {
            TIniFile ini(path);
            ini.WriteInteger(u"sys", u"count", 1);
            QFAIL("an unwritable layout file was written");
        } catch (const EIniFileException &e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
        }
        if (kind == u"read-only") {
            QCOMPARE(bytesOf(path), QByteArray("[sys]\r\ncount=3\r\n"));
            SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        QCOMPARE(entriesOf(dir).size(), kind == u"no folder" ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestWinFile)
#include "tst_winfile.moc"
