"""A stand-in for systemd-localed on a private system bus: owns org.freedesktop.locale1, serves
its Locale property (at first the entries its arguments name), and changes it when told on
standard input:
    set LANG=fi_FI.UTF-8 [...]      change Locale and announce the new value
    invalidate LANG=fi_FI.UTF-8     change Locale and announce only that it changed
    asked                           wait up to 10 s for someone to read Locale
    malformed SIGNATURE             announce with ill-typed arguments (one of MALFORMED's)
    hang                            answer no read of Locale until told
    recover                         answer the reads held since, each with the Locale it asked
                                    for, as it was then
    flood N LANG=fi_FI.UTF-8 [...]  change Locale and announce the new value N times
It prints "ready" once it owns the name, "done" after each change, "asked" or "not asked", and
"held N" on recovering, N being the most reads it held at once."""

import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.locale1"
PATH = "/org/freedesktop/locale1"
PROPERTIES = "org.freedesktop.DBus.Properties"

# Arguments a PropertiesChanged should not have, by their D-Bus signature.
FINNISH = dbus.Array(["LANG=fi_FI.UTF-8"], signature="s")
MALFORMED = {
    "a{ss}": [NAME, dbus.Dictionary({"Locale": "LANG=fi_FI.UTF-8"}, signature="ss"), dbus.Array([], signature="s")],
    "a{iv}": [NAME, dbus.Dictionary({1: FINNISH}, signature="iv"), dbus.Array([], signature="s")],
    "ss": [NAME, "LANG=fi_FI.UTF-8"],
    "si": [NAME, dbus.Int32(7)],
    "sas": [NAME, FINNISH],
    "sv": [NAME, dbus.String("LANG=fi_FI.UTF-8", variant_level=1)],
    "none": [],
}


class Locale1(dbus.service.Object):
    def __init__(self, bus, locale):
        super().__init__(bus, PATH)
        self.locale = dbus.Array(locale, signature="s")
        self.reads = 0
        self.on_read = None
        self.held = None
        self.most_held = 0

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Get(self, interface, prop, reply, error):
        self.reads += 1
        if self.on_read:
            self.on_read()
        if self.held is None:
            reply(self.locale)
            return
        self.held.append((reply, self.locale))
        self.most_held = max(self.most_held, len(self.held))

    def recover(self):
        held, self.held = self.held or [], None
        for reply, locale in held:
            reply(locale)
        most, self.most_held = self.most_held, 0
        return most

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Locale": self.locale}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Name(dbus.service.BusName):
    """The service's bus name. A test can stop the bus under the service: the name is then gone
    with the connection, and releasing it would only raise, in a destructor, where it prints."""

    def __del__(self):
        if self.get_bus().get_is_connected():
            super().__del__()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = Name(NAME, bus)
    service = Locale1(bus, sys.argv[1:])

    def on_line(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command, *entries = line.split()
        if command == "asked":
            wait_for_read()
            return True
        if command == "hang":
            service.held = []
            print("done", flush=True)
            return True
        if command == "recover":
            print("held", service.recover(), flush=True)
            return True
        if command == "malformed":
            message = dbus.lowlevel.SignalMessage(PATH, PROPERTIES, "PropertiesChanged")
            message.append(*MALFORMED[entries[0]])
            bus.send_message(message)
            print("done", flush=True)
            return True
        times = 1
        if command == "flood":
            times, *entries = int(entries[0]), *entries[1:]
        service.locale = dbus.Array(entries, signature="s")
        if command in ("set", "flood"):
            for _ in range(times):
                service.PropertiesChanged(NAME, {"Locale": service.locale}, dbus.Array([], signature="s"))
        else:
            service.PropertiesChanged(NAME, dbus.Dictionary({}, signature="sv"), ["Locale"])
        print("done", flush=True)
        return True

    def wait_for_read():
        def answer(word):
            service.on_read = None
            service.reads = 0
            print(word, flush=True)

        def timed_out():
            answer("not asked")
            return False

        def read():
            GLib.source_remove(timeout)
            answer("asked")

        if service.reads:
            answer("asked")
            return
        timeout = GLib.timeout_add_seconds(10, timed_out)
        service.on_read = read

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
