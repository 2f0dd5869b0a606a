// The command line's options that the layer reads before the toolkit starts.
#pragma once

#include "ShowCommand.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Takes the X toolkits' launch options, which stand for the show command of other platforms:
// -iconic and -maximized, the last one given deciding. The other arguments stay, in their order.
TShowCommand TakeShowCommand(int &argc, char **argv);

// The value of a toolkit option such as -display or -platform, which the toolkit takes later,
// read as the toolkit reads it: the last one given counts, and "--" stands for "-". Null when it
// is not given or has no value.
const char *OptionValue(int argc, char **argv, const char *option);

// Why the toolkit's global scale (QT_SCALE_FACTOR) as given cannot be used; nothing when it is
// unset or empty, as the toolkit takes it then, or a number the toolkit's sizes can bear
// (0.01 to 100).
std::optional<QString> ScaleFactorProblem(const QByteArray &value);
