#include "tests/Room.h"

#include "tests/MemoryLimit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <limits>

#ifdef Q_OS_UNIX // a child process under a memory limit
#include "tests/ProcessHelpers.h"
#endif

namespace {

// Fills panel with count markers, each 2147483647 x 2147483647 at (0, 0).
void hugeBoard(TForm &owner, TMarkerPanel &panel, int count)
{
    for (int i = 0; i < count; ++i) {
        TLabel &m = panel.CreateLabel(&owner);
        m.SetAutoSize(false);
        m.SetBounds(0, 0, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
    }
}

// The ink of a caption drawn on face in the area of shot: the pixel that lies
// farthest from the face, which the caption's pen gives where a stroke covers
// a whole pixel.
QColor inkOn(const QImage &shot, const QRect &area, QRgb face)
{
    const auto distance = [face](QRgb c) {
        const int r = qRed(c) - qRed(face), g = qGreen(c) - qGreen(face), b = qBlue(c) - qBlue(face);
        return r * r + g * g + b * b;
    };
    QRgb ink = face;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(shot.pixel(x, y)) > distance(ink))
                ink = shot.pixel(x, y);
    return QColor::fromRgb(ink);
}

// Moves the pointer over the panel point with no button held, as the window system reports it.
void sendMove(QWidget &panel, QPoint point)
{
    QMouseEvent move(QEvent::MouseMove, point, panel.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &move);
}

// The panel as painting every marker from the bottom up, face and caption,
// would make it.
QImage plainPaint(TMarkerPanel &panel)
{
    QImage expected(panel.size(), QImage::Format_RGB32);
    expected.fill(panel.palette().color(QPalette::Button));
    QPainter painter(&expected);
    painter.setFont(panel.font());
    painter.setPen(panel.palette().color(QPalette::WindowText));
    for (int i = 0; i < panel.ControlCount(); ++i) {
        const TLabel &m = panel.Controls(i);
        const QRect r(m.Left(), m.Top(), m.Width(), m.Height());
        painter.fillRect(r, QColor::fromRgb(m.Color()));
        painter.drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, m.Caption());
    }
    return expected;
}

// The first pixel inside the panel's bevel where two pictures differ, or an empty text.
QString firstDifference(const QImage &shot, const QImage &expected, const QRect &part)
{
    const QRect inner = part & shot.rect().adjusted(1, 1, -1, -1);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (shot.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2)").arg(x).arg(y);
    return QString();
}

// A random face light enough that the window's black text stays legible on
// it, so that every caption is drawn in the text colour, as plainPaint draws it.
QRgb lightFace(QRandomGenerator &random)
{
    return qRgb(128 + random.bounded(128), 128 + random.bounded(128), 128 + random.bounded(128));
}

// Markers of the layouts the paint tests draw, centred captions, n-th of count.
using Layout = void (*)(QRandomGenerator &random, int n, TLabel &m);

// Rows of markers each shifted a little: most lie nearly hidden under the next.
void scattered(QRandomGenerator &random, int i, TLabel &m)
{
    m.SetCaption(i % 7 == 0 ? QStringLiteral("P&C%1").arg(i) : QStringLiteral("PC%1").arg(i));
    m.SetColor(i % 2 ? clYellow : clRed);
    m.SetBounds(i % 3 == 0 ? random.bounded(-20, 480) : (i * 3) % 460, i % 3 == 0 ? random.bounded(-10, 350) : (i * 2) % 340,
                50, 30);
}

// Stacks at a few places, as a layout without positions makes them: most
// markers wholly under others, some a pixel aside or smaller than the one
// below, and a few markers dragged over them.
void stacks(QRandomGenerator &random, int i, TLabel &m)
{
    m.SetCaption(i % 5 == 0 ? QStringLiteral("P&C%1").arg(i) : QStringLiteral("PC%1").arg(i));
    m.SetColor(lightFace(random));
    static const QPoint places[] = {QPoint(0, 0), QPoint(120, 90), QPoint(121, 90), QPoint(300, 200), QPoint(-30, 330)};
    const QPoint at = places[random.bounded(5)];
    if (i % 97 == 0) // dragged somewhere near
        m.SetBounds(at.x() + random.bounded(-40, 40), at.y() + random.bounded(-25, 25), 50, 30);
    else if (i % 11 == 0) // smaller than the stack it lies on
        m.SetBounds(at.x() + 5, at.y() + 3, 30, 20);
    else
        m.SetBounds(at.x(), at.y(), 50, 30);
}

// The markers that some pixel of shows on the panel, by index, as painting
// each in a colour of its own from the bottom up finds them.
std::vector<std::uint32_t> plainShown(TMarkerPanel &panel)
{
    QImage owners(panel.size(), QImage::Format_RGB32);
    owners.fill(QColor::fromRgb(0));
    QPainter painter(&owners);
    for (int i = 0; i < panel.ControlCount(); ++i) {
        const TLabel &m = panel.Controls(i);
        painter.fillRect(QRect(m.Left(), m.Top(), m.Width(), m.Height()), QColor::fromRgb(QRgb(i + 1)));
    }
    painter.end();
    std::vector<bool> seen(std::size_t(panel.ControlCount()));
    for (int y = 0; y < owners.height(); ++y)
        for (int x = 0; x < owners.width(); ++x)
            if (const QRgb owner = owners.pixel(x, y) & 0xFFFFFFu)
                seen[owner - 1] = true;
    std::vector<std::uint32_t> shown;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i])
            shown.push_back(std::uint32_t(i));
    return shown;
}

// Layouts by places, marker i of count on a panel of size: its rectangle.
// The worst ones leave what lies below never all covered, so that every
// marker stays in play.
using Places = QRect (*)(QRandomGenerator &random, int i, int count, QSize panel);

// PC1 covers the first two columns, every later marker the rest; the topmost
// lies a row lower, so that the one below it shows through the first row.
QRect hiddenStrip(QRandomGenerator &, int i, int count, QSize panel)
{
    if (i == 0)
        return QRect(0, 0, 2, panel.height());
    return QRect(2, i == count - 1 ? 1 : 0, panel.width() - 2, panel.height());
}

// Each marker a little to the right of the one below, to the panel's right
// edge and the full height: each shows through a column or two, some none.
QRect staircase(QRandomGenerator &, int i, int count, QSize panel)
{
    const int left = int(std::int64_t(i) * (panel.width() - 30) / count);
    return QRect(left, i % 3 == 0 ? 0 : 2, panel.width() - left, panel.height());
}

// Markers reaching far beyond the panel's right and bottom edges, their
// top-left corners on it, among small ones.
QRect hugeCorners(QRandomGenerator &random, int i, int, QSize panel)
{
    if (i % 4 == 0)
        return QRect(random.bounded(-40, panel.width()), random.bounded(-30, panel.height()), 50, 30);
    return QRect(random.bounded(2, panel.width()), random.bounded(2, panel.height()), 300000, 300000);
}

// A quarter in the hidden strip, then tiny markers all over it.
QRect tinyOnStrip(QRandomGenerator &random, int i, int count, QSize panel)
{
    if (i < count / 4)
        return hiddenStrip(random, i, count / 4, panel);
    return QRect(random.bounded(panel.width()), random.bounded(panel.height()), random.bounded(1, 4), random.bounded(1, 4));
}

// Half in the hidden strip, then a stack at one place, every tenth a pixel aside.
QRect stackOnStrip(QRandomGenerator &random, int i, int count, QSize panel)
{
    if (i < count / 2)
        return hiddenStrip(random, i, count / 2, panel);
    return QRect(300 + (i % 10 == 0), 200, 50, 30);
}

// Columns one pixel wide, and rows one pixel high over every other row of
// them: the panel's pixels in short runs, each band of rows unlike the last.
QRect comb(QRandomGenerator &, int i, int count, QSize panel)
{
    const int columns = std::min(count * 2 / 3, panel.width());
    if (i < columns)
        return QRect(int(std::int64_t(i) * panel.width() / columns), 0, 1, panel.height());
    return QRect(0, 2 * (i - columns) % panel.height(), panel.width(), 1);
}

#ifdef Q_OS_UNIX // painted under a memory limit
// All but one in a thousand in a stack at one place, as a layout without
// places gives, and those few beside it.
QRect stackOfAll(QRandomGenerator &random, int i, int, QSize panel)
{
    if (i % 1000 != 0)
        return QRect(10, 10, 50, 30);
    const int x = random.bounded(100, panel.width() - 50);
    return QRect(x, random.bounded(100, panel.height() - 25), 50, 30);
}
#endif

} // namespace

// The marker board: grid generation from the count box, bad counts, and the
// toggle click driven with real mouse events.
class TestBoard : public QObject
{
    Q_OBJECT

private slots:
    void grid_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("n");
        QTest::addColumn<QPoint>("place");

        QTest::newRow("505: one marker") << 505 << 1 << 1 << QPoint(10, 10);
        QTest::newRow("505: ninth ends the row") << 505 << 9 << 9 << QPoint(450, 10);
        QTest::newRow("505: tenth starts a row") << 505 << 10 << 10 << QPoint(10, 45);
        QTest::newRow("505: PC50") << 505 << 50 << 50 << QPoint(230, 185);
        QTest::newRow("505: PC46 in the last row") << 505 << 50 << 46 << QPoint(10, 185);
        QTest::newRow("500: ninth ends at the edge") << 500 << 9 << 9 << QPoint(450, 10);
        QTest::newRow("500: tenth") << 500 << 10 << 10 << QPoint(10, 45);
        QTest::newRow("499: eight a row") << 499 << 9 << 9 << QPoint(10, 45);
        QTest::newRow("499: PC50") << 499 << 50 << 50 << QPoint(65, 220);
        QTest::newRow("60: first stays") << 60 << 1 << 1 << QPoint(10, 10);
        QTest::newRow("60: a row each") << 60 << 10 << 10 << QPoint(10, 325);
        QTest::newRow("59: even the first starts a row") << 59 << 1 << 1 << QPoint(10, 45);
        QTest::newRow("59: second") << 59 << 9 << 2 << QPoint(10, 80);
    }

    void grid()
    {
        QFETCH(int, panelWidth);
        QFETCH(int, count);
        QFETCH(int, n);
        QFETCH(QPoint, place);
        Room room;
        auto form = room.start();
        form->resize(153 + panelWidth, 371);
        QTRY_COMPARE(form->Panel2->width(), panelWidth);
        generate(*form, QString::number(count));
        QVERIFY(recordedErrorBoxes().isEmpty());

        QCOMPARE(form->Panel2->ControlCount(), count);
        TLabel &marker = form->Panel2->Controls(n - 1);
        QCOMPARE(QPoint(marker.Left(), marker.Top()), place);
        // Every marker: named and captioned PCn, 50 x 30, yellow, centred, toggling.
        for (int i = 0; i < count; ++i) {
            const TLabel &m = form->Panel2->Controls(i);
            QCOMPARE(m.Name(), QStringLiteral("PC%1").arg(i + 1));
            QCOMPARE(m.Caption(), m.Name());
            QCOMPARE(QSize(m.Width(), m.Height()), QSize(50, 30));
            QCOMPARE(m.Color(), clYellow);
            QVERIFY(!m.AutoSize());
            QCOMPARE(m.Alignment(), TAlignment::taCenter);
            QCOMPARE(m.Layout(), TTextLayout::tlCenter);
            QVERIFY(m.OnClick == TNotifyEvent::Bind<&TForm1::MarkerClick>(form.get()));
            QVERIFY(!m.OnMouseDown && !m.OnMouseMove && !m.OnMouseUp);
        }
    }

    // The texts of the integer rule that all give seven markers.
    void countTexts_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t : {"7", "+7", "007", "$7", "x7", "X7", "0x7", "0X7", "   7"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }

    void countTexts()
    {
        QFETCH(QString, text);
        Room room;
        auto form = room.start();
        generate(*form, text);
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(form->Panel2->ControlCount(), 7);
    }

    void badCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString range = QStringLiteral("請輸入1到50 (unit1/unit1.cpp, line 65)");
        QTest::newRow("letters") << "abc" << "'\u2068abc\u2069' is not a valid integer value.";
        QTest::newRow("empty") << "" << "'\u2068\u2069' is not a valid integer value.";
        QTest::newRow("trailing blank") << "7 " << "'\u20687 \u2069' is not a valid integer value.";
        QTest::newRow("too big") << "2147483648" << "'\u20682147483648\u2069' is not a valid integer value.";
        QTest::newRow("exponent") << "1e3" << "'\u20681e3\u2069' is not a valid integer value.";
        QTest::newRow("leading blanks kept") << "  x" << "'\u2068  x\u2069' is not a valid integer value.";
        QTest::newRow("zero") << "0" << range;
        QTest::newRow("51") << "51" << range;
        QTest::newRow("-3") << "-3" << range;
        QTest::newRow("-0") << "-0" << range;
        QTest::newRow("$33") << "$33" << range;
        QTest::newRow("max") << "2147483647" << range;
    }

    // A bad count shows its box and changes nothing: the board, a red
    // marker, a moved marker and the layout file stay as they were.
    void badCount()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("4"));
        TLabel *pc2 = findMarker(*form, "PC2");
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*pc2));
        TLabel *pc3 = findMarker(*form, "PC3");
        pc3->SetLeft(300);
        const QByteArray before = room.read(QStringLiteral("sys.ini"));

        generate(*form, text);
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|" + shown});
        QCOMPARE(form->Panel2->ControlCount(), 4);
        QCOMPARE(findMarker(*form, "PC2"), pc2);
        QCOMPARE(pc2->Color(), clRed);
        QCOMPARE(pc3->Left(), 300);
        QCOMPARE(room.read(QStringLiteral("sys.ini")), before);
    }

    // Generating again replaces the board: all yellow, back on the grid.
    void regenerate()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("5"));
        TLabel *pc1 = findMarker(*form, "PC1");
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*pc1));
        findMarker(*form, "PC2")->SetTop(200);
        generate(*form, QStringLiteral("5"));
        QCOMPARE(form->Panel2->ControlCount(), 5);
        QCOMPARE(findMarker(*form, "PC1")->Color(), clYellow);
        QCOMPARE(findMarker(*form, "PC2")->Top(), 10);
        generate(*form, QStringLiteral("2"));
        QCOMPARE(form->Panel2->ControlCount(), 2);
        QVERIFY(!findMarker(*form, "PC5"));
        // The old markers' names are free again; the controls' names are kept.
        QVERIFY(!form->HasComponentNamed(QStringLiteral("PC5")));
        QVERIFY(form->HasComponentNamed(QStringLiteral("pc2")));
        for (const char *control : {"Panel1", "Label1", "SpeedButton2", "SpeedButton1", "Button1", "Edit1", "rg1",
                                    "Panel2", "Image1"})
            QVERIFY2(form->HasComponentNamed(QString::fromLatin1(control)), control);
        QVERIFY(!form->HasComponentNamed(QStringLiteral("Form1")));
    }

    void toggle_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<TColor>("after");
        QTest::newRow("left click") << "left" << clRed;
        QTest::newRow("two clicks") << "left left" << clYellow;
        QTest::newRow("double click") << "double" << clRed;
        QTest::newRow("right click") << "right" << clYellow;
        QTest::newRow("middle click") << "middle" << clYellow;
        QTest::newRow("release outside") << "away" << clYellow;
        QTest::newRow("release on another marker") << "other" << clYellow;
    }

    void toggle()
    {
        QFETCH(QString, gesture);
        QFETCH(TColor, after);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        QWidget *panel = form->Panel2;
        TLabel &pc2 = *findMarker(*form, "PC2");
        const QPoint at = middleOf(pc2);
        for (const QString &step : gesture.split(' ')) {
            if (step == "left")
                QTest::mouseClick(panel, Qt::LeftButton, {}, at);
            else if (step == "right")
                QTest::mouseClick(panel, Qt::RightButton, {}, at);
            else if (step == "middle")
                QTest::mouseClick(panel, Qt::MiddleButton, {}, at);
            else if (step == "double") {
                // What a widget hears of a double click: press, release, double click, release.
                QTest::mouseClick(panel, Qt::LeftButton, {}, at);
                QTest::mouseDClick(panel, Qt::LeftButton, {}, at);
                QTest::mouseRelease(panel, Qt::LeftButton, {}, at);
            }
            else if (step == "away" || step == "other") {
                QTest::mousePress(panel, Qt::LeftButton, {}, at);
                const QPoint to = step == "away" ? QPoint(400, 300) : middleOf(*findMarker(*form, "PC3"));
                QTest::mouseMove(panel, to);
                QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
            }
        }
        QCOMPARE(pc2.Color(), after);
        QCOMPARE(findMarker(*form, "PC1")->Color(), clYellow);
        QCOMPARE(findMarker(*form, "PC3")->Color(), clYellow);
    }

    // The marker drawn: its colour over the picture, its caption in the middle.
    void drawn()
    {
        Room room;
        auto form = room.start();
        const QImage plan = form->Panel2->grab().toImage();
        generate(*form, QStringLiteral("2"));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(*findMarker(*form, "PC2")));
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(11, 11), QColor(255, 255, 0));
        QCOMPARE(shot.pixelColor(59, 39), QColor(255, 255, 0));
        QCOMPARE(shot.pixelColor(66, 11), QColor(255, 0, 0));
        QCOMPARE(shot.pixel(62, 11), plan.pixel(62, 11)); // the plan between them
        QCOMPARE(shot.pixel(11, 41), plan.pixel(11, 41));
        // The caption's dark pixels lie in the middle band of the marker only.
        int dark = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 60; ++x)
                if (qGray(shot.pixel(x, y)) < 100) {
                    ++dark;
                    QVERIFY2(y > 14 && y < 36 && x > 14 && x < 56, "caption pixel off centre");
                }
        QVERIFY(dark > 20);
    }

    // A caption stands out from its face, yellow or red, by a contrast ratio
    // of at least 4.5 : 1 whatever the palette: in the palette's text colour
    // where that colour does, in black where it does not.
    void captionColour_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("onYellow");
        QTest::addColumn<QColor>("onRed");
        const QColor black(0, 0, 0);
        // Contrast ratios on yellow and on red: 19.6 and 5.3.
        QTest::newRow("black, the default") << black << black << black;
        // 1.1 and 3.7: a dark theme's text.
        QTest::newRow("light grey") << QColor(240, 240, 240) << black << black;
        QTest::newRow("white") << QColor(255, 255, 255) << black << black; // 1.1 and 4.0
        // 11.8 and 3.2: a light theme's text, kept on yellow.
        QTest::newRow("dark grey") << QColor(46, 52, 54) << QColor(46, 52, 54) << black;
        QTest::newRow("near black") << QColor(10, 10, 10) << QColor(10, 10, 10) << QColor(10, 10, 10); // 18.5, 4.96
        QTest::newRow("dark blue") << QColor(0, 0, 139) << QColor(0, 0, 139) << black; // 14.3 and 3.8
    }

    void captionColour()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, onYellow);
        QFETCH(QColor, onRed);
        Room room;
        auto form = room.start();
        QPalette palette = form->palette();
        palette.setColor(QPalette::WindowText, text);
        form->setPalette(palette);
        generate(*form, QStringLiteral("2"));
        TLabel &pc2 = *findMarker(*form, "PC2");
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(pc2));
        QCOMPARE(pc2.Color(), clRed);
        const QImage shot = form->Panel2->grab().toImage();
        const TLabel &pc1 = *findMarker(*form, "PC1");
        QCOMPARE(inkOn(shot, QRect(pc1.Left(), pc1.Top(), pc1.Width(), pc1.Height()), clYellow), onYellow);
        QCOMPARE(inkOn(shot, QRect(pc2.Left(), pc2.Top(), pc2.Width(), pc2.Height()), clRed), onRed);
    }

    // Markers hidden under others are left out of a paint; what shows is
    // exactly the topmost marker at every pixel, whatever part is repainted.
    void overlapping_data()
    {
        QTest::addColumn<QRect>("dirty");
        QTest::newRow("whole panel") << QRect();
        QTest::newRow("odd part") << QRect(37, 21, 203, 117);
    }

    void overlapping()
    {
        QFETCH(QRect, dirty);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), QByteArray()); // no picture: the face shows
        auto form = room.start();
        TMarkerPanel &panel = *form->Panel2;
        QRandomGenerator random(7);
        for (int i = 0; i < 400; ++i) {
            TLabel &m = panel.CreateLabel(form.get());
            m.SetAutoSize(false);
            m.SetColor(qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
            m.SetBounds(random.bounded(-40, 500), random.bounded(-40, 360), random.bounded(1, 90), random.bounded(1, 60));
        }
        const QRect area = dirty.isNull() ? panel.rect() : dirty;
        QImage shot(panel.size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        panel.render(&shot, area.topLeft(), QRegion(area));
        const QRgb face = panel.palette().color(QPalette::Button).rgb();
        for (int y = area.top() + 1; y < area.bottom(); ++y)
            for (int x = area.left() + 1; x < area.right(); ++x) {
                const TLabel *top = panel.ControlAt(QPoint(x, y));
                const QRgb expected = top ? top->Color() : face;
                if (shot.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
            }
    }

    // With captions too, the board looks exactly as painting every marker
    // from the bottom up would make it: scattered markers, and stacks of
    // them at one place.
    void overlappingCaptions_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("count");
        QTest::newRow("scattered") << Layout(scattered) << 600;
        QTest::newRow("stacks") << Layout(stacks) << 20000;
    }

    void overlappingCaptions()
    {
        QFETCH(Layout, layout);
        QFETCH(int, count);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), QByteArray());
        auto form = room.start();
        TMarkerPanel &panel = *form->Panel2;
        QRandomGenerator random(3);
        for (int i = 0; i < count; ++i) {
            TLabel &m = panel.CreateLabel(form.get());
            m.SetAutoSize(false);
            m.SetAlignment(TAlignment::taCenter);
            m.SetLayout(TTextLayout::tlCenter);
            layout(random, i, m);
        }
        QImage shot(panel.size(), QImage::Format_RGB32);
        panel.render(&shot);
        const QString differs = firstDifference(shot, plainPaint(panel), panel.rect());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // A caption's glyphs reach a pixel past the end of its text and below its
    // line: a marker above that covers the caption exactly to the end of its
    // text, or exactly down to its line, leaves that ink showing, as painting
    // every marker from the bottom up does. On a bare board, and on a strip of
    // markers that only painting band by band gets past.
    void overhangingCaptions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("downToLine"); // else covered to the end of its text
        QTest::addColumn<int>("strip");       // markers in the hidden strip below
        for (const int strip : {0, 40}) {
            const char *path = strip ? ", band by band" : "";
            QTest::addRow("lit, to the end of its text%s", path) << "lit" << false << strip;
            QTest::addRow("fort, to the end of its text%s", path) << "fort" << false << strip;
            QTest::addRow("jig, down to its line%s", path) << "jig" << true << strip;
        }
    }

    void overhangingCaptions()
    {
        QFETCH(QString, caption);
        QFETCH(bool, downToLine);
        QFETCH(int, strip);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), QByteArray());
        auto form = room.start();
        TMarkerPanel &panel = *form->Panel2;
        const auto add = [&](const QRect &place, const QString &text, TColor colour) {
            TLabel &m = panel.CreateLabel(form.get());
            m.SetAutoSize(false);
            m.SetAlignment(TAlignment::taCenter);
            m.SetLayout(TTextLayout::tlCenter);
            m.SetCaption(text);
            m.SetColor(colour);
            m.SetBounds(place.x(), place.y(), place.width(), place.height());
        };
        QRandomGenerator random(11);
        for (int i = 0; i < strip; ++i)
            add(hiddenStrip(random, i, strip, panel.size()), QStringLiteral("PC%1").arg(i + 1), lightFace(random));
        const QRect place(60, 50, 60, 40);
        add(place, caption, clYellow);
        // The caption's text as drawn: its advance wide and its line high, centred in the marker.
        const QFontMetrics metrics = panel.fontMetrics();
        const QSize text(metrics.horizontalAdvance(caption), metrics.height());
        const QPoint offset((place.width() - text.width()) / 2, (place.height() - text.height()) / 2);
        const QRect line(place.topLeft() + offset, text);
        QRect cover = place.adjusted(-10, -10, 10, 10);
        if (downToLine)
            cover.setBottom(line.bottom());
        else
            cover.setRight(line.right());
        add(cover, QString(), qRgb(90, 160, 220));
        const QImage expected = plainPaint(panel);
        // The row shows something only where the glyphs' ink reaches past the cover.
        int overhang = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                overhang += !cover.contains(x, y) && expected.pixel(x, y) != clYellow;
        if (downToLine && overhang == 0)
            QSKIP("the descenders end on the line here, as hinting that snaps glyphs to whole pixels places them");
        QVERIFY2(overhang > 0, "no ink of the caption reaches past the cover");
        QImage shot(panel.size(), QImage::Format_RGB32);
        panel.render(&shot);
        const QString differs = firstDifference(shot, expected, panel.rect());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // Where every marker stays in play, as when nothing below is ever all
    // covered, the board still looks exactly as painting every marker from
    // the bottom up would make it, whole and in a part; and the markers that
    // show are the ones of which that painting leaves a pixel.
    void worstLayouts_data()
    {
        QTest::addColumn<Places>("layout");
        QTest::newRow("hidden strip") << Places(hiddenStrip);
        QTest::newRow("staircase") << Places(staircase);
        QTest::newRow("huge markers") << Places(hugeCorners);
        QTest::newRow("tiny markers") << Places(tinyOnStrip);
        QTest::newRow("stack at one place") << Places(stackOnStrip);
        QTest::newRow("comb") << Places(comb);
    }

    void worstLayouts()
    {
        QFETCH(Places, layout);
        constexpr int kCount = 2000;
        TForm owner;
        auto *panel = new TMarkerPanel(&owner);
        panel->resize(1280, 1024);
        QRandomGenerator random(13);
        for (int i = 0; i < kCount; ++i) {
            TLabel &m = panel->CreateLabel(&owner);
            m.SetAutoSize(false);
            m.SetAlignment(TAlignment::taCenter);
            m.SetLayout(TTextLayout::tlCenter);
            m.SetCaption(i % 7 == 0 ? QStringLiteral("P&C%1").arg(i + 1) : QStringLiteral("PC%1").arg(i + 1));
            m.SetColor(lightFace(random));
            const QRect r = layout(random, i, kCount, panel->size());
            m.SetBounds(r.x(), r.y(), r.width(), r.height());
        }
        const QImage expected = plainPaint(*panel);
        QImage shot(panel->size(), QImage::Format_RGB32);
        panel->render(&shot);
        QString differs = firstDifference(shot, expected, shot.rect());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const QRect part(1, 0, 703, 517);
        shot.fill(Qt::black);
        panel->render(&shot, part.topLeft(), QRegion(part));
        differs = firstDifference(shot, expected, part);
        QVERIFY2(differs.isEmpty(), qPrintable(differs + QStringLiteral(" of the part")));
        QCOMPARE(panel->ShownLabels(), plainShown(*panel));
    }

    // A small part repainted, as a drag step or a toggle asks, looks exactly
    // as painting every marker would make it, also after markers moved;
    // with the index of places at hand, as after a pointer event, and without.
    void smallRepaints_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("indexed");
        QTest::newRow("scattered") << Layout(nullptr) << 1500 << true;
        QTest::newRow("scattered, no index") << Layout(nullptr) << 1500 << false;
        QTest::newRow("stacks") << Layout(stacks) << 5000 << true;
        QTest::newRow("stacks, no index") << Layout(stacks) << 5000 << false;
    }

    void smallRepaints()
    {
        QFETCH(Layout, layout);
        QFETCH(int, count);
        QFETCH(bool, indexed);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), QByteArray());
        auto form = room.start();
        TMarkerPanel &panel = *form->Panel2;
        QRandomGenerator random(9);
        for (int i = 0; i < count; ++i) {
            TLabel &m = panel.CreateLabel(form.get());
            m.SetAutoSize(false);
            m.SetAlignment(TAlignment::taCenter);
            m.SetLayout(TTextLayout::tlCenter);
            if (layout) {
                layout(random, i, m);
                continue;
            }
            m.SetCaption(QStringLiteral("PC%1").arg(i + 1));
            m.SetColor(lightFace(random));
            m.SetBounds(random.bounded(-40, 500), random.bounded(-30, 360), 50, 30);
        }
        if (indexed)
            panel.ControlAt(QPoint(1, 1)); // builds the index, which moves keep up to date
        for (int round = 0; round < 40; ++round) {
            // Markers go anywhere, partly or wholly off the panel too, before a small part is drawn.
            for (int moved = 0; moved < 5; ++moved)
                panel.Controls(random.bounded(panel.ControlCount()))
                    .SetBounds(random.bounded(-80, 560), random.bounded(-60, 420), 50, 30);
            // Now and then the topmost of a stack is dragged a step, as a drag repaints.
            if (layout && round % 4 == 0)
                panel.Controls(panel.ControlCount() - 1).SetBounds(120 + round, 90 + round / 2, 50, 30);
            const QRect part(random.bounded(1, 440), random.bounded(1, 320), random.bounded(8, 60), random.bounded(8, 40));
            QImage piece(panel.size(), QImage::Format_RGB32);
            piece.fill(Qt::black);
            panel.render(&piece, part.topLeft(), QRegion(part));
            const QString differs = firstDifference(piece, plainPaint(panel), part);
            QVERIFY2(differs.isEmpty(), qPrintable(differs + QStringLiteral(" of round %1").arg(round)));
        }
    }

    // Markers that each cover the whole panel are kept once in the index of
    // marker places, not once per cell: on a board of a million of them the
    // index stays in proportion to markers plus cells, and the topmost one
    // is found under the pointer.
    void hugeMarkersIndex()
    {
        TForm owner;
        auto *panel = new TMarkerPanel(&owner);
        panel->resize(1920, 1080);
        const int count = FLOORMAP_ASAN ? 200000 : 1000000;
        hugeBoard(owner, *panel, count);
        sendMove(*panel, QPoint(960, 540));
        const std::size_t cells = std::size_t((1920 + 63) / 64) * ((1080 + 63) / 64);
        QVERIFY(panel->PlaceIndexBytes() > 0);
        QVERIFY2(panel->PlaceIndexBytes() <= 8 * std::size_t(count) + 64 * cells,
                 qPrintable(QString::number(panel->PlaceIndexBytes())));
        QVERIFY(panel->PlaceIndexBytes() <= std::size_t(64) << 20);
        QCOMPARE(panel->ControlAt(QPoint(1919, 1079)), &panel->Controls(count - 1));
        // A huge marker dragged off the panel leaves the one below it on top.
        panel->Controls(count - 1).SetLeft(5000);
        QCOMPARE(panel->ControlAt(QPoint(5, 5)), &panel->Controls(count - 2));
        panel->Controls(count - 1).SetLeft(0);
        QCOMPARE(panel->ControlAt(QPoint(5, 5)), &panel->Controls(count - 1));
    }

#ifdef Q_OS_UNIX
    // Under a memory limit the first pointer move over that board, which
    // builds the index, gives the error box "Out of memory." and the
    // program goes on. Run in a child process, whose address space is limited.
    void hugeMarkersUnderMemoryLimit()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        TForm owner;
        auto *panel = new TMarkerPanel(&owner);
        panel->resize(1920, 1080);
        hugeBoard(owner, *panel, 1000000);
        recordedErrorBoxes().clear();
        const QString outcome = inChild(QStringLiteral("moving over a million markers with 1 MB to spare"), [&] {
            {
                const MemoryLimit limit(qint64(1) << 20);
                sendMove(*panel, QPoint(960, 540));
            }
            if (recordedErrorBoxes().size() != 1 || !recordedErrorBoxes().first().endsWith(u"|Out of memory."))
                return "the move gave the error boxes [" + recordedErrorBoxes().join(u"; ") + "], not one \"Out of memory.\"";
            // The program goes on: with memory back the next move finds the topmost marker.
            if (panel->ControlAt(QPoint(7, 7)) != &panel->Controls(999999))
                return QStringLiteral("with memory back, the topmost marker is not found at (7, 7)");
            return QString();
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    }
#endif

#ifdef Q_OS_UNIX
    // Under a memory limit the first paint of a board paints it all the same,
    // bottom up, and opens no error box from inside the paint: an error there
    // would be shown once after it. Run in a child process.
    void firstPaintUnderMemoryLimit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<Places>("layout");
        QTest::newRow("a million in a stack") << QSize(650, 405) << 1000000 << Places(stackOfAll);
        // A bit for each pixel takes 1 MB: no room to find what shows, so every marker is painted.
        QTest::newRow("no room to find what shows") << QSize(4096, 2048) << 40 << Places(staircase);
        // The walk gives up on the strip; a bit for each pixel takes 32 KB, but 16 rows of faces at once
        // take 1 MB: no room to paint band by band, so every marker is painted.
        QTest::newRow("no room for bands") << QSize(16384, 16) << 40 << Places(hiddenStrip);
    }

    void firstPaintUnderMemoryLimit()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        QFETCH(QSize, size);
        QFETCH(int, count);
        QFETCH(Places, layout);
        TForm owner;
        auto *panel = new TMarkerPanel(&owner);
        panel->resize(size);
        QRandomGenerator random(5);
        for (int i = 0; i < count; ++i) {
            TLabel &m = panel->CreateLabel(&owner);
            m.SetAutoSize(false);
            m.SetCaption(QStringLiteral("PC%1").arg(i + 1));
            m.SetAlignment(TAlignment::taCenter);
            m.SetLayout(TTextLayout::tlCenter);
            m.SetColor(i % 2 ? clYellow : clRed);
            const QRect r = layout(random, i, count, size);
            m.SetBounds(r.x(), r.y(), r.width(), r.height());
        }
        const QImage expected = plainPaint(*panel);
        QImage shot(panel->size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        recordedErrorBoxes().clear();
        const QString outcome = inChild(QStringLiteral("painting %1 markers with 1 MB to spare").arg(count), [&] {
            int boxesInPaint = 0;
            {
                const MemoryLimit limit(qint64(1) << 20);
                panel->render(&shot);
                boxesInPaint = int(recordedErrorBoxes().size());
                QCoreApplication::processEvents(); // where a box the paint raised opens
            }
            if (boxesInPaint)
                return QStringLiteral("%1 error box(es) opened inside the paint").arg(boxesInPaint);
            if (recordedErrorBoxes().size() > 1)
                return "more than one error box followed the paint: " + recordedErrorBoxes().join(u"; ");
            if (const QString differs = firstDifference(shot, expected, shot.rect()); !differs.isEmpty())
                return "the paint differs from plain painting: " + differs;
            return QString();
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    }

#endif

    // A paint that fails (here: its error raised on purpose) opens no box
    // inside the paint; one box follows once the paint has returned, however
    // many paints failed meanwhile.
    void errorInPaintShownAfter()
    {
        recordedErrorBoxes().clear();
        int inPaint = -1;
        GuardedPaint([] { throw std::bad_alloc(); });
        GuardedPaint([] { throw Exception(QStringLiteral("again")); });
        inPaint = int(recordedErrorBoxes().size());
        QCoreApplication::processEvents();
        QCOMPARE(inPaint, 0);
        QCOMPARE(recordedErrorBoxes().size(), 1);
        QVERIFY(recordedErrorBoxes().first().endsWith(u"|Out of memory."));
        // Once shown, the next error shows again.
        GuardedPaint([] { throw Exception(QStringLiteral("later")); });
        QCoreApplication::processEvents();
        QCOMPARE(recordedErrorBoxes().size(), 2);
    }

    // "&" underlines the character after it and "&&" shows one "&": the painted marker against its
    // caption drawn by Qt with the underline, and against the text it shows drawn without one.
    void accelerator_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");     // the characters the marker shows
        QTest::addColumn<bool>("underlined");

        QTest::newRow("&A") << "&A" << "A" << true;
        QTest::newRow("A&B") << "A&B" << "AB" << true;
        QTest::newRow("A&&B") << "A&&B" << "A&B" << false;
        QTest::newRow("no &") << "AB" << "AB" << false;
    }

    void accelerator()
    {
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        QFETCH(bool, underlined);
        Room room;
        auto form = room.start();
        TMarkerPanel &panel = *form->Panel2;
        TLabel &marker = panel.CreateLabel(form.get());
        marker.SetAutoSize(false);
        marker.SetBounds(10, 10, 50, 30);
        marker.SetAlignment(TAlignment::taCenter);
        marker.SetLayout(TTextLayout::tlCenter);
        marker.SetColor(clYellow);
        marker.SetCaption(caption);
        const QRect place(10, 10, 50, 30);
        const QImage painted = panel.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(place);
        // The marker's face with text drawn on it by Qt, centred, with the given flags.
        const auto drawn = [&](const QString &text, int flags) {
            QImage image(panel.size(), QImage::Format_RGB32);
            image.fill(QColor::fromRgb(clYellow));
            QPainter painter(&image);
            painter.setFont(panel.font());
            painter.setPen(panel.palette().color(QPalette::WindowText));
            painter.drawText(place, Qt::AlignCenter | flags, text);
            return image.copy(place);
        };
        QCOMPARE(painted, drawn(caption, Qt::TextShowMnemonic));
        QCOMPARE(painted == drawn(shown, 0), !underlined);
    }
};

FLOORMAP_TEST_MAIN(TestBoard)
#include "tst_board.moc"
