// The one handler of the toolkit's messages.
#include "ToolkitMessages.h"

#include "ProcessLimits.h"
#include "WindowSystem.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

// Messages come from the toolkit's own threads too.
std::mutex Lock;
ToolkitMessages::Holder Held{nullptr, nullptr};
std::function<void(const QString &)> Report;
QtMessageHandler Previous = nullptr;
std::atomic<const WindowSystem *> Watched{nullptr};

// A screen reader can go on asking after the objects of a window that has gone (Orca 48 asked
// some 1,500 times after one box), and the toolkit's bridge warns of each: 90 kB of standard
// error for one box, enough to stop the program where nobody reads a pipe. What the screen
// reader asks after is its own business.
bool AboutAGoneAccessible(const QMessageLogContext &context, const QString &message)
{
    return context.category != nullptr && qstrcmp(context.category, "qt.accessibility.atspi") == 0
           && message.contains(QLatin1String("Could not find accessible on path"));
}

ToolkitMessages::Holder CurrentHolder()
{
    const std::lock_guard lock(Lock);
    return Held;
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const ToolkitMessages::Holder holder = CurrentHolder();
    // A thread the toolkit cannot make ends the process, since the interface thread would wait
    // for it for good.
    if (const auto failure = ProcessLimitFailure(message)) {
        if (holder.BeforeEnd != nullptr)
            holder.BeforeEnd();
        Report(*failure);
        _exit(1);
    }
    if (AboutAGoneAccessible(context, message))
        return;
    if (holder.Take != nullptr && holder.Take(type, context, message))
        return;
    // Once the display is lost the toolkit's own line on that is the one that counts: what it
    // says of the windows it still handles before it gets there (an icon "exceeds maximum xcb
    // request length 0") is dropped.
    const WindowSystem *watched = Watched.load();
    if (watched != nullptr && watched->DisplayLost() && !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    ToolkitMessages::PassOn(type, context, message);
}

} // namespace

ToolkitMessages::ToolkitMessages(std::function<void(const QString &)> report)
{
    Report = std::move(report);
    Previous = qInstallMessageHandler(OnToolkitMessage);
}

ToolkitMessages::~ToolkitMessages()
{
    qInstallMessageHandler(Previous);
    StopHolding();
}

void ToolkitMessages::Hold(Holder holder)
{
    const std::lock_guard lock(Lock);
    Held = holder;
}

void ToolkitMessages::StopHolding()
{
    const std::lock_guard lock(Lock);
    Held = Holder{nullptr, nullptr};
}

void ToolkitMessages::PassOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (Previous != nullptr)
        Previous(type, context, message);
    else
        qt_message_output(type, context, message);
}

ToolkitMessages::DisplayWatch::DisplayWatch(const WindowSystem &windowSystem)
{
    Watched.store(&windowSystem);
}

ToolkitMessages::DisplayWatch::~DisplayWatch()
{
    Watched.store(nullptr);
}
