// Locale names as the system announces them and as its locale files hold them.
#include "LocaleNames.h"

#include <QFile>

namespace {

// A locale file holds a few short lines; the rest of one that holds more is not read.
constexpr qint64 LocaleFileLimit = 64 * 1024;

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

} // namespace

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
