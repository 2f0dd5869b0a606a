// What the messages of org.freedesktop.locale1 and of the bus about it say, read by their
// types first: a sender may put anything in a message.
#pragma once

#include "LocaleNames.h"

#include <dbus/dbus.h>

#include <optional>

// The names the listener speaks to and listens for.
inline const char *const Locale1Service = "org.freedesktop.locale1";
inline const char *const Locale1Path = "/org/freedesktop/locale1";
inline const char *const PropertiesInterface = "org.freedesktop.DBus.Properties";
inline const char *const BusService = "org.freedesktop.DBus";
inline const char *const BusPath = "/org/freedesktop/DBus";

// Whether message is of type and from interface's member.
bool IsFrom(DBusMessage *message, int type, const char *interface, const char *member);

// The Locale value a variant holds, if it holds a list of strings.
std::optional<AnnouncedLocale> LocaleIn(DBusMessageIter *variant);

// What one PropertiesChanged message from locale1 asks of the listener, its argument types
// checked before any is read: a sender may put anything in a message.
struct LocaleNotice
{
    enum Action { Ignored, Value, Read } Kind = Ignored;
    AnnouncedLocale Locale;
};
LocaleNotice ReadLocaleNotice(DBusMessage *message);
