// The X11 frame correction played against the ways of the window managers it meets: each reaches
// the rule's place and size for the frame the manager puts up, and stops asking once there.
#include "x11/FrameCorrection.h"

#include <QtTest>

using x11::FrameCorrection;

namespace {

// A window manager as the correction sees it: the frame it puts around a window, when it says
// so, and how it takes a place asked for once the window is on the screen.
struct Manager
{
    QMargins Frame;
    bool SaysFrameBeforeShowing = false; // answers the question for the frame before the map
    bool SaysFrames = true;              // publishes frame extents at all
    bool TakesPlaceAsClients = false;    // a corner asked for later is the client's, not the frame's
    bool FramesAtTheOrigin = false;      // has the frame at 0,0 when it first says it (KWin)
};

// The manager's side of the conversation: where it has the window, and what it says of it.
class ManagedWindow
{
public:
    ManagedWindow(const Manager &manager, const QRect &first)
        : FManager(manager), FFrameCorner(first.topLeft()), FSize(first.size())
    {}

    FrameCorrection::Look Look()
    {
        FrameCorrection::Look look;
        if (FManager.SaysFrames)
            look.Extents = FManager.Frame;
        look.ManagerSaysFrames = FManager.SaysFrames;
        look.Wrapping = [this] { return FManager.Frame; };
        look.Size = FSize;
        // A manager that says its frame and takes a place as the client's is known by its name.
        look.PlacesClients = FManager.SaysFrames && FManager.TakesPlaceAsClients;
        const QPoint corner = std::exchange(FLookedAt, true) || !FManager.FramesAtTheOrigin ? FFrameCorner : QPoint();
        look.Place = corner + QPoint(FManager.Frame.left(), FManager.Frame.top());
        return look;
    }

    void Configure(const FrameCorrection::Request &request)
    {
        ++Requests;
        if (request.Size)
            FSize = *request.Size;
        if (request.Corner)
            FFrameCorner = FManager.TakesPlaceAsClients
                               ? *request.Corner - QPoint(FManager.Frame.left(), FManager.Frame.top())
                               : *request.Corner;
    }

    QRect Outer() const { return QRect(FFrameCorner, FSize.grownBy(FManager.Frame)); }

    int Requests = 0;

private:
    const Manager FManager;
    QPoint FFrameCorner;
    QSize FSize;
    bool FLookedAt = false;
};

// Form1's outer rectangle, whatever the frame.
QRect FormRule(const QMargins &)
{
    return QRect(293, 192, 258, 159);
}

// A box of 194x72 centred on a 1280x1024 screen: its corner moves with the frame.
QRect BoxRule(const QMargins &frame)
{
    const QSize outer = QSize(194, 72).grownBy(frame);
    return QRect(QPoint((1280 - outer.width()) / 2, (1024 - outer.height()) / 2), outer);
}

// Plays the correction against a manager from the window's first placement until it settles or
// has looked ten times; the window as the manager has it at the end.
struct Played
{
    QRect Outer;
    bool Settled = false;
    int Requests = 0;
};

Played Play(const Manager &manager, const FrameRule &rule, bool maximisedFirst = false)
{
    FrameCorrection correction(rule, manager.SaysFrameBeforeShowing ? manager.Frame : QMargins());
    ManagedWindow window(manager, correction.FirstPlace());
    correction.Exposed();
    for (int look = 0; look < 10 && correction.Open(); ++look) {
        FrameCorrection::Look seen = window.Look();
        seen.Filling = maximisedFirst && look == 0;
        if (const auto request = correction.Correct(seen))
            window.Configure(*request);
    }
    return {window.Outer(), !correction.Open(), window.Requests};
}

} // namespace

Q_DECLARE_METATYPE(Manager)
Q_DECLARE_METATYPE(FrameRule)

class TestFrameCorrection : public QObject
{
    Q_OBJECT

private slots:
    void reachesTheRuleForTheFrameEachManagerPutsUp_data()
    {
        QTest::addColumn<Manager>("manager");
        QTest::addColumn<FrameRule>("rule");
        QTest::addColumn<bool>("maximisedFirst");
        QTest::addColumn<int>("mostRequests");
        const struct
        {
            const char *Name;
            Manager Way;
            int MostRequests; // for the box, whose corner moves with the frame
        } managers[] = {
            {"openbox: says the frame before the map", {QMargins(1, 21, 1, 5), true}, 0},
            {"fluxbox: says the frame once the window is up", {QMargins(1, 22, 1, 7)}, 1},
            {"KWin: says it with the frame still at 0,0", {QMargins(1, 29, 1, 1), false, true, false, true}, 1},
            {"twm: wraps, says nothing, takes a place as the client's", {QMargins(2, 23, 2, 2), false, false, true}, 2},
            {"no manager: the window is its own frame", {QMargins(), false, false}, 0},
            {"Enlightenment: says the frame once the window is up, takes a place as the client's",
             {QMargins(0, 23, 0, 5), false, true, true},
             1},
        };
        for (const auto &m : managers) {
            QTest::addRow("%s, Form1", m.Name) << m.Way << FrameRule(FormRule) << false << m.MostRequests;
            QTest::addRow("%s, the box", m.Name) << m.Way << FrameRule(BoxRule) << false << m.MostRequests;
        }
        // Restored, the window is put back where the manager likes, which the correction reads.
        QTest::addRow("xfwm4: shown maximised first, then restored")
            << Manager{QMargins(4, 28, 4, 4)} << FrameRule(FormRule) << true << 1;
        QTest::addRow("Enlightenment: shown maximised first, then restored, the box")
            << Manager{QMargins(0, 23, 0, 5), false, true, true} << FrameRule(BoxRule) << true << 1;
    }

    void reachesTheRuleForTheFrameEachManagerPutsUp()
    {
        QFETCH(Manager, manager);
        QFETCH(FrameRule, rule);
        QFETCH(bool, maximisedFirst);
        QFETCH(int, mostRequests);
        const Played played = Play(manager, rule, maximisedFirst);
        QVERIFY(played.Settled);
        QCOMPARE(played.Outer, rule(manager.Frame));
        // Form1's size and place do not depend on the frame: a guess of none costs a resize only.
        QVERIFY2(played.Requests <= std::max(mostRequests, 1), qPrintable(QString::number(played.Requests)));
    }

    // A manager that keeps a window at a size of its own (fvwm holding it maximised without
    // saying so) is asked once, not at every look, until something changes.
    void aRequestTurnedDownWaitsForAChange()
    {
        FrameCorrection correction(FormRule, QMargins());
        correction.Exposed();
        FrameCorrection::Look look;
        look.Extents = QMargins(2, 20, 2, 2);
        look.ManagerSaysFrames = true;
        look.Size = QSize(1280, 1000);
        look.Place = QPoint(2, 20);
        QVERIFY(correction.Correct(look).has_value());
        for (int again = 0; again < 3; ++again)
            QVERIFY(!correction.Correct(look).has_value());
        look.States = {1};
        QVERIFY(correction.Correct(look).has_value());
    }

    // Enlightenment says a window it maps without the focus has no frame, and its real one once
    // the window is activated: settled on the first, the window is corrected again by the second.
    void settledWithoutAFrameIsCorrectedWhenOneIsSaid()
    {
        FrameCorrection correction(FormRule, QMargins());
        const QRect first = correction.FirstPlace();
        correction.Exposed();
        FrameCorrection::Look look;
        look.Extents = QMargins();
        look.ManagerSaysFrames = true;
        look.Size = first.size();
        look.Place = first.topLeft();
        QVERIFY(!correction.Correct(look).has_value());
        QCOMPARE(correction.CurrentStage(), FrameCorrection::Stage::SettledUnframed);
        correction.FramedAfterSettling();
        look.Extents = QMargins(1, 24, 1, 1);
        const auto request = correction.Correct(look);
        QVERIFY(request.has_value() && request->Size.has_value());
        QCOMPARE(*request->Size, QSize(258, 159).shrunkBy(QMargins(1, 24, 1, 1)));
    }

    // Before the window is up, a manager that says nothing of frames has framed nothing yet.
    void waitsForTheWrappingUntilTheWindowIsShown()
    {
        FrameCorrection correction(BoxRule, QMargins());
        FrameCorrection::Look look;
        look.Wrapping = [] { return QMargins(2, 23, 2, 2); };
        look.Size = correction.FirstPlace().size();
        QVERIFY(!correction.Correct(look).has_value());
        QCOMPARE(correction.CurrentStage(), FrameCorrection::Stage::Placed);
    }
};

QTEST_GUILESS_MAIN(TestFrameCorrection)
#include "TestFrameCorrection.moc"
