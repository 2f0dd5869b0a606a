// The command line's options that the layer reads before the toolkit starts.
#pragma once

#include "ShowCommand.h"

// Takes the X toolkits' launch options, which stand for the show command of other platforms:
// -iconic and -maximized, the last one given deciding. The other arguments stay, in their order.
TShowCommand TakeShowCommand(int &argc, char **argv);

// The value of a toolkit option such as -display or -platform, which the toolkit takes later;
// null when it is not given or has no value.
const char *OptionValue(int argc, char **argv, const char *option);
