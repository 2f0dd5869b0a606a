// What the messages of org.freedesktop.locale1 and of the bus about it say, read by their
// types first: a sender may put anything in a message.
#include "LocaleMessages.h"

#include <cstring>

namespace {

// The strings of an array of strings the iterator stands on; its type is the caller's to check.
QStringList Strings(DBusMessageIter *array)
{
    QStringList strings;
    DBusMessageIter item;
    dbus_message_iter_recurse(array, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
        const char *text = nullptr;
        dbus_message_iter_get_basic(&item, &text);
        strings << QString::fromUtf8(text);
        dbus_message_iter_next(&item);
    }
    return strings;
}

} // namespace

std::optional<AnnouncedLocale> LocaleIn(DBusMessageIter *variant)
{
    DBusMessageIter value;
    dbus_message_iter_recurse(variant, &value);
    char *signature = dbus_message_iter_get_signature(&value);
    const bool strings = signature && std::strcmp(signature, "as") == 0;
    dbus_free(signature);
    if (!strings)
        return std::nullopt;
    return AnnouncedLocale::FromEntries(Strings(&value));
}

bool IsFrom(DBusMessage *message, int type, const char *interface, const char *member)
{
    return dbus_message_get_type(message) == type && dbus_message_has_interface(message, interface)
           && dbus_message_has_member(message, member);
}

LocaleNotice ReadLocaleNotice(DBusMessage *message)
{
    LocaleNotice notice;
    // libdbus has checked that the message is well formed as its signature says; what the
    // signature says is checked here, before anything is read by it.
    if (!IsFrom(message, DBUS_MESSAGE_TYPE_SIGNAL, PropertiesInterface, "PropertiesChanged")
        || !dbus_message_has_path(message, Locale1Path) || !dbus_message_has_signature(message, "sa{sv}as"))
        return notice;
    DBusMessageIter args;
    dbus_message_iter_init(message, &args);
    const char *interface = nullptr;
    dbus_message_iter_get_basic(&args, &interface);
    if (std::strcmp(interface, Locale1Service) != 0)
        return notice;
    dbus_message_iter_next(&args);
    DBusMessageIter entries;
    dbus_message_iter_recurse(&args, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char *name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        if (std::strcmp(name, "Locale") != 0)
            continue;
        dbus_message_iter_next(&entry);
        // A Locale of another type says only that it changed: the service's own answer decides.
        if (const auto locale = LocaleIn(&entry))
            return {LocaleNotice::Value, *locale};
        break;
    }
    // Changed without its value, or said to be invalid: asked for.
    notice.Kind = LocaleNotice::Read;
    return notice;
}
