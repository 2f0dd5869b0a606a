// The date-time value, the local clock and formatting of spans.
#include "LocalClock.h"
#include "ScopedTimeSeparator.h"
#include "SysUtils.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>

// Checks the number that stands for a moment, the local clock behind Now(), the text made from a
// span, and MulDiv. Moments and spans are both days held as doubles, so subtracting two encoded
// readings gives a span that can be formatted directly. Most tests are pairs: a _data() slot fills
// a table, and the slot of the same name runs once for each row. The clock tests change
// process-wide state, the clock function or TZ, and put it back before they check anything,
// because a failed check returns at once.
Q_DECLARE_METATYPE(TLocalTime)

namespace {

// Milliseconds as a fraction of a day: Span(43'200'000) is 0.5. The cast comes before the
// division, so no integer division can cut the fraction off.
TDateTime Span(qint64 msecs)
{
    return static_cast<double>(msecs) / MSecsPerDay;
}

} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
    void encodesClockFields_data()
    {
        // clang-format off
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("msecOfDay");
        QTest::addColumn<double>("expected");
        // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and its noon 2.5, while the day
        // before the epoch is -1.
        QTest::newRow("epoch") << 1899 << 12 << 30 << 0 << 0.0;
        QTest::newRow("noon on 1 Jan 1900") << 1900 << 1 << 1 << 43'200'000 << 2.5;
        QTest::newRow("before the epoch") << 1899 << 12 << 29 << 0 << -1.0;
        QTest::newRow("leap day 2000") << 2000 << 2 << 29 << 0 << 36585.0;
        QTest::newRow("last millisecond") << 2026 << 12 << 20 << 86'399'999 << 46376.0 + 86'399'999 / MSecsPerDay;
        // clang-format on
    }
    void encodesClockFields()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, msecOfDay);
        QFETCH(double, expected);
        // Splits the milliseconds into clock fields: 86'399'999 gives 23 h, 1439 % 60 = 59 min,
        // 86'399 % 60 = 59 s and 999 ms.
        const TLocalTime t{
            year, month, day, msecOfDay / 3'600'000, msecOfDay / 60'000 % 60, msecOfDay / 1000 % 60, msecOfDay % 1000};
        QCOMPARE(EncodeDateTime(t), expected);
    }

    void nowReadsTheReplaceableClock()
    {
        SetLocalClock([] { return TLocalTime{2026, 12, 20, 23, 59, 59, 999}; });
        const TDateTime replaced = Now();
        // The reading is already kept, so the clock goes back before the check; otherwise a
        // failure would leave the later tests on the fixed time.
        SetLocalClock(nullptr);
        QCOMPARE(replaced, EncodeDateTime({2026, 12, 20, 23, 59, 59, 999}));
    }

    void nowIsTheLocalWallClock()
    {
        // 5 h 45 min east of UTC, so that a clock read as UTC, or off by whole hours, shows on a
        // machine set to UTC too. A POSIX zone needs no time zone database.
        const QByteArray saved = qgetenv("TZ");
        // Needed besides the saved value: putting back an empty value would leave TZ set where it
        // had been unset.
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        // POSIX counts the offset as what is added to local time to reach UTC, so east of
        // Greenwich is negative.
        qputenv("TZ", "KLV-05:45");
        tzset();
        const TDateTime now = Now();
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        wasSet ? qputenv("TZ", saved) : qunsetenv("TZ");
        // The C library takes up the restored zone here, before a failed check can leave the
        // function.
        tzset();
        // The result still counts as UTC, so its date and time fields read as the wall clock of
        // the zone set above.
        const QDateTime wall = utc.addSecs(5 * 3600 + 45 * 60);
        const double expected =
            QDate(1899, 12, 30).daysTo(wall.date()) + wall.time().msecsSinceStartOfDay() / MSecsPerDay;
        // The two readings are taken apart; a few seconds cover a slow machine, not an offset.
        QVERIFY2(std::fabs(now - expected) < Span(5'000), "Now() is not the local wall-clock time");
    }

    void formatsSpans_data()
    {
        // clang-format off
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1,234 ms") << Span(1'234) << ":" << "00:00:01.234";
        QTest::newRow("3,723,004 ms") << Span(3'723'004) << ":" << "01:02:03.004";
        QTest::newRow("equal readings") << 0.0 << ":" << "00:00:00.000";
        QTest::newRow("full stop separator") << Span(1'234) << "." << "00.00.01.234";
        QTest::newRow("empty separator") << Span(1'234) << "" << "000001.234";
        QTest::newRow("non-ASCII separator") << Span(1'234) << "·" << "00·00·01.234";
        // Whole days are dropped: exactly one day shows as zero, and 90'000'001 ms, a day and
        // 3'600'001 ms, as 01:00:00.001. A negative span shows without its sign.
        QTest::newRow("exactly 24 h") << 1.0 << ":" << "00:00:00.000";
        QTest::newRow("25 h 1 ms") << Span(90'000'001) << ":" << "01:00:00.001";
        QTest::newRow("negative span") << -Span(1'234) << ":" << "00:00:01.234";
        QTest::newRow("rounds to nearest ms") << Span(1'234) + 0.6 / MSecsPerDay << ":" << "00:00:01.235";
        QTest::newRow("23:59:59.999") << Span(86'399'999) << ":" << "23:59:59.999";
        // 86'399'999.8 ms rounds to 86'400'000, a full day, and so must wrap to zero and not show
        // 24 hours or 60 seconds.
        QTest::newRow("rounds up to a whole day") << 1.0 - 0.2 / MSecsPerDay << ":" << "00:00:00.000";
        // clang-format on
    }
    void formatsSpans()
    {
        QFETCH(double, span);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTime(QStringLiteral("hh:mm:ss.zzz"), span, separator), expected);
    }

    void spanBetweenReadings_data()
    {
        // clang-format off
        QTest::addColumn<TLocalTime>("start");
        QTest::addColumn<TLocalTime>("end");
        QTest::addColumn<QString>("expected");
        QTest::newRow("across local midnight")
            << TLocalTime{2026, 12, 31, 23, 59, 59, 500} << TLocalTime{2027, 1, 1, 0, 0, 0, 700} << "00:00:01.200";
        // The end is 3598 s before the start; with the sign dropped that reads 59 min 58 s, not
        // the 2 s that passed.
        QTest::newRow("clock set back an hour during a 2 s count")
            << TLocalTime{2026, 12, 20, 10, 0, 0, 0} << TLocalTime{2026, 12, 20, 9, 0, 2, 0} << "00:59:58.000";
        QTest::newRow("across a month end")
            << TLocalTime{2026, 2, 28, 23, 59, 59, 999} << TLocalTime{2026, 3, 1, 0, 0, 0, 1} << "00:00:00.002";
        // clang-format on
    }
    void spanBetweenReadings()
    {
        QFETCH(TLocalTime, start);
        QFETCH(TLocalTime, end);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTime(QStringLiteral("hh:mm:ss.zzz"), EncodeDateTime(end) - EncodeDateTime(start), ":"),
                 expected);
    }

    void defaultSeparatorIsTheRegionalOne()
    {
        // The separator argument is left out below, so the format has to take this one.
        const ScopedTimeSeparator regional(QStringLiteral("."));
        QCOMPARE(FormatDateTime(QStringLiteral("hh:mm:ss.zzz"), Span(1'234)), QStringLiteral("00.00.01.234"));
    }

    void mulDivRoundsHalvesAwayFromZero_data()
    {
        // clang-format off
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 26 << 16 << 13 << 32;
        // 80 * 16 / 13 is 98.46 and goes down to 98; 155 * 16 / 13 is 190.77 and goes up to 191.
        QTest::newRow("down") << 80 << 16 << 13 << 98;
        QTest::newRow("up") << 155 << 16 << 13 << 191;
        QTest::newRow("half up") << 5 << 1 << 2 << 3;
        QTest::newRow("negative half") << -5 << 1 << 2 << -3;
        QTest::newRow("negative denominator") << 5 << 1 << -2 << -3;
        QTest::newRow("font height") << -11 << 120 << 96 << -14;
        // The product, 6'000'000'000, does not fit in 32 bits though the result does, so the
        // multiplication needs a wider type.
        QTest::newRow("no overflow") << 2'000'000'000 << 3 << 4 << 1'500'000'000;
        // clang-format on
    }
    void mulDivRoundsHalvesAwayFromZero()
    {
        QFETCH(int, number);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, expected);
        QCOMPARE(MulDiv(number, numerator, denominator), expected);
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "TestDateTime.moc"
