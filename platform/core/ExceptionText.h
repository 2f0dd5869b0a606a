// An exception's message as the error box shows it.
#pragma once

#include "SysUtils.h"

// A full stop is added when the message is not empty and its last character sorts after '.'.
String ExceptionBoxText(const String &message);
