// The wait between looks for a lost connection: doubling to its limit, and back to the first.
#include "RetryDelay.h"

#include <QtTest>

// Asks a RetryDelay for one wait after another and checks that they double, stop at the limit
// without overflowing, and start over after Reset().
class TestRetryDelay : public QObject
{
    Q_OBJECT

private slots:
    // The limit need not be a doubling of the first wait: after 32,000 comes 60,000, not 64,000.
    void doublesUpToTheLimit_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("waits");
        // clang-format off
        QTest::newRow("the watcher's: a quarter second to a minute") << 250 << 60'000
            << QList<int>{250, 500, 1'000, 2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000, 60'000};
        QTest::newRow("a limit twice the first") << 100 << 200 << QList<int>{100, 200, 200};
        // The first wait is already the limit, so nothing is ever doubled.
        QTest::newRow("the first at the limit") << 500 << 500 << QList<int>{500, 500};
        // clang-format on
    }
    void doublesUpToTheLimit()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, waits);
        RetryDelay retry(first, last);
        QList<int> seen;
        for (qsizetype i = 0; i < waits.size(); ++i)
            seen << retry.NextMs();
        QCOMPARE(seen, waits);
    }

    void neverOverflowsAtTheIntegersEnd()
    {
        // From 1, call 31 gives 2^30. Doubling that would overflow an int, so call 32 must give
        // INT_MAX, and the remaining calls must stay there.
        RetryDelay retry(1, INT_MAX);
        int wait = 0;
        for (int i = 0; i < 40; ++i) {
            wait = retry.NextMs();
            QVERIFY2(wait > 0, qPrintable(QString::number(i)));
        }
        QCOMPARE(wait, INT_MAX);
    }

    void startsAgainFromTheFirstOnceALookSucceeds()
    {
        RetryDelay retry(250, 60'000);
        // The limit is reached on the ninth call, so Reset() is tried from there.
        for (int i = 0; i < 20; ++i)
            retry.NextMs();
        retry.Reset();
        QCOMPARE(retry.NextMs(), 250);
        QCOMPARE(retry.NextMs(), 500);
    }
};

QTEST_GUILESS_MAIN(TestRetryDelay)
#include "TestRetryDelay.moc"
