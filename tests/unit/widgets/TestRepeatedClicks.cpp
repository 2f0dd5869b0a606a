// Clicks in a row leave the heap as it was: each click's box, text and readings go with it.
#include "ApplicationTestMain.h"
#include "ModalBox.h"
#include "TopLevelWidgets.h"
#include "Unit1.h"

#include <QRegularExpression>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested condition, since a preprocessor without __has_feature could not parse the
// call.
#define KELVORN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELVORN_ASAN 1
#endif
#ifdef KELVORN_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Under AddressSanitizer its own allocator replaces malloc, so the C library's statistics would
// not show the program's allocations.
size_t HeapInUse()
{
#ifdef KELVORN_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace

class TestRepeatedClicks : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QTRY_COMPARE(TopLevelWidgetsLeft({Form1->Widget()}), QString()); }

    void twentyClicksLeaveNoGrowth()
    {
        // Sets Form1, which cleanup relies on as well.
        Application->CreateForm(Form1);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget()));
        const QRegularExpression report(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
        size_t baseline = 0;
        for (int click = 1; click <= 20; ++click) {
            const auto seen = OnNextModalBox([](QDialog *box) { TypeKey(box, Qt::Key_Return); });
            Form1->Button1->Click();
            QVERIFY(seen->Shown);
            QVERIFY2(report.match(seen->Text).hasMatch(), qPrintable(seen->Text));
            // Objects released with deleteLater would otherwise wait for the event loop and be
            // counted as growth.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The first clicks warm the toolkit's caches (style, fonts); growth counts after them.
            if (click == 2)
                baseline = HeapInUse();
        }
        // Signed, because the heap may also shrink, and an unsigned difference would then wrap to
        // a huge number.
        const qint64 growth = qint64(HeapInUse()) - qint64(baseline);
        // The limit is 32768 bytes over the 18 clicks after the baseline, about 1820 each: losing
        // 2048 bytes a click would give 36864 and fail.
        QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("heap grew by %1 bytes").arg(growth)));
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestRepeatedClicks)
#include "TestRepeatedClicks.moc"
