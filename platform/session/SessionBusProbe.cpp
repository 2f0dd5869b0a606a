// Whether the session bus answers, asked before the toolkit starts.
#include "SessionBusProbe.h"

#include <QByteArrayList>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A bus address's value with its %XX escapes undone.
QByteArray Unescaped(const QByteArray &value)
{
    return QByteArray::fromPercentEncoding(value);
}

// The socket address of the first entry of a bus address, when it is a local one; the toolkit
// is left alone with anything else (TCP, a launcher), which it would not wait on in the same way.
bool LocalSocketAddress(const QByteArray &address, sockaddr_un &socketAddress, socklen_t &length)
{
    const QByteArray entry = address.split(';').value(0);
    if (!entry.startsWith("unix:"))
        return false;
    for (const QByteArray &pair : entry.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.left(equals);
        const QByteArray value = Unescaped(pair.mid(equals + 1));
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract)
            continue;
        const size_t size = size_t(value.size()) + (abstract ? 1 : 0);
        if (value.isEmpty() || size >= sizeof socketAddress.sun_path)
            return false;
        socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        std::memcpy(socketAddress.sun_path + (abstract ? 1 : 0), value.constData(), size_t(value.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + size + (abstract ? 0 : 1));
        return true;
    }
    return false;
}

// The bus's Hello, the first call of every client, in the little-endian wire format.
QByteArray HelloMessage()
{
    QByteArray message("l\x01\x00\x01", 4);
    const auto align = [&message](int boundary) {
        while (message.size() % boundary != 0)
            message.append('\0');
    };
    const auto uint32 = [&message, &align](quint32 value) {
        align(4);
        message.append(reinterpret_cast<const char *>(&value), 4);
    };
    uint32(0); // body length
    uint32(1); // serial
    uint32(0); // header fields' length, filled in below
    const qsizetype fieldsStart = message.size();
    const auto field = [&](char code, char type, const QByteArray &text) {
        align(8);
        message.append(code).append('\x01').append(type).append('\0');
        uint32(quint32(text.size()));
        message.append(text).append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    const quint32 fieldsLength = quint32(message.size() - fieldsStart);
    std::memcpy(message.data() + fieldsStart - 4, &fieldsLength, 4);
    align(8);
    return message;
}

qint64 MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

SessionBusProbe::SessionBusProbe() : FStarted(MonotonicMs())
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!LocalSocketAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address, length))
        return;
    FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FSocket < 0)
        return;
    // A refused or missing socket fails the toolkit's own connection at once too: nothing to ask.
    // A full backlog (EAGAIN) is a bus that takes no one in: that one is asked.
    if (connect(FSocket, reinterpret_cast<const sockaddr *>(&address), length) != 0 && errno != EAGAIN) {
        close(FSocket);
        FSocket = -1;
        return;
    }
    // The whole start at once, as clients may send it: authentication, then Hello.
    QByteArray opening("\0AUTH EXTERNAL ", 15);
    opening += QByteArray::number(getuid()).toHex() + "\r\nBEGIN\r\n" + HelloMessage();
    [[maybe_unused]] const ssize_t sent = send(FSocket, opening.constData(), size_t(opening.size()), MSG_NOSIGNAL);
}

SessionBusProbe::~SessionBusProbe()
{
    if (FSocket >= 0)
        close(FSocket);
}

// Any answer to Hello, or a refusal of the authentication: a bus that refuses fails the toolkit's
// connection at once rather than holding it.
bool SessionBusProbe::Answered() const
{
    const qsizetype lineEnd = FReceived.indexOf("\r\n");
    if (lineEnd < 0)
        return false;
    if (!FReceived.startsWith("OK "))
        return true;
    // A message's fixed header is 16 bytes.
    return FReceived.size() - (lineEnd + 2) >= 16;
}

std::optional<QString> SessionBusProbe::Settle(int limitMs)
{
    if (FSocket < 0)
        return std::nullopt;
    bool connected = true;
    while (!Answered()) {
        const qint64 left = FStarted + limitMs - MonotonicMs();
        if (left <= 0)
            break;
        pollfd watched{FSocket, POLLIN, 0};
        const int ready = poll(&watched, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t got = recv(FSocket, buffer, sizeof buffer, 0);
        if (got > 0) {
            FReceived.append(buffer, got);
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Closed: the toolkit's connection would be refused as fast.
        connected = false;
        break;
    }
    const bool answered = !connected || Answered();
    close(FSocket);
    FSocket = -1;
    if (answered)
        return std::nullopt;
    // libdbus refuses an address of no known kind at once, without touching any socket.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return QStringLiteral("the session bus does not answer: running without accessibility (AT-SPI)");
}
