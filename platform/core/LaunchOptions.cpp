// The command line's options that the layer reads before the toolkit starts.
#include "LaunchOptions.h"

#include <cstring>

// Both functions match whole arguments after the program name; the first removes those it
// recognises, the second only looks.
TShowCommand TakeShowCommand(int &argc, char **argv)
{
    TShowCommand command = TShowCommand::Normal;
    // Never ahead of i, so compacting in place overwrites no unread argument.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-iconic") == 0)
            command = TShowCommand::Minimized;
        else if (std::strcmp(argv[i], "-maximized") == 0)
            command = TShowCommand::Maximized;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return command;
}

const char *OptionValue(int argc, char **argv, const char *option)
{
    // Stops one short, so an option given last yields null.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    return nullptr;
}
