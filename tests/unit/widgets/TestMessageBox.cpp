// The simple message box: what it shows, what dismisses it, what Ctrl+C copies.
#include "ApplicationTestMain.h"
#include "BoxClipboard.h"
#include "Dialogs.h"
#include "ModalBox.h"
#include "TerminationSignals.h"
#include "TopLevelWidgets.h"

#include <QAccessible>
#include <QClipboard>
#include <QScopeGuard>

#include <csignal>

// SIGTERM's handling as the program's start installed it. QtTest's crash handler, put over it
// when the tests start, takes the signal for a crash and prints a stack trace before passing it
// on; the deliberate signal below goes to the program's handler alone, as it does in use.
static const struct sigaction ProgramTermination = [] {
    struct sigaction action = {};
    sigaction(SIGTERM, nullptr, &action);
    return action;
}();

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft(), QString()); }

    void showsTextUnderTheTitleWithOneDefaultOk()
    {
        const auto seen = OnNextModalBox();
        ShowMessage(QStringLiteral("00:00:01.234"));
        QVERIFY(seen->Shown);
        QCOMPARE(seen->Caption, Application->Title());
        QCOMPARE(seen->Text, QStringLiteral("00:00:01.234"));
        QCOMPARE(seen->Buttons, QStringList{"OK"});
        QVERIFY(seen->DefaultIsOk);
        QVERIFY(!seen->HasIcon);
    }

    void isFixedSizeWithACloseBoxOnly()
    {
        Qt::WindowFlags flags;
        QSize minimum, maximum;
        const auto watch = OnNextModalBox([&](QDialog *box) {
            flags = box->windowFlags();
            minimum = box->minimumSize();
            maximum = box->maximumSize();
        });
        ShowMessage(QStringLiteral("text"));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(minimum, maximum);
    }

    // Enter with and without modifiers: one table with the form's button, in TestKeys.
    void dismissedBy_data()
    {
        // clang-format off
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("dismisses");
        QTest::newRow("Esc") << Qt::Key_Escape << Qt::KeyboardModifiers() << true;
        QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << true;
        QTest::newRow("Shift+Esc") << Qt::Key_Escape << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("a letter") << Qt::Key_X << Qt::KeyboardModifiers() << false;
        // clang-format on
    }
    void dismissedBy()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, dismisses);
        const auto seen = OnNextModalBox([&](QDialog *box) { TypeKey(box, key, modifiers); });
        ShowMessage(QStringLiteral("text"));
        QVERIFY(seen->Shown);
        QCOMPARE(!seen->OpenAfterAction, dismisses);
    }

    void dismissedByClickAndClose_data()
    {
        // clang-format off
        QTest::addColumn<bool>("click");
        QTest::newRow("click on OK") << true;
        QTest::newRow("close box") << false;
        // clang-format on
    }
    void dismissedByClickAndClose()
    {
        QFETCH(bool, click);
        const auto seen = OnNextModalBox([&](QDialog *box) {
            if (click)
                QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton);
            else
                box->close();
        });
        ShowMessage(QStringLiteral("text"));
        QVERIFY(seen->Shown);
        QVERIFY(!seen->OpenAfterAction);
    }

    void ctrlCCopiesTheBoxAsText()
    {
        QGuiApplication::clipboard()->clear();
        const auto seen = OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_C, Qt::ControlModifier); });
        MessageBox(QStringLiteral("00:00:01.234"), QStringLiteral("Kelvorn"));
        QVERIFY(seen->OpenAfterAction);
        const QString rule(27, QLatin1Char('-'));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 rule + "\r\nKelvorn\r\n" + rule + "\r\n00:00:01.234\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n");
    }

    void ctrlCWithAnotherModifierCopiesNothing()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const auto watch =
            OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); });
        ShowMessage(QStringLiteral("text"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // Ctrl+C is a key position: a layout with no Latin letters names the key in C's place by its
    // own letter, and X11 and Wayland number that key 54; a Latin layout's C copies wherever it is.
    void copyIsAKeyPosition_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<bool>("copies");
        const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
        QTest::newRow("C in its place") << int(Qt::Key_C) << ctrl << 54u << true;
        QTest::newRow("Dvorak's C, elsewhere") << int(Qt::Key_C) << ctrl << 31u << true;
        QTest::newRow("Dvorak's J, in C's place") << int(Qt::Key_J) << ctrl << 54u << false;
        QTest::newRow("Russian es in C's place") << 0x421 << ctrl << 54u << true;
        QTest::newRow("Greek psi in C's place") << 0x3a8 << ctrl << 54u << true;
        QTest::newRow("Hebrew bet in C's place") << 0x5d1 << ctrl << 54u << true;
        QTest::newRow("Russian ve in D's place") << 0x412 << ctrl << 40u << false;
        QTest::newRow("Russian es in C's place with Shift") << 0x421 << (ctrl | Qt::ShiftModifier) << 54u << false;
        QTest::newRow("Russian es in C's place with Alt") << 0x421 << (ctrl | Qt::AltModifier) << 54u << false;
        QTest::newRow("Russian es in C's place, no Ctrl") << 0x421 << Qt::KeyboardModifiers() << 54u << false;
        // clang-format on
    }
    void copyIsAKeyPosition()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(bool, copies);
        QStringList copied;
        SetClipboardWriter([&](const String &text) {
            copied << text;
            return true;
        });
        const auto restore = qScopeGuard([] { SetClipboardWriter({}); });
        const auto seen = OnNextModalBox([&](QDialog *box) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
            QApplication::sendEvent(box->focusWidget(), &press);
        });
        MessageBox(QStringLiteral("00:00:01.234"), QStringLiteral("Kelvorn"));
        QVERIFY(seen->OpenAfterAction);
        QCOMPARE(copied.size(), copies ? 1 : 0);
        if (copies)
            QCOMPARE(copied.first(), MessageBoxClipboardText("Kelvorn", "00:00:01.234", {"OK"}));
    }

    // Screen readers read the box as they read the toolkit's own message box, an alert named by
    // its caption; its text labels the OK button, which has the focus, so that Orca reads the text
    // with the button when the box comes up, for "where am I" and for say-all. An '&' in the text
    // is neither dropped from what is read nor made a key that clicks the button.
    void readsAsAnAlertWhoseTextLabelsTheButton_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("error");
        QTest::newRow("the report") << "00:00:01.234" << "Kelvorn" << false;
        QTest::newRow("an error") << "Cannot open clipboard." << "Kelvorn" << true;
        QTest::newRow("an ampersand") << "Smith &Co: 5 & 6" << "Kelvorn" << true;
        QTest::newRow("no caption") << "00:00:01.234" << "" << false;
        // clang-format on
    }
    void readsAsAnAlertWhoseTextLabelsTheButton()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(bool, error);
        QAccessible::Role role = QAccessible::NoRole;
        QString name, label;
        QStringList buttonLabels;
        const auto seen = OnNextModalBox([&](QDialog *box) {
            QAccessibleInterface *boxInterface = QAccessible::queryAccessibleInterface(box);
            role = boxInterface->role();
            name = boxInterface->text(QAccessible::Name);
            QAccessibleInterface *ok = QAccessible::queryAccessibleInterface(box->focusWidget());
            QVERIFY(ok != nullptr && ok->role() == QAccessible::Button);
            for (const auto &relation : ok->relations(QAccessible::Label))
                buttonLabels << relation.first->text(QAccessible::Name);
            for (int i = 0; i < boxInterface->childCount(); ++i)
                if (boxInterface->child(i)->role() == QAccessible::StaticText)
                    label = boxInterface->child(i)->text(QAccessible::Name);
            // The mnemonic a label with a buddy would make of "&C", which would click the button
            // after the click's animation.
            QTest::keyClick(box->windowHandle(), Qt::Key_C, Qt::AltModifier);
            if (text.contains(QLatin1Char('&')))
                QTest::qWait(300);
        });
        MessageBox(text, caption, error ? TMessageIcon::Stop : TMessageIcon::None);
        QVERIFY(seen->Shown);
        QCOMPARE(role, QAccessible::AlertMessage);
        QCOMPARE(name, caption);
        QCOMPARE(label, text);
        QCOMPARE(buttonLabels, QStringList{text});
        QCOMPARE(seen->HasIcon, error);
        QVERIFY(seen->OpenAfterAction);
    }

    void clipboardThatCannotBeOpenedShowsTheErrorAndKeepsTheBox()
    {
        SetClipboardWriter([](const String &) { return false; });
        const auto restore = qScopeGuard([] { SetClipboardWriter({}); });
        std::unique_ptr<ModalBoxWatch> error;
        const auto seen = OnNextModalBox([&](QDialog *box) {
            error = OnNextModalBox();
            TypeKey(box, Qt::Key_C, Qt::ControlModifier);
        });
        ShowMessage(QStringLiteral("text"));
        QVERIFY(seen->Shown);
        QVERIFY(seen->OpenAfterAction);
        QVERIFY(error->Shown);
        QCOMPARE(error->Caption, Application->Title());
        QCOMPARE(error->Text, QStringLiteral("Cannot open clipboard."));
        QVERIFY(error->HasIcon);
    }

    // The text wraps at word boundaries within half the screen's width; a word wider than that
    // alone is broken, so the box never grows past half the screen plus its margins.
    void wrapsLongTextAtHalfTheScreen_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QString words;
        for (int i = 0; i < 200; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        const QString longWord(3000, QLatin1Char('W'));
        QTest::newRow("many short words") << words.trimmed();
        QTest::newRow("a 3,000-character word") << longWord;
        QTest::newRow("a 3,000-character word among short ones") << "a few words " + longWord + " and " + words;
        // clang-format on
    }
    void wrapsLongTextAtHalfTheScreen()
    {
        QFETCH(QString, text);
        QRect box, ok, label;
        QFont font;
        const auto watch = OnNextModalBox([&](QDialog *dialog) {
            box = dialog->rect();
            ok = dialog->findChild<QPushButton *>()->geometry();
            QLabel *text = dialog->findChild<QLabel *>();
            label = text->geometry();
            font = text->font();
        });
        ShowMessage(text);
        const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
        const QFontMetrics metrics(font);
        QVERIFY2(box.width() <= halfScreen + 2 * 12, qPrintable(QString::number(box.width())));
        QVERIFY(box.contains(ok));
        QVERIFY(box.contains(label));
        // Every line is full but for the last: the text's whole advance fits in the lines shown.
        const int lines = label.height() / metrics.lineSpacing();
        QVERIFY2(lines >= metrics.horizontalAdvance(text) / halfScreen, qPrintable(QString::number(lines)));
        // Where no word is too long, the lines are those of the toolkit's word wrapping.
        if (!text.contains(QString(3000, QLatin1Char('W'))))
            QCOMPARE(label.height(),
                     metrics.boundingRect(QRect(0, 0, halfScreen, 1 << 20), Qt::TextWordWrap, text).height());
    }

    // The button follows the message font as a form's controls follow theirs: 75×23 where the
    // text is 13 pixels high.
    void okButtonScalesWithTheMessageFont_data()
    {
        // clang-format off
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QSize>("button");
        QTest::newRow("the 96-dpi metrics") << 11 << 13 << QSize(75, 23);
        QTest::newRow("a text one pixel higher") << 12 << 14 << QSize(81, 25);
        QTest::newRow("twice the text height") << 23 << 26 << QSize(150, 46);
        // clang-format on
    }
    void okButtonScalesWithTheMessageFont()
    {
        QFETCH(int, pixelSize);
        QFETCH(int, textHeight);
        QFETCH(QSize, button);
        const QFont before = QApplication::font("QMessageBox");
        const auto restore = qScopeGuard([&] { QApplication::setFont(before, "QMessageBox"); });
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        QCOMPARE(QFontMetrics(font).height(), textHeight);
        QApplication::setFont(font, "QMessageBox");
        QSize seen;
        int labelPixels = 0;
        const auto watch = OnNextModalBox([&](QDialog *box) {
            seen = box->findChild<QPushButton *>()->size();
            labelPixels = box->findChild<QLabel *>()->font().pixelSize();
        });
        ShowMessage(QStringLiteral("00:00:01.234"));
        QCOMPARE(seen, button);
        QCOMPARE(labelPixels, pixelSize);
    }

    // The desktop's word on the box's font is the toolkit's: its message-box font, else its
    // general font; where it says nothing the general font is the toolkit's "Sans Serif", which
    // fontconfig fills by the language, and the box takes the forms' stand-in at 8 points.
    void boxFontIsTheDesktopsOrTheStandIn_data()
    {
        // clang-format off
        QTest::addColumn<QFont>("general");
        QTest::addColumn<QFont>("message");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QSize>("button");
        const QFont none(QStringLiteral("Sans Serif"), 9);
        QTest::newRow("the desktop names none") << none << none << "DejaVu Sans" << 11 << QSize(75, 23);
        QTest::newRow("the desktop's general font") << QFont("DejaVu Serif", 12) << QFont("DejaVu Serif", 12) << "DejaVu Serif" << 16 << QSize(110, 34);
        QTest::newRow("the desktop's message-box font") << none << QFont("DejaVu Sans Mono", 10) << "DejaVu Sans Mono" << 13 << QSize(87, 27);
        // clang-format on
    }
    void boxFontIsTheDesktopsOrTheStandIn()
    {
        QFETCH(QFont, general);
        QFETCH(QFont, message);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(QSize, button);
        const QFont generalBefore = QApplication::font();
        const QFont messageBefore = QApplication::font("QMessageBox");
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(generalBefore);
            QApplication::setFont(messageBefore, "QMessageBox");
        });
        QApplication::setFont(general);
        QApplication::setFont(message, "QMessageBox");
        QFont seen;
        QRect box, ok, label;
        const auto watch = OnNextModalBox([&](QDialog *dialog) {
            box = dialog->rect();
            ok = dialog->findChild<QPushButton *>()->geometry();
            label = dialog->findChild<QLabel *>()->geometry();
            seen = dialog->findChild<QLabel *>()->font();
        });
        ShowMessage(QStringLiteral("00:00:01.234"));
        QCOMPARE(QFontInfo(seen).family(), family);
        QCOMPARE(QFontInfo(seen).pixelSize(), pixelSize);
        // The box is as large as its font needs: the text whole, the button scaled, nothing cut.
        QCOMPARE(ok.size(), button);
        QVERIFY(label.height() >= QFontMetrics(seen).height());
        QVERIFY(box.contains(ok));
        QVERIFY(box.contains(label));
    }

    // The caption widens the box up to the work area and no further; the text itself is never
    // cut for it.
    void longCaptionDoesNotWidenTheBoxBeyondTheWorkArea_data()
    {
        // clang-format off
        QTest::addColumn<int>("length");
        QTest::newRow("no caption") << 0;
        QTest::newRow("a caption of 20 characters") << 20;
        QTest::newRow("a caption of 200 characters") << 200;
        QTest::newRow("a caption of 2,000 characters") << 2000;
        // clang-format on
    }
    void longCaptionDoesNotWidenTheBoxBeyondTheWorkArea()
    {
        QFETCH(int, length);
        const auto width = [](const QString &caption) {
            int seen = 0;
            const auto watch = OnNextModalBox([&](QDialog *dialog) { seen = dialog->width(); });
            MessageBox(QStringLiteral("00:00:01.234"), caption);
            return seen;
        };
        const int area = QGuiApplication::primaryScreen()->availableGeometry().width();
        const int bare = width(QString());
        const int captioned = width(QString(length, QLatin1Char('k')));
        QVERIFY2(captioned <= area, qPrintable(QString::number(captioned)));
        if (length == 0)
            QCOMPARE(captioned, bare);
        else if (length == 20)
            QVERIFY2(bare < captioned && captioned < area, qPrintable(QString::number(captioned)));
        else
            QCOMPARE(captioned, area);
    }

    void isBuiltAfreshAndDestroyedAfter()
    {
        QPointer<QDialog> first;
        QPointer<QDialog> second;
        const auto watchFirst = OnNextModalBox([&](QDialog *box) { first = box; });
        ShowMessage(QStringLiteral("one"));
        const auto watchSecond = OnNextModalBox([&](QDialog *box) { second = box; });
        ShowMessage(QStringLiteral("two"));
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
        QVERIFY(QApplication::topLevelWidgets().count() <= 1);
    }

    // Built while the program idles, the box prepared must never be seen, nor outlive the call;
    // while a box is up there is nothing to prepare.
    void preparingABoxShowsNothingAndLeavesNothing()
    {
        struct DialogSpy : QObject
        {
            int Shown = 0, Polished = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (qobject_cast<QDialog *>(watched) != nullptr) {
                    Shown += event->type() == QEvent::Show;
                    Polished += event->type() == QEvent::Polish;
                }
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        PrepareMessageBox();
        QCOMPARE(spy.Shown, 0);
        QCOMPARE(spy.Polished, 1);
        QCOMPARE(TopLevelWidgetsLeft(), QString());
        int polishedMeanwhile = -1;
        const auto seen = OnNextModalBox([&](QDialog *) {
            const int before = spy.Polished;
            PrepareMessageBox();
            polishedMeanwhile = spy.Polished - before;
        });
        ShowMessage(QStringLiteral("up"));
        qApp->removeEventFilter(&spy);
        QVERIFY(seen->Shown);
        QCOMPARE(polishedMeanwhile, 0);
    }

    void clipboardText_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString rule(27, QLatin1Char('-'));
        QTest::newRow("empty") << "" << rule + "\r\nT\r\n" + rule + "\r\n\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n";
        QTest::newRow("two lines") << "a\nb" << rule + "\r\nT\r\n" + rule + "\r\na\nb\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n";
        // clang-format on
    }
    void clipboardText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MessageBoxClipboardText(QStringLiteral("T"), text, {QStringLiteral("OK")}), expected);
    }

    // Last, since a noted signal cannot be taken back. The ending loop would close a box at
    // once, so what is watched is whether one is shown at all.
    void noBoxComesUpOnceTheSessionEnds()
    {
        struct ShowSpy : QObject
        {
            bool DialogShown = false;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                DialogShown = DialogShown || (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched));
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        struct sigaction testLibrary = {};
        sigaction(SIGTERM, &ProgramTermination, &testLibrary);
        const auto restore = qScopeGuard([&] { sigaction(SIGTERM, &testLibrary, nullptr); });
        raise(SIGTERM);
        QVERIFY(TerminationRequested());
        const auto closer = OnUnexpectedModalBox(); // should a box come after all, the test goes on
        ShowMessage(QStringLiteral("00:00:01.234"));
        QVERIFY(!spy.DialogShown);
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestMessageBox)
#include "TestMessageBox.moc"
