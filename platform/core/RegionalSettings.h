// The regional time separator, derived from the LC_TIME locale that the environment selects.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The locale variables that decide the LC_TIME locale. The user's own LC_ALL and LC_TIME win;
// values the system announces while the program runs stand in for LANG.
struct LocaleEnvironment
{
    QByteArray All, Time, Lang;
    QByteArray AnnouncedTime, AnnouncedLang;

    static LocaleEnvironment FromProcess();
};

// The locale name to load for LC_TIME; "C" when nothing is set.
QByteArray TimeLocaleName(const LocaleEnvironment &env);

// The separator of a locale's time format, by the rule below; ":" when the locale cannot be loaded.
QString LocaleTimeSeparator(const QByteArray &localeName);

// The literal text between the hour and the minute of a strftime time format (T_FMT; %r takes
// ampmFormat). Nothing when there is no hour followed by a minute, or when the text between
// minute and second differs, so that no single separator exists, or when expanding the
// composites (%X, %T, %R, %r) reads more format text than any real locale has.
std::optional<QString> SeparatorInTimeFormat(const QString &timeFormat, const QString &ampmFormat);

// One character: it; empty: nothing; longer or unreadable: ":". Characters are code points.
QString TimeSeparatorRule(const std::optional<QString> &setting);
