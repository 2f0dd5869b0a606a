// The simple message box: what it shows, what dismisses it, what Ctrl+C copies.
#include "ApplicationTestMain.h"
#include "Dialogs.h"
#include "ModalBox.h"
#include "TopLevelWidgets.h"

#include <QClipboard>

// Opens real message boxes and examines each one while it is up. ShowMessage and MessageBox block
// until their box closes, so a test first hands OnNextModalBox an action to run on the box, then
// opens it, and reads the results after the call returns. The record that comes back holds what
// the box showed and whether it was still open after the action. The clipboard text is checked
// twice: through Ctrl+C in a live box and by calling MessageBoxClipboardText directly.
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
        // ShowMessage takes no title of its own, so the application's title stands in the caption.
        QCOMPARE(seen->Caption, Application->Title());
        QCOMPARE(seen->Text, QStringLiteral("00:00:01.234"));
        QCOMPARE(seen->Buttons, QStringList{"OK"});
        QVERIFY(seen->DefaultIsOk);
        QVERIFY(!seen->HasIcon);
    }

    void isFixedSizeWithACloseBoxOnly()
    {
        // Copied out while the box is up, because the box is destroyed by the time ShowMessage
        // returns.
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
        // Qt keeps a fixed size as equal minimum and maximum sizes; a window free to resize has
        // different ones.
        QCOMPARE(minimum, maximum);
    }

    void dismissedBy_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("dismisses");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
        // Esc is held to the same rule as Enter: with Shift down it leaves the box open.
        QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << false;
        QTest::newRow("a letter") << int(Qt::Key_X) << int(Qt::NoModifier) << false;
    }
    void dismissedBy()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, dismisses);
        const auto seen = OnNextModalBox(
            [&](QDialog *box) { TypeKey(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
        ShowMessage(QStringLiteral("text"));
        QVERIFY(seen->Shown);
        // A row with dismisses false expects the box to be open still after the key, hence the
        // negation.
        QCOMPARE(!seen->OpenAfterAction, dismisses);
    }

    void dismissedByClickAndClose_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("click on OK") << true;
        QTest::newRow("close box") << false;
    }
    void dismissedByClickAndClose()
    {
        QFETCH(bool, click);
        const auto seen = OnNextModalBox([&](QDialog *box) {
            // findChild without a name takes the first push button it meets, which is enough
            // because the box has OK and no other.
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
        // Emptied first, so that text left by an earlier test cannot pass for the copy.
        QGuiApplication::clipboard()->clear();
        const auto seen = OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_C, Qt::ControlModifier); });
        MessageBox(QStringLiteral("00:00:01.234"), QStringLiteral("Kelvorn"));
        // Copying must not close the box.
        QVERIFY(seen->OpenAfterAction);
        const QString rule(27, QLatin1Char('-'));
        // Title, text and buttons stand between rules of 27 dashes, each line ending in CR LF.
        // Three spaces follow the button's caption, and they are part of the expected text.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 rule + "\r\nKelvorn\r\n" + rule + "\r\n00:00:01.234\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n");
    }

    void ctrlCWithAnotherModifierCopiesNothing()
    {
        // A known text shows that the clipboard was left alone; an empty one could not be told
        // from a copy of nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const auto watch = OnNextModalBox(
            [](QDialog *box) { TypeKey(box, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); });
        ShowMessage(QStringLiteral("text"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void wrapsLongTextAtHalfTheScreen()
    {
        // The words word0 to word199 make about 1,490 characters without a line break, far too
        // long for one line in half a screen.
        QString words;
        for (int i = 0; i < 200; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        int width = 0;
        int lines = 0;
        const auto watch = OnNextModalBox([&](QDialog *box) {
            width = box->width();
            QLabel *label = box->findChild<QLabel *>();
            // Whole-number division gives the count of full text lines the label has room for, so
            // more than 1 means the text was wrapped.
            lines = label->height() / label->fontMetrics().lineSpacing();
        });
        ShowMessage(words.trimmed());
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        // The box may be 100 pixels wider than half the screen: on a screen 1920 wide the limit is
        // 1060.
        QVERIFY2(width <= screenWidth / 2 + 100, qPrintable(QString::number(width)));
        QVERIFY(lines > 1);
    }

    void isBuiltAfreshAndDestroyedAfter()
    {
        // A QPointer turns null when its object is destroyed, so it can be tested after the box
        // has gone.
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

    void clipboardText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString rule(27, QLatin1Char('-'));
        // An empty text still takes up a line of its own, which gives two CR LF pairs in a row
        // between the rules.
        QTest::newRow("empty") << "" << rule + "\r\nT\r\n" + rule + "\r\n\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n";
        // The line feed inside the text is copied as it is, not turned into CR LF like the line
        // ends round it.
        QTest::newRow("two lines") << "a\nb" << rule + "\r\nT\r\n" + rule + "\r\na\nb\r\n" + rule + "\r\nOK   \r\n" + rule + "\r\n";
    }
    void clipboardText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MessageBoxClipboardText(QStringLiteral("T"), text, {QStringLiteral("OK")}), expected);
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestMessageBox)
#include "TestMessageBox.moc"
