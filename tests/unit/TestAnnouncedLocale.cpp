// Which announced locale entries are believed, and which socket the system bus is looked for at.
#include "SettingsWatcher.h"

#include <QtTest>

// Table-driven checks of three parsers: ValidLocaleName, AnnouncedLocale::FromEntries and
// LocalBusSocket. Each test slot runs once for every row its _data companion adds, and QFETCH
// takes the values by column name, so names and types there must match the addColumn calls.
// Nothing here needs a window or a running bus: inputs are literals and results are compared in
// memory.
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
        // Being well formed is enough; the name need not belong to a real language or country.
        QTest::newRow("unknown but well formed") << "xx_YY.UTF-8" << true;
        QTest::newRow("absolute path") << "/fi_FI.UTF-8" << false;
        QTest::newRow("relative path") << "../../tmp/x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("two dots inside") << "fi..FI" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << "fi FI" << false;
        QTest::newRow("shell characters") << "fi_FI;rm -rf" << false;
        // A regular expression ending in a plain $ would also match before this final newline, so
        // the row catches a check anchored that way.
        QTest::newRow("control character") << "fi_FI\n" << false;
        QTest::newRow("non-ASCII") << "fï_FI" << false;
        // Plain letters throughout, so it is the length of 300 that has to get the name refused.
        QTest::newRow("overlong") << QString(300, QLatin1Char('a')) << false;
    }
    void validatesLocaleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // Only acceptance is compared, not the name that comes back.
        QCOMPARE(ValidLocaleName(name).has_value(), valid);
    }

    void takesTheTimeAndLangEntries_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("lang");
        // LANG comes first in the list but second in the columns, so the values must be told apart
        // by key and not by position.
        QTest::newRow("both") << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=fi_FI.UTF-8"} << QByteArray("fi_FI.UTF-8")
                              << QByteArray("de_DE.UTF-8");
        QTest::newRow("other variables ignored") << QStringList{"LC_MESSAGES=fi_FI", "LC_ALL=fi_FI"} << QByteArray()
                                                 << QByteArray();
        // Entries are judged one by one: the leading slash leaves Time empty, while Lang still
        // takes its value.
        QTest::newRow("bad time kept out, good lang kept")
            << QStringList{"LANG=de_DE", "LC_TIME=/fi_FI.UTF-8"} << QByteArray() << QByteArray("de_DE");
        QTest::newRow("empty value") << QStringList{"LANG="} << QByteArray() << QByteArray();
        QTest::newRow("no equals sign") << QStringList{"fi_FI"} << QByteArray() << QByteArray();
        // The last entry has a known key, but after its first equals sign stands "=fi", and Lang
        // must stay empty.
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

    void findsTheBusSocket_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("socket");
        QTest::addColumn<bool>("local");
        QTest::newRow("a path") << QByteArray("unix:path=/run/dbus/system_bus_socket")
                                << QByteArray("/run/dbus/system_bus_socket") << true;
        QTest::newRow("a path among other keys") << QByteArray("unix:guid=0123,path=/tmp/bus") << QByteArray("/tmp/bus")
                                                 << true;
        QTest::newRow("escaped bytes") << QByteArray("unix:path=/tmp/a%20b") << QByteArray("/tmp/a b") << true;
        // An abstract socket's name starts with a null byte, so the length is given: 1 for the
        // null and 11 for the text. Without it the array would end at once.
        QTest::newRow("abstract") << QByteArray("unix:abstract=/tmp/dbus-x") << QByteArray("\0/tmp/dbus-x", 12)
                                  << true;
        QTest::newRow("the first of several") << QByteArray("unix:path=/a;unix:path=/b") << QByteArray("/a") << true;
        // Only the first address counts: a usable unix path behind a tcp one is not fallen back
        // on.
        QTest::newRow("another transport first") << QByteArray("tcp:host=localhost,port=1;unix:path=/b")
                                                 << QByteArray() << false;
        QTest::newRow("a folder of sockets") << QByteArray("unix:tmpdir=/tmp") << QByteArray() << false;
        QTest::newRow("empty path") << QByteArray("unix:path=") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("unix") << QByteArray() << false;
    }
    void findsTheBusSocket()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, socket);
        QFETCH(bool, local);
        const std::optional<QByteArray> found = LocalBusSocket(address);
        QCOMPARE(found.has_value(), local);
        // QCOMPARE returns from the slot on a mismatch, so here found holds a value whenever local
        // is true.
        if (local)
            QCOMPARE(*found, socket);
    }
};

QTEST_GUILESS_MAIN(TestAnnouncedLocale)
#include "TestAnnouncedLocale.moc"
