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
    const char *value = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        // The toolkit reads "--platform" as "-platform".
        const char *given = std::strncmp(argv[i], "--", 2) == 0 ? argv[i] + 1 : argv[i];
        if (std::strcmp(given, option) == 0)
            value = argv[++i];
    }
    return value;
}

std::optional<QString> ScaleFactorProblem(const QByteArray &value)
{
    // Measured under the sanitizers: at 1e-6 the toolkit's screen, in its own pixels, no longer
    // fits its integers, and the frame's place became NaN; at 0.01 Form1 is 3 pixels wide, at
    // 100 wider than any screen. The toolkit itself takes "nan", "inf" and any sign.
    constexpr double Smallest = 0.01, Largest = 100;
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double factor = value.toDouble(&ok);
    if (ok && factor >= Smallest && factor <= Largest)
        return std::nullopt;
    return QStringLiteral("QT_SCALE_FACTOR=\"%1\" is not a number from %2 to %3: ignored")
        .arg(QString::fromLocal8Bit(value))
        .arg(Smallest)
        .arg(Largest);
}
