// Whether the session bus answers, asked before the toolkit starts. The toolkit's accessibility
// bridge connects to that bus the first time a widget changes, on the interface thread, and waits
// for it without end (a stopped bus) or for 25 s a call (a silent one); it never tries again later.
// A bus that has not answered by the time the form is made is taken from the toolkit, which then
// runs without the bridge.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SessionBusProbe
{
public:
    // Connects to the bus named in DBUS_SESSION_BUS_ADDRESS and asks for a name, without waiting.
    SessionBusProbe();
    ~SessionBusProbe();
    SessionBusProbe(const SessionBusProbe &) = delete;
    SessionBusProbe &operator=(const SessionBusProbe &) = delete;

    // Waits for the answer until limitMs after the probe began. When none came, the toolkit is
    // given an address that fails at once, and the line saying so is returned.
    std::optional<QString> Settle(int limitMs);

private:
    int FSocket = -1;
    qint64 FStarted = 0;
    QByteArray FReceived;

    bool Answered() const;
};
