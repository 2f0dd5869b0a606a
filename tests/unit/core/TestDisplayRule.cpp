// The choice of a window system from the names given and the displays' answers, and what it asks.
#include "DisplayRule.h"

#include <QtTest>

#include <optional>

namespace {

// A display's answer in a row: empty when it can be used, else why not.
using Answer = std::optional<QString>;

// The rule hands a refusal on word for word, so the rows use these same texts as a display's
// answer and as the expected problem.
const QString XRefused = QStringLiteral("cannot open display \":0\"");
const QString WaylandRefused = QStringLiteral("cannot open Wayland display \"wayland-0\": No such file or directory");
// No display gives this one as its answer: the rule itself reports it when xcb is requested and
// DISPLAY is empty.
const QString NoDisplay = QStringLiteral("cannot open a display: DISPLAY is not set");

} // namespace

// Data columns need types that Qt's meta-type system knows, which the optional and the enum are
// not by themselves.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(XServerQuestion)

class TestDisplayRule : public QObject
{
    Q_OBJECT

private slots:
    // The first five columns and the two answers go in; problem, platform, hideX and asked are
    // what must come out. An empty platform either goes with a problem or leaves the user's
    // request as it stands. Where a row gives an answer but asked does not list that display, the
    // answer must have had no effect.
    void choosesAndSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("requested");
        QTest::addColumn<QByteArray>("x");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("handed");
        QTest::addColumn<XServerQuestion>("question");
        QTest::addColumn<Answer>("xAnswer");
        QTest::addColumn<Answer>("waylandAnswer");
        QTest::addColumn<Answer>("problem");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("hideX");
        QTest::addColumn<QStringList>("asked");

        // With this value a named X server is taken without being asked; with the other its answer
        // is fetched before it is chosen.
        const auto L = XServerQuestion::LeftToToolkit;
        const auto A = XServerQuestion::Asked;
        // An answer without text means the display can be used; in the problem column it means
        // there is none.
        const Answer ok;
        const QStringList none;
        const QStringList x{QStringLiteral("x")};
        const QStringList w{QStringLiteral("wayland")};
        const QStringList xw{QStringLiteral("x"), QStringLiteral("wayland")};
        // The list is compared in order, so asking X before Wayland and Wayland before X are
        // different results.
        const QStringList wx{QStringLiteral("wayland"), QStringLiteral("x")};
        // clang-format off
        QTest::newRow("X named, no compositor: X, the server left to the toolkit")
            << QByteArray() << QByteArray(":0") << QByteArray() << false << L << ok << ok << ok << QByteArray("xcb") << false << none;
        // X is chosen either way; the compositor is asked because its answer decides whether
        // wayland is added behind xcb.
        QTest::newRow("X named and a compositor answers: X, Wayland to fall back on")
            << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false << L << ok << ok << ok << QByteArray("xcb;wayland") << false << w;
        QTest::newRow("X named and the compositor does not answer: X alone")
            << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false << L << ok << Answer(WaylandRefused) << ok << QByteArray("xcb") << false << w;
        // HideX goes with the choice of Wayland, not with DISPLAY being set: it is true here
        // although x is empty.
        QTest::newRow("only a compositor: Wayland, DISPLAY hidden")
            << QByteArray() << QByteArray() << QByteArray("wayland-0") << false << L << ok << ok << ok << QByteArray("wayland") << true << w;
        // A handed socket counts as a compositor even with no display name, and it is asked like a
        // named one.
        QTest::newRow("only a handed socket: Wayland")
            << QByteArray() << QByteArray() << QByteArray() << true << L << ok << ok << ok << QByteArray("wayland") << true << w;
        QTest::newRow("nothing named: no display, nothing asked")
            << QByteArray() << QByteArray() << QByteArray() << false << L << ok << ok
            << Answer(QStringLiteral("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set")) << QByteArray() << false << none;
        QTest::newRow("only a compositor, which does not answer")
            << QByteArray() << QByteArray() << QByteArray("wayland-0") << false << L << ok << Answer(WaylandRefused)
            << Answer(WaylandRefused) << QByteArray() << false << w;
        // X is asked first and refuses, so the platform is wayland alone, not a list that would
        // try X again.
        QTest::newRow("after a failed start the X server is asked, and its refusal sends the choice on")
            << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false << A << Answer(XRefused) << ok << ok << QByteArray("wayland") << true << xw;
        // The refusals are joined by a semicolon in the order the displays were asked.
        QTest::newRow("after a failed start both refuse: both named")
            << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false << A << Answer(XRefused) << Answer(WaylandRefused)
            << Answer(XRefused + QStringLiteral("; ") + WaylandRefused) << QByteArray() << false << xw;
        // Once X has answered, the choice is made: the compositor is not asked, and wayland is not
        // added as it is in the second row.
        QTest::newRow("after a failed start an answering X server gets no fallback")
            << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false << A << ok << ok << ok << QByteArray("xcb") << false << x;
        QTest::newRow("the user's xcb stands")
            << QByteArray("xcb") << QByteArray(":0") << QByteArray("wayland-0") << false << L << ok << ok << ok << QByteArray() << false << none;
        // The compositor is named and would answer, but a request for xcb alone is not turned into
        // Wayland.
        QTest::newRow("the user's xcb without DISPLAY")
            << QByteArray("xcb") << QByteArray() << QByteArray("wayland-0") << false << L << ok << ok << Answer(NoDisplay) << QByteArray() << false << none;
        // What follows the colon plays no part in the choice, and the request keeps its options
        // because platform stays empty.
        QTest::newRow("the user's wayland with options stands, DISPLAY hidden")
            << QByteArray("wayland:foo=1") << QByteArray(":0") << QByteArray("wayland-0") << false << L << ok << ok << ok << QByteArray() << true << w;
        // Wayland refuses and X answers. The list itself is left alone, and DISPLAY must stay
        // visible because X is the one to be used.
        QTest::newRow("the user's list in its order: the first that answers")
            << QByteArray("wayland;xcb") << QByteArray(":0") << QByteArray("wayland-0") << false << A << ok << Answer(WaylandRefused) << ok << QByteArray() << false << wx;
        // The spaces round the names are ignored. X is not asked, since DISPLAY is empty, yet the
        // problem names it after Wayland's refusal.
        QTest::newRow("the user's list with none answering names each")
            << QByteArray(" wayland ; xcb") << QByteArray() << QByteArray("wayland-0") << false << L << ok << Answer(WaylandRefused)
            << Answer(WaylandRefused + QStringLiteral("; ") + NoDisplay) << QByteArray() << false << w;
        // Neither display is named, which would be a problem without a request; offscreen needs
        // neither, so nothing is asked or reported.
        QTest::newRow("a platform with no display of its own is the toolkit's to judge")
            << QByteArray("offscreen") << QByteArray() << QByteArray() << false << A << ok << ok << ok << QByteArray() << false << none;
        // Nothing is left of the list once its empty entries are dropped, so the rule chooses for
        // itself and fills in platform.
        QTest::newRow("empty entries are no choice of the user's")
            << QByteArray(";;") << QByteArray(":0") << QByteArray() << false << L << ok << ok << ok << QByteArray("xcb") << false << none;
        // clang-format on
    }
    void choosesAndSaysWhy()
    {
        QFETCH(QByteArray, requested);
        QFETCH(QByteArray, x);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, handed);
        QFETCH(XServerQuestion, question);
        QFETCH(Answer, xAnswer);
        QFETCH(Answer, waylandAnswer);
        QStringList asked;
        const DisplayDecision decision = ChooseDisplay(
            {requested, x, wayland, handed}, question,
            [&] {
                // Each callback notes its call before it answers, so asked shows both the order
                // and any repeated question.
                asked << QStringLiteral("x");
                return xAnswer;
            },
            [&] {
                asked << QStringLiteral("wayland");
                return waylandAnswer;
            });
        // QTEST compares with the column of the given name in the current row, so the expected
        // values need no QFETCH.
        QTEST(decision.Problem, "problem");
        QTEST(decision.Platform, "platform");
        QTEST(decision.HideX, "hideX");
        // Each display is asked at most once, and only when the choice needs its answer.
        QTEST(asked, "asked");
    }

    void platformNameDropsOptionsAndSpaces_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("name");
        // clang-format off
        QTest::newRow("bare") << QByteArray("xcb") << QByteArray("xcb");
        // The name ends at the colon; the comma in the options does not start another entry.
        QTest::newRow("with options") << QByteArray("wayland-egl:foo=1,bar") << QByteArray("wayland-egl");
        QTest::newRow("spaced") << QByteArray("  xcb ") << QByteArray("xcb");
        // With nothing before the colon the name is empty, which is not an error here.
        QTest::newRow("only options") << QByteArray(":x=1") << QByteArray();
        // clang-format on
    }
    void platformNameDropsOptionsAndSpaces()
    {
        QFETCH(QByteArray, entry);
        QTEST(PlatformName(entry), "name");
    }
};

QTEST_GUILESS_MAIN(TestDisplayRule)
#include "TestDisplayRule.moc"
