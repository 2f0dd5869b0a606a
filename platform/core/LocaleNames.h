// Locale names as the system announces them and as its locale files hold them.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The locale variables a Locale property announces, each kept only when it is a well-formed
// locale name (a name with a slash would make glibc load locale data from a path).
struct AnnouncedLocale
{
    QByteArray Time, Lang;

    static AnnouncedLocale FromEntries(const QStringList &entries);

    bool operator==(const AnnouncedLocale &other) const { return Time == other.Time && Lang == other.Lang; }
    bool operator!=(const AnnouncedLocale &other) const { return !(*this == other); }
};

// The system's locale as its locale service reads it from its files: /etc/locale.conf, else
// Debian's /etc/default/locale, as KEY=VALUE lines with values optionally quoted. A file that
// is not there is passed as nothing; neither there is no locale.
AnnouncedLocale SystemLocaleFrom(const std::optional<QByteArray> &localeConf,
                                 const std::optional<QByteArray> &defaultLocale);

// The same, read from the files themselves.
AnnouncedLocale SystemLocale();

// A locale name as locales are named (language_TERRITORY.codeset@modifier), or nothing.
std::optional<QByteArray> ValidLocaleName(const QString &name);
