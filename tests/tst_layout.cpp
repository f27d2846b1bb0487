#include "tests/Room.h"
#include "tests/Fixture.h"
#include "tests/SystemError.h"
#include "ini/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The layout file "sys.ini": what a save writes, what a load builds from it,
// the naming errors and the count bound of a load, the write error, and the
// layout at start-up.
namespace {

const QString kLayout = QStringLiteral("sys.ini");
// Points of the map panel where the sample map.bmp shows the aisle (white)
// and a desk, away from every marker these tests place.
const QPoint kAisle(229, 201);
const QPoint kDesk(41, 51);
const QColor kWhite(255, 255, 255);
const QColor kDeskColour(222, 184, 135);

// The bytes of the fixture file name under tests/data/layout.
QByteArray fixture(const char *name)
{
    return dataBytes(QStringLiteral("layout/") + QLatin1String(name));
}

// The bytes as a save writes them to a new layout file: with the platform's own
// line ends (a file that exists keeps its own).
QByteArray asNewFile(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

// The lines a save writes for one marker: its section header and five keys.
QByteArray sectionText(const QString &name, const QString &caption, qint64 left, qint64 top, qint64 width,
                       qint64 height)
{
    return (QLatin1Char('[') + name + QStringLiteral("]\ncaption=") + caption
            + QStringLiteral("\nleft=%1\ntop=%2\nwidth=%3\nheight=%4\n").arg(left).arg(top).arg(width).arg(height))
        .toUtf8();
}

// A layout file listing count markers; section PCn holds the n-th caption,
// the marker 55 pixels right of the one before, from (10, 10), 50 x 30.
QByteArray layoutWith(const QStringList &captions, int count)
{
    QByteArray text = "[sys]\ncount=" + QByteArray::number(count) + '\n';
    for (int i = 0; i < captions.size(); ++i)
        text += sectionText(QStringLiteral("PC%1").arg(i + 1), captions[i], 10 + 55 * i, 10, 50, 30);
    return text;
}

// Every marker, back to front, as "name|caption|left|top|width|height".
QStringList board(TForm1 &form)
{
    QStringList out;
    for (int i = 0; i < form.Panel2->ControlCount(); ++i) {
        const TLabel &m = form.Panel2->Controls(i);
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(m.Name(), m.Caption())
                   .arg(m.Left())
                   .arg(m.Top())
                   .arg(m.Width())
                   .arg(m.Height());
    }
    return out;
}

// The expected board with "blank" standing for the size of an empty label in
// the map panel's font: one blank wide and one line high.
QStringList withBlankSize(QStringList expected, TForm1 &form)
{
    const QFontMetrics metrics = form.Panel2->fontMetrics();
    // One blank wide and one line high, the line with the font's leading.
    const QSize size = metrics.size(0, QStringLiteral(" "));
    const QString blank = QStringLiteral("%1|%2").arg(size.width()).arg(size.height());
    for (QString &line : expected)
        line.replace(QLatin1String("blank"), blank);
    return expected;
}

// The first marker that is not as a load leaves it (yellow, fixed size,
// centred, toggling on a click, no drag), or empty when all are.
QString notAsLoaded(TForm1 &form)
{
    for (int i = 0; i < form.Panel2->ControlCount(); ++i) {
        const TLabel &m = form.Panel2->Controls(i);
        const bool loaded = m.Color() == clYellow && !m.AutoSize() && m.Alignment() == TAlignment::taCenter
            && m.Layout() == TTextLayout::tlCenter
            && m.OnClick == TNotifyEvent::Bind<&TForm1::MarkerClick>(&form) && !m.OnMouseDown && !m.OnMouseMove
            && !m.OnMouseUp;
        if (!loaded)
            return QStringLiteral("marker %1 (%2)").arg(i + 1).arg(m.Caption());
    }
    return QString();
}

// Every entry of a folder, hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The text of the write error's box for the room's layout file.
QString writeErrorBox(const Room &room)
{
    return QStringLiteral("floormap|Unable to write to %1.").arg(QDir::toNativeSeparators(room.path(kLayout)));
}

// Keeps the room's layout file from being written, in one of several ways,
// and gives the room back as it was when it goes.
class WriteBlock final
{
public:
    WriteBlock(const Room &room, const QString &how) : m_room(room), m_how(how)
    {
        if (how == "read-only file") {
#ifdef Q_OS_WIN
            SetFileAttributesW(nativeLayout().c_str(), FILE_ATTRIBUTE_READONLY);
#else
            ::chmod(QFile::encodeName(room.path(kLayout)).constData(), 0444);
#endif
        }
#ifdef Q_OS_UNIX
        else if (how == "read-only folder") {
            ::chmod(QFile::encodeName(room.folder()).constData(), 0555);
        } else if (how == "full disk") {
            // A tiny file system over the room, holding the old layout and
            // filled to the last byte.
            const QByteArray old = room.read(kLayout);
            if (::mount("tmpfs", QFile::encodeName(room.folder()).constData(), "tmpfs", 0, "size=64k,mode=0755")
                != 0) {
                m_skip = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            m_mounted = true;
            room.write(kLayout, old);
            fill(room.path(QStringLiteral("filler")));
        }
#endif
    }

    ~WriteBlock()
    {
#ifdef Q_OS_WIN
        if (m_how == "read-only file")
            SetFileAttributesW(nativeLayout().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
        if (m_how == "read-only file")
            ::chmod(QFile::encodeName(m_room.path(kLayout)).constData(), 0644);
        else if (m_how == "read-only folder")
            ::chmod(QFile::encodeName(m_room.folder()).constData(), 0700);
        else if (m_mounted && ::umount(QFile::encodeName(m_room.folder()).constData()) != 0)
            ::umount2(QFile::encodeName(m_room.folder()).constData(), MNT_DETACH);
#endif
    }

    WriteBlock(const WriteBlock &) = delete;
    WriteBlock &operator=(const WriteBlock &) = delete;

    // Why this way of blocking cannot be had here, or empty.
    const QString &skipReason() const { return m_skip; }

    // Runs a step of the program. A file size limit holds only during the
    // step, so that the test's own output is never cut.
    template <typename Step>
    void during(Step step) const
    {
#ifdef Q_OS_UNIX
        if (m_how != "file size limit") {
            step();
            return;
        }
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        tiny.rlim_cur = 64;
        // SIGXFSZ ignored, as the program's start (and the test's main) leaves it.
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        step();
        ::setrlimit(RLIMIT_FSIZE, &old);
#else
        step();
#endif
    }

private:
#ifdef Q_OS_WIN
    std::wstring nativeLayout() const { return QDir::toNativeSeparators(m_room.path(kLayout)).toStdWString(); }
#else
    // Writes a file at path until the file system is full.
    static void fill(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const QByteArray block(4096, 'x');
        for (int size = block.size(); fd >= 0 && size > 0;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n <= 0)
                break;
            if (n < size)
                size = 1; // the last bytes one at a time
        }
        if (fd >= 0)
            ::close(fd);
    }
#endif

    const Room &m_room;
    QString m_how;
    QString m_skip;
    bool m_mounted = false;
};

} // namespace

class TestLayout final : public QObject
{
    Q_OBJECT

private slots:
    // From an empty folder: "ok" with 3, a move saved with "save", then "ok"
    // with 2, each leaving exactly these bytes in the file.
    void workedExample()
    {
        Room room;
        auto form = room.start();
        QVERIFY(!QFile::exists(room.path(kLayout)));
        generate(*form, QStringLiteral("3"));
        const QByteArray grid3 = "[sys]\ncount=3\n"
                                 "[PC1]\ncaption=PC1\nleft=10\ntop=10\nwidth=50\nheight=30\n"
                                 "[PC2]\ncaption=PC2\nleft=65\ntop=10\nwidth=50\nheight=30\n"
                                 "[PC3]\ncaption=PC3\nleft=120\ntop=10\nwidth=50\nheight=30\n";
        QCOMPARE(room.read(kLayout), asNewFile(grid3));

        // The drag, then "save": only the two lines of PC2's place change,
        // and the board keeps its colours and places.
        TLabel *pc2 = findMarker(*form, "PC2");
        pc2->SetLeft(200);
        pc2->SetTop(150);
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC1")));
        const QStringList moved = board(*form);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QByteArray dragged = grid3;
        dragged.replace("[PC2]\ncaption=PC2\nleft=65\ntop=10\n", "[PC2]\ncaption=PC2\nleft=200\ntop=150\n");
        QCOMPARE(room.read(kLayout), asNewFile(dragged));
        QCOMPARE(board(*form), moved);
        QCOMPARE(findMarker(*form, "PC1")->Color(), clRed);

        // A grid of 2: PC1 and PC2 anew, PC3 left as it was.
        generate(*form, QStringLiteral("2"));
        QByteArray grid2 = grid3;
        grid2.replace("count=3", "count=2");
        QCOMPARE(room.read(kLayout), asNewFile(grid2));

        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board(*form), (QStringList{"PC1|PC1|10|10|50|30", "PC2|PC2|65|10|50|30"}));
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // A grid of 3 after one of 5 writes PC1 to PC3 anew and leaves the saved
    // values of PC4 and PC5 as they were.
    void smallerGrid()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("5"));
        findMarker(*form, "PC1")->SetBounds(300, 250, 50, 30);
        findMarker(*form, "PC4")->SetBounds(400, 300, 50, 30);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        generate(*form, QStringLiteral("3"));
        const QByteArray expected = "[sys]\ncount=3\n" + sectionText("PC1", "PC1", 10, 10, 50, 30)
            + sectionText("PC2", "PC2", 65, 10, 50, 30) + sectionText("PC3", "PC3", 120, 10, 50, 30)
            + sectionText("PC4", "PC4", 400, 300, 50, 30) + sectionText("PC5", "PC5", 230, 10, 50, 30);
        QCOMPARE(room.read(kLayout), asNewFile(expected));
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(form->Panel2->ControlCount(), 3);
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // Files whose count gives an empty board: no message; a save then writes
    // count=0 in its place (or a new [sys] at the end) and keeps every marker
    // section; the next load is empty again.
    void emptyBoard_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray sections = sectionText("PC1", "PC1", 10, 10, 50, 30) + sectionText("PC2", "PC2", 65, 10, 50, 30);
        QTest::newRow("no count") << sections << sections + "[sys]\ncount=0\n";
        QTest::newRow("count abc") << "[sys]\ncount=abc\n" + sections << "[sys]\ncount=0\n" + sections;
        QTest::newRow("count empty") << "[sys]\ncount=\n" + sections << "[sys]\ncount=0\n" + sections;
        QTest::newRow("count 0") << "[sys]\ncount=0\n" + sections << "[sys]\ncount=0\n" + sections;
        QTest::newRow("count -5") << "[sys]\ncount=-5\n" + sections << "[sys]\ncount=0\n" + sections;
        QTest::newRow("count beyond 32 bits") << "[sys]\ncount=4294967298\n" + sections
                                              << "[sys]\ncount=0\n" + sections;
    }

    void emptyBoard()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QByteArray, saved);
        Room room;
        room.write(kLayout, layout);
        auto form = room.start();
        QCOMPARE(form->Panel2->ControlCount(), 0);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(room.read(kLayout), saved);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(form->Panel2->ControlCount(), 0);
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // No layout file: an empty board and no message; neither start-up nor
    // "load" creates the file; the first "save" does.
    void noLayoutFile()
    {
        Room room;
        auto form = room.start();
        QCOMPARE(form->Panel2->ControlCount(), 0);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(form->Panel2->ControlCount(), 0);
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(entries(room.folder()), QStringList{"map.bmp"});
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(room.read(kLayout), asNewFile("[sys]\ncount=0\n"));
    }

    // "load" after unsaved moves and colour changes brings back the saved
    // places, all yellow and toggling, even while the mode group shows
    // design mode.
    void loadDropsChanges_data()
    {
        QTest::addColumn<bool>("designMode");
        QTest::newRow("normal mode") << false;
        QTest::newRow("design mode shown") << true;
    }

    void loadDropsChanges()
    {
        QFETCH(bool, designMode);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("4"));
        const QStringList saved = board(*form);
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC1")));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC3")));
        findMarker(*form, "PC2")->SetBounds(300, 200, 50, 30);
        findMarker(*form, "PC4")->SetLeft(-20);
        QCOMPARE(findMarker(*form, "PC3")->Color(), clRed);
        if (designMode) {
            QTest::mouseClick(form->rg1->Item(0), Qt::LeftButton);
            QCOMPARE(form->rg1->ItemIndex(), 0);
            QVERIFY(findMarker(*form, "PC1")->OnMouseDown);
        }
        const QByteArray file = room.read(kLayout);

        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board(*form), saved);
        QCOMPARE(notAsLoaded(*form), QString());
        QCOMPARE(form->rg1->ItemIndex(), designMode ? 0 : 1);
        QCOMPARE(room.read(kLayout), file);
        QVERIFY(recordedErrorBoxes().isEmpty());

        // A click toggles the loaded marker; a press and move does not drag it.
        TLabel &pc2 = *findMarker(*form, "PC2");
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, middleOf(pc2));
        QTest::mouseMove(form->Panel2, middleOf(pc2) + QPoint(30, 40));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, middleOf(pc2) + QPoint(30, 40));
        QCOMPARE(QPoint(pc2.Left(), pc2.Top()), QPoint(65, 10));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(pc2));
        QCOMPARE(pc2.Color(), clRed);
    }

    // Layout files as people leave them: each loads at start-up and again on
    // "load" into exactly these markers, with no message, and stays unchanged.
    void loadFile_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QStringList>("markers");

        QStringList sixty;
        for (int i = 0; i < 60; ++i)
            sixty << QStringLiteral("PC%1|PC%1|%2|%3|50|30").arg(i + 1).arg(10 + 55 * (i % 9)).arg(10 + 35 * (i / 9));
        QTest::newRow("60 markers") << fixture("sixty_markers.ini") << sixty;
        QTest::newRow("count above the sections")
            << fixture("fewer_sections.ini")
            << QStringList{"PC1|PC1|10|10|50|30", "PC2|PC2|65|10|50|30", "PC3|PC3|120|10|50|30", "||0|0|0|0",
                           "||0|0|0|0"};
        QTest::newRow("empty caption") << fixture("empty_caption.ini")
                                       << QStringList{"||20|30|40|25", "||100|60|45|35"};
        QTest::newRow("number forms") << fixture("number_forms.ini")
                                      << QStringList{"PC1|PC1|30|10|50|30", "PC2|PC2|30|45|50|30",
                                                     "PC3|PC3|30|80|50|30", "PC4|PC4|100|10|0|30",
                                                     "PC5|PC5|100|45|0|30"};
        QTest::newRow("letter case") << fixture("letter_case.ini")
                                     << QStringList{"PC1|PC1|15|25|50|30", "PC2|PC2|70|25|50|30"};
        QTest::newRow("hand edited") << fixture("hand_edited.ini")
                                     << QStringList{"PC1|PC1|25|35|50|30", "PC2|PC2|80|35|50|30"};
        QTest::newRow("caption of another section")
            << fixture("caption_elsewhere.ini") << QStringList{"PC50|PC50|100|120|40|20", "PC2|PC2|200|120|40|20"};
        QTest::newRow("the window's own name") << layoutWith({"Form1", "TForm1"}, 2)
                                               << QStringList{"Form1|Form1|10|10|50|30", "TForm1|TForm1|65|10|50|30"};
    }

    void loadFile()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QStringList, markers);
        Room room;
        room.write(kLayout, layout);
        auto form = room.start();
        QCOMPARE(board(*form), markers);
        QCOMPARE(notAsLoaded(*form), QString());
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board(*form), markers);
        QCOMPARE(notAsLoaded(*form), QString());
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(room.read(kLayout), layout);
    }

    // A marker saved under another name than the section it was read from:
    // the save adds a section of that name at the end and leaves PC1 as it
    // was, so the next load reads PC1's old values again.
    void savedUnderItsName()
    {
        Room room;
        const QByteArray layout = fixture("caption_elsewhere.ini");
        room.write(kLayout, layout);
        auto form = room.start();
        findMarker(*form, "PC50")->SetLeft(300);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(room.read(kLayout), layout + sectionText("PC50", "PC50", 300, 120, 40, 20));
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(findMarker(*form, "PC50")->Left(), 100);
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // A caption that cannot become the marker's name stops the load there:
    // the markers before it are complete, the failing one keeps its caption
    // without a name at (0, 0) in the size of an empty label, and no more
    // follow; the picture stays drawn. A save then writes that board as it
    // is, the nameless marker under the empty section name.
    void namingError_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("left");

        QTest::newRow("two sections captioned PC2")
            << fixture("duplicate_caption.ini") << "A component named \u2068PC2\u2069 already exists."
            << QStringList{"PC2|PC2|100|100|50|30", "|PC2|0|0|blank"};
        QTest::newRow("image1") << layoutWith({"image1", "PC2"}, 2) << "A component named \u2068image1\u2069 already exists."
                                << QStringList{"|image1|0|0|blank"};
        QTest::newRow("IMAGE1 after a marker")
            << layoutWith({"PC1", "IMAGE1", "PC3"}, 3) << "A component named \u2068IMAGE1\u2069 already exists."
            << QStringList{"PC1|PC1|10|10|50|30", "|IMAGE1|0|0|blank"};
        QTest::newRow("Panel2") << layoutWith({"PC1", "Panel2"}, 2) << "A component named \u2068Panel2\u2069 already exists."
                                << QStringList{"PC1|PC1|10|10|50|30", "|Panel2|0|0|blank"};
        QTest::newRow("edit1") << layoutWith({"PC1", "PC2", "edit1"}, 4) << "A component named \u2068edit1\u2069 already exists."
                               << QStringList{"PC1|PC1|10|10|50|30", "PC2|PC2|65|10|50|30", "|edit1|0|0|blank"};
        QTest::newRow("pc1 after PC1") << layoutWith({"PC1", "pc1"}, 2) << "A component named \u2068pc1\u2069 already exists."
                                       << QStringList{"PC1|PC1|10|10|50|30", "|pc1|0|0|blank"};
        const QString longName = QStringLiteral("PC_") + QString(200, u'x');
        QTest::newRow("a long name after its own in capitals")
            << layoutWith({"PC1", longName, longName.toUpper()}, 3)
            << "A component named \u2068" + longName.toUpper() + "\u2069 already exists."
            << QStringList{"PC1|PC1|10|10|50|30", longName + '|' + longName + "|65|10|50|30",
                           "|" + longName.toUpper() + "|0|0|blank"};
        QTest::newRow("a blank") << layoutWith({"PC1", "PC 2"}, 3) << "''\u2068PC 2\u2069'' is not a valid component name."
                                 << QStringList{"PC1|PC1|10|10|50|30", "|PC 2|0|0|blank"};
        QTest::newRow("leading digit") << layoutWith({"2PC"}, 1) << "''\u20682PC\u2069'' is not a valid component name."
                                       << QStringList{"|2PC|0|0|blank"};
        QTest::newRow("letter outside ASCII")
            << layoutWith({"PC1", "PCé"}, 2) << "''\u2068PCé\u2069'' is not a valid component name."
            << QStringList{"PC1|PC1|10|10|50|30", "|PCé|0|0|blank"};
    }

    void namingError()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QString, box);
        QFETCH(QStringList, left);
        Room room;
        auto form = room.start();
        room.write(kLayout, layout);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|" + box});
        QCOMPARE(board(*form), withBlankSize(left, *form));
        QCOMPARE(notAsLoaded(*form), QString());
        QCOMPARE(room.read(kLayout), layout);
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(kAisle), kWhite);
        QCOMPARE(shot.pixelColor(kDesk), kDeskColour);

        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes().size(), 1);
        const QByteArray saved = room.read(kLayout);
        QVERIFY2(saved.startsWith("[sys]\ncount=" + QByteArray::number(left.size()) + '\n'), saved.constData());
        const TLabel &failed = form->Panel2->Controls(form->Panel2->ControlCount() - 1);
        QVERIFY2(saved.endsWith(sectionText(QString(), failed.Caption(), 0, 0, failed.Width(), failed.Height())),
                 saved.constData());
        for (int i = 0; i + 1 < form->Panel2->ControlCount(); ++i) {
            const TLabel &m = form->Panel2->Controls(i);
            QVERIFY(saved.contains(sectionText(m.Name(), m.Caption(), m.Left(), m.Top(), m.Width(), m.Height())));
        }
        QCOMPARE(board(*form), withBlankSize(left, *form));
    }

    // A count above 1,000,000 is refused before anything on the board
    // changes: the markers keep their colours and places.
    void countBound_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QString>("box");
        const QString text = QStringLiteral("floormap|The layout file lists %1 computers; at most 1000000 can be loaded.");
        QTest::newRow("1000001") << QByteArray("1000001") << text.arg(1000001);
        QTest::newRow("1000001 in hex") << QByteArray("$F4241") << text.arg(1000001);
        QTest::newRow("largest") << QByteArray("2147483647") << text.arg(2147483647);
    }

    void countBound()
    {
        QFETCH(QByteArray, count);
        QFETCH(QString, box);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC2")));
        findMarker(*form, "PC3")->SetBounds(300, 250, 50, 30);
        const QStringList before = board(*form);
        TLabel *pc2 = findMarker(*form, "PC2");
        room.write(kLayout, "[sys]\ncount=" + count + '\n' + sectionText("PC1", "PC1", 1, 2, 3, 4));

        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes(), QStringList{box});
        QCOMPARE(board(*form), before);
        QCOMPARE(findMarker(*form, "PC2"), pc2);
        QCOMPARE(pc2->Color(), clRed);
        QCOMPARE(findMarker(*form, "PC1")->Color(), clYellow);
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(kAisle), kWhite);
        QCOMPARE(shot.pixelColor(kDesk), kDeskColour);
    }

    // A count of exactly 1,000,000 is loaded: that many markers, no message.
    void countAtBound()
    {
        Room room;
        auto form = room.start();
        room.write(kLayout, "[sys]\ncount=1000000\n" + sectionText("PC1", "PC1", 10, 10, 50, 30));
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(form->Panel2->ControlCount(), 1000000);
        const TLabel &first = form->Panel2->Controls(0);
        QCOMPARE(QRect(first.Left(), first.Top(), first.Width(), first.Height()), QRect(10, 10, 50, 30));
        QCOMPARE(form->Panel2->Controls(999999).Caption(), QString());
        QCOMPARE(form->Panel2->Controls(999999).Width(), 0);
    }

    // A layout file larger than a load reads gives its box at start-up,
    // before the window opens, and at every "load", which leaves the board
    // as it was; "ok" and "save" end in the write error, and the file keeps
    // its bytes.
    void layoutFileOverTheLimit()
    {
        Room room;
        const QByteArray head = "[sys]\ncount=1\n" + sectionText("PC1", "PC1", 10, 10, 50, 30);
        room.write(kLayout, head);
        QVERIFY(QFile::resize(room.path(kLayout), TIniFile::kMaxFileBytes + 1)); // no blocks past the head
        const QString tooLarge = QStringLiteral("floormap|%1 is larger than 1 GiB and was not read.")
                                     .arg(QDir::toNativeSeparators(room.path(kLayout)));

        auto form = room.start();
        QCOMPARE(recordedErrorBoxes(), QStringList{tooLarge});
        QVERIFY(form->isVisible());
        QCOMPARE(form->Panel2->ControlCount(), 0);
        generate(*form, QStringLiteral("3"));
        QCOMPARE(recordedErrorBoxes(), (QStringList{tooLarge, writeErrorBox(room)}));
        const QStringList grid3 = board(*form);
        QCOMPARE(grid3.size(), 3);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes(), (QStringList{tooLarge, writeErrorBox(room), tooLarge}));
        QCOMPARE(board(*form), grid3);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes(), (QStringList{tooLarge, writeErrorBox(room), tooLarge, writeErrorBox(room)}));
        QCOMPARE(QFileInfo(room.path(kLayout)).size(), TIniFile::kMaxFileBytes + 1);
        QFile file(room.path(kLayout));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(head.size()), head);
        QCOMPARE(entries(room.folder()), (QStringList{"map.bmp", "sys.ini"}));
    }

    // Extreme places and sizes go to the file in decimal and come back exactly.
    void coordinates_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("negative left") << -40 << 10 << 50 << 30;
        QTest::newRow("lowest top") << 10 << INT_MIN << 50 << 30;
        QTest::newRow("largest width") << 10 << 10 << INT_MAX << 30;
        QTest::newRow("all at the ends") << INT_MIN << INT_MAX << INT_MAX << INT_MIN;
        QTest::newRow("zero size") << -1 << -1 << 0 << 0;
    }

    void coordinates()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("2"));
        findMarker(*form, "PC2")->SetBounds(left, top, width, height);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(room.read(kLayout), asNewFile("[sys]\ncount=2\n" + sectionText("PC1", "PC1", 10, 10, 50, 30)
                                                   + sectionText("PC2", "PC2", left, top, width, height)));
        findMarker(*form, "PC2")->SetBounds(5, 5, 5, 5);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board(*form).value(1), QStringLiteral("PC2|PC2|%1|%2|%3|%4").arg(left).arg(top).arg(width).arg(height));
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // A layout file that cannot be written: "save" and "ok" end in the write
    // error, the file keeps its bytes, no temporary file is left, the board
    // is as the step left it and the picture is drawn. Once the file can be
    // written again, "save" works.
    void writeFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("action");
        // The system refuses to write a file with the read-only attribute;
        // the other ways are POSIX permissions, mounts and limits.
#ifdef Q_OS_WIN
        for (const char *how : {"read-only file"})
#else
        for (const char *how : {"read-only file", "read-only folder", "full disk", "file size limit"})
#endif
            for (const char *action : {"save", "ok"})
                QTest::addRow("%s, %s", how, action) << QString::fromLatin1(how) << QString::fromLatin1(action);
    }

    void writeFailure()
    {
        QFETCH(QString, how);
        QFETCH(QString, action);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC2")));
        findMarker(*form, "PC3")->SetBounds(300, 250, 50, 30);
        const QByteArray old = room.read(kLayout);
        const QStringList before = board(*form);
        const QStringList grid2{"PC1|PC1|10|10|50|30", "PC2|PC2|65|10|50|30"};
        {
            const WriteBlock block(room, how);
            if (!block.skipReason().isEmpty())
                QSKIP(qPrintable(block.skipReason()));
            const QStringList files = entries(room.folder());
            for (int attempt = 1; attempt <= 2; ++attempt) {
                block.during([&] {
                    if (action == "save")
                        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
                    else
                        generate(*form, QStringLiteral("2"));
                });
                QCOMPARE(recordedErrorBoxes().size(), attempt);
                QCOMPARE(recordedErrorBoxes().constLast(), writeErrorBox(room));
                QCOMPARE(room.read(kLayout), old);
                QCOMPARE(entries(room.folder()), files);
                QCOMPARE(board(*form), action == "save" ? before : grid2);
                QCOMPARE(findMarker(*form, "PC2")->Color(), action == "save" ? clRed : clYellow);
                const QImage shot = form->Panel2->grab().toImage();
                QCOMPARE(shot.pixelColor(kAisle), kWhite);
                QCOMPARE(shot.pixelColor(kDesk), kDeskColour);
            }
        }
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes().size(), 2);
        const QByteArray head = asNewFile(action == "save" ? "[sys]\ncount=3\n" : "[sys]\ncount=2\n");
        QCOMPARE(room.read(kLayout).left(head.size()), head);
        QVERIFY(room.read(kLayout).contains(asNewFile(action == "save" ? "left=300\ntop=250\n" : "[PC3]\ncaption=PC3\nleft=120\n")));
        QCOMPARE(entries(room.folder()), (QStringList{"map.bmp", "sys.ini"}));
    }

    // Start-up loads the saved layout after the map picture; a missing
    // picture skips the load until "load", an empty one does not, and a
    // naming error leaves the markers loaded so far over the picture.
    void startUp_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QStringList>("boxes"); // at start-up; %1 is the path of the room's "map.bmp"
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QStringList>("afterLoad");
        QTest::addColumn<int>("loadBoxes");
        QTest::addColumn<QColor>("plan"); // the map panel at (321, 131); none: the face colour

        const QByteArray saved = "[sys]\ncount=3\n" + sectionText("PC1", "PC1", 30, 250, 50, 30)
            + sectionText("PC2", "PC2", 400, 20, 60, 20) + sectionText("PC3", "PC3", -10, 300, 50, 30);
        const QStringList markers{"PC1|PC1|30|250|50|30", "PC2|PC2|400|20|60|20", "PC3|PC3|-10|300|50|30"};
        const QStringList leftover{"PC1|PC1|10|10|50|30", "|Panel1|0|0|blank"};
        QTest::newRow("saved layout") << "sample" << saved << QStringList() << markers << markers << 0 << kDeskColour;
        QTest::newRow("no map.bmp") << "none" << saved
                                    << QStringList{"floormap|Cannot open file \"%1\". " + SystemError::Text(SystemError::kNoFile) + '.'}
                                    << QStringList() << markers << 0 << QColor(190, 225, 250);
        QTest::newRow("empty map.bmp") << "empty" << saved << QStringList() << markers << markers << 0 << QColor();
        QTest::newRow("naming error") << "sample" << layoutWith({"PC1", "Panel1", "PC3"}, 3)
                                      << QStringList{"floormap|A component named \u2068Panel1\u2069 already exists."} << leftover
                                      << leftover << 1 << kDeskColour;
    }

    void startUp()
    {
        QFETCH(QString, map);
        QFETCH(QByteArray, layout);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, atStart);
        QFETCH(QStringList, afterLoad);
        QFETCH(int, loadBoxes);
        QFETCH(QColor, plan);
        Room room(map == "sample" ? Room::WithMap : Room::WithoutMap);
        if (map == "empty")
            room.write(QStringLiteral("map.bmp"), QByteArray());
        room.write(kLayout, layout);
        auto form = room.start();
        for (QString &box : boxes)
            box.replace(QLatin1String("%1"), QDir::toNativeSeparators(room.path(QStringLiteral("map.bmp"))));
        QCOMPARE(recordedErrorBoxes(), boxes);
        QVERIFY(form->isVisible());
        QCOMPARE(IniFileName, room.path(kLayout));
        QCOMPARE(board(*form), withBlankSize(atStart, *form));
        QCOMPARE(notAsLoaded(*form), QString());
        const QColor face = form->Panel2->palette().color(QPalette::Button);
        QCOMPARE(form->Panel2->grab().toImage().pixelColor(321, 131), plan.isValid() ? plan : face);

        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board(*form), withBlankSize(afterLoad, *form));
        QCOMPARE(notAsLoaded(*form), QString());
        QCOMPARE(recordedErrorBoxes().size(), boxes.size() + loadBoxes);
        QCOMPARE(room.read(kLayout), layout);
    }

    // Both files are found beside the executable, not in the working folder.
    void startInOtherFolder()
    {
        Room room;
        room.write(kLayout, layoutWith({"PC1", "PC2"}, 2));
        QTemporaryDir elsewhere;
        const QByteArray decoy = "[sys]\ncount=1\n" + sectionText("PC1", "Decoy", 1, 1, 1, 1);
        QFile file(elsewhere.filePath(kLayout));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(decoy) == decoy.size());
        file.close();
        const QString working = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(working); });
        QVERIFY(QDir::setCurrent(elsewhere.path()));

        auto form = room.start();
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(IniFileName, room.path(kLayout));
        QCOMPARE(board(*form), (QStringList{"PC1|PC1|10|10|50|30", "PC2|PC2|65|10|50|30"}));
        QCOMPARE(form->Panel2->grab().toImage().pixelColor(kAisle), kWhite);
        generate(*form, QStringLiteral("1"));
        QVERIFY(room.read(kLayout).startsWith("[sys]\ncount=1\n[PC1]\ncaption=PC1\n"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), decoy);
        QCOMPARE(entries(elsewhere.path()), QStringList{"sys.ini"});
    }
};

FLOORMAP_TEST_MAIN(TestLayout)
#include "tst_layout.moc"
