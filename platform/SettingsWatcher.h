// The system's announcement that its regional settings changed: org.freedesktop.locale1's
// PropertiesChanged on the system bus, which `localectl set-locale` causes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <optional>

class QDBusMessage;

// The locale variables a Locale property announces, each kept only when it is a well-formed
// locale name (a name with a slash would make glibc load locale data from a path).
struct AnnouncedLocale
{
    QByteArray Time, Lang;

    static AnnouncedLocale FromEntries(const QStringList &entries);
};

// A locale name as locales are named (language_TERRITORY.codeset@modifier), or nothing.
std::optional<QByteArray> ValidLocaleName(const QString &name);

// Listens for the announcement and re-reads the regional settings on each. Believes only the
// current owner of org.freedesktop.locale1. Without a system bus it stays silent and idle.
class SettingsWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SettingsWatcher(QObject *parent);

private slots:
    void PropertiesChanged(const QDBusMessage &message);

private:
    void Apply(const QStringList &locale);
    void AskForLocale();
};
