// Keys and focus on a form's push button.
#include "ApplicationTestMain.h"
#include "BoxClipboard.h"
#include "Dialogs.h"
#include "FormReader.h"
#include "ModalBox.h"
#include "StdCtrls.h"
#include "TopLevelWidgets.h"

#include <QScopeGuard>

// Drives a form with a push button through keys, mouse clicks and window activation, and counts in
// the form's own handler what reached the button. One form is read from a text description at the
// start and kept across the tests; init resets its counter, flag and focus before each test row,
// and cleanup waits until no other top-level widget is left. Where the report box matters, a test
// sets ShowBox and arms OnNextModalBox before it triggers the click, because the box comes up and
// goes within that click.
class TKeyForm : public TForm
{
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    // Null until ReadComponent connects it by name through the Field entry in StaticClassInfo, so
    // Button() may be called only after the description has been read.
    TButton *Button1 = nullptr;
    int Clicks = 0;
    bool ShowBox = false;
    void Button1Click(TObject *)
    {
        // Counted before the box opens, so a click that reached the form while the box is up would
        // show as a second count.
        ++Clicks;
        if (ShowBox)
            ShowMessage(QStringLiteral("report"));
    }
};

// The names registered here must match the description's text: "Button1" is the object's name and
// "Button1Click" the value of OnClick. The table is built on the first call and lives until the
// program ends, so the returned reference stays valid.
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
        // QApplication::focusWidget() reports a widget only in the active window, so the focus
        // checks need the form active first.
        QVERIFY(QTest::qWaitForWindowActive(FForm->Widget()));
    }

    void init()
    {
        FForm->Clicks = 0;
        FForm->ShowBox = false;
        Button()->setFocus();
    }

    // Retried rather than checked once, since a closed box may be deleted only when events are
    // next processed. The shared form is the one widget allowed to remain.
    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft({FForm->Widget()}), QString()); }

    void theButtonHasTheFocusAndLooksDefault()
    {
        QCOMPARE(QApplication::focusWidget(), Button());
        QVERIFY(static_cast<QPushButton *>(Button())->isDefault());
    }

    void keys_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Esc") << Qt::Key_Escape << Qt::KeyboardModifiers() << 0;
        QTest::newRow("a letter") << Qt::Key_B << Qt::KeyboardModifiers() << 0;
        // clang-format on
    }
    void keys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, clicks);
        TypeKey(FForm->Widget(), key, modifiers);
        QCOMPARE(FForm->Clicks, clicks);
        // Matters for Esc above all: it must not close the form.
        QVERIFY(FForm->Widget()->isVisible());
    }

    // Both Enter keys follow one rule, on the form's button and in the report box: alone they
    // click or dismiss, with Shift, Ctrl or Alt held they do nothing.
    void enterKeys_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("inTheBox");
        QTest::addColumn<bool>("acts");
        // The keypad's Enter carries KeypadModifier by itself. It is therefore kept apart from the
        // held modifiers and does not count as one when "acts" is worked out.
        const struct { const char *name; Qt::Key key; Qt::KeyboardModifiers modifiers; } keys[] = {
            {"Enter", Qt::Key_Return, {}}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
        const struct { const char *name; Qt::KeyboardModifiers modifiers; } held[] = {
            {"", {}}, {"Shift+", Qt::ShiftModifier}, {"Ctrl+", Qt::ControlModifier}, {"Alt+", Qt::AltModifier}};
        // Two places, two keys and four modifier states give 16 rows, of which the four without a
        // held modifier act. One of the others is "Shift+keypad Enter in the box".
        for (const bool inTheBox : {false, true})
            for (const auto &k : keys)
                for (const auto &h : held)
                    QTest::addRow("%s%s %s", h.name, k.name, inTheBox ? "in the box" : "on the button")
                        << k.key << (k.modifiers | h.modifiers) << inTheBox << (h.modifiers == Qt::NoModifier);
        // clang-format on
    }
    void enterKeys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, inTheBox);
        QFETCH(bool, acts);
        if (!inTheBox) {
            TypeKey(FForm->Widget(), key, modifiers);
            QCOMPARE(FForm->Clicks, acts ? 1 : 0);
            return;
        }
        FForm->ShowBox = true;
        // The watch must be armed before the click, which returns only when the box is gone. That
        // also keeps the captured locals alive while the lambda runs.
        const auto seen = OnNextModalBox([&](QDialog *box) { TypeKey(box, key, modifiers); });
        // The mouse opens the box, so the key under test is typed only into the box.
        QTest::mouseClick(Button(), Qt::LeftButton);
        QVERIFY(seen->Shown);
        QCOMPARE(!seen->OpenAfterAction, acts);
        // The window system hands activation back to the form in its own time, hence the retry.
        QTRY_COMPARE(QApplication::focusWidget(), Button());
    }

    void spaceClicksOnRelease()
    {
        // Press and release are sent apart to see the state between them: the press alone must
        // leave the count at 0.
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
        // The second round shows that the focus and the Enter key work again after a box has
        // closed. Each round arms a new watch, and the count follows the round: 1, then 2.
        for (int round = 1; round <= 2; ++round) {
            const auto seen = OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_Return); });
            TypeKey(FForm->Widget(), Qt::Key_Return);
            QVERIFY(seen->Shown);
            QVERIFY(!seen->OpenAfterAction);
            QCOMPARE(FForm->Clicks, round);
            QTRY_COMPARE(QApplication::focusWidget(), Button());
        }
    }

    // The button is the only control that takes the focus: nothing a user does on the form
    // moves it elsewhere, and Enter still clicks it afterwards.
    void theButtonKeepsTheFocus_data()
    {
        // clang-format off
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("times");
        // The button covers x 80 to 154 and y 32 to 56 by its description. This point lies below
        // and left of it, the next one level with it but to its right.
        QTest::newRow("a click on the empty client area") << QPoint(20, 100) << Qt::Key_unknown << Qt::KeyboardModifiers() << 0;
        QTest::newRow("a click beside the button") << QPoint(200, 40) << Qt::Key_unknown << Qt::KeyboardModifiers() << 0;
        QTest::newRow("one Tab") << QPoint() << Qt::Key_Tab << Qt::KeyboardModifiers() << 1;
        QTest::newRow("three Tabs") << QPoint() << Qt::Key_Tab << Qt::KeyboardModifiers() << 3;
        // Qt reports Shift+Tab as Key_Backtab, with Shift still among the modifiers.
        QTest::newRow("one Shift+Tab") << QPoint() << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
        QTest::newRow("two Shift+Tabs") << QPoint() << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2;
        // clang-format on
    }
    void theButtonKeepsTheFocus()
    {
        QFETCH(QPoint, click);
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, times);
        QWidget *form = FForm->Widget();
        // A null point marks a row without a click, so (0, 0) cannot serve as a click position.
        // The click rows in turn have times at 0, and their Key_unknown is never sent.
        if (!click.isNull()) {
            // The click goes to the child widget found under the point, so the position is mapped
            // from the form's coordinates to that child's. The check makes sure the row really
            // misses the button.
            QWidget *under = form->childAt(click);
            QVERIFY(under != nullptr && under != Button());
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(form, click));
        }
        for (int i = 0; i < times; ++i)
            TypeKey(form, key, modifiers);
        QCOMPARE(QApplication::focusWidget(), Button());
        QVERIFY(static_cast<QPushButton *>(Button())->isDefault());
        TypeKey(form, Qt::Key_Return);
        // Exactly one: the clicks and Tabs before must not have pressed the button, and the Enter
        // must.
        QCOMPARE(FForm->Clicks, 1);
    }

    // A Wayland compositor gives the keyboard to the window clicked, the form below the box, and
    // the box cannot take it back where the compositor lets no client activate a window: the
    // keys then arrive for the form, which the box has disabled.
    void theBoxTakesItsKeysWhenTheyArriveForTheForm_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("dismisses");
        QTest::newRow("Esc") << Qt::Key_Escape << Qt::KeyboardModifiers() << true;
        QTest::newRow("Enter") << Qt::Key_Return << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Enter") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Esc") << Qt::Key_Escape << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        // Space typed into the box itself dismisses it, but here it arrives for the form and must
        // not.
        QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << false;
        // clang-format on
    }
    void theBoxTakesItsKeysWhenTheyArriveForTheForm()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, dismisses);
        FForm->ShowBox = true;
        const auto seen = OnNextModalBox([&](QDialog *) {
            // Sent to the form's window rather than to a widget, as a key from the platform would
            // arrive.
            QWindow *form = FForm->Widget()->windowHandle();
            QTest::keyClick(form, key, modifiers);
            QTest::qWait(20); // a box closes within the key's own handling, or not at all
        });
        TypeKey(FForm->Widget(), Qt::Key_Return);
        QVERIFY(seen->Shown);
        QCOMPARE(!seen->OpenAfterAction, dismisses);
        // The one click is the Enter that opened the box. In the Enter rows a count of 2 would
        // mean the key also got through to the disabled form's button.
        QCOMPARE(FForm->Clicks, 1);
    }

    // A held key sends its repeats after the first press: to the form, or, while the box is up,
    // to the box or (queued while a count ran, or on Wayland after a click on the form) to the
    // form it blocks. The first press acts; no repeat clicks, dismisses or copies.
    void aHeldKeysRepeatsDoNothing_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("arriveFor");
        const Qt::KeyboardModifiers none, keypad(Qt::KeypadModifier), ctrl(Qt::ControlModifier);
        QTest::newRow("Enter on the button") << Qt::Key_Return << none << "the form";
        QTest::newRow("keypad Enter on the button") << Qt::Key_Enter << keypad << "the form";
        QTest::newRow("Space on the button") << Qt::Key_Space << none << "the form";
        QTest::newRow("Enter in the box") << Qt::Key_Return << none << "the box";
        QTest::newRow("keypad Enter in the box") << Qt::Key_Enter << keypad << "the box";
        QTest::newRow("Esc in the box") << Qt::Key_Escape << none << "the box";
        QTest::newRow("Space in the box") << Qt::Key_Space << none << "the box";
        QTest::newRow("Ctrl+C in the box") << Qt::Key_C << ctrl << "the box";
        QTest::newRow("Enter for the form under the box") << Qt::Key_Return << none << "the form under the box";
        QTest::newRow("keypad Enter for the form under the box") << Qt::Key_Enter << keypad << "the form under the box";
        QTest::newRow("Esc for the form under the box") << Qt::Key_Escape << none << "the form under the box";
        // clang-format on
    }
    void aHeldKeysRepeatsDoNothing()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, arriveFor);
        int copies = 0;
        SetClipboardWriter([&](const String &) { return ++copies > 0; });
        const auto restore = qScopeGuard([] { SetClipboardWriter({}); });
        // The repeats of a key held for a while: each a press and a release marked as repeated,
        // as X11 and Wayland send them, the key itself still down at the end.
        const auto repeat = [&](QWindow *window) {
            for (int i = 0; i < 5; ++i) {
                qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, QString(), true);
                qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, QString(), true);
            }
        };
        if (arriveFor == QLatin1String("the form")) {
            repeat(FForm->Widget()->windowHandle());
            QCOMPARE(FForm->Clicks, 0);
            return;
        }
        FForm->ShowBox = true;
        const auto seen = OnNextModalBox([&](QDialog *box) {
            repeat(arriveFor == QLatin1String("the box") ? box->windowHandle() : FForm->Widget()->windowHandle());
            QTest::qWait(20); // a box closes within the key's own handling, or not at all
        });
        TypeKey(FForm->Widget(), Qt::Key_Return);
        QVERIFY(seen->Shown);
        QVERIFY(seen->OpenAfterAction);
        QCOMPARE(FForm->Clicks, 1);
        QCOMPARE(copies, 0);
    }

    // A screen reader sees each key press before the program does and keeps those it uses, as
    // Orca keeps keypad Enter ("where am I") and Insert+keypad Enter ("read title"): the
    // toolkit's accessibility bridge takes every key press in an event filter of the
    // application's, and hands on only those the screen reader leaves. Keys typed in the box
    // must come that way, not through shortcuts, which the toolkit matches before any filter.
    void aScreenReaderSeesTheBoxsKeysFirst_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Enter") << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("Esc") << Qt::Key_Escape << Qt::KeyboardModifiers();
        // clang-format on
    }
    void aScreenReaderSeesTheBoxsKeysFirst()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        struct ScreenReader : QObject
        {
            int Key = 0;
            int Kept = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                const bool kept = event->type() == QEvent::KeyPress && event->spontaneous()
                                  && static_cast<QKeyEvent *>(event)->key() == Key;
                Kept += kept;
                return kept;
            }
        } reader;
        reader.Key = key;
        FForm->ShowBox = true;
        const auto seen = OnNextModalBox([&](QDialog *box) {
            qApp->installEventFilter(&reader);
            QTest::keyClick(box->windowHandle(), key, modifiers);
            qApp->removeEventFilter(&reader);
        });
        TypeKey(FForm->Widget(), Qt::Key_Return);
        QVERIFY(seen->Shown);
        QCOMPARE(reader.Kept, 1);
        QVERIFY(seen->OpenAfterAction);
    }

    void activationGivesTheButtonTheFocus()
    {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Cleared while the other window is active, so only the form's activation can bring the
        // focus back.
        Button()->clearFocus();
        FForm->Widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm->Widget()));
        QCOMPARE(QApplication::focusWidget(), Button());
    }

    void activationFocusesTheLowestTabOrder_data()
    {
        // The buttons' tab orders in the order the description lists them.
        QTest::addColumn<QList<int>>("tabOrders");
        QTest::addColumn<QString>("focused");
        // clang-format off
        QTest::newRow("listed in the tab order") << QList<int>{0, 1, 2} << QStringLiteral("Button1");
        // Button1 gets tab order 2, Button2 gets 0 and Button3 gets 1, so Button2 is expected
        // although it is listed second.
        QTest::newRow("the first listed is the last stop") << QList<int>{2, 0, 1} << QStringLiteral("Button2");
        QTest::newRow("the last listed is the first stop") << QList<int>{1, 2, 0} << QStringLiteral("Button3");
        // clang-format on
    }
    void activationFocusesTheLowestTabOrder()
    {
        QFETCH(QList<int>, tabOrders);
        QFETCH(QString, focused);
        QByteArray description = "object Form2: TKeyForm Width = 258 Height = 159 ";
        // Names count from 1 and the buttons stand 30 apart. For {2, 0, 1} the second pass writes
        // Button2 with Top = 38 and TabOrder = 0.
        for (qsizetype i = 0; i < tabOrders.size(); ++i)
            description += QStringLiteral("object Button%1: TButton Left = 8 Top = %2 Width = 75 Height = 25 "
                                          "TabOrder = %3 end ")
                               .arg(i + 1)
                               .arg(8 + 30 * i)
                               .arg(tabOrders[i])
                               .toLatin1();
        description += "end";
        TKeyForm form(nullptr);
        ReadComponent(&form, description);
        // Only Button1 has a published field, so the expected button is looked up by name among
        // the form's components.
        QWidget *expected = nullptr;
        for (TComponent *c : form.Components())
            if (auto *control = dynamic_cast<TControl *>(c); control != nullptr && control->Name() == focused)
                expected = control->Widget();
        // Without this check a name that was not found would leave null, which would equal the
        // focus widget when nothing has the focus.
        QVERIFY(expected != nullptr);
        form.Show();
        form.Widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestKeys)
#include "TestKeys.moc"
