"""Kelvorn re-reads the time separator when the system announces new regional settings on its
bus, believing only the owner of org.freedesktop.locale1, and never waits for that bus. The
locale it reads on connecting counts only as a change from the system's locale files."""

import os
import re
import select
import signal
import socket
import subprocess
import time
import unittest

from harness.processes import read_line, run
from harness.xsession import SessionTest

# The report with the usual separator, and with a full stop for it.
COLONS = r"^\d\d:\d\d:\d\d\.\d{3}$"
FULL_STOPS = r"^\d\d\.\d\d\.\d\d\.\d{3}$"

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

SYSTEM_LOCALE_FILES = ("/etc/locale.conf", "/etc/default/locale")


def machine_system_locale():
    """The LANG and LC_TIME entries the machine's locale files give, as its locale service
    serves them."""
    for path in SYSTEM_LOCALE_FILES:
        try:
            with open(path) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            continue
        entries = []
        for line in lines:
            key, equals, value = line.strip().partition("=")
            if equals and key in ("LANG", "LC_TIME"):
                entries.append(key + "=" + value.strip("\"'"))
        return entries
    return []


class SettingsChange(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.socket = os.path.join(cls.x.tmp, "system_bus_socket")
        cls.config = os.path.join(cls.x.tmp, "system-bus.conf")
        with open(cls.config, "w") as f:
            f.write(BUS_CONFIG.format(socket=cls.socket))
        cls.bus_env = dict(cls.x.env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + cls.socket)
        cls.start_bus()
        cls.addClassCleanup(cls.stop_bus)

    @classmethod
    def start_bus(cls):
        cls.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + cls.config, "--nofork", "--nopidfile"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.x.wait_for(lambda: os.path.exists(cls.socket), "the system bus")

    @classmethod
    def stop_bus(cls):
        cls.bus.terminate()
        cls.bus.wait()
        if os.path.exists(cls.socket):
            os.unlink(cls.socket)

    def setUp(self):
        super().setUp()
        self.start_service()

    def start_service(self, locale=("LANG=C.UTF-8",)):
        self.service = subprocess.Popen([PYTHON, os.path.join(HERE, "harness", "locale1.py"), *locale], env=self.bus_env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(read_line(self.service.stdout, "the locale service").strip(), "ready")

    def stop_service(self):
        try:
            self.service.stdin.close()
        except BrokenPipeError:
            pass  # it ended with its bus
        self.service.wait(10)
        self.service.stdout.close()

    def tearDown(self):
        self.stop_service()
        super().tearDown()

    def tell(self, *line):
        self.service.stdin.write(" ".join(line) + "\n")
        self.service.stdin.flush()
        return read_line(self.service.stdout, "the locale service").strip()

    def announce(self, *line):
        self.assertEqual(self.tell(*line), "done")

    def start(self, **env):
        proc = self.launch(env=dict(self.bus_env, **env))
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        # The program starts listening a moment after its window is up, and reads the locale then.
        self.assertEqual(self.tell("asked"), "asked")
        return proc, form

    def launch_seeing_system_locale(self, text, **env):
        """Starts the program in a mount namespace of its own where the system's locale file,
        the first of the two the program reads, holds `text`."""
        try:
            usable = run(["bwrap", "--dev-bind", "/", "/", "true"], capture_output=True).returncode == 0
        except FileNotFoundError:
            usable = False
        if not usable:
            self.skipTest("bubblewrap cannot make a mount namespace here")
        planted = os.path.join(self.x.tmp, "etc-default")
        os.makedirs(planted, exist_ok=True)
        with open(os.path.join(planted, "locale"), "w") as f:
            f.write(text)
        if os.path.exists(SYSTEM_LOCALE_FILES[0]):
            binding = [os.path.join(planted, "locale"), SYSTEM_LOCALE_FILES[0]]
        else:
            # A folder over the folder: a file cannot be bound where none is.
            binding = [planted, os.path.dirname(SYSTEM_LOCALE_FILES[1])]
        return self.launch("--dev-bind", "/", "/", "--ro-bind", *binding, "--die-with-parent", "--", self.exe,
                           exe="bwrap", env=dict(self.bus_env, **env))

    def report(self, form):
        self.x.key("Return")
        lines = self.x.copy_and_dismiss_box(form)
        self.x.wait_active(form)
        return lines[3]

    def settle(self):
        # Time for an announcement that must change nothing to travel over the bus and be
        # handled between events; a change that must show is waited for by report_becomes.
        time.sleep(1.0)

    def report_becomes(self, form, pattern, timeout=10.0):
        """The first report that matches pattern, or the last one seen once timeout has passed."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.report(form)
            if re.match(pattern, seen) or time.monotonic() > deadline:
                return seen

    def test_the_owners_announcement_changes_the_next_report(self):
        _, form = self.start()
        self.assertRegex(self.report(form), COLONS)
        self.announce("set", "LANG=fi_FI.UTF-8")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)
        self.announce("set", "LANG=de_DE.UTF-8", "LC_TIME=nb_NO.UTF-8")
        self.settle()
        self.assertRegex(self.report(form), FULL_STOPS)
        self.announce("set", "LANG=de_DE.UTF-8")
        self.assertRegex(self.report_becomes(form, COLONS), COLONS)

    def test_an_announcement_without_the_value_is_asked_for(self):
        _, form = self.start()
        self.announce("invalidate", "LANG=fi_FI.UTF-8")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)

    def test_another_sender_is_not_believed(self):
        _, form = self.start()
        run([PYTHON, os.path.join(HERE, "harness", "impostor.py"), "LANG=fi_FI.UTF-8"], env=self.bus_env,
                       check=True)
        self.settle()
        self.assertRegex(self.report(form), COLONS)

    def test_the_users_own_lc_time_wins(self):
        _, form = self.start(LC_TIME="en_US.UTF-8")
        self.announce("set", "LANG=fi_FI.UTF-8", "LC_TIME=fi_FI.UTF-8")
        self.settle()
        self.assertRegex(self.report(form), COLONS)

    def test_an_announced_name_with_a_slash_is_not_loaded(self):
        # glibc loads "/fi_FI.UTF-8" as a path below its locale directory: in the user's own
        # environment it gives the full stop ...
        _, form = self.start(LC_TIME="/fi_FI.UTF-8")
        self.assertRegex(self.report(form), FULL_STOPS)
        self.x.key("alt+F4")
        # ... but announced by the system it is refused.
        _, form = self.start()
        self.announce("set", "LANG=/fi_FI.UTF-8", "LC_TIME=../fi_FI.UTF-8")
        self.settle()
        self.assertRegex(self.report(form), COLONS)

    def test_a_change_before_the_listening_starts_is_not_lost(self):
        # The program listens only a moment after start-up; this comes well before.
        self.launch(env=self.bus_env)
        self.announce("set", "LANG=fi_FI.UTF-8")
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.assertEqual(self.tell("asked"), "asked")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)

    def test_the_systems_unchanged_locale_leaves_the_sessions_own_lang(self):
        # A language chosen for the session at login, on a system set to another one. The
        # service serves the system's locale as it stands, and nothing changes it.
        for case, system_file, served in (
                ("the machine's own locale files", None, machine_system_locale()),
                ("a system LANG unlike the session's", '# set by the system\nLANG="en_US.UTF-8"\n',
                 ["LANG=en_US.UTF-8"])):
            with self.subTest(case):
                self.stop_service()
                self.start_service(served)
                if system_file is None:
                    proc = self.launch(env=dict(self.bus_env, LANG="fi_FI.UTF-8"))
                else:
                    proc = self.launch_seeing_system_locale(system_file, LANG="fi_FI.UTF-8")
                form = self.x.window_named("Form1")
                self.x.wait_active(form)
                self.assertEqual(self.tell("asked"), "asked")
                self.settle()
                self.assertRegex(self.report(form), FULL_STOPS)
                self.x.key("alt+F4")
                self.assertEqual(self.exit_code(proc), 0)

    def test_a_return_to_the_systems_locale_while_the_bus_was_away_is_caught(self):
        self.stop_service()
        self.start_service(["LANG=en_US.UTF-8"])
        self.launch_seeing_system_locale("LANG=en_US.UTF-8\n", LANG="C.UTF-8")
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.assertEqual(self.tell("asked"), "asked")
        self.announce("set", "LANG=fi_FI.UTF-8")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)
        self.stop_bus()
        self.stop_service()
        self.start_bus()
        # Set back while the bus was away: the same as at start-up, but not as last known.
        self.start_service(["LANG=en_US.UTF-8"])
        self.assertEqual(self.tell("asked"), "asked")
        self.assertRegex(self.report_becomes(form, COLONS), COLONS)

    def test_an_announcement_of_the_locale_already_known_still_counts(self):
        # The system's file and its service say en_US, the session fi_FI: the read on
        # connecting finds no change and the session's own language stays. The system announcing
        # that same locale is the system setting it, and then it holds.
        self.stop_service()
        self.start_service(["LANG=en_US.UTF-8"])
        self.launch_seeing_system_locale("LANG=en_US.UTF-8\n", LANG="fi_FI.UTF-8")
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.assertEqual(self.tell("asked"), "asked")
        self.settle()
        self.assertRegex(self.report(form), FULL_STOPS)
        self.announce("set", "LANG=en_US.UTF-8")
        self.assertRegex(self.report_becomes(form, COLONS), COLONS)

    def test_a_new_owner_of_the_name_is_believed(self):
        _, form = self.start()
        self.stop_service()
        self.start_service()
        self.announce("set", "LANG=fi_FI.UTF-8")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)

    def test_a_restarted_bus_still_delivers_the_next_announcement(self):
        _, form = self.start()
        self.stop_bus()
        self.stop_service()
        self.start_bus()
        self.start_service()
        # Back on the bus, the program reads the locale again; only then is it listening.
        self.assertEqual(self.tell("asked"), "asked")
        self.announce("set", "LANG=fi_FI.UTF-8")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)

    def test_an_ill_typed_announcement_is_ignored_quietly(self):
        # A sender may give PropertiesChanged any arguments; a few of each must neither end
        # the program nor fill its standard error, and the owner is followed after them.
        for kind in ("a{ss}", "a{iv}", "ss", "si", "sas", "sv", "none"):
            with self.subTest(kind):
                proc, form = self.start()
                for _ in range(3):
                    self.announce("malformed", kind)
                self.settle()
                self.assertIsNone(proc.poll(), "the program ended")
                self.announce("set", "LANG=fi_FI.UTF-8")
                self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)
                self.announce("set", "LANG=C.UTF-8")
                self.assertRegex(self.report_becomes(form, COLONS), COLONS)
                self.x.key("alt+F4")
                self.assertEqual(self.exit_code(proc), 0)
                self.assertLessEqual(len(proc.stderr.read().splitlines()), 1)

    def test_a_service_that_hangs_and_recovers_is_followed_again(self):
        _, form = self.start()
        self.announce("hang")
        # The read this asks for is answered, once the service recovers, with the old locale.
        self.announce("invalidate", "LANG=C.UTF-8")
        self.assertEqual(self.tell("asked"), "asked")
        # More notices than the bus lets one connection wait for replies to.
        for _ in range(300):
            self.announce("invalidate", "LANG=fi_FI.UTF-8")
        self.settle()
        # One read waited; the notices during it asked for one more, after it.
        self.assertEqual(self.tell("recover"), "held 1")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)
        self.announce("invalidate", "LANG=C.UTF-8")
        self.assertRegex(self.report_becomes(form, COLONS), COLONS)

    def start_fake_bus(self, mode):
        path = os.path.join(self.x.tmp, "fake_bus_socket_" + mode)
        bus = subprocess.Popen([PYTHON, os.path.join(HERE, "harness", "fakebus.py"), mode, path], stdout=subprocess.PIPE,
                               text=True)

        def stop():
            bus.kill()
            bus.wait()
            bus.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(read_line(bus.stdout, "the stand-in bus").strip(), "ready")
        return bus, dict(self.x.env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + path)

    def test_an_announcement_before_the_owner_is_known_is_not_lost(self):
        # The fake bus sends the owner's announcement ahead of its answer to who the owner is,
        # and answers the read made before it with the old locale.
        bus, env = self.start_fake_bus("early")
        proc = self.launch(env=env)
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        ready, _, _ = select.select([bus.stdout], [], [], 10.0)
        self.assertTrue(ready, "the program did not read the locale")
        self.assertEqual(read_line(bus.stdout, "the stand-in bus").strip(), "read 1")
        self.assertRegex(self.report_becomes(form, FULL_STOPS), FULL_STOPS)
        self.x.key("alt+F4")
        self.assertEqual(self.exit_code(proc), 0)

    def test_a_bad_system_bus_leaves_the_window_working_and_sigterm_ending_it(self):
        def stopped_bus():
            os.kill(self.bus.pid, signal.SIGSTOP)
            self.addCleanup(os.kill, self.bus.pid, signal.SIGCONT)
            return self.bus_env

        def continue_bus():
            os.kill(self.bus.pid, signal.SIGCONT)
            # The listener joins once the bus answers.
            self.assertEqual(self.tell("asked"), "asked")

        def stalled_bus():
            # The kernel accepts connections to a listening socket that nobody serves, as it
            # does for a bus daemon that hangs.
            path = os.path.join(self.x.tmp, "stalled_bus_socket")
            stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(stalled.close)
            self.addCleanup(os.unlink, path)
            stalled.bind(path)
            stalled.listen(16)
            return dict(self.x.env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + path)

        # The pauses: past the moment the listener starts, and again a while after (for the
        # stalled socket, after it has been given up and looked at again).
        for case, bus, pauses, then, closing in (
                ("authenticates, then silent", lambda: self.start_fake_bus("silent")[1], (0.5, 2.0), None, "SIGTERM"),
                ("never answers Hello", lambda: self.start_fake_bus("no-hello")[1], (0.5, 2.0), None, "SIGTERM"),
                ("a stopped system bus", stopped_bus, (0.5, 2.0), continue_bus, "SIGTERM"),
                ("a listening socket nobody serves", stalled_bus, (0.5, 3.0), None, "alt+F4")):
            with self.subTest(case):
                proc = self.launch(env=bus())
                form = self.x.window_named("Form1")
                self.x.wait_active(form)
                for pause in pauses:
                    time.sleep(pause)
                    self.x.key("Return")
                    self.x.modal_box(form, timeout=5.0)
                    self.x.key("Return")
                    self.x.wait_active(form, timeout=5.0)
                if then:
                    then()
                if closing == "SIGTERM":
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(self.exit_code(proc, timeout=1.0), 0)
                else:
                    self.x.key(closing)
                    self.assertEqual(self.exit_code(proc, timeout=5.0), 0)

if __name__ == "__main__":
    unittest.main()
