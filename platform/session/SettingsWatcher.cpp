// The watcher of the system's announcement that its regional settings changed, on a thread of its own.
#include "SettingsWatcher.h"

#include "LocaleMessages.h"
#include "RetryDelay.h"
#include "SysUtils.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// A restarted bus is usually back within a second; one that stays away costs a look a minute.
constexpr int FirstRetryMs = 250;
constexpr int LastRetryMs = 60'000;
// A read the service never answers is given up after this, so that a later notice is read
// again; the bus still holds the call until the service answers or goes, so this is long.
constexpr auto ReadTimeout = std::chrono::seconds(30);

QByteArray SystemBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QByteArrayLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
}

} // namespace

// What the listener's thread hands to the interface thread: only the newest locale read or
// announced, and whether an announcement made it (which counts even when the value is the one
// last known).
struct BusMailbox
{
    std::mutex Lock;
    SettingsWatcher *Receiver = nullptr;
    std::optional<AnnouncedLocale> Locale;
    bool Announced = false;
    bool Posted = false;
    std::atomic<bool> Stop{false};
    // Wakes the listener's thread to stop.
    int StopFd = -1;

    ~BusMailbox()
    {
        if (StopFd >= 0)
            ::close(StopFd);
    }

    void Deliver(const AnnouncedLocale &locale, bool announced)
    {
        const std::lock_guard<std::mutex> hold(Lock);
        if (!Receiver)
            return;
        Locale = locale;
        Announced = Announced || announced;
        if (std::exchange(Posted, true))
            return;
        // Taken under the lock the watcher's destructor takes first: the receiver is still
        // there, and an event posted to it goes with it.
        const auto takeMail = [receiver = Receiver] { receiver->TakeMail(); };
        QMetaObject::invokeMethod(Receiver, takeMail, Qt::QueuedConnection);
    }

    // Waits until the time given has passed or the listener is to stop; true when it is.
    bool StopWithin(int ms) const
    {
        pollfd wake{StopFd, POLLIN, 0};
        return poll(&wake, 1, ms) > 0 || Stop;
    }
};

// The listener on its thread: one connection to the system bus at a time, its state, and the
// calls it makes.
class BusListener
{
public:
    BusListener(std::shared_ptr<BusMailbox> mailbox, QByteArray address)
        : FMailbox(std::move(mailbox)), FAddress(std::move(address))
    {}

    void Run()
    {
        RetryDelay retry(FirstRetryMs, LastRetryMs);
        while (!FMailbox->Stop) {
            DBusError error;
            dbus_error_init(&error);
            // Both wait as long as the bus makes them: the authentication forever on a bus that
            // stops answering, the greeting 25 s. Nothing else waits for this thread.
            DBusConnection *bus = dbus_connection_open_private(FAddress.constData(), &error);
            if (bus && dbus_bus_register(bus, &error)) {
                retry.Reset();
                Listen(bus);
            }
            dbus_error_free(&error);
            if (bus) {
                dbus_connection_close(bus);
                dbus_connection_unref(bus);
            }
            if (FMailbox->StopWithin(retry.NextMs()))
                break;
        }
    }

private:
    void Listen(DBusConnection *bus)
    {
        FBus = bus;
        FOwnerKnown = false;
        FOwner.clear();
        FReading = false;
        FReadAgain = false;
        FAgainAnnounced = false;
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        dbus_connection_add_filter(bus, &BusListener::Filter, this, nullptr);
        // Without an error to fill these are sent, not waited for.
        dbus_bus_add_match(bus,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.freedesktop.locale1'",
                           nullptr);
        dbus_bus_add_match(bus,
                           "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                           "path='/org/freedesktop/locale1'",
                           nullptr);
        AskForOwner();
        Read(false);
        const int fd = [bus] {
            int unixFd = -1;
            dbus_connection_get_unix_fd(bus, &unixFd);
            return unixFd;
        }();
        while (!FMailbox->Stop && dbus_connection_get_is_connected(bus)) {
            while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {}
            pollfd fds[2] = {
                {fd, static_cast<short>(POLLIN | (dbus_connection_has_messages_to_send(bus) ? POLLOUT : 0)), 0},
                {FMailbox->StopFd, POLLIN, 0}};
            int timeout = -1;
            if (FReading)
                timeout = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(FReadDeadline - Clock::now()).count()));
            if (poll(fds, 2, timeout) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                break;
            dbus_connection_read_write(bus, 0);
            if (FReading && Clock::now() >= FReadDeadline)
                ReadDone();
        }
        dbus_connection_remove_filter(bus, &BusListener::Filter, this);
        FBus = nullptr;
    }

    static DBusHandlerResult Filter(DBusConnection *, DBusMessage *message, void *self)
    {
        return static_cast<BusListener *>(self)->Handle(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                 : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    bool Handle(DBusMessage *message)
    {
        const int type = dbus_message_get_type(message);
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
            const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
            if (FOwnerSerial && serial == FOwnerSerial)
                OwnerAnswered(message);
            else if (FReading && serial == FReadSerial)
                ReadAnswered(message);
            else
                return false;
            return true;
        }
        const char *sender = dbus_message_get_sender(message);
        if (IsFrom(message, DBUS_MESSAGE_TYPE_SIGNAL, BusService, "NameOwnerChanged")) {
            // Only the bus speaks for itself: it writes every sender's name into the message.
            const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
            if (!sender || std::strcmp(sender, BusService) != 0
                || !dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                          DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID)
                || std::strcmp(name, Locale1Service) != 0)
                return false;
            FOwner = newOwner;
            FOwnerKnown = true;
            // A service that comes after the connection (it starts on demand, or after the bus
            // came back) may hold a change the read at connect could not see.
            if (!FOwner.empty())
                Read(false);
            return true;
        }
        const LocaleNotice notice = ReadLocaleNotice(message);
        if (notice.Kind == LocaleNotice::Ignored || !sender)
            return false;
        // Whoever speaks for locale1 decides which locale files get loaded. Before its name is
        // known the notice cannot be believed, but a read asks the owner itself.
        if (!FOwnerKnown)
            Read(true);
        else if (FOwner == sender && notice.Kind == LocaleNotice::Value)
            FMailbox->Deliver(notice.Locale, true);
        else if (FOwner == sender)
            Read(true);
        return true;
    }

    void AskForOwner()
    {
        DBusMessage *ask = dbus_message_new_method_call(BusService, BusPath, BusService, "GetNameOwner");
        if (!ask)
            return;
        dbus_message_append_args(ask, DBUS_TYPE_STRING, &Locale1Service, DBUS_TYPE_INVALID);
        FOwnerSerial = 0;
        dbus_connection_send(FBus, ask, &FOwnerSerial);
        dbus_message_unref(ask);
    }

    void OwnerAnswered(DBusMessage *reply)
    {
        FOwnerSerial = 0;
        // NameOwnerChanged, sent later than the question was, knows better.
        if (FOwnerKnown)
            return;
        const char *owner = nullptr;
        FOwnerKnown = true;
        FOwner = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN
                         && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)
                     ? owner
                     : "";
    }

    // One read at a time: a service that hangs would otherwise collect a call for every notice
    // until the bus refuses more. A notice during a read asks for one more after it.
    void Read(bool announced)
    {
        if (FReading) {
            FReadAgain = true;
            FAgainAnnounced = FAgainAnnounced || announced;
            return;
        }
        DBusMessage *get = dbus_message_new_method_call(Locale1Service, Locale1Path, PropertiesInterface, "Get");
        if (!get)
            return;
        const char *interface = Locale1Service, *property = "Locale";
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        // Only a running service is asked: the system would otherwise start one for every start
        // of this program. One that has just announced a change is still running.
        dbus_message_set_auto_start(get, FALSE);
        if (dbus_connection_send(FBus, get, &FReadSerial)) {
            FReading = true;
            FReadAnnounced = announced;
            FReadDeadline = Clock::now() + ReadTimeout;
        }
        dbus_message_unref(get);
    }

    void ReadAnswered(DBusMessage *reply)
    {
        DBusMessageIter value;
        if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_has_signature(reply, "v")
            && dbus_message_iter_init(reply, &value))
            if (const auto locale = LocaleIn(&value))
                FMailbox->Deliver(*locale, FReadAnnounced);
        ReadDone();
    }

    void ReadDone()
    {
        FReading = false;
        if (!std::exchange(FReadAgain, false))
            return;
        Read(std::exchange(FAgainAnnounced, false));
    }

    using Clock = std::chrono::steady_clock;

    std::shared_ptr<BusMailbox> FMailbox;
    QByteArray FAddress;
    DBusConnection *FBus = nullptr;
    dbus_uint32_t FOwnerSerial = 0;
    bool FOwnerKnown = false;
    std::string FOwner;
    bool FReading = false;
    dbus_uint32_t FReadSerial = 0;
    bool FReadAnnounced = false;
    Clock::time_point FReadDeadline;
    bool FReadAgain = false;
    bool FAgainAnnounced = false;
};

SettingsWatcher::SettingsWatcher(QObject *parent, const AnnouncedLocale &systemLocale)
    : QObject(parent), FMailbox(std::make_shared<BusMailbox>()), FKnown(systemLocale)
{
    FMailbox->Receiver = this;
    FMailbox->StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FMailbox->StopFd < 0)
        return;
    // The thread takes none of the signals sent to the process, whose handlers belong to the
    // interface thread; the ones its own faults raise stay open, for the sanitizers' reports.
    sigset_t all, before;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        // Left to run at exit: it may be waiting on a bus that never answers, and it holds
        // nothing but the mailbox, which it shares.
        std::thread([listener = std::make_shared<BusListener>(FMailbox, SystemBusAddress())] {
            listener->Run();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the regional settings stay as they were at start-up.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SettingsWatcher::~SettingsWatcher()
{
    const std::lock_guard<std::mutex> hold(FMailbox->Lock);
    FMailbox->Receiver = nullptr;
    FMailbox->Stop = true;
    if (FMailbox->StopFd >= 0) {
        const eventfd_t one = 1;
        [[maybe_unused]] const ssize_t written = write(FMailbox->StopFd, &one, sizeof one);
    }
}

void SettingsWatcher::TakeMail()
{
    std::optional<AnnouncedLocale> locale;
    bool announced = false;
    {
        const std::lock_guard<std::mutex> hold(FMailbox->Lock);
        locale = std::exchange(FMailbox->Locale, std::nullopt);
        announced = std::exchange(FMailbox->Announced, false);
        FMailbox->Posted = false;
    }
    if (locale && (announced || *locale != FKnown))
        Apply(*locale);
}

void SettingsWatcher::Apply(const AnnouncedLocale &locale)
{
    FKnown = locale;
    GetFormatSettings(locale.Time, locale.Lang);
}
