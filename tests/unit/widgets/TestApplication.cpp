// The application object: its title, and what becomes of exceptions.
#include "ApplicationTestMain.h"
#include "ExceptionText.h"
#include "FormReader.h"
#include "LastChance.h"
#include "MainIcon.h"
#include "ModalBox.h"
#include "StdCtrls.h"
#include "System.h"
#include "Title.h"
#include "TopLevelWidgets.h"

#include <QAbstractButton>

#include <stdexcept>

namespace Outside {
// Checks the application's title and icon, and the way an exception travels from a throw to what
// the user reads. One form with one button is built before the first test and serves the whole
// run. A test stores a callable in the form's Throw and clicks the button, whose stored OnClick
// leads to Button1Click, which calls it. The box is watched from before the click, and its text is
// read afterwards. The wording rules and the last-chance reports are tested by direct calls,
// without the form.
struct Fault
{};
} // namespace Outside

using Thrower = std::function<void()>;
// Lets a table column carry a callable, so that each row can throw a type of its own.
Q_DECLARE_METATYPE(Thrower)

class TThrowingForm : public TForm
{
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    // Filled in when ReadComponent meets the object of this name in the form's text, by way of the
    // Field entry in StaticClassInfo.
    TButton *Button1 = nullptr;
    // Set this before clicking: an empty std::function would throw std::bad_function_call instead.
    // The value stays on the shared form after a test, so each test that clicks sets its own.
    std::function<void()> Throw;
    void Button1Click(TObject *) { Throw(); }
};

// The strings here must match the names in the text that initTestCase reads, as that text finds
// the class, the button and the handler by name. The parent's info is linked in for what TForm
// publishes itself.
const TClassInfo &TThrowingForm::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{"TThrowingForm", &TForm::StaticClassInfo()}
                                       .Field("Button1", &TThrowingForm::Button1)
                                       .Method("Button1Click", &TThrowingForm::Button1Click);
    return info;
}

// An object whose event handling throws outside the layer's own dispatch.
class ThrowingObject : public QObject
{
public:
    bool event(QEvent *) override { throw Exception(QStringLiteral("Raised outside a handler")); }
};

// Its caller's return address: where the caller goes on, read another way than an exception's.
__attribute__((noinline)) const void *NextInstruction()
{
    // Level 0 is this function's own return address. The function must stay out of line: inlined,
    // it would give the return address of its caller instead.
    return __builtin_return_address(0);
}

// Raises an Exception right after marking where it is.
__attribute__((noinline)) void RaiseAfterAMark(const void *&mark)
{
    // Written through the reference before the throw, so the test still has the mark once the
    // stack is unwound.
    mark = NextInstruction();
    throw Exception(QStringLiteral("Raised here"));
}

class TestApplication : public QObject
{
    Q_OBJECT

    std::unique_ptr<TThrowingForm> FForm;

private slots:
    void initTestCase()
    {
        FForm = std::make_unique<TThrowingForm>(nullptr);
        ReadComponent(FForm.get(), "object F: TThrowingForm object Button1: TButton Width = 75 Height = 25 "
                                   "OnClick = Button1Click end end");
        // The form stays up for the whole run, because the simulated mouse clicks need a visible
        // button.
        FForm->Show();
    }

    // Runs after each test and expects no top-level widget besides the shared form. It retries
    // while the event loop runs, which gives widgets deleted later the time to go.
    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft({FForm->Widget()}), QString()); }

    void titleFromExecutableName_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("ctype");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QByteArray() << "/usr/bin/Kelvorn" << "Kelvorn";
        QTest::newRow("upper case") << QByteArray() << "/opt/KELVORN" << "Kelvorn";
        QTest::newRow("dotted") << QByteArray() << "/tmp/ABC.DEF" << "Abc";
        // The name is cut at its first dot, not its last: "My.Tool.exe" gives "My", and ".x" below
        // leaves nothing.
        QTest::newRow("two dots") << QByteArray() << "/tmp/My.Tool.exe" << "My";
        QTest::newRow("leading dot") << QByteArray() << "/tmp/.x" << "";
        QTest::newRow("lower-case first letter stays") << QByteArray() << "kELVORN" << "kelvorn";
        // The directory has to go before the cut at the dot; the other way round, "/home/a.b/Tool"
        // would be cut to "/home/a".
        QTest::newRow("dot in a directory") << QByteArray() << "/home/a.b/Tool" << "Tool";
        QTest::newRow("non-ASCII") << QByteArray() << "/tmp/ÉCLAIR" << "Éclair";
        QTest::newRow("spaces") << QByteArray() << "/tmp/My Timer" << "My timer";
        QTest::newRow("first character beyond 16 bits stays") << QByteArray() << "/tmp/𝐀BC" << "𝐀bc";
        // The toolkit's mapping gives "Ki̇li̇t", a combining dot after each i.
        QTest::newRow("dotted capital I, one character for one") << QByteArray("en_US.UTF-8") << "/tmp/KİLİT"
                                                                  << "Kilit";
        QTest::newRow("Turkish capital I") << QByteArray("tr_TR.UTF-8") << "/tmp/KILIT" << "Kılıt";
        QTest::newRow("Turkish dotted capital I") << QByteArray("tr_TR.UTF-8") << "/tmp/KİLİT" << "Kilit";
        QTest::newRow("Azerbaijani capital I") << QByteArray("az_AZ.UTF-8") << "/tmp/XIZI" << "Xızı";
        // In the C locale É is no letter to convert, so only the B is lowered; in the "non-ASCII"
        // row above, the rest of "ÉCLAIR" is lowered and its first letter kept.
        QTest::newRow("C locale: ASCII only") << QByteArray("C") << "/tmp/AÉB" << "AÉb";
        QTest::newRow("unusable locale counts as C") << QByteArray("xx_XX.bogus") << "/tmp/AÉB" << "AÉb";
        // clang-format on
    }
    void titleFromExecutableName()
    {
        QFETCH(QByteArray, ctype);
        QFETCH(QString, path);
        QFETCH(QString, title);
        // LC_CTYPE alone, under the LANG=C.UTF-8 the tests run with: the character locale decides.
        const QByteArray saved = qgetenv("LC_CTYPE");
        // The rows with an empty value set LC_CTYPE to an empty string, which counts as unset, so
        // LANG decides for them.
        qputenv("LC_CTYPE", ctype);
        const String seen = TitleFromExeName(path);
        // Put back before the comparison, since a failed QCOMPARE returns at once and would leave
        // the row's locale to the tests after it.
        qputenv("LC_CTYPE", saved);
        QCOMPARE(seen, title);
    }

    void titleOfThisProcess() { QCOMPARE(Application->Title(), QStringLiteral("Testapplication")); }

    void iconIsTheProgramsOwn()
    {
        const QImage icon = MainIcon().pixmap(48, 48).toImage();
        // The size comes first because the pixel positions below hold only for a 48 by 48 picture.
        QCOMPARE(icon.size(), QSize(48, 48));
        // The tile is opaque blue at its left edge; the clock face left of its centre is white.
        const QColor tile = icon.pixelColor(4, 24);
        QCOMPARE(tile.alpha(), 255);
        QVERIFY(tile.blue() > 2 * tile.red());
        const QColor face = icon.pixelColor(14, 26);
        QVERIFY(face.red() > 220 && face.green() > 220 && face.blue() > 220);
    }

    void fullStopRule_data()
    {
        // clang-format off
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Done!" << "Done!";
        QTest::newRow("parenthesis") << "Done (twice)" << "Done (twice)";
        QTest::newRow("comma") << "Done," << "Done,";
        QTest::newRow("space") << "Done " << "Done ";
        QTest::newRow("letter") << "Done" << "Done.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        // A question mark or a colon does not count as an ending, so "Why?" becomes "Why?."; a
        // full stop, exclamation mark, closing parenthesis, comma or space is left as it is. An
        // empty message stays empty.
        QTest::newRow("question mark") << "Why?" << "Why?.";
        QTest::newRow("colon") << "Reason:" << "Reason:.";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ExceptionBoxText(message), shown);
    }

    void lastChanceText_data()
    {
        // clang-format off
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString head = "Exception EReadError in module Kelvorn at 00000000DEADBEEF.\n";
        QTest::newRow("no full stop") << "Invalid stream format" << head + "Invalid stream format.";
        QTest::newRow("full stop") << "Done." << head + "Done.";
        // Stricter than the box's rule: "Done!" gets a full stop here, while ExceptionBoxText
        // leaves it alone. An empty message adds nothing after the first line, not even a full
        // stop.
        QTest::newRow("exclamation") << "Done!" << head + "Done!.";
        QTest::newRow("empty") << "" << head;
        // clang-format on
    }
    void lastChanceText()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(LastChanceText("EReadError", "Kelvorn", reinterpret_cast<const void *>(0xDEADBEEF), message),
                 expected);
    }

    void lastChanceReportNamesTheType_data()
    {
        // clang-format off
        QTest::addColumn<Thrower>("raise");
        QTest::addColumn<QString>("report");
        // Sixteen zeros, the null address: these exceptions are not the layer's own and carry no
        // place where they were raised.
        const QString nil = "0000000000000000";
        QTest::newRow("a thrown int") << Thrower([] { throw 42; })
                                      << "Exception int in module Kelvorn at " + nil + ".\n";
        QTest::newRow("a standard exception")
            << Thrower([] { throw std::runtime_error("Bang"); })
            << "Exception std::runtime_error in module Kelvorn at " + nil + ".\nBang.";
        QTest::newRow("a class of the program's own, in a namespace")
            << Thrower([] { throw Outside::Fault(); }) << "Exception Outside::Fault in module Kelvorn at " + nil + ".\n";
        // The literal decays to a pointer when thrown. The report names the pointer's type and
        // does not take the characters for a message.
        QTest::newRow("a pointer") << Thrower([] { throw "text"; })
                                   << "Exception char const* in module Kelvorn at " + nil + ".\n";
        // clang-format on
    }
    void lastChanceReportNamesTheType()
    {
        QFETCH(Thrower, raise);
        QFETCH(QString, report);
        std::exception_ptr caught;
        try {
            raise();
        } catch (...) {
            // The exception_ptr keeps the exception alive after the handler ends, so the report
            // can be made outside it.
            caught = std::current_exception();
        }
        QCOMPARE(LastChanceReport(caught, "Kelvorn"), report);
    }

    void lastChanceReportOfTheLayersOwnCarriesWhereItWasRaised()
    {
        std::exception_ptr caught;
        const void *address = nullptr;
        try {
            EAbort raised(QStringLiteral("Stopped"));
            // Read from a named object before the throw. Throwing copies the object, so the test
            // also shows that the copy keeps the address of the original.
            address = raised.Address();
            throw raised;
        } catch (...) {
            caught = std::current_exception();
        }
        QVERIFY(address != nullptr);
        // Padded to 16 digits and put in upper case to match the report, as arg() writes
        // hexadecimal letters in lower case.
        const QString hex = QStringLiteral("%1").arg(quintptr(address), 16, 16, QLatin1Char('0')).toUpper();
        QCOMPARE(LastChanceReport(caught, "Kelvorn"), "Exception EAbort in module Kelvorn at " + hex + ".\nStopped.");
    }

    // The address lies a few instructions after the mark: in the raising function, not in its
    // caller nor in the layer's constructor.
    void theAddressIsInTheCodeThatRaised()
    {
        const void *mark = nullptr;
        const void *address = nullptr;
        try {
            RaiseAfterAMark(mark);
        } catch (const Exception &e) {
            address = e.Address();
        }
        QVERIFY(mark != nullptr);
        // Signed, so that an address before the mark comes out negative and fails, rather than as
        // a huge positive number.
        const auto after = qintptr(address) - qintptr(mark);
        QVERIFY2(after > 0 && after < 256, qPrintable(QStringLiteral("%1 bytes after the mark").arg(after)));
    }

    void exceptionFromAHandlerIsShownAndTheLoopGoesOn_data()
    {
        // clang-format off
        QTest::addColumn<bool>("platformException");
        QTest::newRow("platform exception") << true;
        QTest::newRow("standard exception") << false;
        // clang-format on
    }
    void exceptionFromAHandlerIsShownAndTheLoopGoesOn()
    {
        QFETCH(bool, platformException);
        // The flag is captured by value because the callable stays in the form after this test's
        // locals are gone.
        FForm->Throw = [platformException] {
            if (platformException)
                throw Exception(QStringLiteral("Boom"));
            throw std::runtime_error("Bang");
        };
        // The watch must be set before the click, since the box comes up while the click is still
        // being handled.
        const auto seen = OnNextModalBox();
        QTest::mouseClick(FForm->Button1->Widget(), Qt::LeftButton);
        QVERIFY(seen->Shown);
        QCOMPARE(seen->Caption, Application->Title());
        // The box shows the message alone, without the exception's type, and ends it by the full
        // stop rule: "Boom" becomes "Boom.".
        QCOMPARE(seen->Text, platformException ? QStringLiteral("Boom.") : QStringLiteral("Bang."));
        QVERIFY(seen->HasIcon);
        QCOMPARE(seen->Buttons, QStringList{"OK"});
        // The loop goes on: events are still handled.
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        QTRY_VERIFY(handled);
    }

    // The toolkit's frames are not made for exceptions: one leaving a slot would unwind through
    // the signal's emission and whatever sent it (a key, an accessibility action, a test), so
    // the click's handler is netted inside the slot. Emitted here with no net of the
    // application's around it, an exception that left the slot would reach this test.
    void aClickHandlersExceptionNeverLeavesTheButtonsSignal_data()
    {
        // clang-format off
        QTest::addColumn<Thrower>("raise");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the layer's exception") << Thrower([] { throw Exception(QStringLiteral("Boom")); }) << "Boom.";
        QTest::newRow("a standard exception") << Thrower([] { throw std::runtime_error("Bang"); }) << "Bang.";
        // clang-format on
    }
    void aClickHandlersExceptionNeverLeavesTheButtonsSignal()
    {
        QFETCH(Thrower, raise);
        QFETCH(QString, shown);
        FForm->Throw = raise;
        auto *button = qobject_cast<QAbstractButton *>(FForm->Button1->Widget());
        QVERIFY(button != nullptr);
        const auto seen = OnNextModalBox();
        bool escaped = false;
        try {
            Q_EMIT button->clicked(false);
        } catch (...) {
            escaped = true;
        }
        // Checked before the box, so that an exception that got out is reported as such and not as
        // a missing box.
        QVERIFY2(!escaped, "the exception left the button's clicked signal");
        QVERIFY(seen->Shown);
        QCOMPARE(seen->Text, shown);
    }

    void abortIsSilent()
    {
        FForm->Throw = [] { throw EAbort(QStringLiteral("Operation aborted")); };
        const auto seen = OnUnexpectedModalBox();
        QTest::mouseClick(FForm->Button1->Widget(), Qt::LeftButton);
        // Gives a box that came up late, from the event loop, time to be seen before its absence
        // is checked.
        QTest::qWait(100);
        QVERIFY(!seen->Shown);
    }

    void exceptionOutsideTheLayersDispatchIsCaughtToo()
    {
        ThrowingObject object;
        const auto seen = OnNextModalBox();
        QEvent event(QEvent::User);
        // sendEvent goes through the application's notify, which is where an exception from
        // event() can be stopped before it reaches this test. No button or published handler takes
        // part.
        QCoreApplication::sendEvent(&object, &event);
        QVERIFY(seen->Shown);
        QCOMPARE(seen->Text, QStringLiteral("Raised outside a handler."));
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestApplication)
#include "TestApplication.moc"
