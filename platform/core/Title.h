// The application's title, taken from the name of the file the process runs.
#pragma once

#include "SysUtils.h"

// The title from the executable's path: its file name, cut at the first '.', all but the first
// character in lower case.
String TitleFromExeName(const QString &path);
