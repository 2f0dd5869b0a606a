// The regional time separator, derived from the LC_TIME locale that the environment selects.
#include "RegionalSettings.h"

#include <QList>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

enum class TokenKind { Literal, Hour, Minute, Second, Other };

struct Token
{
    TokenKind Kind;
    QString Text;
};

struct FormatSource
{
    QString TimeFormat, AmPmFormat;
};

// The most format text one expansion reads, counting each composite's text each time it is
// named. Real formats read under 30 characters; one that names itself never ends, and one named
// many times by a long other grows as a product, so past this the format counts as unreadable.
constexpr qsizetype ExpansionLimit = 256;

// Splits a strftime format into literals and conversions, expanding the composite conversions
// that stand for times. False when the expansion reads more than its budget allows.
bool Tokenize(const QString &format, const FormatSource &source, std::vector<Token> &out, qsizetype &budget)
{
    if (format.size() > budget)
        return false;
    budget -= format.size();
    auto literal = [&out](QChar c) {
        if (out.empty() || out.back().Kind != TokenKind::Literal)
            out.push_back({TokenKind::Literal, {}});
        out.back().Text += c;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            literal(format[i]);
            continue;
        }
        ++i;
        while (i < format.size() && (QStringLiteral("_-0^#").contains(format[i]) || format[i].isDigit()))
            ++i;
        if (i < format.size() && (format[i] == QLatin1Char('E') || format[i] == QLatin1Char('O')))
            ++i;
        if (i >= format.size()) {
            out.push_back({TokenKind::Other, {}});
            break;
        }
        bool read = true;
        switch (format[i].unicode()) {
        case 'H':
        case 'I':
        case 'k':
        case 'l': out.push_back({TokenKind::Hour, {}}); break;
        case 'M': out.push_back({TokenKind::Minute, {}}); break;
        case 'S': out.push_back({TokenKind::Second, {}}); break;
        case 'T': read = Tokenize(QStringLiteral("%H:%M:%S"), source, out, budget); break;
        case 'R': read = Tokenize(QStringLiteral("%H:%M"), source, out, budget); break;
        case 'r': read = Tokenize(source.AmPmFormat, source, out, budget); break;
        case 'X': read = Tokenize(source.TimeFormat, source, out, budget); break;
        case '%': literal(QLatin1Char('%')); break;
        case 'n': literal(QLatin1Char('\n')); break;
        case 't': literal(QLatin1Char('\t')); break;
        default: out.push_back({TokenKind::Other, {}}); break;
        }
        if (!read)
            return false;
    }
    return true;
}

// The literal text between tokens [from, to), or nothing when a conversion stands there.
std::optional<QString> LiteralBetween(const std::vector<Token> &tokens, size_t from, size_t to)
{
    QString text;
    for (size_t i = from; i < to; ++i) {
        if (tokens[i].Kind != TokenKind::Literal)
            return std::nullopt;
        text += tokens[i].Text;
    }
    return text;
}

size_t Find(const std::vector<Token> &tokens, TokenKind kind, size_t from)
{
    while (from < tokens.size() && tokens[from].Kind != kind)
        ++from;
    return from;
}

QString DecodeFrom(const char *codeset, const char *text)
{
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(text);
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    QByteArray in(text);
    QByteArray out(in.size() * 4 + 4, '\0');
    char *inp = in.data();
    char *outp = out.data();
    size_t inLeft = static_cast<size_t>(in.size());
    size_t outLeft = static_cast<size_t>(out.size());
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1))
        return {};
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

} // namespace

LocaleEnvironment LocaleEnvironment::FromProcess()
{
    LocaleEnvironment env;
    env.All = qgetenv("LC_ALL");
    env.Time = qgetenv("LC_TIME");
    env.Lang = qgetenv("LANG");
    return env;
}

QByteArray TimeLocaleName(const LocaleEnvironment &env)
{
    for (const QByteArray *name : {&env.All, &env.Time, &env.AnnouncedTime, &env.AnnouncedLang, &env.Lang})
        if (!name->isEmpty())
            return *name;
    return QByteArrayLiteral("C");
}

QString LocaleTimeSeparator(const QByteArray &localeName)
{
    // LC_CTYPE of the same name tells the codeset the time format is written in.
    locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, localeName.constData(), nullptr);
    if (loc == nullptr)
        return TimeSeparatorRule(std::nullopt);
    const char *codeset = nl_langinfo_l(CODESET, loc);
    const QString timeFormat = DecodeFrom(codeset, nl_langinfo_l(T_FMT, loc));
    const QString ampmFormat = DecodeFrom(codeset, nl_langinfo_l(T_FMT_AMPM, loc));
    freelocale(loc);
    return TimeSeparatorRule(SeparatorInTimeFormat(timeFormat, ampmFormat));
}

std::optional<QString> SeparatorInTimeFormat(const QString &timeFormat, const QString &ampmFormat)
{
    std::vector<Token> tokens;
    qsizetype budget = ExpansionLimit;
    if (!Tokenize(timeFormat, {timeFormat, ampmFormat}, tokens, budget))
        return std::nullopt;
    const size_t hour = Find(tokens, TokenKind::Hour, 0);
    const size_t minute = Find(tokens, TokenKind::Minute, hour);
    if (minute >= tokens.size())
        return std::nullopt;
    const std::optional<QString> separator = LiteralBetween(tokens, hour + 1, minute);
    if (!separator)
        return std::nullopt;
    const size_t second = Find(tokens, TokenKind::Second, minute);
    if (second < tokens.size() && LiteralBetween(tokens, minute + 1, second) != separator)
        return std::nullopt;
    return separator;
}

QString TimeSeparatorRule(const std::optional<QString> &setting)
{
    if (!setting)
        return QStringLiteral(":");
    switch (setting->toUcs4().size()) {
    case 0: return {};
    case 1: return *setting;
    default: return QStringLiteral(":");
    }
}
