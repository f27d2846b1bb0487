#include "tests/Room.h"

#include <QSignalSpy>

// Design and normal modes: the mode group's click, the rewiring of the
// markers, and dragging with real mouse events on the map panel.
// Records the parts of a widget that are painted.
class PaintSpy final : public QObject
{
public:
    explicit PaintSpy(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted |= static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

class TestModes : public QObject
{
    Q_OBJECT

    // Chooses design mode with the mouse, as a person does.
    static void chooseDesign(TForm1 &form) { QTest::mouseClick(form.rg1->Item(0), Qt::LeftButton); }
    static void chooseNormal(TForm1 &form) { QTest::mouseClick(form.rg1->Item(1), Qt::LeftButton); }

    static bool designWired(TForm1 &form, const TLabel &m)
    {
        return !m.OnClick && m.OnMouseDown == TMouseEvent::Bind<&TForm1::MarkerMouseDown>(&form)
            && m.OnMouseMove == TMouseMoveEvent::Bind<&TForm1::MarkerMouseMove>(&form)
            && m.OnMouseUp == TMouseEvent::Bind<&TForm1::MarkerMouseUp>(&form);
    }
    static bool normalWired(TForm1 &form, const TLabel &m)
    {
        return m.OnClick == TNotifyEvent::Bind<&TForm1::MarkerClick>(&form) && !m.OnMouseDown && !m.OnMouseMove
            && !m.OnMouseUp;
    }

private slots:
    // Press at (10, 5) inside a marker at (100, 50), move to (300, 200): it lands at (290, 195).
    void workedCase()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("1"));
        TLabel &pc1 = *findMarker(*form, "PC1");
        pc1.SetLeft(100);
        pc1.SetTop(50);
        chooseDesign(*form);
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(110, 55));
        QCOMPARE(DragStartX, 10);
        QCOMPARE(DragStartY, 5);
        QTest::mouseMove(form->Panel2, QPoint(200, 120));
        QTest::mouseMove(form->Panel2, QPoint(300, 200));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(290, 195));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(290, 195));
        QCOMPARE(pc1.Color(), clYellow);
        // Released, the marker stays where it is as the pointer goes on.
        QTest::mouseMove(form->Panel2, QPoint(310, 210));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(290, 195));
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
    }

    void drag_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }

    // Every button drags, and past the panel's left and top edges the
    // coordinates go negative; a save writes them and a load brings them back.
    void drag()
    {
        QFETCH(Qt::MouseButton, button);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        chooseDesign(*form);
        TLabel &pc2 = *findMarker(*form, "PC2");
        QTest::mousePress(form->Panel2, button, {}, QPoint(65 + 20, 10 + 12));
        QCOMPARE(form->Panel2->GetCaptureControl(), &pc2);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(form->Panel2, QPoint(85 - step * 25, 22 - step * 10));
        QCOMPARE(QPoint(pc2.Left(), pc2.Top()), QPoint(-60, -40));
        QTest::mouseRelease(form->Panel2, button, {}, QPoint(-40, -28));
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
        QCOMPARE(pc2.Color(), clYellow);

        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        QVERIFY(recordedErrorBoxes().isEmpty());
        // A new layout file has the platform's line ends; the lines are what counts here.
        const QByteArray saved = room.read(QStringLiteral("sys.ini")).replace("\r\n", "\n");
        QVERIFY(saved.contains("[PC2]\ncaption=PC2\nleft=-60\ntop=-40\nwidth=50\nheight=30\n"));
        pc2.SetLeft(0);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        TLabel &loaded = *findMarker(*form, "PC2");
        QCOMPARE(QPoint(loaded.Left(), loaded.Top()), QPoint(-60, -40));
    }

    // Past the window's right and bottom, the marker keeps following.
    void dragFarOut()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("1"));
        chooseDesign(*form);
        TLabel &pc1 = *findMarker(*form, "PC1");
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(900, 700));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(900, 700));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(890, 690));
        // Wholly outside the panel it can be neither seen nor grabbed.
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(500, 360));
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(500, 360));
    }

    // A drag step repaints the marker's old and new places only.
    void dragRepaintsLittle()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("20"));
        chooseDesign(*form);
        QCoreApplication::processEvents();
        PaintSpy spy(form->Panel2);
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(27, 24));
        QTRY_VERIFY(!spy.painted.isEmpty());
        // The step moves across, then down: the old, the between and the new place.
        QCOMPARE(spy.painted, QRegion(10, 10, 50, 30) | QRegion(17, 10, 50, 30) | QRegion(17, 14, 50, 30));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(27, 24));
        // A toggle in normal mode repaints the one marker.
        chooseNormal(*form);
        QCoreApplication::processEvents();
        spy.painted = QRegion();
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(130, 20));
        QTRY_VERIFY(!spy.painted.isEmpty());
        QCOMPARE(spy.painted, QRegion(120, 10, 50, 30));
    }

    // Without a button held, moving over a design-wired marker moves nothing,
    // and a click neither moves nor toggles it.
    void noDragWithoutPress()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("2"));
        chooseDesign(*form);
        TLabel &pc1 = *findMarker(*form, "PC1");
        QTest::mouseMove(form->Panel2, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(30, 25));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(10, 10));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(30, 25));
        QTest::mouseClick(form->Panel2, Qt::RightButton, {}, QPoint(30, 25));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(10, 10));
        QCOMPARE(pc1.Color(), clYellow);
        // The second press of a double click starts a drag like any press.
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(30, 25));
        QTest::mouseDClick(form->Panel2, Qt::LeftButton, {}, QPoint(30, 25));
        QCOMPARE(form->Panel2->GetCaptureControl(), &pc1);
        QTest::mouseMove(form->Panel2, QPoint(40, 45));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(40, 45));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(20, 30));
        QCOMPARE(pc1.Color(), clYellow);
    }

    // A second button during a drag keeps the same marker in hand; the first
    // release of either button ends the drag.
    void secondButton()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("2"));
        chooseDesign(*form);
        TLabel &pc1 = *findMarker(*form, "PC1");
        TLabel &pc2 = *findMarker(*form, "PC2");
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(80, 20)); // now over PC2's place too
        QTest::mousePress(form->Panel2, Qt::RightButton, {}, QPoint(80, 20));
        QCOMPARE(form->Panel2->GetCaptureControl(), &pc1);
        QTest::mouseMove(form->Panel2, QPoint(90, 100));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(80, 90));
        QTest::mouseRelease(form->Panel2, Qt::RightButton, {}, QPoint(90, 100));
        QTest::mouseMove(form->Panel2, QPoint(150, 150));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(80, 90));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(150, 150));
        QCOMPARE(QPoint(pc2.Left(), pc2.Top()), QPoint(65, 10));
    }

    // A board cleared while a marker holds the capture ("ok" by Enter, or
    // "load", with a press still held on a marker in design mode) leaves no
    // capture on the destroyed marker: the next move and release go nowhere
    // and the new markers stay at their places, yellow.
    void boardClearedDuringCapture_data()
    {
        QTest::addColumn<bool>("load");
        QTest::newRow("Enter on ok") << false;
        QTest::newRow("load") << true;
    }

    void boardClearedDuringCapture()
    {
        QFETCH(bool, load);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        chooseDesign(*form);
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(form->Panel2->GetCaptureControl(), findMarker(*form, "PC1"));
        if (load) {
            form->SpeedButton1->click();
        } else {
            form->Button1->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(form->Button1, Qt::Key_Return);
        }
        QVERIFY(recordedErrorBoxes().isEmpty());
        QCOMPARE(form->Panel2->ControlCount(), 3);
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
        // The pointer, its button still down, goes on over the place of the new PC2 and lets go there.
        QTest::mouseMove(form->Panel2, QPoint(40, 30));
        QTest::mouseMove(form->Panel2, QPoint(90, 25));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(90, 25));
        QTest::mouseMove(form->Panel2, QPoint(150, 60));
        for (int n = 1; n <= 3; ++n) {
            const TLabel &m = *findMarker(*form, QStringLiteral("PC%1").arg(n));
            QCOMPARE(QPoint(m.Left(), m.Top()), QPoint(10 + 55 * (n - 1), 10));
            QCOMPARE(m.Color(), clYellow);
        }
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
        QCOMPARE(CaptureHolder(), nullptr);
    }

    // An error box ends a drag in progress through the one record of the
    // capture's holder.
    void errorBoxEndsCapture()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("1"));
        chooseDesign(*form);
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(CaptureHolder(), static_cast<TCaptureHolder *>(form->Panel2));
        ShowErrorBox(QStringLiteral("boom"));
        QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
        QCOMPARE(CaptureHolder(), nullptr);
        QTest::mouseMove(form->Panel2, QPoint(60, 60));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(60, 60));
        const TLabel &pc1 = *findMarker(*form, "PC1");
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(10, 10));
    }

    // When the window loses the pointer mid-drag the marker stops where it
    // was, and a new press is needed.
    void captureLost()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("1"));
        chooseDesign(*form);
        TLabel &pc1 = *findMarker(*form, "PC1");
        QApplication::setActiveWindow(form.get());
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(40, 30));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(30, 20));

        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_COMPARE(form->Panel2->GetCaptureControl(), nullptr);
        QTest::mouseMove(form->Panel2, QPoint(100, 100));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(30, 20));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(100, 100));

        QApplication::setActiveWindow(form.get());
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(40, 30));
        QTest::mouseMove(form->Panel2, QPoint(50, 30));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(50, 30));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(40, 20));
    }

    // A marker dropped onto another keeps the stacking: the later one is on
    // top and takes the presses where they overlap.
    void stacking()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        chooseDesign(*form);
        TLabel &pc3 = *findMarker(*form, "PC3");
        TLabel &pc1 = *findMarker(*form, "PC1");
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(130, 20));
        QTest::mouseMove(form->Panel2, QPoint(30, 30)); // PC3 now at (10, 20), over PC1
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(&form->Panel2->Controls(0), &pc1);
        QCOMPARE(&form->Panel2->Controls(2), &pc3);
        QCOMPARE(form->Panel2->ControlAt(QPoint(30, 25)), &pc3);
        // Dropped the other way, PC1 lies under PC3 where they overlap.
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(15, 12)); // PC1's uncovered strip
        QCOMPARE(form->Panel2->GetCaptureControl(), &pc1);
        QTest::mouseMove(form->Panel2, QPoint(25, 30));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(25, 30));
        QCOMPARE(form->Panel2->ControlAt(QPoint(30, 35)), &pc3);
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(58, 48), QColor(255, 255, 0)); // PC3's lower right, over PC1
        QCOMPARE(&form->Panel2->Controls(2), &pc3);
    }

    // Markers too large for the index's cells keep their stacking too: the
    // lower of two overlapping large markers, dragged off the panel and
    // back, stays under the upper one where they overlap.
    void stackingOfLargeMarkers()
    {
        Room room;
        room.write(QStringLiteral("sys.ini"), "[sys]\ncount=2\n"
                                              "[PC1]\ncaption=PC1\nleft=10\ntop=10\nwidth=300\nheight=200\n"
                                              "[PC2]\ncaption=PC2\nleft=150\ntop=100\nwidth=300\nheight=200\n");
        auto form = room.start();
        QCOMPARE(form->Panel2->ControlCount(), 2);
        TLabel &pc1 = form->Panel2->Controls(0);
        TLabel &pc2 = form->Panel2->Controls(1);
        chooseDesign(*form);
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(form->Panel2->GetCaptureControl(), &pc1);
        QTest::mouseMove(form->Panel2, QPoint(20, 600)); // wholly below the panel
        QTest::mouseMove(form->Panel2, QPoint(20, 20));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(10, 10));
        chooseNormal(*form);
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(200, 150)); // where they overlap
        QCOMPARE(pc2.Color(), clRed);
        QCOMPARE(pc1.Color(), clYellow);
        const QImage shot = form->Panel2->grab().toImage();
        QCOMPARE(shot.pixelColor(300, 200), QColor(255, 0, 0)); // PC2 drawn over PC1
        QCOMPARE(shot.pixelColor(100, 50), QColor(255, 255, 0));
    }

    // A release the window never saw (the button let go elsewhere): the next
    // move with no button held ends the drag, and the marker stays.
    void lostRelease()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("1"));
        chooseDesign(*form);
        TLabel &pc1 = *findMarker(*form, "PC1");
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(30, 25));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(20, 15));
        for (const QPoint at : {QPoint(60, 40), QPoint(90, 70)}) {
            QMouseEvent move(QEvent::MouseMove, at, form->Panel2->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(form->Panel2, &move);
            QCOMPARE(form->Panel2->GetCaptureControl(), nullptr);
            QCOMPARE(CaptureHolder(), nullptr);
        }
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(20, 15));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(90, 70));
    }

    // A press on the map, then a move and a release far past the panel's
    // edges, where a large marker lies that nobody can see: no marker is
    // hit, and nothing outside the index of places is read (run under
    // AddressSanitizer).
    void pointsBeyondPanel_data()
    {
        QTest::addColumn<QPoint>("beyond"); // from the panel's bottom right corner
        QTest::addColumn<bool>("design");
        for (const bool design : {false, true}) {
            const char *mode = design ? "design" : "normal";
            QTest::addRow("%s: right", mode) << QPoint(1, -200) << design;
            QTest::addRow("%s: bottom", mode) << QPoint(-200, 1) << design;
            QTest::addRow("%s: right and bottom", mode) << QPoint(64, 64) << design;
            QTest::addRow("%s: far", mode) << QPoint(5000, 3000) << design;
            QTest::addRow("%s: farthest", mode) << QPoint(1 << 29, 1 << 29) << design;
        }
    }

    void pointsBeyondPanel()
    {
        QFETCH(QPoint, beyond);
        QFETCH(bool, design);
        Room room;
        room.write(QStringLiteral("sys.ini"), "[sys]\ncount=2\n"
                                              "[PC1]\ncaption=PC1\nleft=10\ntop=10\nwidth=50\nheight=30\n"
                                              "[PC2]\ncaption=PC2\nleft=300\ntop=150\nwidth=2000000000\nheight=2000000000\n");
        auto form = room.start();
        TMarkerPanel *panel = form->Panel2;
        if (design)
            chooseDesign(*form);
        const QPoint far = QPoint(panel->width() - 1, panel->height() - 1) + beyond;
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 100)); // the map, no marker
        QCOMPARE(panel->GetCaptureControl(), nullptr);
        QTest::mouseMove(panel, far);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, far);
        QTest::mouseClick(panel, Qt::LeftButton, {}, far);
        QCOMPARE(panel->ControlAt(far), nullptr);
        QCOMPARE(panel->GetCaptureControl(), nullptr);
        for (int i = 0; i < 2; ++i) {
            const TLabel &m = panel->Controls(i);
            QCOMPARE(m.Color(), clYellow);
            QCOMPARE(QPoint(m.Left(), m.Top()), i == 0 ? QPoint(10, 10) : QPoint(300, 150));
        }
    }

    // The mode switch rewires every marker there is; colours survive it.
    void rewiring()
    {
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("3"));
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(90, 25)); // PC2 red
        chooseDesign(*form);
        for (int i = 0; i < 3; ++i)
            QVERIFY(designWired(*form, form->Panel2->Controls(i)));
        chooseNormal(*form);
        for (int i = 0; i < 3; ++i)
            QVERIFY(normalWired(*form, form->Panel2->Controls(i)));
        QCOMPARE(findMarker(*form, "PC2")->Color(), clRed);
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(90, 25));
        QCOMPARE(findMarker(*form, "PC2")->Color(), clYellow);
    }

    // Markers made by "ok" or "load" while design mode shows toggle on a
    // click until the mode is switched again.
    void newMarkersInDesignMode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ok") << "ok";
        QTest::newRow("load") << "load";
    }

    void newMarkersInDesignMode()
    {
        QFETCH(QString, how);
        Room room;
        auto form = room.start();
        generate(*form, QStringLiteral("2"));
        chooseDesign(*form);
        if (how == "ok")
            generate(*form, QStringLiteral("2"));
        else
            QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        TLabel &pc1 = *findMarker(*form, "PC1");
        QVERIFY(normalWired(*form, pc1));
        QTest::mousePress(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(form->Panel2, QPoint(60, 60));
        QTest::mouseRelease(form->Panel2, Qt::LeftButton, {}, QPoint(60, 60));
        QCOMPARE(QPoint(pc1.Left(), pc1.Top()), QPoint(10, 10));
        QCOMPARE(pc1.Color(), clYellow); // released outside: no click
        QTest::mouseClick(form->Panel2, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(pc1.Color(), clRed);
        // Choosing the selected item again changes nothing.
        chooseDesign(*form);
        QVERIFY(normalWired(*form, pc1));
        // Normal, then design again: now they drag.
        chooseNormal(*form);
        chooseDesign(*form);
        QVERIFY(designWired(*form, pc1));
    }

    // The group's click fires only when the user changes the selection.
    void groupClick_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("index");
        QTest::newRow("nothing at start") << QStringList{} << 0 << 1;
        QTest::newRow("mouse on the other item") << QStringList{"mouse0"} << 1 << 0;
        QTest::newRow("mouse on the selected item") << QStringList{"mouse1"} << 0 << 1;
        QTest::newRow("mouse there and back") << QStringList{"mouse0", "mouse0", "mouse1"} << 2 << 1;
        QTest::newRow("tab to the group") << QStringList{"tab", "tab"} << 0 << 1;
        QTest::newRow("down arrow") << QStringList{"tab", "tab", "down"} << 1 << 0;
        QTest::newRow("up arrow wraps") << QStringList{"tab", "tab", "up"} << 1 << 0;
        QTest::newRow("two arrows") << QStringList{"tab", "tab", "right", "left"} << 2 << 1;
        QTest::newRow("space on the selected") << QStringList{"tab", "tab", "space"} << 0 << 1;
    }

    void groupClick()
    {
        QFETCH(QStringList, actions);
        QFETCH(int, clicks);
        QFETCH(int, index);
        Room room;
        auto form = room.start();
        QApplication::setActiveWindow(form.get());
        QSignalSpy spy(form->rg1, &TRadioGroup::Click);
        for (const QString &a : actions) {
            if (a.startsWith("mouse"))
                QTest::mouseClick(form->rg1->Item(a.back().digitValue()), Qt::LeftButton);
            else {
                const Qt::Key key = a == "tab" ? Qt::Key_Tab : a == "down" ? Qt::Key_Down : a == "up" ? Qt::Key_Up
                                  : a == "right" ? Qt::Key_Right : a == "left" ? Qt::Key_Left : Qt::Key_Space;
                QTest::keyClick(QApplication::focusWidget(), key);
            }
        }
        QCOMPARE(spy.count(), clicks);
        QCOMPARE(form->rg1->ItemIndex(), index);
        QVERIFY(form->rg1->Item(index)->isChecked());
        QVERIFY(!form->rg1->Item(1 - index)->isChecked());
    }

    // Choosing design mode with no markers changes nothing.
    void emptyBoard()
    {
        Room room;
        auto form = room.start();
        chooseDesign(*form);
        QCOMPARE(form->Panel2->ControlCount(), 0);
        QVERIFY(recordedErrorBoxes().isEmpty());
    }
};

FLOORMAP_TEST_MAIN(TestModes)
#include "tst_modes.moc"
