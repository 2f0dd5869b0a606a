// The running executable: its path and the name it is built under, the sources of the
// application's title and of the module named in the last-chance report.
#pragma once

#include <QString>

// The name the program is built under: it stands in where the executable's own gives nothing.
constexpr char BuiltName[] = "Kelvorn";
// The desktop entry installed with it (without ".desktop"), which desktops match windows to.
constexpr char DesktopEntryName[] = "org.kelvorn.Kelvorn";

// The running executable's path (links resolved) as it was when the program started, even if the
// file has been deleted or replaced since; argv0 where the system cannot tell.
QString ExecutablePath(const char *argv0);
