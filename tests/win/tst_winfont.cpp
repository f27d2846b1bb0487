// The window's font on Traditional Chinese Windows, where MingLiU is
// installed under its family name "細明體" (its English name is "MingLiU").
// The test installs a face of that name for itself (a free face renamed in
// its name table) before the application starts, and runs with the system's
// language set to Traditional Chinese (LCID 0x404).

#include "tests/TestApp.h"
#include "unit1/unit1.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <windows.h>

namespace {

const QString kMing = QStringLiteral("細明體");

quint32 be32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint16 be16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16(p[0] << 8 | p[1]);
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8)).append(char(v & 0xff));
}

void set32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// The TrueType font sfnt with a new name table: family "細明體" in Traditional
// Chinese (0x404) and "MingLiU" in English (0x409). Empty when sfnt is no TrueType font.
QByteArray renamedFont(QByteArray sfnt)
{
    if (sfnt.size() < 12 || be32(sfnt, 0) != 0x00010000)
        return {};
    struct Name
    {
        quint16 language, id;
        QString text;
    };
    const Name names[] = {{0x404, 1, kMing}, {0x404, 2, QStringLiteral("Regular")}, {0x404, 4, kMing},
                          {0x409, 1, QStringLiteral("MingLiU")}, {0x409, 2, QStringLiteral("Regular")},
                          {0x409, 4, QStringLiteral("MingLiU")}, {0x409, 6, QStringLiteral("MingLiU")}};
    QByteArray table;
    QByteArray strings;
    const quint16 count = quint16(std::size(names));
    put16(table, 0);
    put16(table, count);
    put16(table, quint16(6 + 12 * count));
    for (const Name &name : names) {
        QByteArray text;
        for (const QChar c : name.text)
            put16(text, c.unicode());
        for (const quint16 field : {quint16(3), quint16(1), name.language, name.id, quint16(text.size()), quint16(strings.size())})
            put16(table, field);
        strings += text;
    }
    table += strings;
    while (table.size() % 4)
        table.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4)
        sum += be32(table, i);

    const quint16 tables = be16(sfnt, 4);
    for (quint16 t = 0; t < tables; ++t) {
        const qsizetype record = 12 + 16 * qsizetype(t);
        if (record + 16 > sfnt.size())
            return {};
        if (sfnt.mid(record, 4) == "name") {
            while (sfnt.size() % 4)
                sfnt.append('\0');
            set32(sfnt, record + 4, sum);
            set32(sfnt, record + 8, quint32(sfnt.size()));
            set32(sfnt, record + 12, quint32(table.size()));
            return sfnt + table;
        }
    }
    return {};
}

QTemporaryDir &fontFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// Installs the renamed face for this process; false when that fails.
bool installMing()
{
    QFile source(QStringLiteral(FLOORMAP_FREE_FACE));
    if (!source.open(QIODevice::ReadOnly) || !fontFolder().isValid())
        return false;
    const QByteArray font = renamedFont(source.readAll());
    const QString path = fontFolder().filePath(QStringLiteral("mingliu.ttf"));
    QFile target(path);
    if (font.isEmpty() || !target.open(QIODevice::WriteOnly) || target.write(font) != font.size())
        return false;
    target.close();
    return AddFontResourceExW(reinterpret_cast<const wchar_t *>(path.utf16()), FR_PRIVATE, nullptr) > 0;
}

} // namespace

class TestWinFont : public QObject
{
    Q_OBJECT

private slots:
    void mingFound()
    {
        QCOMPARE(GetUserDefaultLangID(), LANGID(0x404));
        QVERIFY(QFontDatabase::hasFamily(kMing));
        TForm1 form;
        const QFontInfo info(form.font());
        QCOMPARE(info.family(), kMing);
        QCOMPARE(info.pixelSize(), 16);
        // Every control takes the window's face.
        QCOMPARE(QFontInfo(form.Button1->font()).family(), kMing);
    }
};

int main(int argc, char **argv)
{
    const bool installed = installMing();
    TApplication app(argc, argv);
    SetErrorBoxRecorder([](const QString &caption, const QString &text) {
        recordedErrorBoxes().append(caption + QLatin1Char('|') + text);
    });
    if (!installed) {
        qCritical("could not install the renamed face from %s", FLOORMAP_FREE_FACE);
        return 1;
    }
    TestWinFont test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winfont.moc"
