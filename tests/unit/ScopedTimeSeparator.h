// A regional time separator of a test's own while the object lives: the one before comes back
// however the test leaves the scope, a failed check's early return included.
#pragma once

#include "SysUtils.h"

class ScopedTimeSeparator
{
public:
    explicit ScopedTimeSeparator(const String &separator) : FSaved(TimeSeparator) { TimeSeparator = separator; }
    ~ScopedTimeSeparator() { TimeSeparator = FSaved; }
    ScopedTimeSeparator(const ScopedTimeSeparator &) = delete;
    ScopedTimeSeparator &operator=(const ScopedTimeSeparator &) = delete;

private:
    String FSaved;
};
