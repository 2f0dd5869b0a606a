"""Announces a locale change on the private system bus from a connection that does not own
org.freedesktop.locale1, as any process on the bus could."""

import sys

import dbus

bus = dbus.SystemBus()
message = dbus.lowlevel.SignalMessage("/org/freedesktop/locale1", "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged")
message.append("org.freedesktop.locale1",
               dbus.Dictionary({"Locale": dbus.Array(sys.argv[1:], signature="s")}, signature="sv"),
               dbus.Array([], signature="s"))
bus.send_message(message)
bus.flush()
