// Keys and focus on a form's push button.
#include "ApplicationTestMain.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "ModalBox.h"
#include "StdCtrls.h"
#include "TopLevelWidgets.h"

// Types keys at a shown form with one button and counts the clicks that reach its handler, which
// pins down the keys that press a focused default button. The form is read from a text description
// once, in initTestCase, and shared by the tests, so init sets the counter and ShowBox back before
// each test and data row. The class table ties the names Button1 and Button1Click in that
// description to the members here. After each test, cleanup waits until the form is the last
// top-level widget left.
class TKeyForm : public TForm
{
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    TButton *Button1 = nullptr;
    int Clicks = 0;
    // When set, a click opens a modal box inside the handler, so the key that clicked does not
    // return until the box has closed.
    bool ShowBox = false;
    void Button1Click(TObject *)
    {
        ++Clicks;
        if (ShowBox)
            ShowMessage(QStringLiteral("report"));
    }
};

const TClassInfo &TKeyForm::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{"TKeyForm", &TForm::StaticClassInfo()}
                                       .Field("Button1", &TKeyForm::Button1)
                                       .Method("Button1Click", &TKeyForm::Button1Click);
    return info;
}

class TestKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<TKeyForm> FForm;
    QWidget *Button() const { return FForm->Button1->Widget(); }

private slots:
    void initTestCase()
    {
        FForm = std::make_unique<TKeyForm>(nullptr);
        ReadComponent(FForm.get(), "object Form1: TKeyForm Width = 258 Height = 159 "
                                   "object Button1: TButton Left = 80 Top = 32 Width = 75 Height = 25 "
                                   "TabOrder = 0 OnClick = Button1Click end end");
        FForm->Show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus tests need this wait.
        QVERIFY(QTest::qWaitForWindowActive(FForm->Widget()));
    }

    void init()
    {
        FForm->Clicks = 0;
        FForm->ShowBox = false;
    }

    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft({FForm->Widget()}), QString()); }

    void theButtonHasTheFocusAndLooksDefault()
    {
        QCOMPARE(QApplication::focusWidget(), Button());
        QVERIFY(static_cast<QPushButton *>(Button())->isDefault());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        // A keypad Enter carries KeypadModifier, so a rule that asks for no modifiers at all would
        // wrongly turn this key down.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << 0;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0;
        QTest::newRow("a letter") << int(Qt::Key_B) << int(Qt::NoModifier) << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        TypeKey(FForm->Widget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(FForm->Clicks, clicks);
        // No key in the table may close or hide the form, Esc included.
        QVERIFY(FForm->Widget()->isVisible());
    }

    void spaceClicksOnRelease()
    {
        // Press and release are sent apart to show that the press alone leaves the counter at 0.
        QTest::keyPress(Button(), Qt::Key_Space);
        QCOMPARE(FForm->Clicks, 0);
        QTest::keyRelease(Button(), Qt::Key_Space);
        QCOMPARE(FForm->Clicks, 1);
    }

    void mouseClicks()
    {
        QTest::mouseClick(Button(), Qt::LeftButton);
        QCOMPARE(FForm->Clicks, 1);
    }

    void enterAfterTheBoxClosesClicksAgain()
    {
        FForm->ShowBox = true;
        // The second round shows that the button gets its focus and its Enter key back once a box
        // has closed.
        for (int round = 1; round <= 2; ++round) {
            const auto seen = OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_Return); });
            TypeKey(FForm->Widget(), Qt::Key_Return);
            QVERIFY(seen->Shown);
            QVERIFY(!seen->OpenAfterAction);
            // The Enter that closes the box must not reach the button as well: that would make the
            // count 2 in round 1.
            QCOMPARE(FForm->Clicks, round);
            QTRY_COMPARE(QApplication::focusWidget(), Button());
        }
    }

    void activationGivesTheButtonTheFocus()
    {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Focus is taken away while the other window is active, so finding it on the button below
        // must come from the activation.
        Button()->clearFocus();
        FForm->Widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm->Widget()));
        QCOMPARE(QApplication::focusWidget(), Button());
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestKeys)
#include "TestKeys.moc"
