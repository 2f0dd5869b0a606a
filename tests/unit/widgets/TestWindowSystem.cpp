// What the form and the box ask of the window system, seen through the offscreen platform's,
// which records it: on two monitors, each with a work area of its own, inside frames of a size
// the test sets.
#include "ApplicationTestMain.h"
#include "Dialogs.h"
#include "ModalBox.h"
#include "TopLevelWidgets.h"
#include "Unit1.h"
#include "offscreen/RecordingWindowSystem.h"

#include <QScreen>

namespace {

QScreen *ScreenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(TShowCommand)

class TestWindowSystem : public QObject
{
    Q_OBJECT

private:
    offscreen::RecordingWindowSystem *FRecording = nullptr;

private slots:
    void initTestCase()
    {
        FRecording = offscreen::Running();
        QVERIFY(FRecording != nullptr);
        // The two monitors of the test's configuration, side by side.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        Application->CreateForm(Form1);
    }

    void cleanup()
    {
        FRecording->Reset();
        Form1->Widget()->hide();
        Form1->Widget()->setWindowState(Qt::WindowNoState);
        QTRY_COMPARE(TopLevelWidgetsLeft({Form1->Widget()}), QString());
    }

    void formIsPreparedBeforeItIsLaidOut()
    {
        const auto record = FRecording->RecordOf(Form1->Widget());
        QVERIFY(record.has_value());
        QVERIFY(record->Prepared);
        QVERIFY(!record->PreparedAsBox);
    }

    void formShowsAsItsCommandAsks_data()
    {
        QTest::addColumn<TShowCommand>("command");
        QTest::newRow("normal") << TShowCommand::Normal;
        QTest::newRow("minimised") << TShowCommand::Minimized;
        QTest::newRow("maximised") << TShowCommand::Maximized;
    }

    void formShowsAsItsCommandAsks()
    {
        QFETCH(TShowCommand, command);
        FRecording->SetFrame(QMargins(1, 22, 1, 4));
        Form1->Show(command);
        const auto record = FRecording->RecordOf(Form1->Widget());
        QVERIFY(record.has_value());
        QCOMPARE(record->ShownAs, command);
        // The stored rectangle is the outer frame's; the window is what the frame leaves of it.
        QCOMPARE(record->Placed, QRect(293, 192, 258, 159));
        QCOMPARE(record->IconName, Application->Title());
        QWidget *window = Form1->Widget();
        QCOMPARE(window->isMaximized(), command == TShowCommand::Maximized);
        QCOMPARE(window->testAttribute(Qt::WA_ShowWithoutActivating), command == TShowCommand::Minimized);
        if (command == TShowCommand::Normal)
            QCOMPARE(window->geometry(), QRect(294, 214, 256, 133));
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }

    // The box's outer frame is centred on the work area of the monitor its owner is on, not on
    // the whole monitor nor on the first one; it is prepared as a box: no icon, no task-bar
    // entry, its caption as given.
    void boxIsCentredOnTheWorkAreaOfItsOwnersMonitor_data()
    {
        QTest::addColumn<QString>("monitor");
        QTest::addColumn<QMargins>("panels");
        QTest::addColumn<QMargins>("frame");
        QTest::newRow("first monitor, no panel, no frame") << "Left" << QMargins() << QMargins();
        QTest::newRow("first monitor, a panel below, a frame")
            << "Left" << QMargins(0, 0, 0, 40) << QMargins(4, 24, 4, 4);
        QTest::newRow("second monitor, panels on three sides, a frame")
            << "Right" << QMargins(48, 30, 0, 24) << QMargins(1, 21, 1, 5);
    }

    void boxIsCentredOnTheWorkAreaOfItsOwnersMonitor()
    {
        QFETCH(QString, monitor);
        QFETCH(QMargins, panels);
        QFETCH(QMargins, frame);
        const QScreen *screen = ScreenNamed(monitor);
        QVERIFY(screen != nullptr);
        const QRect area = screen->geometry() - panels;
        FRecording->SetWorkArea(screen->geometry(), area);
        FRecording->SetFrame(frame);
        QWidget *window = Form1->Widget();
        Form1->Show(TShowCommand::Normal);
        window->move(screen->geometry().topLeft() + QPoint(100, 100));
        QTRY_VERIFY(window->isActiveWindow());

        std::optional<offscreen::WindowRecord> record;
        QRect boxGeometry;
        ModalBoxWatch watch([&](QDialog *box) {
            record = FRecording->RecordOf(box);
            boxGeometry = box->geometry();
        });
        ShowMessage(QStringLiteral("00:00:01.250"));
        QVERIFY(watch.Shown);
        QVERIFY(record.has_value());
        QVERIFY(record->Prepared);
        QVERIFY(record->PreparedAsBox);
        QCOMPARE(record->BoxCaption, Application->Title());
        QVERIFY(record->Placed.has_value());
        const QRect outer = *record->Placed;
        QCOMPARE(outer.size(), boxGeometry.size().grownBy(frame));
        QCOMPARE(outer - frame, boxGeometry);
        QCOMPARE(outer.topLeft(),
                 area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2));
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestWindowSystem)
#include "TestWindowSystem.moc"
