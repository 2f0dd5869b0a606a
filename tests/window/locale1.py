"""A stand-in for systemd-localed on a private system bus: owns org.freedesktop.locale1, serves
its Locale property, and changes it when told on standard input:
    set LANG=fi_FI.UTF-8 [...]      change Locale and announce the new value
    invalidate LANG=fi_FI.UTF-8     change Locale and announce only that it changed
It prints "ready" once it owns the name and "done" after each command."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.locale1"
PATH = "/org/freedesktop/locale1"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Locale1(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.locale = dbus.Array(["LANG=C.UTF-8"], signature="s")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.locale

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Locale": self.locale}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus)
    service = Locale1(bus)

    def on_line(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command, *entries = line.split()
        service.locale = dbus.Array(entries, signature="s")
        if command == "set":
            service.PropertiesChanged(NAME, {"Locale": service.locale}, dbus.Array([], signature="s"))
        else:
            service.PropertiesChanged(NAME, dbus.Dictionary({}, signature="sv"), ["Locale"])
        print("done", flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
