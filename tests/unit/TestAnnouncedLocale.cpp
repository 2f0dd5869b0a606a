// Which announced locale entries are believed.
#include "SettingsWatcher.h"

#include <QtTest>

class TestAnnouncedLocale : public QObject
{
    Q_OBJECT

private slots:
    void validatesLocaleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("language") << "C" << true;
        QTest::newRow("with codeset") << "fi_FI.UTF-8" << true;
        QTest::newRow("with modifier") << "sr_RS@latin" << true;
        QTest::newRow("codeset and modifier") << "de_DE.ISO-8859-15@euro" << true;
        QTest::newRow("unknown but well formed") << "xx_YY.UTF-8" << true;
        QTest::newRow("absolute path") << "/fi_FI.UTF-8" << false;
        QTest::newRow("relative path") << "../../tmp/x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("two dots inside") << "fi..FI" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << "fi FI" << false;
        QTest::newRow("shell characters") << "fi_FI;rm -rf" << false;
        QTest::newRow("control character") << "fi_FI\n" << false;
        QTest::newRow("non-ASCII") << "fï_FI" << false;
        QTest::newRow("overlong") << QString(300, QLatin1Char('a')) << false;
    }
    void validatesLocaleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ValidLocaleName(name).has_value(), valid);
    }

    void takesTheTimeAndLangEntries_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("both") << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=fi_FI.UTF-8"} << QByteArray("fi_FI.UTF-8")
                              << QByteArray("de_DE.UTF-8");
        QTest::newRow("other variables ignored") << QStringList{"LC_MESSAGES=fi_FI", "LC_ALL=fi_FI"} << QByteArray()
                                                 << QByteArray();
        QTest::newRow("bad time kept out, good lang kept")
            << QStringList{"LANG=de_DE", "LC_TIME=/fi_FI.UTF-8"} << QByteArray() << QByteArray("de_DE");
        QTest::newRow("empty value") << QStringList{"LANG="} << QByteArray() << QByteArray();
        QTest::newRow("no equals sign") << QStringList{"fi_FI"} << QByteArray() << QByteArray();
        QTest::newRow("garbage") << QStringList{"=", "==", "LANG==fi"} << QByteArray() << QByteArray();
        QTest::newRow("nothing") << QStringList{} << QByteArray() << QByteArray();
    }
    void takesTheTimeAndLangEntries()
    {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, lang);
        const AnnouncedLocale announced = AnnouncedLocale::FromEntries(entries);
        QCOMPARE(announced.Time, time);
        QCOMPARE(announced.Lang, lang);
    }
};

QTEST_GUILESS_MAIN(TestAnnouncedLocale)
#include "TestAnnouncedLocale.moc"
