// The program's start and end: initialising the platform, the last-chance handling of an
// exception that escapes the program, and the exit code.
#pragma once

#include <functional>

// Brings the platform up (the application object, the regional settings), runs program and
// takes it down again. Returns the exit code: 0, or 1 when no display can be opened or an
// exception escapes program.
int RunProgram(int argc, char **argv, const std::function<void()> &program);
