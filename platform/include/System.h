// The program's start and end: initialising the platform, the last-chance handling of an
// exception that escapes the program, and the exit code.
#pragma once

#include "SysUtils.h"

#include <functional>

// Brings the platform up (the application object, the regional settings), runs program and
// takes it down again. Returns the exit code: 0, or 1 when no display can be opened or an
// exception escapes program.
int RunProgram(int argc, char **argv, const std::function<void()> &program);

// The last-chance report of an exception: "Exception %s in module %s at %p." and the message
// on the next line, a full stop added when it does not end with one.
String LastChanceText(const String &className, const String &module, const void *address, const String &message);

// That report for an exception of any type: its C++ type name, and the address it was raised at
// where the exception carries one (the layer's own do), else nil; the message a standard
// exception gives, else none.
String LastChanceReport(std::exception_ptr exception, const String &module);
