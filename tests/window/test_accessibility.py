"""Kelvorn through the Linux accessibility bus (AT-SPI), as a screen reader sees and uses it."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import warnings

from harness.processes import cpu_seconds, environment, start_session_bus, stop, wait_for
from harness.xsession import SessionTest

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SPEECH_DISPATCHER = "/usr/bin/speech-dispatcher"
SPEECH_MODULES = "/usr/lib/speech-dispatcher-modules"
# The names a role goes by: AT-SPI 2.56 (Debian 13) calls the push button "button", as its
# bus names it; 2.46 (Debian 12) calls it "push button". The role is the same.
ROLE_NAMES = {"push button": ("push button", "button")}
# And so Orca speaks it: 43 (Debian 12) says "push button", 48 (Debian 13) "button".
SPOKEN_BUTTON = "(?:%s)" % "|".join(map(re.escape, ROLE_NAMES["push button"]))
# What Orca gets to start and to find a window: on a loaded two-core machine it has taken over
# 30 s to start.
ORCA_SECONDS = 90
# What Kelvorn gets to join the accessibility bus: beside two other suites' runs it once took
# more than 10 s.
BUS_SECONDS = 30


@unittest.skipUnless(os.path.exists(LAUNCHER), "no accessibility bus: at-spi2-core is not installed")
class Accessibility(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus, address = start_session_bus()
        cls.addClassCleanup(stop, cls.bus)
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
        app = self.x.wait_for(self.application, "Kelvorn on the accessibility bus", BUS_SECONDS)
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
        # An alert, as the toolkit's own message box is, whose text labels the focused button:
        # what a screen reader reads for the focus, with "where am I" and say-all, holds the text.
        self.assertEqual(box.getRoleName(), "alert")
        labels = [target.name for relation in ok.getRelationSet()
                  if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        self.assertEqual(labels, [label.name])
        self.press(ok)
        self.x.wait_for(lambda: self.find(self.application(), "dialog", "Kelvorn") is None, "the box to go")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)


    def test_a_question_asked_during_the_count_is_answered_before_the_box(self):
        # Orca 48 asks about the active window on each key press and waits; a question the count
        # held and the box's loop answered found the box up, and Orca cut its own reading short.
        # One connection's messages arrive in the order they were sent: the answer must come
        # before any event about the box's objects.
        proc = self.x.start(self.exe, env={"DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]})
        self.procs.append(proc)
        app = self.x.wait_for(self.application, "Kelvorn on the accessibility bus", BUS_SECONDS)
        frame = self.x.wait_for(lambda: self.find(app, "frame", "Form1"), "the main window")
        known = {frame.path, self.find(frame, "push button", "Button1").path}
        # The toolkit sends the events a client has asked for, these among them.
        kinds = ("object:", "window:")
        registry = self.pyatspi.Registry
        ignore = lambda event: None
        registry.registerEventListener(ignore, *kinds)
        self.addCleanup(registry.deregisterEventListener, ignore, *kinds)
        from gi.repository import Gio
        address = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                  "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True,
                                 timeout=10, check=True).stdout.strip()
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.addCleanup(bus.close_sync)
        call = lambda name, path, interface, member, args=None: bus.call_sync(
            name, path, interface, member, args, None, Gio.DBusCallFlags.NONE, 10000).unpack()
        apps = call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                    "GetChildren")[0]
        kelvorn = next(name for name, path in apps if call(name, path, "org.freedesktop.DBus.Properties", "Get",
                       self.GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")))[0] == "Kelvorn")
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
             self.GLib.Variant("(s)", ("type='signal',sender='%s'" % kelvorn,)))
        heard = []  # (the serial an answer answers, 0 for a signal; the object), as they arrive

        def note(connection, message, incoming):
            if incoming and message.get_sender() == kelvorn:
                heard.append((message.get_reply_serial(), message.get_path()))
            return message
        bus.add_filter(note)
        time.sleep(1)  # the toolkit learns from the registry which events are asked for
        form = self.x.window_named("Form1")
        # A question that reached the program only after the count tells nothing: asked again.
        for attempt in range(3):
            self.x.wait_active(form)
            before, pressed = cpu_seconds(proc.pid), len(heard)
            self.x.key("Return")
            self.x.wait_for(lambda: cpu_seconds(proc.pid) - before > 0.05, "the count to run")
            question = Gio.DBusMessage.new_method_call(kelvorn, frame.path, "org.a11y.atspi.Accessible", "GetState")
            asked = time.monotonic()
            _, serial = bus.send_message(question, Gio.DBusSendMessageFlags.NONE)
            self.x.wait_for(lambda: any(answered == serial for answered, _ in heard), "the answer", 30)
            held = time.monotonic() - asked > 0.02
            box = self.x.modal_box(form)
            if held:
                break
            self.x.key("Escape")
            self.x.wait_for(lambda: self.x.gone(box), "the box to close")
        self.assertTrue(held, "every question came after the count")
        about_box = lambda answered, path: not answered and path not in known and path.rsplit("/", 1)[-1].isdigit()
        self.x.wait_for(lambda: any(about_box(*h) for h in heard[pressed:]), "events about the box")
        order = ["answer" if answered == serial else path for answered, path in heard[pressed:]
                 if answered == serial or about_box(answered, path)]
        self.assertEqual(order[0], "answer", order)
        self.x.key("Escape")
        self.x.wait_for(lambda: self.x.gone(box), "the box to close")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)


@unittest.skipUnless(all(os.path.exists(p) for p in (LAUNCHER, SPEECH_DISPATCHER, SPEECH_MODULES))
                     and shutil.which("orca"), "no screen reader: orca or speech-dispatcher is not installed")
class ScreenReader(SessionTest):
    """Orca as its user runs it, on the session's own bus, speaking through speech-dispatcher,
    whose generic module writes each utterance to a file instead of a sound card."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus, address = start_session_bus()
        cls.addClassCleanup(stop, cls.bus)
        folder = os.path.join(cls.x.tmp, "speech")
        os.makedirs(os.path.join(folder, "modules"))
        cls.spoken = os.path.join(folder, "spoken.txt")
        socket = os.path.join(folder, "socket")
        with open(os.path.join(folder, "speechd.conf"), "w") as f:
            f.write('AddModule "file" "sd_generic" "file.conf"\nDefaultModule file\nDefaultLanguage "en"\n'
                    'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n')
        with open(os.path.join(folder, "modules", "file.conf"), "w") as f:
            f.write('GenericExecuteSynth "printf \'%%s\' \\\'$DATA\\\' >> %s; echo >> %s"\n'
                    'GenericLanguage "en" "en" "utf-8"\nAddVoice "en" "MALE1" "file"\nDefaultVoice "file"\n'
                    % (cls.spoken, cls.spoken))
        cls.env = dict(cls.x.env, DBUS_SESSION_BUS_ADDRESS=address, SPEECHD_ADDRESS="unix_socket:" + socket)
        cls.speech = subprocess.Popen([SPEECH_DISPATCHER, "-s", "-t", "0", "-C", folder, "-S", socket,
                                       "-m", SPEECH_MODULES, "-L", folder], env=cls.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(stop, cls.speech)
        wait_for(lambda: os.path.exists(socket), "speech-dispatcher")
        cls.launcher = None
        # Orca's launcher asks pgrep for every Orca of this user on the machine, to kill them
        # (--replace) and then to wait until none is left: another session's Orca, say another
        # run of this test, would be killed, and one its parent has not reaped yet would hold ours
        # up for good. It is answered only with the Orcas of this session's bus.
        tools = os.path.join(cls.x.tmp, "orca-tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "pgrep"), "w") as f:
            f.write('#!/bin/sh\nfor p in $(%s "$@"); do\n'
                    '    tr "\\0" "\\n" < /proc/$p/environ 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=%s" && echo $p\n'
                    'done\nexit 0\n' % (shutil.which("pgrep"), address))
        os.chmod(os.path.join(tools, "pgrep"), 0o755)
        cls.orca_env = dict(cls.env, PATH=tools + os.pathsep + cls.env.get("PATH", os.defpath))

    def start_bus(self):
        """The accessibility bus, as a desktop starts it with the session."""
        if self.launcher is None:
            type(self).launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addClassCleanup(stop, self.launcher)
        self.x.wait_for(lambda: self.accessibility(False), "the accessibility bus")

    def accessibility(self, enabled):
        """Switches assistive technology off or on, as the desktop's settings do."""
        return subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:%s" % ("true" if enabled else "false")],
            env=self.env, capture_output=True, timeout=10).returncode == 0

    def leak_options(self):
        """The sanitizer build's leak check for a program a screen reader reads: the toolkit's
        accessibility bridge holds a copy of each key press until the screen reader answers, and
        when an answer comes too late (100 ms) it drops the copies whose window has gone, a box
        closed meanwhile, without freeing them. Its allocation has no name in Debian's library,
        which is therefore passed over whole, here only."""
        options = os.environ.get("LSAN_OPTIONS", "")
        m = re.search(r"(?:^|:)suppressions=([^:]+)", options)
        if not m:
            return {}
        path = os.path.join(self.x.tmp, "lsan.supp")
        with open(m.group(1)) as f, open(path, "w") as out:
            out.write(f.read() + "leak:libQt6Gui.so\n")
        return {"LSAN_OPTIONS": options.replace(m.group(1), path)}

    def said(self):
        try:
            with open(self.spoken) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start_orca(self):
        orca = subprocess.Popen(["orca", "--replace", "--debug-file=" + os.path.join(self.x.tmp, "orca.log")],
                                env=self.orca_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(orca)
        self.x.wait_for(lambda: "Screen reader on." in self.said(), "Orca to start", ORCA_SECONDS)
        # Orca speaks before it has set up all it listens for: on two cores a program started
        # right after that was never announced. It is ready once its processor time rests.
        seen = [cpu_seconds(orca.pid)]

        def rested():
            time.sleep(0.5)
            seen.append(cpu_seconds(orca.pid))
            return seen[-1] - seen[-2] < 0.05
        self.x.wait_for(rested, "Orca to settle", ORCA_SECONDS)
        return orca

    def answer(self, keys, expected, what):
        """Types keys and returns what Orca says after them once it holds the pattern expected."""
        start = len(self.said())
        self.x.key(keys)
        try:
            return self.x.wait_for(lambda: (lambda t: t if re.search(expected, t) else None)(self.said()[start:]), what, 30)
        except AssertionError as e:
            raise AssertionError("%s; Orca said %r" % (e, self.said()[start:])) from None

    def test_orca_reads_the_box_whole_and_keeps_its_keys(self):
        # Each row: when Orca starts, the program, the key that brings the box up (none: it comes
        # by itself) and its caption.
        rows = [
            ("started after Kelvorn, the accessibility bus after it too", "after", self.exe, "Return", "Kelvorn"),
            ("started after Kelvorn, accessibility off at its start", "after off", self.exe, "Return", "Kelvorn"),
            ("running before Kelvorn", "before", self.exe, "Return", "Kelvorn"),
            ("running before the Application Error box", "before", os.environ["KELVORN_MISSING_DESCRIPTION"],
             None, "Application Error"),
        ]
        for name, when, exe, press, caption in rows:
            with self.subTest(name):
                with open(self.spoken, "w"):
                    pass
                if when == "before":
                    self.start_bus()
                    orca = self.start_orca()
                elif when == "after off":
                    self.assertTrue(self.accessibility(False))  # as the last row's Orca left it on
                # Its errors go to a file, which holds what a pipe would not unread: Orca 48 asks
                # again and again after objects of a box that has gone, which Kelvorn must not
                # answer with a warning each.
                errors = tempfile.TemporaryFile("w+", dir=self.x.tmp)
                self.addCleanup(errors.close)
                proc = subprocess.Popen([exe], env=environment(self.x.env, dict(
                    self.leak_options(), DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])),
                    stdout=errors, stderr=errors)
                self.procs.append(proc)
                pressed_at = 0
                if press is None:
                    box = self.x.window_named(caption)
                    self.x.wait_active(box)
                else:
                    form = self.x.window_named("Form1")
                    self.x.wait_active(form)
                    if when.startswith("after"):
                        self.start_bus()
                        orca = self.start_orca()
                    self.x.wait_for(lambda: re.search("Button1 " + SPOKEN_BUTTON, self.said()), "Orca to find Button1", ORCA_SECONDS)
                    pressed_at = len(self.said())
                    self.x.key(press)
                    box = self.x.modal_box(form)
                text = r"\d\d:\d\d:\d\d\.\d{3}" if press else r"Resource TMissingForm not found\."
                # The key's echo first, then the caption, the text and the button, unasked: an echo
                # that came later would cut the reading short (Orca 48 asks the program about the
                # key before it echoes it, and the count held the answer until the box was up).
                # (speech-dispatcher takes a line break in the text for the end of an utterance.)
                echo = r"%s\s*\n(?:.*\n)*?" % re.escape(press.lower()) if press else ""
                reading = echo + r"alert %s\.\n(?:.*\n)*?.*(%s)\s+OK %s\." % (re.escape(caption), text, SPOKEN_BUTTON)
                try:
                    said = self.x.wait_for(lambda: re.search(reading, self.said()[pressed_at:]), "Orca to read the box", 30)
                except AssertionError as e:
                    raise AssertionError("%s; Orca said %r" % (e, self.said()[pressed_at:])) from None
                shown = said.group(1)
                # Where am I, the window's title, say-all: Orca answers and the box stays.
                self.assertIn(shown, self.answer("KP_Enter", "OK " + SPOKEN_BUTTON, "where am I"))
                self.assertTrue(self.x.is_viewable(box), "keypad Enter closed the box")
                # Another key between the two keypad Enters: twice in a row is another command.
                # (Orca 43 reads the focus and its label; 48 reads on from the focus, the text.)
                self.answer("KP_Add", re.escape(shown), "say-all")
                self.assertTrue(self.x.is_viewable(box), "say-all closed the box")
                self.assertIn(caption, self.answer("Insert+KP_Enter", re.escape(caption), "the window's title"))
                self.assertTrue(self.x.is_viewable(box), "Insert+keypad Enter closed the box")
                self.x.key("Escape" if press else "Return")
                self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                if press:
                    proc.terminate()
                code = self.exit_code(proc)
                errors.seek(0)
                written = errors.read()
                self.assertEqual(code, 0 if press else 1, written[-2000:])
                self.assertNotIn("Could not find accessible", written)
                stop(orca)


if __name__ == "__main__":
    unittest.main()
