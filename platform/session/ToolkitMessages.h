// The one handler of the toolkit's messages, from before the toolkit starts to the program's end:
// a message that means a resource ran out ends the process with one line; while the platform is
// being chosen, the messages are held by whoever chooses it; once the display is lost, what the
// toolkit says of the windows it still handles is dropped.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class WindowSystem;

class ToolkitMessages
{
public:
    // Installs the handler; report writes a line that names the program.
    explicit ToolkitMessages(std::function<void(const QString &)> report);
    ~ToolkitMessages();
    ToolkitMessages(const ToolkitMessages &) = delete;
    ToolkitMessages &operator=(const ToolkitMessages &) = delete;

    // Who takes the messages for a while. Take answers whether it took the message; BeforeEnd
    // runs before the process ends for want of a resource, so that what was held reaches the
    // user first.
    struct Holder
    {
        bool (*Take)(QtMsgType, const QMessageLogContext &, const QString &);
        void (*BeforeEnd)();
    };
    static void Hold(Holder holder);
    static void StopHolding();

    // Where a message goes that nobody takes: the handler there was before, the toolkit's own.
    static void PassOn(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Watches the display of the window system the toolkit runs on, while it exists.
    class DisplayWatch
    {
    public:
        explicit DisplayWatch(const WindowSystem &windowSystem);
        ~DisplayWatch();
        DisplayWatch(const DisplayWatch &) = delete;
        DisplayWatch &operator=(const DisplayWatch &) = delete;
    };
};
