// Which window system the program runs on, settled before the toolkit starts: the toolkit aborts
// on a display it cannot open, and on its own it prefers Wayland, where a window cannot keep its
// stored place nor a box be centred.
#pragma once

#include "DisplayRule.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The user's own platform (-platform, else QT_QPA_PLATFORM) as given; else X11 when a display
// is named (-display, else DISPLAY), with Wayland to fall back on when a compositor answers on
// WAYLAND_DISPLAY; else Wayland. The choice is handed to the toolkit through QT_QPA_PLATFORM,
// and DISPLAY goes when the choice is Wayland.
// A compositor is asked before the toolkit starts; an X server is left to the toolkit's own
// connection, since asking it first would cost a handshake on the way to every first showing.
// Should the toolkit then find no platform it can start, every display is asked, the one line
// saying why goes to the failure report, and the process ends with exit code 1.
class DisplayChoice
{
public:
    using FailureReport = std::function<void(const QString &line)>;

    DisplayChoice(const char *platformArgument, const char *displayArgument, FailureReport report);
    // To be destroyed once the toolkit has started: until then its messages and standard error
    // are held, and those about a platform it went past are dropped.
    ~DisplayChoice();
    DisplayChoice(const DisplayChoice &) = delete;
    DisplayChoice &operator=(const DisplayChoice &) = delete;

    // One line naming every display tried and why none can be used; nothing when one can.
    const std::optional<QString> &Problem() const { return FProblem; }

private:
    QByteArray FRequested;
    QByteArray FXName;
    QByteArray FWaylandName;
    QByteArray FHanded; // the platforms the toolkit is to try, in order
    FailureReport FReport;
    std::optional<QString> FProblem;
    // The toolkit's wait on an X server that accepts and never answers (or answers in part) is
    // watched from a thread of its own, which ends the process with one line.
    std::thread FXServerWatch;
    std::mutex FXServerWatchLock;
    std::condition_variable FXServerWatchEnded;
    bool FToolkitStarted = false;

    // Standard error while the toolkit starts: libxcb writes an X server's refusal straight to
    // it, which is held in memory to be dropped should the toolkit go on to the next platform.
    // Should the process end before the hold does, what was held goes out whole first.
    void HoldStandardError();
    // Puts standard error back; returns what was written to it meanwhile.
    QByteArray ReleaseStandardError() const;

    void WatchTheXServer();
    void StopWatchingTheXServer();

    DisplayDecision Choose(XServerQuestion question) const;
    [[noreturn]] void FailToolkitStart(const QString &fatal) const;
    // Holds the toolkit's messages while the choice goes.
    static bool TakeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
};
