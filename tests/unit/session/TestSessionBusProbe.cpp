// The session bus's probe: which answers count as a bus that answers, and what is done without one.
#include "SessionBusProbe.h"

#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What the stand-in bus does once the probe has connected.
enum class Answer { Hello, Refusal, Closing, Nothing, AuthenticationOnly, HalfALine, NobodyListens };
// How the bus's address names its socket.
enum class Naming { Path, EscapedPath, Abstract };

constexpr int Limit = 200;

// A listening socket that takes the probe's connection into its backlog: accepted only when
// the test answers, as a stopped bus never does.
class StandInBus
{
public:
    // Once the constructor returns the socket is listening, so the kernel completes a connect by
    // itself, with no accept needed.
    StandInBus(Naming naming, const QString &folder)
    {
        // The zeroed structure matters twice: it ends a path with a null byte, and it leaves the
        // leading zero byte that marks an abstract name.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray name;
        socklen_t length = 0;
        if (naming == Naming::Abstract) {
            name = "kelvorn-test-bus-" + QByteArray::number(getpid());
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            // Every byte within the length belongs to an abstract name, so the length must stop at
            // the last character. With process id 1234 the name has 21 bytes, and the length is 2
            // + 1 + 21 = 24.
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
            FAddress = "unix:abstract=" + name;
        } else {
            name = QFile::encodeName(folder) + (naming == Naming::EscapedPath ? "/bus,with=marks" : "/bus");
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            length = socklen_t(sizeof address);
            // Escaping keeps slashes but turns "/bus,with=marks" into "/bus%2Cwith%3Dmarks", since
            // commas and equals signs separate the parts of a bus address. The socket file has the
            // plain name, so the probe must decode what it reads.
            FAddress = "unix:path=" + name.toPercentEncoding("/") + ",guid=0123";
        }
        FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bind(FListener, reinterpret_cast<const sockaddr *>(&address), length);
        listen(FListener, 4);
    }
    ~StandInBus()
    {
        if (FAccepted >= 0)
            close(FAccepted);
        close(FListener);
    }

    const QByteArray &Address() const { return FAddress; }

    // Call this after the probe is constructed and before Settle: it waits up to five seconds for
    // the connection, then puts the whole answer in the socket at once.
    void Give(Answer answer)
    {
        // Returning before accept leaves the connection in the backlog, so the probe is connected
        // but hears nothing.
        if (answer == Answer::Nothing)
            return;
        // A probe that never connected leaves nothing to accept.
        pollfd waiting{FListener, POLLIN, 0};
        QVERIFY2(poll(&waiting, 1, 5'000) == 1, "the probe did not connect");
        FAccepted = accept(FListener, nullptr, nullptr);
        QByteArray text;
        switch (answer) {
        // The line that ends the authentication is followed by sixteen more bytes in place of a
        // reply to Hello. AuthenticationOnly sends the same line without them and counts as no
        // answer.
        case Answer::Hello: text = "OK 0123\r\n" + QByteArray(16, 'l'); break;
        case Answer::Refusal: text = "REJECTED EXTERNAL\r\n"; break;
        case Answer::AuthenticationOnly: text = "OK 0123\r\n"; break;
        case Answer::HalfALine: text = "OK 01"; break;
        case Answer::Closing:
            close(FAccepted);
            FAccepted = -1;
            return;
        default: return;
        }
        QCOMPARE(write(FAccepted, text.constData(), size_t(text.size())), ssize_t(text.size()));
    }

private:
    int FListener = -1;
    int FAccepted = -1;
    QByteArray FAddress;
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Naming)

class TestSessionBusProbe : public QObject
{
    Q_OBJECT

private slots:
    // Both run around every data row, so the "disabled:" one row may leave behind does not reach
    // the next.
    void init() { FSaved = qgetenv("DBUS_SESSION_BUS_ADDRESS"); }
    void cleanup() { qputenv("DBUS_SESSION_BUS_ADDRESS", FSaved); }

    // "taken" is true where Settle is expected to return a line and replace the address. An
    // immediate failure, such as a refusal or a closed connection, is not taken; silence or an
    // unfinished exchange is.
    void aBusThatDoesNotAnswerIsTakenFromTheToolkit_data()
    {
        // clang-format off
        QTest::addColumn<Naming>("naming");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("taken");
        QTest::newRow("answers Hello") << Naming::Path << Answer::Hello << false;
        QTest::newRow("answers Hello, the path escaped") << Naming::EscapedPath << Answer::Hello << false;
        QTest::newRow("answers Hello on an abstract socket") << Naming::Abstract << Answer::Hello << false;
        QTest::newRow("refuses the authentication: the toolkit fails at once too") << Naming::Path << Answer::Refusal << false;
        QTest::newRow("closes the connection") << Naming::Path << Answer::Closing << false;
        QTest::newRow("nobody listens: refused at once") << Naming::Path << Answer::NobodyListens << false;
        QTest::newRow("takes the connection and says nothing, as a stopped bus") << Naming::Path << Answer::Nothing << true;
        QTest::newRow("says nothing on an abstract socket") << Naming::Abstract << Answer::Nothing << true;
        QTest::newRow("authenticates, never answers Hello") << Naming::Path << Answer::AuthenticationOnly << true;
        QTest::newRow("half a line") << Naming::Path << Answer::HalfALine << true;
        // clang-format on
    }
    void aBusThatDoesNotAnswerIsTakenFromTheToolkit()
    {
        QFETCH(Naming, naming);
        QFETCH(Answer, answer);
        QFETCH(bool, taken);
        QTemporaryDir folder;
        QByteArray address;
        std::optional<QString> line;
        {
            std::unique_ptr<StandInBus> bus;
            if (answer == Answer::NobodyListens)
                address = "unix:path=" + QFile::encodeName(folder.path()) + "/no-bus";
            else
                bus = std::make_unique<StandInBus>(naming, folder.path());
            if (bus != nullptr)
                address = bus->Address();
            // The address has to be in place before the probe is built, because Give expects the
            // connection before Settle is called.
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
            SessionBusProbe probe;
            if (bus != nullptr)
                bus->Give(answer);
            // A failed check inside Give returns from Give alone, so the test has to stop itself
            // here.
            if (QTest::currentTestFailed())
                return;
            line = probe.Settle(Limit);
        }
        QCOMPARE(line.has_value(), taken);
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), taken ? QByteArray("disabled:") : address);
        if (taken)
            QCOMPARE(*line, QStringLiteral("the session bus does not answer: running without accessibility (AT-SPI)"));
    }

    void anAddressOfAnotherKindIsLeftToTheToolkit_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("TCP") << QByteArray("tcp:host=127.0.0.1,port=9");
        QTest::newRow("a launcher") << QByteArray("autolaunch:");
        QTest::newRow("no key the probe knows") << QByteArray("unix:runtime=yes");
        QTest::newRow("unset") << QByteArray();
        // clang-format on
    }
    void anAddressOfAnotherKindIsLeftToTheToolkit()
    {
        QFETCH(QByteArray, address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        SessionBusProbe probe;
        QCOMPARE(probe.Settle(Limit), std::nullopt);
        // A null and an empty QByteArray compare equal, so the row with no address holds whichever
        // of them is read back.
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
    }

private:
    QByteArray FSaved;
};

QTEST_GUILESS_MAIN(TestSessionBusProbe)
#include "TestSessionBusProbe.moc"
