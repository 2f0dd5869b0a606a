// The box as text on the clipboard: what Ctrl+C copies, and the writer it goes to, which tests
// replace.
#pragma once

#include "SysUtils.h"

#include <QStringList>

#include <functional>

// The box as plain text, as Ctrl+C copies it.
String MessageBoxClipboardText(const String &caption, const String &text, const QStringList &buttons);

// The writer returns false when the clipboard would not take the text. An empty function
// restores the system's.
void SetClipboardWriter(std::function<bool(const String &)> writer);
