// Which of the Wayland plugin's exit faults a version has, and the version a library's file
// name tells: wrong bounds either end the process early where the toolkit is sound or let a
// faulty teardown run.
#include "wayland/PluginFaults.h"

#include <QtTest>

// Checks two functions that work as a chain: VersionInLibraryName reads a version from a library's
// file name, and FaultsOfPlugin turns a version into two flags. Each _data slot fills a table, and
// Qt Test runs the slot of the same name once per row. The null QVersionNumber links the two,
// since the name reader gives it for a name without a full version and the fault table answers it
// with both flags set.
class TestWaylandPlugin : public QObject
{
    Q_OBJECT

private slots:
    void faultsByVersion_data()
    {
        QTest::addColumn<QVersionNumber>("version");
        QTest::addColumn<bool>("frameRace");
        QTest::addColumn<bool>("teardownAfterDisconnect");
        // clang-format off
        QTest::newRow("6.2.4, older still") << QVersionNumber(6, 2, 4) << true << true;
        QTest::newRow("6.4.2, Debian 12's") << QVersionNumber(6, 4, 2) << true << true;
        // With 6.4.2 above, this pins the bound on both sides: one patch release turns FrameRace
        // off while TeardownAfterDisconnect stays on until 6.5.1.
        QTest::newRow("6.4.3, the frame lock") << QVersionNumber(6, 4, 3) << false << true;
        QTest::newRow("6.5.0") << QVersionNumber(6, 5, 0) << false << true;
        QTest::newRow("6.5.1, the queue first") << QVersionNumber(6, 5, 1) << false << false;
        QTest::newRow("6.6.0") << QVersionNumber(6, 6, 0) << false << false;
        QTest::newRow("6.8.2, Debian 13's") << QVersionNumber(6, 8, 2) << false << false;
        QTest::newRow("unknown: both, the safe side") << QVersionNumber() << true << true;
        // clang-format on
    }
    void faultsByVersion()
    {
        QFETCH(QVersionNumber, version);
        QFETCH(bool, frameRace);
        QFETCH(bool, teardownAfterDisconnect);
        const wayland::PluginFaults faults = wayland::FaultsOfPlugin(version);
        QCOMPARE(faults.FrameRace, frameRace);
        QCOMPARE(faults.TeardownAfterDisconnect, teardownAfterDisconnect);
    }

    void versionInLibraryName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVersionNumber>("version");
        // clang-format off
        QTest::newRow("Debian 12's, whole path") << "/usr/lib/x86_64-linux-gnu/libQt6WaylandClient.so.6.4.2" << QVersionNumber(6, 4, 2);
        QTest::newRow("Debian 13's") << "libQt6WaylandClient.so.6.8.2" << QVersionNumber(6, 8, 2);
        QTest::newRow("two digits") << "libQt6WaylandClient.so.6.10.11" << QVersionNumber(6, 10, 11);
        // The version must come from the last path component; a search that stopped at the first
        // ".so." would answer 6.4.2.
        QTest::newRow("a folder named like a library") << "/opt/lib.so.6.4.2/libQt6WaylandClient.so.6.9.0" << QVersionNumber(6, 9, 0);
        QTest::newRow("the soname alone") << "libQt6WaylandClient.so.6" << QVersionNumber();
        // Two numbers are too few to choose by: 6.4.2 and 6.4.3 differ in FrameRace, so the answer
        // is null rather than 6.4.
        QTest::newRow("major and minor") << "libQt6WaylandClient.so.6.4" << QVersionNumber();
        QTest::newRow("no version") << "libQt6WaylandClient.so" << QVersionNumber();
        // The three numbers must end the name.
        QTest::newRow("more after it") << "libQt6WaylandClient.so.6.4.2.debug" << QVersionNumber();
        QTest::newRow("empty") << "" << QVersionNumber();
        // clang-format on
    }
    void versionInLibraryName()
    {
        QFETCH(QString, path);
        QFETCH(QVersionNumber, version);
        QCOMPARE(wayland::VersionInLibraryName(path), version);
    }
};

QTEST_GUILESS_MAIN(TestWaylandPlugin)
#include "TestWaylandPlugin.moc"
