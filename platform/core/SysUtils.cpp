// Run-time services: strings, exceptions, the date-time value and its formatting.
#include "SysUtils.h"

#include "LocalClock.h"
#include "RegionalSettings.h"

#include <cxxabi.h>

#include <cmath>
#include <ctime>
#include <memory>

// Reads a clock, turns its calendar fields into a day count with a fraction, and prints the time
// of day by a pattern. Now() asks the replaceable clock held in LocalClock() and encodes the
// answer. The two-argument FormatDateTime uses TimeSeparator, a global that holds ":" until
// GetFormatSettings overwrites it from the locale. Type names for exceptions and a rounding
// integer scale stand beside these.
String TimeSeparator = QStringLiteral(":");

// Not inline, so that the return address is in the code that made the exception (see Address).
__attribute__((noinline)) Exception::Exception(const String &message)
    : FMessage(message), FUtf8(message.toUtf8()), FAddress(__builtin_return_address(0))
{}

String Exception::ClassName() const
{
    // Exception is polymorphic, so typeid gives the class of the object actually raised, not
    // Exception itself.
    return TypeName(typeid(*this));
}

String TypeName(const std::type_info &type)
{
    const char *mangled = type.name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. On failure
    // the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return String::fromUtf8(status == 0 ? name.get() : mangled);
}

namespace {

// Days from 1 January 1970 to a civil date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the month arithmetic regular.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to get the floor; yoe
    // then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A TDateTime counts days from 30 December 1899; DaysFromCivil counts them from 1 January 1970.
constexpr std::int64_t DaysFrom30Dec1899To1Jan1970 = 25569;

TLocalTime SystemLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields{};
    localtime_r(&now.tv_sec, &fields);
    return {fields.tm_year + 1900,
            fields.tm_mon + 1,
            fields.tm_mday,
            fields.tm_hour,
            fields.tm_min,
            fields.tm_sec,
            static_cast<int>(now.tv_nsec / 1'000'000)};
}

std::function<TLocalTime()> &LocalClock()
{
    // Built at the first call, so it is ready even for code that runs during static
    // initialisation.
    static std::function<TLocalTime()> clock = SystemLocalTime;
    return clock;
}

void AppendNumber(String &out, std::int64_t value, int digits)
{
    out += String::number(value).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

TDateTime EncodeDateTime(const TLocalTime &t)
{
    const std::int64_t days = DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day))
                              + DaysFrom30Dec1899To1Jan1970;
    const std::int64_t msecs = t.Hour * 3'600'000LL + t.Minute * 60'000LL + t.Second * 1'000LL + t.Millisecond;
    // 31 December 1899 at 06:00 gives 1 + 0.25 = 1.25.
    return static_cast<double>(days) + static_cast<double>(msecs) / MSecsPerDay;
}

TDateTime Now()
{
    return EncodeDateTime(LocalClock()());
}

void SetLocalClock(std::function<TLocalTime()> clock)
{
    LocalClock() = clock ? std::move(clock) : SystemLocalTime;
}

String FormatDateTime(const String &pattern, TDateTime value)
{
    return FormatDateTime(pattern, value, TimeSeparator);
}

String FormatDateTime(const String &pattern, TDateTime value, const String &separator)
{
    // Rounding comes before the split, so a carry reaches every field. 1.25 becomes 108,000,000
    // ms, of which 21,600,000 remain after the whole day: 6 hours. A value that rounds up to a
    // full day shows as zero.
    const auto total = static_cast<std::int64_t>(std::llround(std::fabs(value) * MSecsPerDay));
    const std::int64_t msecs = total % static_cast<std::int64_t>(MSecsPerDay);
    const std::int64_t hours = msecs / 3'600'000;
    const std::int64_t minutes = msecs / 60'000 % 60;
    const std::int64_t seconds = msecs / 1'000 % 60;
    const std::int64_t millis = msecs % 1'000;

    String out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        switch (c.unicode()) {
        case 'h': AppendNumber(out, hours, run >= 2 ? 2 : 1); break;
        case 'n':
        case 'm': AppendNumber(out, minutes, run >= 2 ? 2 : 1); break;
        case 's': AppendNumber(out, seconds, run >= 2 ? 2 : 1); break;
        // 7 ms prints as "7" for z or zz, and as "007" from zzz on.
        case 'z': AppendNumber(out, millis, run >= 3 ? 3 : 1); break;
        case ':':
            for (qsizetype k = 0; k < run; ++k)
                out += separator;
            break;
        // Copied from the pattern itself, since c has lost its case.
        default: out += pattern.mid(i, run); break;
        }
        i += run;
    }
    return out;
}

void GetFormatSettings(const QByteArray &announcedTime, const QByteArray &announcedLang)
{
    // The environment is read afresh at each call; TimeLocaleName then ranks the announced values
    // below LC_ALL and LC_TIME but above LANG.
    LocaleEnvironment env = LocaleEnvironment::FromProcess();
    env.AnnouncedTime = announcedTime;
    env.AnnouncedLang = announcedLang;
    TimeSeparator = LocaleTimeSeparator(TimeLocaleName(env));
}

int MulDiv(int number, int numerator, int denominator)
{
    // The product of two ints fits in 64 bits. The denominator must not be zero.
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = std::abs(static_cast<std::int64_t>(denominator)) / 2;
    // Rounding the magnitude keeps halves going away from zero on both sides.
    const bool negative = (product < 0) != (denominator < 0);
    // For -5 × 1 / 2 the magnitude is (5 + 1) / 2 = 3, so the result is -3.
    const std::int64_t magnitude = (std::abs(product) + half) / std::abs(static_cast<std::int64_t>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}
