#include "tests/MemoryLimit.h"
#include "tests/Room.h"
#include "tests/Fixture.h"
#include "tests/SystemError.h"
#include "tests/ThreadLimit.h"
#include "toolkit/Application.h"
#include "toolkit/ErrorBox.h"
#include "toolkit/ThreadCheck.h"
#include "base/Bitmap.h"
#include "base/InputFile.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRawFont>
#include <QScrollBar>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// Adds count markers "S0", "S1", ... in rows of across, each one pixel right
// of or below the one before: every one shows by its top-left pixel.
void staircase(TForm &owner, TMarkerPanel &panel, int count, int across)
{
    for (int i = 0; i < count; ++i) {
        TLabel &m = panel.CreateLabel(&owner);
        m.SetAutoSize(false);
        m.SetBounds(i % across, i / across, 50, 30);
        m.SetCaption(QStringLiteral("S%1").arg(i));
    }
}

// The names of the panel's children, in their order.
QStringList childNames(QAccessibleInterface &panel)
{
    QStringList names;
    for (int i = 0, n = panel.childCount(); i < n; ++i)
        names << (panel.child(i) ? panel.child(i)->text(QAccessible::Name) : QStringLiteral("(none)"));
    return names;
}

// "PC1" to "PCcount", the names "ok" gives.
QStringList gridNames(int count)
{
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names << QStringLiteral("PC%1").arg(n);
    return names;
}

} // namespace

#ifdef Q_OS_UNIX
#include <csignal>
#include <system_error>
#include <thread>

#include "tests/ProcessHelpers.h"

namespace {

// Whether a thread can start now.
bool threadStarts()
{
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// Starts the program in room as main() does, under the thread limit, in a
// child process: empty when the window came up with its map and markers and
// without an error box, else what failed.
QString startUnderThreadLimit(const Room &room) noexcept
{
    if (!LimitThreadsToThisOne())
        return QStringLiteral("the thread limit could not be set");
    if (threadStarts())
        return QStringLiteral("a thread started under the limit: the test proves nothing");
    auto form = room.start();
    const QImage shot = form->Panel2->grab().toImage();
    if (!form->isVisible())
        return QStringLiteral("the window is not shown");
    if (form->Panel2->ControlCount() != 2)
        return QStringLiteral("the board holds %1 markers, not 2").arg(form->Panel2->ControlCount());
    if (!recordedErrorBoxes().isEmpty())
        return "an error box opened: " + recordedErrorBoxes().join(u"; ");
    if (const QColor map = shot.pixelColor(1 + 320, 1 + 130); map != QColor(222, 184, 135)) // map.bmp, not the built-in plan
        return "the map shows " + map.name() + " where map.bmp has #deb887";
    return QString();
}

} // namespace
#endif

// The main window: its layout, focus rules, start-up, the error box rules,
// and the map picture.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");

        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 153, 371) << "";
        QTest::newRow("Panel2") << "Panel2" << QRect(153, 0, 505, 371) << "";
        QTest::newRow("Label1") << "Label1" << QRect(16, 8, 96, 16) << "輸入電腦台數";
        QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(16, 184, 113, 33) << "save";
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(16, 224, 113, 33) << "load";
        QTest::newRow("Button1") << "Button1" << QRect(88, 40, 49, 25) << "ok";
        QTest::newRow("Edit1") << "Edit1" << QRect(16, 40, 65, 24) << "";
        QTest::newRow("rg1") << "rg1" << QRect(16, 88, 113, 73) << "";
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        Room room;
        auto form = room.start();
        auto *control = form->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->property("text").toString(), text);
        QVERIFY(!control->property("title").isValid() || control->property("title").toString().isEmpty());
    }

    void window()
    {
        Room room;
        auto form = room.start();
        QCOMPARE(form->size(), QSize(658, 371));
        QVERIFY(form->windowTitle().trimmed().isEmpty()); // the title bar shows no text
        // "細明體", or where that face is missing the same Ming style, at 16
        // pixels, in every control: Latin letters in a serif face in which "l"
        // and "1" differ, Chinese ones in the Ming face AR PL UMing.
        const bool ming = QFontDatabase::hasFamily(QStringLiteral("細明體"));
        const QString latin = ming ? QStringLiteral("細明體") : QStringLiteral("Liberation Serif");
        const QString chinese = ming ? QStringLiteral("細明體") : QStringLiteral("AR PL UMing TW");
        QCOMPARE(form->font().pixelSize(), 16);
        for (QWidget *control : {static_cast<QWidget *>(form.get()), static_cast<QWidget *>(form->Panel2),
                                 static_cast<QWidget *>(form->Label1), static_cast<QWidget *>(form->rg1->Item(0)),
                                 static_cast<QWidget *>(form->SpeedButton1)}) {
            QCOMPARE(control->font().pixelSize(), 16);
            QCOMPARE(QRawFont::fromFont(control->font(), QFontDatabase::Latin).familyName(), latin);
            QCOMPARE(QRawFont::fromFont(control->font(), QFontDatabase::TraditionalChinese).familyName(), chinese);
        }

        // The mode group: two items, "一般模式" selected, at the designed places.
        QCOMPARE(form->rg1->ItemIndex(), 1);
        QCOMPARE(form->rg1->Item(0)->text(), QStringLiteral("設計模式"));
        QCOMPARE(form->rg1->Item(1)->text(), QStringLiteral("一般模式"));
        QVERIFY(form->rg1->Item(1)->isChecked());
        QCOMPARE(form->rg1->Item(0)->geometry(), QRect(8, 17, 103, 26));
        QCOMPARE(form->rg1->Item(1)->geometry(), QRect(8, 43, 103, 26));

        // The count box takes text of any length.
        form->Edit1->setText(QString(40000, QLatin1Char('7')));
        QCOMPARE(form->Edit1->text().size(), 40000);

        // The speed buttons never take the focus, nor do the panels.
        QCOMPARE(form->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->SpeedButton2->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->Panel2->focusPolicy(), Qt::NoFocus);
    }

    // The icon the window shows is the shipped bitmap, pixel for pixel the
    // picture that menus show: a 32 x 32 drawing of at most 16 colours.
    void icon()
    {
        QFile bitmap(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/floormap-icon.bmp"));
        QVERIFY(bitmap.open(QIODevice::ReadOnly));
        const QImage decoded = DecodeBitmap(bitmap.readAll()).convertToFormat(QImage::Format_RGB32);
        const QImage png = QImage(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/floormap.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(decoded.size(), QSize(32, 32));
        QCOMPARE(png.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                QCOMPARE(decoded.pixel(x, y), png.pixel(x, y));
                colours.insert(png.pixel(x, y));
            }
        QVERIFY(colours.size() > 4);
        QVERIFY(colours.size() <= 16);

        Room room;
        auto form = room.start();
        QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
        QCOMPARE(form->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32), png);
    }

    // Assistive clients know the window by the application title, though its
    // caption is empty, and the count box by its label.
    void accessibleNames()
    {
        Room room;
        TApplication::instance()->SetExeName(room.path(QStringLiteral("FloorMAP.Test.bin")));
        auto form = room.start();
        QVERIFY(form->windowTitle().trimmed().isEmpty());
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form.get());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Floormap"));
        QAccessibleInterface *count = QAccessible::queryAccessibleInterface(form->Edit1);
        QVERIFY(count);
        QCOMPARE(count->role(), QAccessible::EditableText);
        QCOMPARE(count->text(QAccessible::Name), QStringLiteral("輸入電腦台數"));
    }

    // The map panel presents its markers as children in stacking order: each
    // with its caption, its colour and its rectangle on the screen, and a
    // press that does what a click does.
    void accessibleMarkers()
    {
        Room room;
        auto form = room.start();
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(form->Panel2);
        QVERIFY(panel);
        QCOMPARE(panel->childCount(), 0);
        QVERIFY(!panel->child(0)); // no child at all: nothing to read
        QVERIFY(!panel->child(-1));
        generate(*form, QStringLiteral("12"));
        QCOMPARE(panel->childCount(), 12);
        QVERIFY(!panel->child(12));
        QVERIFY(!panel->child(-1));
        for (int i = 0; i < 12; ++i) {
            QAccessibleInterface *marker = panel->child(i);
            QVERIFY(marker && marker->isValid());
            const TLabel &label = form->Panel2->Controls(i);
            QCOMPARE(marker->text(QAccessible::Name), QStringLiteral("PC%1").arg(i + 1));
            QCOMPARE(marker->text(QAccessible::Description), QStringLiteral("yellow"));
            QCOMPARE(marker->rect(), QRect(form->Panel2->mapToGlobal(QPoint(label.Left(), label.Top())), QSize(50, 30)));
            QCOMPARE(marker->parent(), panel);
            QCOMPARE(panel->indexOfChild(marker), i);
            QCOMPARE(panel->child(i), marker); // one interface a marker, made once
            QVERIFY(!marker->state().offscreen && !marker->state().invisible);
        }

        // A click shows as red; a press toggles through the marker's click slot.
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, middleOf(form->Panel2->Controls(1)));
        QCOMPARE(panel->child(1)->text(QAccessible::Description), QStringLiteral("red"));
        QAccessibleActionInterface *press = panel->child(2)->actionInterface();
        QVERIFY(press);
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->Panel2->Controls(2).Color(), clRed);
        QCOMPARE(panel->child(2)->text(QAccessible::Description), QStringLiteral("red"));
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->Panel2->Controls(2).Color(), clYellow);
        // In design mode the click slot is empty: a press changes nothing.
        QTest::mouseClick(form->rg1->Item(0), Qt::LeftButton);
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->Panel2->Controls(2).Color(), clYellow);
        QCOMPARE(form->Panel2->Controls(2).Left(), 120);

        // The topmost marker under a point, as a click finds it.
        TLabel &pc1 = form->Panel2->Controls(0);
        TLabel &pc2 = form->Panel2->Controls(1);
        pc2.SetLeft(30);
        QCOMPARE(panel->childAt(form->Panel2->mapToGlobal(QPoint(20, 20)).x(), form->Panel2->mapToGlobal(QPoint(20, 20)).y()),
                 panel->child(0));
        QCOMPARE(panel->childAt(form->Panel2->mapToGlobal(QPoint(40, 20)).x(), form->Panel2->mapToGlobal(QPoint(40, 20)).y()),
                 panel->child(1));
        QVERIFY(!panel->childAt(form->Panel2->mapToGlobal(QPoint(5, 300)).x(), form->Panel2->mapToGlobal(QPoint(5, 300)).y()));
        // Partly past the panel's edge a marker still shows; its rectangle follows it.
        pc1.SetLeft(-30);
        QVERIFY(!panel->child(0)->state().offscreen);
        QCOMPARE(panel->child(0)->rect().left(), form->Panel2->mapToGlobal(QPoint(-30, 0)).x());
        pc1.SetWidth(std::numeric_limits<std::int32_t>::max());
        QCOMPARE(panel->child(0)->rect().right(), std::numeric_limits<int>::max());
        pc1.SetBounds(10, 10, 50, 30);

        // A caption shows without its accelerator ampersands.
        TLabel &extra = form->Panel2->CreateLabel(form.get());
        extra.SetLeft(300);
        extra.SetTop(300);
        extra.SetCaption(QStringLiteral("R&&D &x&"));
        QCOMPARE(panel->childCount(), 13);
        QCOMPARE(panel->child(12)->text(QAccessible::Name), QStringLiteral("R&D x"));

        // A smaller board drops the interfaces of the markers that went.
        const QAccessible::Id twelfth = QAccessible::uniqueId(panel->child(11));
        QTest::mouseClick(form->rg1->Item(1), Qt::LeftButton);
        generate(*form, QStringLiteral("3"));
        QCOMPARE(panel->childCount(), 3);
        QVERIFY(!QAccessible::accessibleInterface(twelfth));
        QCOMPARE(panel->child(2)->text(QAccessible::Name), QStringLiteral("PC3"));
        QCOMPARE(panel->child(2)->text(QAccessible::Description), QStringLiteral("yellow"));
    }

    // The panel's children are the markers of which some pixel shows, in
    // stacking order: one hidden under others, or wholly past the panel's
    // edge, is none; once it shows again it is a child again.
    void accessibleMarkersShown()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3")); // PC1 to PC3 in a row
        TMarkerPanel &board = *form->Panel2;
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(&board);
        const auto names = [&] {
            QStringList shown;
            for (int i = 0; i < panel->childCount(); ++i)
                shown << panel->child(i)->text(QAccessible::Name);
            return shown.join(' ');
        };
        QCOMPARE(names(), QStringLiteral("PC1 PC2 PC3"));
        const QAccessible::Id pc3Id = QAccessible::uniqueId(panel->child(2));
        TLabel &pc1 = board.Controls(0), &pc2 = board.Controls(1), &pc3 = board.Controls(2);
        pc3.SetLeft(pc1.Left());
        QCOMPARE(names(), QStringLiteral("PC2 PC3")); // PC3 lies wholly over PC1
        pc3.SetLeft(pc1.Left() + 1);
        QCOMPARE(names(), QStringLiteral("PC1 PC2 PC3")); // one column of PC1 shows
        pc2.SetLeft(-50);
        QCOMPARE(names(), QStringLiteral("PC1 PC3"));
        pc2.SetLeft(-49);
        QCOMPARE(names(), QStringLiteral("PC1 PC2 PC3"));
        pc2.SetTop(board.height());
        QCOMPARE(names(), QStringLiteral("PC1 PC3"));
        // Hidden under PC3 the toggled marker is no child; its colour is news to none.
        pc3.SetLeft(pc1.Left());
        QCOMPARE(names(), QStringLiteral("PC3"));
        QCOMPARE(QAccessible::uniqueId(panel->child(0)), pc3Id); // showing throughout, it kept its child
        QTest::mouseClick(&board, Qt::LeftButton, {}, middleOf(pc3));
        QCOMPARE(panel->child(0)->text(QAccessible::Description), QStringLiteral("red"));
        QCOMPARE(panel->childAt(board.mapToGlobal(middleOf(pc3)).x(), board.mapToGlobal(middleOf(pc3)).y()),
                 panel->child(0));
    }

    // A stack of 100,000 markers at one place: a tree walk meets the ones
    // that show only, the topmost one and the one of the grid beside it.
    void accessibleMarkersOfAStack()
    {
        Room room;
        auto form = room.start();
        TMarkerPanel &board = *form->Panel2;
        generate(*form, QStringLiteral("2"));
        for (int i = 0; i < 100000; ++i) {
            TLabel &m = board.CreateLabel(form.get());
            m.SetAutoSize(false);
            m.SetBounds(200, 100, 50, 30);
            m.SetCaption(QStringLiteral("S%1").arg(i));
        }
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(&board);
        QCOMPARE(panel->childCount(), 3);
        QCOMPARE(panel->child(2)->text(QAccessible::Name), QStringLiteral("S99999"));
        QCOMPARE(panel->indexOfChild(panel->child(2)), 2);
    }

    // An exposed marker that is destroyed ("ok" or "load") stays invalid for
    // whoever holds it: a press through it does nothing, though a new marker
    // now stands at its place in the stacking order.
    void accessibleMarkerDestroyed_data()
    {
        QTest::addColumn<bool>("load");
        QTest::newRow("ok") << false;
        QTest::newRow("load") << true;
    }

    void accessibleMarkerDestroyed()
    {
        QFETCH(bool, load);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton); // a layout of the same three markers
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(form->Panel2);
        const QAccessible::Id old = QAccessible::uniqueId(panel->child(2));
        QAccessibleInterface *held = QAccessible::accessibleInterface(old);
        if (load)
            QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        else
            generate(*form, QStringLiteral("3"));
        QVERIFY(recordedErrorBoxes().isEmpty());
        // Before any client asks the panel again, the old child is invalid and its press does nothing.
        QVERIFY(!held->isValid());
        QVERIFY(held->state().invalid);
        QVERIFY(held->text(QAccessible::Name).isEmpty());
        held->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->Panel2->Controls(2).Color(), clYellow);
        QCOMPARE(panel->indexOfChild(held), -1);
        // Asked again, the panel gives the new marker a new child and drops the old one.
        QVERIFY(QAccessible::uniqueId(panel->child(2)) != old);
        QVERIFY(!QAccessible::accessibleInterface(old));
        panel->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(form->Panel2->Controls(2).Color(), clRed);
    }

    // When more markers show than a client is told of, the children are the
    // topmost that show, in stacking order; hidden ones are no part of them.
    void accessibleChildrenBounded_data()
    {
        QTest::addColumn<int>("steps");   // markers of a staircase, all showing
        QTest::addColumn<int>("stack");   // then markers stacked at one place above them, the topmost showing
        QTest::addColumn<int>("first");   // the staircase's first marker among the children
        const int most = kMostMarkerChildren;
        QTest::newRow("as many as told of") << most << 0 << 0;
        QTest::newRow("one more") << most + 1 << 0 << 1;
        QTest::newRow("twice as many") << 2 * most << 0 << most;
        QTest::newRow("a stack on top") << most + 1 << 5 << 2;
    }

    void accessibleChildrenBounded()
    {
        QFETCH(int, steps);
        QFETCH(int, stack);
        QFETCH(int, first);
        TForm owner;
        auto *board = new TMarkerPanel(&owner);
        board->resize(1280, 1024);
        staircase(owner, *board, steps, 1200);
        for (int i = 0; i < stack; ++i) {
            TLabel &m = board->CreateLabel(&owner);
            m.SetAutoSize(false);
            m.SetBounds(600, 600, 50, 30);
            m.SetCaption(QStringLiteral("T%1").arg(i));
        }
        QStringList expected;
        for (int i = first; i < steps; ++i)
            expected << QStringLiteral("S%1").arg(i);
        if (stack)
            expected << QStringLiteral("T%1").arg(stack - 1);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(board);
        QCOMPARE(panel->childCount(), int(expected.size()));
        QCOMPARE(childNames(*panel), expected);
        QVERIFY(!panel->child(panel->childCount()));
        QCOMPARE(panel->indexOfChild(panel->child(0)), 0);
    }

    // A marker that another is dragged over is refused at once through a
    // child a client holds, as a destroyed one is: its press does nothing,
    // its state is invalid, it tells no name and has no place. Whichever the
    // client asks first after the drag; once it shows again it is a child
    // again, through a new interface.
    void accessibleMarkerCovered_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("press") << "press";
        QTest::newRow("state") << "state";
        QTest::newRow("name") << "name";
        QTest::newRow("rectangle") << "rectangle";
        QTest::newRow("index") << "index";
    }

    void accessibleMarkerCovered()
    {
        QFETCH(QString, first);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3")); // PC1 to PC3 in a row
        TMarkerPanel &board = *form->Panel2;
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(&board);
        QCOMPARE(panel->childCount(), 3);
        QAccessibleInterface *held = panel->child(1);
        const QAccessible::Id heldId = QAccessible::uniqueId(held);
        TLabel &pc2 = board.Controls(1), &pc3 = board.Controls(2);
        const QPoint pc2Middle = middleOf(pc2), pc3Middle = middleOf(pc3);
        // PC3 dragged wholly over PC2, then back to normal mode, where a press toggles.
        QTest::mouseClick(form->rg1->Item(0), Qt::LeftButton);
        QTest::mousePress(&board, Qt::LeftButton, {}, pc3Middle);
        QTest::mouseMove(&board, (pc2Middle + pc3Middle) / 2);
        QTest::mouseMove(&board, pc2Middle);
        QTest::mouseRelease(&board, Qt::LeftButton, {}, pc2Middle);
        QCOMPARE(QPoint(pc3.Left(), pc3.Top()), QPoint(pc2.Left(), pc2.Top()));
        QTest::mouseClick(form->rg1->Item(1), Qt::LeftButton);

        if (first == "press")
            held->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else if (first == "state")
            QVERIFY(held->state().invalid);
        else if (first == "name")
            QVERIFY(held->text(QAccessible::Name).isEmpty());
        else if (first == "rectangle")
            QVERIFY(held->rect().isEmpty());
        else
            QCOMPARE(panel->indexOfChild(held), -1);
        QVERIFY(!held->isValid());
        QVERIFY(held->state().invalid);
        QVERIFY(held->text(QAccessible::Name).isEmpty());
        QVERIFY(held->text(QAccessible::Description).isEmpty());
        QVERIFY(held->rect().isEmpty());
        QCOMPARE(panel->indexOfChild(held), -1);
        held->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pc2.Color(), clYellow);
        QCOMPARE(childNames(*panel), QStringList({"PC1", "PC3"}));
        QVERIFY(!held->isValid());

        // Dragged away again, PC2 is a child again through a new interface; the old one goes.
        QTest::mouseClick(form->rg1->Item(0), Qt::LeftButton);
        QTest::mousePress(&board, Qt::LeftButton, {}, pc2Middle);
        QTest::mouseMove(&board, pc3Middle);
        QTest::mouseRelease(&board, Qt::LeftButton, {}, pc3Middle);
        QVERIFY(!held->isValid());
        QCOMPARE(childNames(*panel), QStringList({"PC1", "PC2", "PC3"}));
        QVERIFY(QAccessible::uniqueId(panel->child(1)) != heldId);
        QTRY_VERIFY(!QAccessible::accessibleInterface(heldId));
        QCOMPARE(pc2.Color(), clYellow);
    }

    // The children follow the window's size: a marker past the map panel's
    // new edge is none, and one the panel shows again is a child again.
    // PC1, showing throughout, keeps the very child a client holds.
    void accessibleChildrenAfterResize_data()
    {
        QTest::addColumn<QSize>("window");   // the size the window takes for a while
        QTest::addColumn<QStringList>("shown"); // the children then
        const QStringList all = gridNames(12);
        QTest::newRow("narrower") << QSize(453, 371) << (all.mid(0, 6) + all.mid(9));
        QTest::newRow("PC9 a column past the edge") << QSize(603, 371) << (all.mid(0, 8) + all.mid(9));
        QTest::newRow("PC9 by its first column") << QSize(604, 371) << all;
        QTest::newRow("lower") << QSize(658, 45) << all.mid(0, 9); // PC10 to PC12 past the bottom edge
        QTest::newRow("narrower than the control panel") << QSize(100, 371) << QStringList(); // no map panel left
        QTest::newRow("larger") << QSize(900, 500) << all;
    }

    void accessibleChildrenAfterResize()
    {
        QFETCH(QSize, window);
        QFETCH(QStringList, shown);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("12")); // PC1 to PC9, then PC10 to PC12 below
        const QSize opened = form->size();
        const QStringList all = gridNames(12);
        const auto resize = [&](QSize size) {
            form->resize(size);
            return QTest::qWaitFor([&] { return form->size() == size; });
        };
        // None past either end, however many children there were before.
        const auto noneBeyond = [](QAccessibleInterface &panel) {
            return !panel.child(panel.childCount()) && !panel.child(-1);
        };
        // Made smaller before a client asks, larger again, then smaller again.
        QVERIFY(resize(window));
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(form->Panel2);
        QCOMPARE(childNames(*panel), shown);
        QVERIFY(noneBeyond(*panel));
        QAccessible::Id pc1Id = shown.isEmpty() ? 0 : QAccessible::uniqueId(panel->child(0));

        QVERIFY(resize(opened));
        QCOMPARE(childNames(*panel), all);
        QVERIFY(noneBeyond(*panel));
        if (!pc1Id)
            pc1Id = QAccessible::uniqueId(panel->child(0));
        QCOMPARE(QAccessible::uniqueId(panel->child(0)), pc1Id);
        QList<QAccessible::Id> ids;
        for (int i = 0; i < 12; ++i)
            ids << QAccessible::uniqueId(panel->child(i));

        QVERIFY(resize(window));
        QCOMPARE(childNames(*panel), shown);
        QVERIFY(noneBeyond(*panel));
        for (int i = 0; i < 12; ++i)
            if (!shown.contains(all[i]))
                QVERIFY(!QAccessible::accessibleInterface(ids[i])); // dropped once its marker no longer shows
        if (!shown.isEmpty())
            QCOMPARE(QAccessible::uniqueId(panel->child(0)), pc1Id);
    }

#ifdef Q_OS_UNIX // a child process under a memory limit
    // A client's walk of the children when a million markers show, asked as
    // the AT-SPI bridge asks for its children reply (the count, then each
    // child and its path), under a memory limit: it answers the children it
    // is told of, and the program goes on. Run in a child process, where an
    // exception out of the walk ends it as it would end the program.
    void accessibleChildrenUnderMemoryLimit()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        TForm owner;
        auto *board = new TMarkerPanel(&owner);
        board->resize(1280, 1024);
        staircase(owner, *board, 1000000, 1250);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(board);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // An exception out of the walk ends the child as it ends the program, by std::terminate.
            std::signal(SIGABRT, SIG_DFL);
            int answered = -1;
            [&]() noexcept {
                const MemoryLimit limit(qint64(64) << 20, qint64(64) << 20);
                const int count = panel->childCount();
                QStringList reply;
                reply.reserve(count);
                for (int i = 0; i < count; ++i) {
                    QAccessibleInterface *marker = panel->child(i);
                    reply << (marker ? QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(marker))
                                     : QStringLiteral("/org/a11y/atspi/null"));
                }
                answered = int(reply.count(QStringLiteral("/org/a11y/atspi/null"))) ? -1 : int(reply.size());
            }();
            const bool topmost = panel->child(panel->childCount() - 1)
                && panel->child(panel->childCount() - 1)->text(QAccessible::Name) == QStringLiteral("S999999");
            ::_exit(answered == kMostMarkerChildren ? (topmost ? 0 : 2) : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
#endif

    void tabOrder()
    {
        Room room;
        auto form = room.start();
        QApplication::setActiveWindow(form.get());
        QCOMPARE(QApplication::focusWidget(), form->Button1);
        const QList<QWidget *> expected{form->Edit1, form->rg1->Item(1), form->Button1, form->Edit1};
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Reached by Tab, the count box has its whole text selected.
        form->Edit1->setText(QStringLiteral("12"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        QCOMPARE(form->Edit1->selectedText(), QStringLiteral("12"));
    }

    // Enter presses "ok" only while "ok" has the focus.
    void enterKey()
    {
        Room room;
        auto form = room.start();
        QApplication::setActiveWindow(form.get());
        form->Edit1->setText(QStringLiteral("3"));
        form->Edit1->setFocus();
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(form->Panel2->ControlCount(), 0);
        form->Button1->setFocus();
        QTest::keyClick(form->Button1, Qt::Key_Return);
        QCOMPARE(form->Panel2->ControlCount(), 3);
        QTest::keyClick(form->Button1, Qt::Key_Enter);
        QCOMPARE(form->Panel2->ControlCount(), 3);
        QVERIFY(recordedErrorBoxes().isEmpty());
    }

    // Right after start-up Enter presses "ok" with the empty count box.
    void enterAtStart()
    {
        Room room;
        auto form = room.start();
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|'\u2068\u2069' is not a valid integer value."});
    }

    void resize()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        form->resize(900, 500);
        QTRY_COMPARE(form->Panel1->geometry(), QRect(0, 0, 153, 500));
        QCOMPARE(form->Panel2->geometry(), QRect(153, 0, 747, 500));
        QCOMPARE(findMarker(*form, "PC3")->Left(), 120);

        // Narrower than the control panel: a horizontal scroll bar, never a vertical one.
        form->resize(100, 300);
        QScrollBar *bar = form->findChild<QScrollBar *>();
        QTRY_VERIFY(bar && bar->isVisible());
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(bar->maximum(), 53);
        QCOMPARE(form->Panel1->width(), 153);
        QCOMPARE(form->Panel1->height(), 300 - bar->height());
        bar->setValue(20);
        QCOMPARE(form->Panel1->x(), -20);
        form->resize(658, 371);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 153, 371));
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "abc" << "abc.";
        QTest::newRow("full stop") << "abc." << "abc.";
        QTest::newRow("blank") << "abc " << "abc ";
        QTest::newRow("bracket") << "x (unit1/unit1.cpp, line 65)" << "x (unit1/unit1.cpp, line 65)";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("hyphen") << "a-" << "a-";
        QTest::newRow("apostrophe") << "'a'" << "'a'";
        QTest::newRow("slash sorts after full stop") << "a/" << "a/.";
        QTest::newRow("digit") << "Code: 8" << "Code: 8.";
        QTest::newRow("Chinese") << "請輸入" << "請輸入.";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("line break") << "a\n" << "a\n";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void title_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/opt/x/floormap" << "floormap";
        QTest::newRow("dots") << "/a/MAP.Viewer.exe" << "Map";
        QTest::newRow("upper") << "C:/FLOORMAP.EXE" << "Floormap";
        QTest::newRow("lower exe") << "/a/floormap.exe" << "floormap";
        QTest::newRow("first kept") << "/a/xY" << "xy";
        QTest::newRow("one letter") << "/a/Q.bin" << "Q";
        QTest::newRow("leading dot") << "/a/.hidden" << "";
    }

    void title()
    {
        QFETCH(QString, exe);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(exe), title);
    }

    // The error box's caption is the application title.
    void errorBoxCaption()
    {
        Room room;
        TApplication::instance()->SetExeName(room.path(QStringLiteral("MAP.Viewer.exe")));
        auto form = room.start();
        generate(*form, QStringLiteral("abc"));
        QCOMPARE(recordedErrorBoxes(), QStringList{"Map|'\u2068abc\u2069' is not a valid integer value."});
    }

    // "map.bmp" is read beside the executable and drawn at (1, 1) with its
    // bottom-left colour see-through, behind the markers.
    void mapPicture()
    {
        Room room;
        auto form = room.start();
        QVERIFY(recordedErrorBoxes().isEmpty());
        const QImage shot = form->Panel2->grab().toImage();
        const QColor face = form->Panel2->palette().color(QPalette::Button);
        QCOMPARE(shot.pixelColor(1 + 228, 1 + 200), QColor(255, 255, 255)); // the aisle
        QCOMPARE(shot.pixelColor(1 + 40, 1 + 50), QColor(222, 184, 135));   // a desk
        QCOMPARE(shot.pixelColor(1 + 1, 1 + 200), face);                    // the see-through margin
        QCOMPARE(shot.pixelColor(1 + 320, 1 + 130), QColor(222, 184, 135)); // not the built-in picture
    }

    // Without "map.bmp" the error box comes before the window, and the
    // built-in picture stays.
    void missingMap()
    {
        Room room(Room::WithoutMap);
        auto form = room.start();
        // The path as the system writes it, the reason in the system's words.
        const QString map = room.path(QStringLiteral("map.bmp"));
        QCOMPARE(recordedErrorBoxes(),
                 QStringList{QStringLiteral("floormap|Cannot open file \"%1\". %2.")
                                 .arg(QDir::toNativeSeparators(map), InputFile(map).errorText())});
        QCOMPARE(IniFileName, room.path(QStringLiteral("sys.ini")));
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(1 + 320, 1 + 130), QColor(190, 225, 250)); // the built-in meeting room
        QCOMPARE(shot.pixelColor(1 + 0, 1 + 200), form->Panel2->palette().color(QPalette::Button));
    }

    // A map.bmp that is no bitmap, or one that fails late, once decoded (its
    // see-through copy is more than a picture can hold), at the very first
    // start, before the built-in picture was ever shown: its error box, and
    // the built-in picture, drawn.
    void badMap_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a bitmap") << QByteArray("GIF89a-this-is-not-a-bitmap") << "Bitmap image is not valid.";
        QTest::newRow("cut short") << QByteArray("BM\x10\0\0\0", 6) << "Stream read error.";
        QFile late(dataPath(QStringLiteral("bmp/late_failure_67108864x1_8bit.bmp")));
        QVERIFY(late.open(QIODevice::ReadOnly));
        QTest::newRow("fails once decoded") << late.readAll()
            << QStringLiteral("System Error.  Code: %1.\r\n%2.")
                   .arg(QString::number(SystemError::kNoMemory), SystemError::Text(SystemError::kNoMemory));
    }

    void badMap()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), bytes);
        auto form = room.start();
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|" + message});
        QCOMPARE(form->Image1->Picture().size(), QSize(650, 405));
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(1 + 320, 1 + 130), QColor(190, 225, 250)); // the built-in meeting room
    }

    // An empty map.bmp is no error: the panel shows only its face.
    void emptyMap()
    {
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("map.bmp"), QByteArray());
        auto form = room.start();
        QVERIFY(recordedErrorBoxes().isEmpty());
        QVERIFY(form->Image1->Picture().isNull());
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(200, 200), form->Panel2->palette().color(QPalette::Button));
    }

    // A long text pasted into the count box: the box takes it all (it has no
    // length limit), and "ok" shows the conversion error with the text as it
    // stands up to 256 characters, cut with "…" beyond.
    void pastedCountText_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("quoted");
        const QString accent(1, QChar(0x0301));
        const QString ellipsis(1, QChar(0x2026));
        QTest::newRow("256 accents") << accent.repeated(256) << 256 << accent.repeated(256);
        QTest::newRow("16,000 accents") << accent.repeated(16000) << 16000 << accent.repeated(256) + ellipsis;
        QTest::newRow("40,000 digits") << QString(40000, u'7') << 40000 << QString(256, u'7') + ellipsis;
    }

    void pastedCountText()
    {
        QFETCH(QString, pasted);
        QFETCH(int, held);
        QFETCH(QString, quoted);
        Room room;
        auto form = room.start();
        QGuiApplication::clipboard()->setText(pasted);
        form->Edit1->setFocus();
        QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form->Edit1->text().size(), held);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|'\u2068" + quoted + "\u2069' is not a valid integer value."});
        QCOMPARE(form->Edit1->text().size(), held);
    }

    // A text from the file or the keyboard is quoted in its message set
    // apart for bidirectional display (U+2068 before it, U+2069 after), so
    // that no control character in it turns the sentence around: laid out as
    // the box lays it out, the words around the quote run left to right.
    void quotedTextsIsolated_data()
    {
        QTest::addColumn<QString>("count");      // typed into the count box, when no layout is given
        QTest::addColumn<QByteArray>("layout");  // sys.ini at start
        QTest::addColumn<QString>("message");

        const auto layout = [](const QByteArray &caption) {
            return "[sys]\ncount=2\n[PC1]\ncaption=PC1\n[PC2]\ncaption=" + caption + "\n";
        };
        QTest::newRow("count, right-to-left override")
            << u"12\u202E"_qs << QByteArray() << u"'\u206812\u202E\u2069' is not a valid integer value."_qs;
        QTest::newRow("count, override after a closing isolate of its own")
            << u"12\u2069\u202E"_qs << QByteArray()
            << u"'\u2068\u206812\u2069\u202E\u2069' is not a valid integer value."_qs;
        QTest::newRow("count, isolate left open")
            << u"12\u2067"_qs << QByteArray() << u"'\u206812\u2067\u2069\u2069' is not a valid integer value."_qs;
        QTest::newRow("count, Hebrew")
            << u"\u05D0\u05D1"_qs << QByteArray() << u"'\u2068\u05D0\u05D1\u2069' is not a valid integer value."_qs;
        QTest::newRow("caption, no identifier, with an override")
            << QString() << layout("PC\xE2\x80\xAE 2") << u"''\u2068PC\u202E 2\u2069'' is not a valid component name."_qs;
        QTest::newRow("caption, markup")
            << QString() << layout("<b>x</b>") << u"''\u2068<b>x</b>\u2069'' is not a valid component name."_qs;
        QTest::newRow("caption, taken")
            << QString() << layout("Button1") << u"A component named \u2068Button1\u2069 already exists."_qs;
    }

    void quotedTextsIsolated()
    {
        QFETCH(QString, count);
        QFETCH(QByteArray, layout);
        QFETCH(QString, message);
        Room room;
        if (!layout.isEmpty())
            room.write(QStringLiteral("sys.ini"), layout);
        auto form = room.start();
        if (layout.isEmpty())
            generate(*form, count);
        QCOMPARE(recordedErrorBoxes(), QStringList{"floormap|" + message});

        QTextLayout line(message, form->font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        line.setTextOption(option);
        line.beginLayout();
        line.createLine();
        line.endLayout();
        const int open = int(message.indexOf(QChar(0x2068)));
        const int close = int(message.lastIndexOf(QChar(0x2069))) + 1;
        for (int i = 0; i < int(message.size()); ++i) {
            if (i >= open && i < close)
                continue;
            QVERIFY2(line.lineAt(0).cursorToX(i) < line.lineAt(0).cursorToX(i + 1),
                     qPrintable(QStringLiteral("character %1 is out of order").arg(i)));
        }
        for (int i = open; i <= close; ++i) {
            const qreal x = line.lineAt(0).cursorToX(i);
            QVERIFY2(x >= line.lineAt(0).cursorToX(open) && x <= line.lineAt(0).cursorToX(close),
                     qPrintable(QStringLiteral("quoted position %1 is outside the quote").arg(i)));
        }
    }

    // The box shows its text as plain text: a tag in a quoted text shows as
    // written and no picture it names is ever read.
    void errorBoxPlainText()
    {
        const QString message = QStringLiteral("''<b>x</b><img src=\"missing.png\">'' is not a valid component name");
        SetErrorBoxRecorder(nullptr);
        std::optional<Qt::TextFormat> boxFormat, labelFormat;
        QString labelText;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                    boxFormat = box->textFormat();
                    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                        labelFormat = label->textFormat();
                        labelText = label->text();
                    }
                    box->done(QMessageBox::Ok);
                }
        });
        closer.start(10);
        ShowErrorBox(message);
        SetErrorBoxRecorder(RecordErrorBox);
        QCOMPARE(boxFormat, std::optional(Qt::PlainText));
        QCOMPARE(labelFormat, std::optional(Qt::PlainText));
        QCOMPARE(labelText, ErrorBoxText(message));
    }

#ifdef Q_OS_UNIX // a child process under a thread limit
    // The window itself needs no thread: where no thread can be had
    // ("ulimit -u 1") the window shows as it does otherwise, its map drawn and the markers laid out, and no
    // exception ends it. Run in a child process under the limit, without the
    // thread check of main() and without a platform that needs a thread.
    void windowWithoutThreads()
    {
        Room room;
        room.write(QStringLiteral("sys.ini"),
                   "[sys]\ncount=2\n[PC1]\ncaption=PC1\nleft=10\ntop=10\nwidth=50\nheight=30\n"
                   "[PC2]\ncaption=PC2\nleft=65\ntop=10\nwidth=50\nheight=30\n");
        // The child may run as a user of its own, which must read the room.
        QVERIFY(QFile::setPermissions(room.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        const QString outcome = inChild(QStringLiteral("starting under a limit of one thread"), [&] {
            // An exception ends the child as it would end the program, by
            // std::terminate; Qt Test's handler of the signal is no part of it.
            std::signal(SIGABRT, SIG_DFL);
            return startUnderThreadLimit(room);
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    }

    // Where no thread can be had ("ulimit -u 1" for an ordinary user), the
    // program ends at once with a line on standard error and a failure
    // status, before the platform waits for a thread of its own for ever.
    // The real program, in a child process of a user of its own.
    void startWithoutThreads()
    {
        Room room;
        const QString exe = room.path(QStringLiteral("floormap"));
        QVERIFY(QFile::copy(QStringLiteral(FLOORMAP_EXE), exe));
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(room.folder(), readable));
        QVERIFY(QFile::setPermissions(exe, readable));
        QProcess program;
        program.setChildProcessModifier([] {
            if (!LimitThreadsToThisOne())
                ::_exit(125);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // In a sanitizer build the leak check at the end would need a thread of its own.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        program.setProcessEnvironment(environment);
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end under the thread limit");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), EXIT_FAILURE);
        QCOMPARE(program.readAllStandardError(), QByteArray("floormap: cannot start a thread: Resource temporarily unavailable\n"));
    }

    // A thread that Qt cannot start while the program starts ends it with
    // the same line and status: where the first thread could be had but a
    // later one of the platform cannot (an address-space limit that the
    // loaded libraries nearly fill), Qt would go on with windows that take
    // no input. A thread of Qt's own in a child process under the limit.
    void qtThreadFailureEndsStart()
    {
        const QString doing = QStringLiteral("starting a QThread under a limit of one thread");
        const QString outcome = inChild(doing, [] {
            if (!LimitThreadsToThisOne())
                return QStringLiteral("the thread limit could not be set");
            ThreadFailureWatch watch;
            QThread thread;
            thread.start();
            thread.wait();
            return QStringLiteral("the start went on after the thread failed");
        });
        QCOMPARE(outcome, QStringLiteral("the child process %1 exited with status 1; its stderr:\n"
                                         "floormap: cannot start a thread: Resource temporarily unavailable")
                              .arg(doing));
    }
#endif
};

FLOORMAP_TEST_MAIN(TestWindow)
#include "tst_window.moc"
