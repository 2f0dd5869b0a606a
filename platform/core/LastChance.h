// The text of the last-chance report, for an exception that escapes the program.
#pragma once

#include "SysUtils.h"

#include <exception>

// The last-chance report of an exception: "Exception %s in module %s at %p." and the message
// on the next line, a full stop added when it does not end with one.
String LastChanceText(const String &className, const String &module, const void *address, const String &message);

// That report for an exception of any type: its C++ type name, and the address it was raised at
// where the exception carries one (the layer's own do), else nil; the message a standard
// exception gives, else none.
String LastChanceReport(std::exception_ptr exception, const String &module);
