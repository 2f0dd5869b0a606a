#include "SettingsWatcher.h"

#include "SysUtils.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QList>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>

namespace {

const QString Service = QStringLiteral("org.freedesktop.locale1");
const QString Path = QStringLiteral("/org/freedesktop/locale1");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString ConnectionName = QStringLiteral("kelvorn-settings");

// A live bus answers a greeting within a millisecond; a loaded machine gets a wide margin.
constexpr int ProbeTimeoutMs = 2000;
// A restarted bus is usually back within a second; one that stays away costs a look a minute.
constexpr int FirstRetryMs = 250;
constexpr int LastRetryMs = 60'000;
// A locale file holds a few short lines; the rest of one that holds more is not read.
constexpr qint64 LocaleFileLimit = 64 * 1024;

QStringList LocaleFrom(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    return value.toStringList();
}

// The LANG and LC_TIME a locale file sets. Comment and blank lines name neither, so they fall
// out with every other variable.
AnnouncedLocale LocaleFileSettings(const QByteArray &text)
{
    QStringList entries;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype equals = line.indexOf('=');
        QByteArray value = line.mid(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        entries << QString::fromLatin1(line.left(equals + 1) + value);
    }
    return AnnouncedLocale::FromEntries(entries);
}

std::optional<QByteArray> FileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(LocaleFileLimit);
}

QByteArray SystemBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QByteArrayLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

} // namespace

// Opens the bus's socket and sends the first line of the greeting, which a working bus answers
// at once. The toolkit's own connection waits for that answer (minutes, when tried on a socket
// nobody serves) and cannot be given up, not even by the process's exit, so it is made only
// once a bus has answered.
class BusProbe
{
public:
    BusProbe(const QByteArray &socketName, std::function<void(bool answered)> done) : FDone(std::move(done))
    {
        FTimeout.setSingleShot(true);
        QObject::connect(&FTimeout, &QTimer::timeout, [this] { Finish(false); });
        if (!Start(socketName)) {
            // Reported from the event loop all the same, so the caller never hears back early.
            FTimeout.start(0);
            return;
        }
        FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
            char reply[64];
            Finish(recv(FFd, reply, sizeof reply, MSG_DONTWAIT) > 0);
        });
        FTimeout.start(ProbeTimeoutMs);
    }

    ~BusProbe() { Close(); }

private:
    bool Start(const QByteArray &socketName)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketName.isEmpty() || static_cast<size_t>(socketName.size()) > sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size());
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FFd < 0 || ::connect(FFd, reinterpret_cast<const sockaddr *>(&address), length) != 0)
            return false;
        const QByteArray greeting = QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(getuid()).toHex() + "\r\n";
        return send(FFd, greeting.constData(), static_cast<size_t>(greeting.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
               == greeting.size();
    }

    void Close()
    {
        // Left in place, only quiet: this runs from the notifier's own signal.
        if (FNotifier)
            FNotifier->setEnabled(false);
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    void Finish(bool answered)
    {
        FTimeout.stop();
        Close();
        if (FDone)
            std::exchange(FDone, nullptr)(answered);
    }

    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FTimeout;
    std::function<void(bool)> FDone;
};

std::optional<QByteArray> ValidLocaleName(const QString &name)
{
    // Checked by hand: the system's locale is read on the way to the first window, where a
    // regular expression's first match costs 0.25 ms.
    const auto inName = [](QChar c) {
        return c.unicode() < 128
               && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('+') || c == QLatin1Char('-'));
    };
    if (name.size() > 64)
        return std::nullopt;
    qsizetype at = 0;
    // The language and territory, then the codeset and the modifier, each optional, none empty.
    for (const char mark : {'\0', '.', '@'}) {
        if (mark != '\0') {
            if (at == name.size() || name[at] != QLatin1Char(mark))
                continue;
            ++at;
        }
        const qsizetype start = at;
        while (at < name.size() && inName(name[at]))
            ++at;
        if (at == start)
            return std::nullopt;
    }
    if (at != name.size())
        return std::nullopt;
    return name.toLatin1();
}

AnnouncedLocale AnnouncedLocale::FromEntries(const QStringList &entries)
{
    AnnouncedLocale announced;
    for (const QString &entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString variable = entry.left(equals);
        const auto name = ValidLocaleName(entry.mid(equals + 1));
        if (equals < 0 || !name)
            continue;
        if (variable == QLatin1String("LC_TIME"))
            announced.Time = *name;
        else if (variable == QLatin1String("LANG"))
            announced.Lang = *name;
    }
    return announced;
}

AnnouncedLocale SystemLocaleFrom(const std::optional<QByteArray> &localeConf,
                                 const std::optional<QByteArray> &defaultLocale)
{
    if (localeConf)
        return LocaleFileSettings(*localeConf);
    return defaultLocale ? LocaleFileSettings(*defaultLocale) : AnnouncedLocale{};
}

AnnouncedLocale SystemLocale()
{
    const std::optional<QByteArray> localeConf = FileText(QStringLiteral("/etc/locale.conf"));
    return SystemLocaleFrom(localeConf, localeConf ? std::nullopt : FileText(QStringLiteral("/etc/default/locale")));
}

std::optional<QByteArray> LocalBusSocket(const QByteArray &address)
{
    // The bus library tries the addresses in order; the first is the one it will use.
    const QByteArray first = address.split(';').constFirst();
    if (!first.startsWith("unix:"))
        return std::nullopt;
    for (const QByteArray &pair : first.mid(5).split(',')) {
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
        if (pair.startsWith("path=") && !value.isEmpty())
            return value;
        if (pair.startsWith("abstract=") && !value.isEmpty())
            return QByteArray(1, '\0') + value;
    }
    return std::nullopt;
}

SettingsWatcher::SettingsWatcher(QObject *parent, const AnnouncedLocale &systemLocale)
    : QObject(parent), FRetryDelay(FirstRetryMs), FKnown(systemLocale)
{
    FRetry.setSingleShot(true);
    connect(&FRetry, &QTimer::timeout, this, &SettingsWatcher::Probe);
    Probe();
}

SettingsWatcher::~SettingsWatcher()
{
    if (FAttached)
        QDBusConnection::disconnectFromBus(ConnectionName);
}

void SettingsWatcher::Probe()
{
    const auto socket = LocalBusSocket(SystemBusAddress());
    if (!socket)
        return;
    FProbe = std::make_unique<BusProbe>(*socket, [this](bool answered) { answered ? Attach() : RetryLater(); });
}

void SettingsWatcher::RetryLater()
{
    FRetry.start(FRetryDelay);
    FRetryDelay = std::min(FRetryDelay * 2, LastRetryMs);
}

void SettingsWatcher::Attach()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, ConnectionName);
    // Signals are heard from any sender and the sender checked here: naming the service would
    // make the toolkit ask for its owner with a call that waits.
    const bool hooked = bus.isConnected()
                        && bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                       QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                                       this, SLOT(Disconnected()))
                        && bus.connect(BusService, BusPath, BusService, QStringLiteral("NameOwnerChanged"), {Service},
                                       QString(), this, SLOT(OwnerChanged(QString, QString, QString)))
                        && bus.connect(QString(), Path, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                                       SLOT(PropertiesChanged(QDBusMessage)));
    if (!hooked) {
        QDBusConnection::disconnectFromBus(ConnectionName);
        RetryLater();
        return;
    }
    FAttached = true;
    FRetryDelay = FirstRetryMs;
    AskForOwner();
    AskForLocale(&SettingsWatcher::ApplyIfChanged);
}

void SettingsWatcher::Disconnected()
{
    FOwner.clear();
    FAttached = false;
    QDBusConnection::disconnectFromBus(ConnectionName);
    RetryLater();
}

void SettingsWatcher::OwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (name != Service)
        return;
    FOwner = newOwner;
    // A service that comes after the connection (it starts on demand, or after the bus came
    // back) may hold a change the read at connect could not see.
    if (!newOwner.isEmpty())
        AskForLocale(&SettingsWatcher::ApplyIfChanged);
}

void SettingsWatcher::AskForOwner()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(BusService, BusPath, BusService, QStringLiteral("GetNameOwner"));
    ask << Service;
    auto *call = new QDBusPendingCallWatcher(QDBusConnection(ConnectionName).asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        const QDBusPendingReply<QString> reply = *watcher;
        watcher->deleteLater();
        FOwner = reply.isError() ? QString() : reply.value();
    });
}

void SettingsWatcher::PropertiesChanged(const QDBusMessage &message)
{
    // Whoever speaks for locale1 decides which locale files get loaded.
    const QList<QVariant> args = message.arguments();
    if (FOwner.isEmpty() || message.service() != FOwner || args.size() < 2 || args[0].toString() != Service)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1].value<QDBusArgument>());
    if (const auto locale = changed.constFind(QStringLiteral("Locale")); locale != changed.constEnd())
        Apply(AnnouncedLocale::FromEntries(LocaleFrom(*locale)));
    else
        AskForLocale(&SettingsWatcher::Apply);
}

void SettingsWatcher::AskForLocale(void (SettingsWatcher::*use)(const AnnouncedLocale &))
{
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, PropertiesInterface, QStringLiteral("Get"));
    get << Service << QStringLiteral("Locale");
    // Only a running service is asked: the system would otherwise start one for every start of
    // this program. One that has just announced a change is still running.
    get.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(QDBusConnection(ConnectionName).asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, use](QDBusPendingCallWatcher *watcher) {
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isError())
            (this->*use)(AnnouncedLocale::FromEntries(LocaleFrom(reply.value().variant())));
    });
}

void SettingsWatcher::Apply(const AnnouncedLocale &locale)
{
    FKnown = locale;
    GetFormatSettings(locale.Time, locale.Lang);
}

void SettingsWatcher::ApplyIfChanged(const AnnouncedLocale &locale)
{
    if (locale != FKnown)
        Apply(locale);
}
