#include "SettingsWatcher.h"

#include "SysUtils.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRegularExpression>

namespace {

const QString Service = QStringLiteral("org.freedesktop.locale1");
const QString Path = QStringLiteral("/org/freedesktop/locale1");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QStringList LocaleFrom(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    return value.toStringList();
}

} // namespace

std::optional<QByteArray> ValidLocaleName(const QString &name)
{
    // Anchored whole: "$" alone would let a trailing line feed through.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)?(@[A-Za-z0-9_+-]+)?")));
    if (name.size() > 64 || !form.match(name).hasMatch())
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

SettingsWatcher::SettingsWatcher(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(Service, Path, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(PropertiesChanged(QDBusMessage)));
}

void SettingsWatcher::PropertiesChanged(const QDBusMessage &message)
{
    // The bus routes by the name's owner already; a sender is checked again all the same, as
    // whoever speaks for locale1 decides which locale files get loaded.
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString owner = bus.interface()->serviceOwner(Service);
    const QList<QVariant> args = message.arguments();
    if (owner.isEmpty() || message.service() != owner || args.size() < 2 || args[0].toString() != Service)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1].value<QDBusArgument>());
    if (const auto locale = changed.constFind(QStringLiteral("Locale")); locale != changed.constEnd())
        Apply(LocaleFrom(*locale));
    else
        AskForLocale();
}

void SettingsWatcher::AskForLocale()
{
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, PropertiesInterface, QStringLiteral("Get"));
    get << Service << QStringLiteral("Locale");
    auto *call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isError())
            Apply(LocaleFrom(reply.value().variant()));
    });
}

void SettingsWatcher::Apply(const QStringList &locale)
{
    const AnnouncedLocale announced = AnnouncedLocale::FromEntries(locale);
    GetFormatSettings(announced.Time, announced.Lang);
}
