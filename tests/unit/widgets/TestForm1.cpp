// The program's main form: what its stored description gives, scaling, and a real click.
#include "ApplicationTestMain.h"
#include "LocalClock.h"
#include "ModalBox.h"
#include "ScopedTimeSeparator.h"
#include "TopLevelWidgets.h"
#include "Unit1.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

// Gives a global a value until the scope ends, however it ends (a failed check returns early).
template <typename T>
[[nodiscard]] auto Setting(T &global, T value)
{
    T saved = std::move(global);
    global = std::move(value);
    return qScopeGuard([&global, saved] { global = saved; });
}

// The local clock replaced by readings given in turn until the scope ends; Taken counts the
// readings made, the last one repeating should more be asked for.
class ScriptedClock
{
public:
    explicit ScriptedClock(QList<TLocalTime> readings) : FReadings(std::move(readings))
    {
        SetLocalClock([this] { return FReadings.at(qMin(Taken++, FReadings.size() - 1)); });
    }
    ~ScriptedClock() { SetLocalClock(nullptr); }
    ScriptedClock(const ScriptedClock &) = delete;
    ScriptedClock &operator=(const ScriptedClock &) = delete;

    qsizetype Taken = 0;

private:
    const QList<TLocalTime> FReadings;
};

// Where a widget was when it was first painted.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *widget) { widget->installEventFilter(this); }
    bool Seen = false;
    QRect Geometry;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !Seen) {
            Seen = true;
            Geometry = static_cast<QWidget *>(watched)->geometry();
        }
        return false;
    }
};

Q_DECLARE_METATYPE(TLocalTime)

class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Application->CreateForm(Form1);
        QVERIFY(Form1 != nullptr);
        QCOMPARE(Application->MainForm(), Form1);
    }

    // Form1 is the application's, for every test; nothing else may stay.
    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft({Form1->Widget()}), QString()); }

    void storedValues()
    {
        QCOMPARE(Form1->Name(), QStringLiteral("Form1"));
        QCOMPARE(Form1->BoundsRect(), QRect(293, 192, 258, 159));
        QCOMPARE(Form1->Widget()->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(Form1->Font().Height, -11);
        QCOMPARE(Form1->Widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
        QVERIFY(Form1->Button1 != nullptr);
        QCOMPARE(Form1->Button1->Caption(), QStringLiteral("Button1"));
        QCOMPARE(Form1->Button1->TabOrder(), 0);
        QVERIFY(Form1->Button1->OnClick);
    }

    void nothingMovesAt96Dpi()
    {
        // The font mapping the layout relies on: "MS Sans Serif" at 11 pixels is 13 pixels high.
        QCOMPARE(QFontMetrics(Form1->Font().ToQFont()).height(), 13);
        QCOMPARE(Form1->Button1->BoundsRect(), QRect(80, 32, 75, 25));
        QCOMPARE(Form1->Button1->Widget()->geometry(), QRect(80, 32, 75, 25));
    }

    void scalesThroughEdges_data()
    {
        // clang-format off
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("16: the 120 dpi example") << 16 << QRect(98, 39, 93, 31);
        QTest::newRow("13: unchanged") << 13 << QRect(80, 32, 75, 25);
        QTest::newRow("26: doubled") << 26 << QRect(160, 64, 150, 50);
        QTest::newRow("12: smaller") << 12 << QRect(74, 30, 69, 23);
        // clang-format on
    }
    void scalesThroughEdges()
    {
        QFETCH(int, textHeight);
        QFETCH(QRect, expected);
        TButton button(nullptr);
        button.SetBounds(80, 32, 75, 25);
        button.ScaleBy(textHeight, 13);
        QCOMPARE(button.BoundsRect(), expected);
    }

    void fontFollowsTheScreenUnlessItIsEightPointsThere_data()
    {
        // clang-format off
        QTest::addColumn<int>("density");
        QTest::addColumn<int>("height");
        // The stored font is 11 pixels at 96 dpi; 8 points are 11 pixels up to 103 dpi.
        QTest::newRow("96 dpi: the stored density") << 96 << -11;
        QTest::newRow("101 dpi: 8 points are 11 pixels") << 101 << -11;
        QTest::newRow("102 dpi: 8 points are 11 pixels") << 102 << -11;
        QTest::newRow("103 dpi: 8 points are 11 pixels") << 103 << -11;
        QTest::newRow("104 dpi: 8 points are 12 pixels") << 104 << -12;
        QTest::newRow("120 dpi") << 120 << -14;
        QTest::newRow("72 dpi") << 72 << -8;
        // clang-format on
    }
    void fontFollowsTheScreenUnlessItIsEightPointsThere()
    {
        QFETCH(int, density);
        QFETCH(int, height);
        TForm1 form(nullptr);
        {
            const auto restore = Setting(Screen->PixelsPerInch, density);
            form.Create();
        }
        QCOMPARE(form.Font().Height, height);
    }

    void scalesToA120DpiScreen()
    {
        TForm1 form(nullptr);
        {
            const auto restore = Setting(Screen->PixelsPerInch, 120);
            form.Create();
        }
        QCOMPARE(form.Font().Height, -14);
        const int n = QFontMetrics(form.Font().ToQFont()).height();
        QVERIFY2(n != 13, "the larger font must measure differently for the controls to move");
        const auto scale = [n](int v) { return MulDiv(v, n, 13); };
        const QRect scaled(scale(80), scale(32), scale(155) - scale(80), scale(57) - scale(32));

        // The window goes up before the font is measured; no paint may show the button unscaled.
        FirstPaint firstPaint(form.Button1->Widget());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.Widget()));
        QCOMPARE(form.Button1->BoundsRect(), scaled);
        QTRY_VERIFY(firstPaint.Seen);
        QCOMPARE(firstPaint.Geometry, scaled);
        QCOMPARE(form.BoundsRect(), QRect(293, 192, 258, 159));
        QCOMPARE(form.Widget()->geometry(), QRect(293, 192, 258, 159));
    }

    void showsAtItsStoredPlaceAndSize()
    {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget()));
        // No window manager here: the outer frame is the window itself.
        QCOMPARE(Form1->Widget()->geometry(), QRect(293, 192, 258, 159));
    }

    // Whatever fonts the machine has and whatever its language, the form's font is the same
    // stand-in: shown at 96 dpi, Form1 measures 13, moves nothing and needs no scroll bar.
    void shownAt96DpiNothingMovesWhateverTheFonts()
    {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget()));
        QCOMPARE(QFontInfo(Form1->Button1->Widget()->font()).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(Form1->TextHeight, 13);
        QCOMPARE(Form1->Button1->Widget()->geometry(), QRect(80, 32, 75, 25));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *scroller = Form1->Widget()->findChild<QScrollArea *>();
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        QVERIFY(!scroller->verticalScrollBar()->isVisible());
    }

    // The layer asks a box owned by the form for its native window, to learn its frame; the
    // toolkit would then make the form's own widgets native too, an X window over the client.
    void aBoxsNativeWindowLeavesTheFormsWidgetsAlone()
    {
        QDialog box(Form1->Widget());
        box.winId();
        for (QWidget *widget : Form1->Widget()->findChildren<QWidget *>())
            if (!widget->isWindow())
                QVERIFY2(!widget->testAttribute(Qt::WA_NativeWindow), widget->metaObject()->className());
    }

    void scrollBarsComeUpWhenTheClientIsSmallerThanTheButton_data()
    {
        // clang-format off
        QTest::addColumn<QSize>("client");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("stored size") << QSize(258, 159) << false << false;
        QTest::newRow("just wide enough") << QSize(155, 159) << false << false;
        QTest::newRow("narrower than 155") << QSize(154, 159) << true << false;
        QTest::newRow("lower than 57") << QSize(258, 56) << false << true;
        // clang-format on
    }
    void scrollBarsComeUpWhenTheClientIsSmallerThanTheButton()
    {
        QFETCH(QSize, client);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        Form1->Widget()->resize(client);
        // The scroll area lays itself out on posted layout requests; the "no bar" rows mean
        // something only once they are handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *scroller = Form1->Widget()->findChild<QScrollArea *>();
        QTRY_COMPARE(scroller->horizontalScrollBar()->isVisible(), horizontal);
        QTRY_COMPARE(scroller->verticalScrollBar()->isVisible(), vertical);
        Form1->Widget()->resize(258, 159);
    }

    void clickCountsAndReportsTheSpan_data()
    {
        // clang-format off
        QTest::addColumn<QString>("separator");
        QTest::newRow("colon") << ":";
        QTest::newRow("full stop") << ".";
        // clang-format on
    }
    void clickCountsAndReportsTheSpan()
    {
        QFETCH(QString, separator);
        const auto seen = OnNextModalBox();
        {
            const ScopedTimeSeparator regional(separator);
            Form1->Button1->Click();
        }

        QVERIFY(seen->Shown);
        QCOMPARE(seen->Caption, Application->Title());
        const QString s = QRegularExpression::escape(separator);
        const QRegularExpression form("^(\\d\\d)" + s + "(\\d\\d)" + s + "(\\d\\d)\\.(\\d\\d\\d)$");
        const QRegularExpressionMatch m = form.match(seen->Text);
        QVERIFY2(m.hasMatch(), qPrintable(seen->Text));
        const qint64 msecs = m.captured(1).toLongLong() * 3'600'000 + m.captured(2).toLongLong() * 60'000
                             + m.captured(3).toLongLong() * 1'000 + m.captured(4).toLongLong();
        // A billion dependent additions take over 0.1 s here; a span near zero means the count
        // did not run.
        QVERIFY2(msecs >= 20, qPrintable(seen->Text));
    }

    // The report is the span between the clock's readings before and after the count, each
    // field in its place: hours and minutes differ in every row, so swapped fields show.
    void clickReportsTheSpanBetweenTheClocksTwoReadings_data()
    {
        // clang-format off
        QTest::addColumn<TLocalTime>("start");
        QTest::addColumn<TLocalTime>("end");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("report");
        QTest::newRow("every field its own") << TLocalTime{2026, 3, 1, 10, 20, 30, 400} << TLocalTime{2026, 3, 1, 11, 22, 33, 856} << ":" << "01:02:03.456";
        QTest::newRow("under a second") << TLocalTime{2026, 3, 1, 10, 20, 30, 400} << TLocalTime{2026, 3, 1, 10, 20, 31, 150} << ":" << "00:00:00.750";
        QTest::newRow("past midnight into a leap day") << TLocalTime{2028, 2, 28, 23, 59, 59, 500} << TLocalTime{2028, 2, 29, 0, 1, 0, 0} << ":" << "00:01:00.500";
        QTest::newRow("the regional separator between the fields") << TLocalTime{2026, 3, 1, 10, 20, 30, 400} << TLocalTime{2026, 3, 1, 12, 25, 30, 401} << "." << "02.05.00.001";
        QTest::newRow("a clock set back reports the size of the step") << TLocalTime{2026, 3, 1, 10, 20, 30, 400} << TLocalTime{2026, 3, 1, 9, 7, 30, 400} << ":" << "01:13:00.000";
        // clang-format on
    }
    void clickReportsTheSpanBetweenTheClocksTwoReadings()
    {
        QFETCH(TLocalTime, start);
        QFETCH(TLocalTime, end);
        QFETCH(QString, separator);
        QFETCH(QString, report);
        const auto seen = OnNextModalBox();
        {
            const ScopedTimeSeparator regional(separator);
            const ScriptedClock clock({start, end});
            Form1->Button1->Click();
            QCOMPARE(clock.Taken, 2);
        }
        QVERIFY(seen->Shown);
        QCOMPARE(seen->Text, report);
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestForm1)
#include "TestForm1.moc"
