"""Kelvorn through the Linux accessibility bus (AT-SPI), as a screen reader sees and uses it."""

import os
import subprocess
import unittest
import warnings

from harness.processes import stop
from harness.xsession import SessionTest

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The names a role goes by: AT-SPI 2.56 (Debian 13) calls the push button "button", as its
# bus names it; 2.46 (Debian 12) calls it "push button". The role is the same.
ROLE_NAMES = {"push button": ("push button", "button")}


@unittest.skipUnless(os.path.exists(LAUNCHER), "no accessibility bus: at-spi2-core is not installed")
class Accessibility(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.addClassCleanup(stop, cls.bus)
        address = cls.bus.stdout.readline().strip()
        cls.env = dict(cls.x.env, DBUS_SESSION_BUS_ADDRESS=address)
        cls.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=cls.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(stop, cls.launcher)
        # What a screen reader does on start: tell applications that assistive technology is on.
        cls.x.wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"], env=cls.env, capture_output=True).returncode == 0, "the accessibility bus")
        # pyatspi reads its bus from this process's own environment, which is put back after.
        saved = dict(os.environ)
        cls.addClassCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        os.environ.update(DISPLAY=cls.env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=address)
        # pyatspi and GObject's importer warn of their own deprecated calls, which are not ours.
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            import pyatspi  # connects to the bus named in the environment when first imported
        from gi.repository import GLib
        cls.pyatspi, cls.GLib = pyatspi, GLib

    def find(self, node, role, name=None):
        """The first node below node with that role and name; an object that goes away while
        the tree is walked, as a closing box does, counts as not there."""
        try:
            if node is None:
                return None
            if node.getRoleName() in ROLE_NAMES.get(role, (role,)) and (name is None or node.name == name):
                return node
            for i in range(node.childCount):
                found = self.find(node.getChildAtIndex(i), role, name)
                if found is not None:
                    return found
        except self.GLib.GError:
            pass
        return None

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.name == "Kelvorn":
                    return app
            except self.GLib.GError:  # an application that has just gone
                pass
        return None

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Press", names)
        action.doAction(names.index("Press"))

    def events_while(self, act, until, timeout=10.0):
        """Runs act, then listens to the bus until until(events) holds or timeout passes."""
        events = []
        registry = self.pyatspi.Registry

        def heard(event):
            events.append((event.type, event.source.getRoleName(), event.source.name))
            if until(events):
                registry.stop()

        kinds = ("window:activate", "object:state-changed:showing")
        registry.registerEventListener(heard, *kinds)
        self.GLib.timeout_add(int(timeout * 1000), registry.stop)
        self.GLib.idle_add(lambda: act() and False)
        registry.start()
        registry.deregisterEventListener(heard, *kinds)
        return events

    def test_a_screen_reader_sees_the_window_and_presses_the_button(self):
        proc = self.x.start(self.exe, env={"DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]})
        self.procs.append(proc)
        app = self.x.wait_for(self.application, "Kelvorn on the accessibility bus")
        frame = self.x.wait_for(lambda: self.find(app, "frame", "Form1"), "the main window")
        button = self.find(frame, "push button", "Button1")
        self.assertIsNotNone(button, "Button1 is not exposed")

        def box_announced(events):
            return any(kind == "window:activate" and role in ("dialog", "alert") and name == "Kelvorn"
                       for kind, role, name in events)

        events = self.events_while(lambda: self.press(button), box_announced)
        self.assertTrue(box_announced(events), events)

        box = next(self.find(app, role, "Kelvorn") for role in ("dialog", "alert") if self.find(app, role, "Kelvorn"))
        # The report is the label's accessible name, which screen readers speak.
        label = self.find(box, "label")
        self.assertRegex(label.name, r"^\d\d:\d\d:\d\d\.\d{3}$")
        ok = self.find(box, "push button", "OK")
        self.assertIsNotNone(ok, "the box's OK button is not exposed")
        self.press(ok)
        self.x.wait_for(lambda: self.find(self.application(), "dialog", "Kelvorn") is None, "the box to go")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)


if __name__ == "__main__":
    unittest.main()
