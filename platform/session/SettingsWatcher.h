// The system's announcement that its regional settings changed: org.freedesktop.locale1's
// PropertiesChanged on the system bus, which `localectl set-locale` causes.
#pragma once

#include "LocaleNames.h"

#include <QObject>

#include <memory>

struct BusMailbox;

// Listens for the announcement and re-reads the regional settings on each, and reads the
// announced locale once on each connection and each time the service comes, as a change can
// come before the listening does.
// That read counts only where it differs from the locale last known (the system's at start-up,
// then the last one applied): the system's locale as it was is what the session started with,
// and a user's own LANG for the session must not give way to it unless it changes.
// Believes only the current owner of org.freedesktop.locale1, which it follows as it changes.
// The bus is spoken to only from a thread of the listener's own, through libdbus: connecting
// and registering wait there as long as the bus makes them, the interface thread never waits
// for it, and nothing holds the process's exit back. Only the newest locale crosses over, so a
// flood of announcements costs the interface thread one re-read. A bus that goes away is
// looked for again, less often the longer it stays away.
class SettingsWatcher : public QObject
{
public:
    SettingsWatcher(QObject *parent, const AnnouncedLocale &systemLocale);
    ~SettingsWatcher() override;

private:
    friend struct BusMailbox;
    void TakeMail();
    void Apply(const AnnouncedLocale &locale);

    std::shared_ptr<BusMailbox> FMailbox;
    AnnouncedLocale FKnown;
};
