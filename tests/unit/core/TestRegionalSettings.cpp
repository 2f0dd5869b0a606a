// The regional time separator: derived from a time format, from real locales, and which locale.
#include "RegionalSettings.h"

#include <QtTest>

using Setting = std::optional<QString>;
// A Setting has three states: no value when no separator can be read, an empty string when hour
// and minute touch, and otherwise the text between them. QtTest needs the type declared before it
// can be a column.
Q_DECLARE_METATYPE(Setting)
Q_DECLARE_METATYPE(LocaleEnvironment)

class TestRegionalSettings : public QObject
{
    Q_OBJECT

private slots:
    void separatorInTimeFormat_data()
    {
        // clang-format off
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("ampm");
        QTest::addColumn<Setting>("expected");
        const Setting none;
        // In strftime's terms %T is %H:%M:%S and %R is %H:%M, so both have to be expanded before a
        // separator can be found.
        QTest::newRow("%T") << "%T" << "" << Setting(":");
        QTest::newRow("%R") << "%R" << "" << Setting(":");
        QTest::newRow("dots") << "%H.%M.%S" << "" << Setting(".");
        // Text before the hour is skipped, and what follows the minute counts only when seconds
        // come after it; here a zone does.
        QTest::newRow("text before, no seconds") << "kl. %H.%M %z" << "" << Setting(".");
        QTest::newRow("%r via the am/pm format") << "%r" << "%I:%M:%S %p" << Setting(":");
        // The O and E modifiers and the - flag are passed over, leaving hour, minute and second
        // with "-" in both gaps.
        QTest::newRow("modifiers and flags") << "%OH-%EM-%-S" << "" << Setting("-");
        // Touching fields give an empty separator, which is a result and not the same as none.
        QTest::newRow("no separator") << "%H%M%S" << "" << Setting("");
        QTest::newRow("long separator") << "%H h %M" << "" << Setting(" h ");
        // The gaps hold 時 and 分, and one separator cannot stand for both.
        QTest::newRow("different after the minute") << "%H時%M分%S秒" << "" << none;
        QTest::newRow("conversion in between") << "%H%p%M" << "" << none;
        QTest::newRow("no minute") << "%H" << "" << none;
        QTest::newRow("empty") << "" << "" << none;
        // %% is a literal percent sign and so counts as text, unlike the %p between hour and
        // minute above.
        QTest::newRow("percent literal") << "%H%%%M" << "" << Setting("%");
        QTest::newRow("trailing percent") << "%H:%" << "" << none;
        // Takes two expansions: %r gives "%T %p", and that gives "%H:%M:%S %p".
        QTest::newRow("%r whose format uses %T") << "%r" << "%T %p" << Setting(":");
        // clang-format on
    }
    void separatorInTimeFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, ampm);
        QFETCH(Setting, expected);
        QCOMPARE(SeparatorInTimeFormat(format, ampm), expected);
    }

    // A format that names itself never ends, and one named many times by a long other grows as
    // a product: both read as no separator, though what comes first looks readable.
    void separatorInAFormatThatExpandsWithoutEnd_data()
    {
        // clang-format off
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("ampm");
        // %X stands for the time format itself, so expanding it brings back the same %X.
        QTest::newRow("%X alone") << "%X" << "";
        QTest::newRow("%X after a readable time") << "%H.%M%X" << "";
        // Each round multiplies the work: 20 become 400, then 8,000. A limit on depth alone would
        // let this grow far too large.
        QTest::newRow("%X twenty times") << "%H.%M" + QString("%X").repeated(20) << "";
        QTest::newRow("am/pm format names itself") << "%r" << "%H.%M%r";
        // The loop goes through both formats, %r to %X and back to %r, so looking for a format
        // that names itself directly would miss it.
        QTest::newRow("each names the other") << "%H.%M%r" << "%X";
        // This one does end, but 205 characters of format and 100 of am/pm format expand to over
        // 10,000.
        QTest::newRow("long am/pm format named a hundred times")
            << "%H.%M" + QString("%r").repeated(100) << QString(100, QLatin1Char('x'));
        // clang-format on
    }
    void separatorInAFormatThatExpandsWithoutEnd()
    {
        QFETCH(QString, format);
        QFETCH(QString, ampm);
        QCOMPARE(SeparatorInTimeFormat(format, ampm), Setting());
    }

    // A setting is used when it is empty or one character long; a longer or unreadable one gives
    // way to ":".
    void separatorRule_data()
    {
        // clang-format off
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one character") << Setting(".") << ".";
        QTest::newRow("empty") << Setting("") << "";
        QTest::newRow("two characters") << Setting("시 ") << ":";
        QTest::newRow("unreadable") << Setting() << ":";
        // This character takes two UTF-16 units, so its QString has size 2. Length must be counted
        // in code points, or it would be turned into ":".
        QTest::newRow("one character outside the BMP") << Setting(QString::fromUcs4(U"\U0001F551", 1))
                                                       << QString::fromUcs4(U"\U0001F551", 1);
        // clang-format on
    }
    void separatorRule()
    {
        QFETCH(Setting, setting);
        QFETCH(QString, expected);
        QCOMPARE(TimeSeparatorRule(setting), expected);
    }

    // ":" is also what an unreadable setting ends in, so the rows expecting "." are the ones that
    // show a locale's own format being read.
    void separatorOfRealLocales_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << QByteArray("C") << ":";
        QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << ":";
        QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8") << ":";
        QTest::newRow("da_DK") << QByteArray("da_DK.UTF-8") << ":";
        QTest::newRow("fi_FI") << QByteArray("fi_FI.UTF-8") << ".";
        QTest::newRow("fi_FI in Latin-1") << QByteArray("fi_FI") << ".";
        QTest::newRow("sv_FI") << QByteArray("sv_FI.UTF-8") << ".";
        QTest::newRow("nb_NO") << QByteArray("nb_NO.UTF-8") << ".";
        QTest::newRow("ja_JP") << QByteArray("ja_JP.UTF-8") << ":";
        QTest::newRow("ko_KR") << QByteArray("ko_KR.UTF-8") << ":";
        // This name and the two after it name no usable locale, and must still give a separator
        // instead of failing.
        QTest::newRow("unknown") << QByteArray("xx_YY.UTF-8") << ":";
        QTest::newRow("malformed") << QByteArray("@@@=;") << ":";
        QTest::newRow("a path") << QByteArray("../../../tmp") << ":";
        // clang-format on
    }
    void separatorOfRealLocales()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, expected);
        QCOMPARE(LocaleTimeSeparator(locale), expected);
    }

    // The fields are the process's own LC_ALL, LC_TIME and LANG, then the announced LC_TIME and
    // LANG. The rows rank them as own LC_ALL, own LC_TIME, announced LC_TIME, announced LANG, own
    // LANG, and last "C". An empty field counts as not set.
    void timeLocalePrecedence_data()
    {
        // clang-format off
        QTest::addColumn<LocaleEnvironment>("env");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nothing set") << LocaleEnvironment{} << QByteArray("C");
        QTest::newRow("LANG") << LocaleEnvironment{"", "", "de_DE.UTF-8"} << QByteArray("de_DE.UTF-8");
        QTest::newRow("LC_TIME over LANG") << LocaleEnvironment{"", "fi_FI", "de_DE"} << QByteArray("fi_FI");
        QTest::newRow("LC_ALL over all") << LocaleEnvironment{"C", "fi_FI", "de_DE"} << QByteArray("C");
        QTest::newRow("announced LC_TIME over LANG")
            << LocaleEnvironment{"", "", "de_DE", "fi_FI", "nb_NO"} << QByteArray("fi_FI");
        // An announced LANG beats the process's own LANG, although it is only a general setting
        // too.
        QTest::newRow("announced LANG over LANG")
            << LocaleEnvironment{"", "", "de_DE", "", "nb_NO"} << QByteArray("nb_NO");
        QTest::newRow("own LC_TIME over announced")
            << LocaleEnvironment{"", "en_US", "", "fi_FI", "nb_NO"} << QByteArray("en_US");
        // clang-format on
    }
    void timeLocalePrecedence()
    {
        QFETCH(LocaleEnvironment, env);
        QFETCH(QByteArray, expected);
        QCOMPARE(TimeLocaleName(env), expected);
    }
};

QTEST_GUILESS_MAIN(TestRegionalSettings)
#include "TestRegionalSettings.moc"
