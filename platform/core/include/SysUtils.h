// Run-time services: strings, exceptions, the date-time value and its formatting.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <typeinfo>

// Implicitly shared, so passing and returning by value costs a reference count.
using String = QString;

class Exception : public std::exception
{
public:
    explicit Exception(const String &message);

    const String &Message() const { return FMessage; }
    // Where the exception object was made, the last-chance report's address: the return address
    // into the code that called this constructor, which is the raising function's own code for
    // an Exception or a class that inherits the constructor, and a subclass's constructor for a
    // class with one of its own (EPropertyValue's, say) unless the compiler inlined it there.
    const void *Address() const { return FAddress; }
    // The dynamic class name, e.g. "EReadError".
    String ClassName() const;
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    String FMessage;
    QByteArray FUtf8;
    const void *FAddress;
};

// A C++ type's name as its source spells it ("std::runtime_error", "int").
String TypeName(const std::type_info &type);

// Raised to leave a handler without a word: the application drops it silently.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// Whole days since 30 December 1899 plus the fraction of the day.
using TDateTime = double;

constexpr double MSecsPerDay = 86'400'000.0;

// The wall clock's fields, as the local clock reports them.
struct TLocalTime
{
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

TDateTime EncodeDateTime(const TLocalTime &t);

// The current local date and time, from the wall clock (clock changes enter spans on purpose).
TDateTime Now();

// The regional time separator that each ':' of a pattern becomes.
extern String TimeSeparator;

// Formats a time span by pattern: h/hh hours, n/nn or m/mm minutes, s/ss seconds, z/zzz
// milliseconds, ':' the separator; anything else is copied. Only the magnitude of the value
// below one day counts, rounded to whole milliseconds.
String FormatDateTime(const String &pattern, TDateTime value, const String &separator);
// The same with the regional separator, TimeSeparator as it is at the call.
String FormatDateTime(const String &pattern, TDateTime value);

// Reads the regional settings: at start-up, and again with the locale the system announces
// when its settings change (LC_TIME, LANG; they stand in for the environment's LANG).
void GetFormatSettings(const QByteArray &announcedTime = {}, const QByteArray &announcedLang = {});

// number × numerator / denominator, rounded to the nearest integer, halves away from zero.
int MulDiv(int number, int numerator, int denominator);
