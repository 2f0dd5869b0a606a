"""The harness's own promises: the end-of-run check removes only the X sockets the suite made
and nothing serves, whatever the machine shares with it, and a stuck command fails its test."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from harness.leftovers import DISPLAYS_FILE, dead_sockets, listened_paths, socket_identity
from harness.processes import read_line, run, session_processes, stop, wait_for
from harness.wayland import free_x_display
from harness.xsession import XSession

HERE = os.path.dirname(os.path.abspath(__file__))


def command(pid):
    """pid's command line as it is stored, empty for a process gone or not one."""
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


class Leftovers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kelvorn-leftovers-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def record(self, *lines):
        with open(os.path.join(self.folder, DISPLAYS_FILE), "w") as f:
            f.writelines(line + "\n" for line in lines)

    def bound(self, path, listening):
        """A unix socket made at path, listening or closed at once as a dead server's is."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        if listening:
            s.listen(1)
            self.addCleanup(s.close)
        else:
            s.close()
        return socket_identity(path)

    def test_a_live_server_whose_lock_file_is_elsewhere_is_left_alone(self):
        # The machine's X server, its socket in the shared folder and its lock file in another
        # root's /tmp (-nolock: none at all), on a display the suite's record names.
        display = free_x_display()
        server = subprocess.Popen(["Xvfb", display, "-nolock", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, server)
        path = "/tmp/.X11-unix/X" + display[1:]
        wait_for(lambda: path in (listened_paths() or ()), "Xvfb to listen on " + path)
        self.assertFalse(os.path.exists("/tmp/.X%s-lock" % display[1:]))
        earlier = self.bound(os.path.join(self.folder, "earlier"), listening=False)
        for case, line in (("a record without the socket's identity", display),
                           ("a record of an earlier socket at that path", display + " " + earlier),
                           ("a record of this very socket", display + " " + socket_identity(path))):
            with self.subTest(case):
                self.record(line)
                check = subprocess.run([sys.executable, os.path.join(HERE, "harness", "leftovers.py")],
                                       env=dict(os.environ, TMPDIR=self.folder), capture_output=True, text=True,
                                       timeout=30)
                self.assertEqual(check.stdout, "")
                self.assertEqual(check.returncode, 0)
                self.assertTrue(os.path.exists(path), "the live server's socket was removed")
                self.assertIsNone(server.poll())
                info = subprocess.run(["xdpyinfo", "-display", display], capture_output=True, timeout=30)
                self.assertEqual(info.returncode, 0, "the live server no longer answers")

    def test_a_process_of_another_root_with_the_suites_folder_name_is_left_alone(self):
        # A suite in a fresh root beside this one shares the process table, and its temporary
        # folder has the same name; its processes are not this suite's. One in this root with
        # that folder is, and the check names and ends it.
        root = ["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
                "--symlink", "usr/bin", "/bin", "--proc", "/proc", "--dev", "/dev", "--die-with-parent",
                "--setenv", "TMPDIR", self.folder, "--"]
        try:
            usable = run(root + ["/usr/bin/true"], capture_output=True).returncode == 0
        except FileNotFoundError:
            usable = False
        if not usable:
            self.skipTest("bubblewrap cannot make a root of its own here")
        env = dict(os.environ, TMPDIR=self.folder)
        # Only the process inside the other root carries the folder: bwrap itself stays in this one.
        elsewhere = subprocess.Popen(root + ["/usr/bin/sleep", "600"])
        self.addCleanup(stop, elsewhere, 0)
        here = subprocess.Popen(["/usr/bin/sleep", "601"], env=env)
        self.addCleanup(stop, here, 0)
        wait_for(lambda: any(command(pid).startswith(b"/usr/bin/sleep\x00600") for pid in os.listdir("/proc")),
                 "the process in a root of its own")
        check = run([sys.executable, os.path.join(HERE, "harness", "leftovers.py")], env=env, capture_output=True,
                    text=True)
        self.assertEqual(check.stdout, "left by the suite: process %d (/usr/bin/sleep 601)\n" % here.pid)
        self.assertEqual(here.wait(10), -9)
        self.assertIsNone(elsewhere.poll(), "a process of another root was ended")

    def test_only_its_own_socket_that_nothing_listens_on_is_dead(self):
        sockets = os.path.join(self.folder, "sockets")
        os.mkdir(sockets)
        at = lambda n: os.path.join(sockets, "X%d" % n)
        own_dead = self.bound(at(1), listening=False)
        own_live = self.bound(at(2), listening=True)
        earlier = self.bound(at(3), listening=False)
        os.unlink(at(3))
        self.bound(at(3), listening=False)
        self.bound(at(4), listening=False)
        self.bound(at(5), listening=False)
        self.record(":1 " + own_dead, ":2 " + own_live, ":3 " + earlier, ":5")
        self.assertEqual(dead_sockets(self.folder, sockets), [at(1)])



class SessionTree(unittest.TestCase):
    """What a session's bus starts on its behalf ends with the session, as KWin's splash-screen
    service does on a machine with Plasma installed; a process outside the session stays."""

    SERVICE = "[D-BUS Service]\nName=org.kelvorn.Lingering\nExec=/usr/bin/setsid /usr/bin/sleep 600\n"

    def test_a_service_the_sessions_bus_started_ends_with_it(self):
        x = XSession(wm=None)
        self.addCleanup(x.close)
        outsider = subprocess.Popen(["sleep", "600"], env=dict(os.environ, HOME=x.tmp + "-elsewhere"))
        self.addCleanup(stop, outsider, 0)
        services = os.path.join(x.env["XDG_DATA_HOME"], "dbus-1", "services")
        os.makedirs(services)
        with open(os.path.join(services, "org.kelvorn.Lingering.service"), "w") as f:
            f.write(self.SERVICE)
        env = dict(x.env, DBUS_SESSION_BUS_ADDRESS=x._session_bus())
        # The service never answers: the call only has the bus start it.
        run(["dbus-send", "--session", "--print-reply", "--reply-timeout=100", "--dest=org.kelvorn.Lingering", "/",
             "org.freedesktop.DBus.Peer.Ping"], env=env, capture_output=True)

        def lingering():
            for pid in session_processes(x.tmp):
                if command(pid).split(b"\0")[:2] == [b"/usr/bin/sleep", b"600"]:
                    return pid
            return None
        wait_for(lingering, "the bus to start the service")
        x.close()
        self.assertEqual(session_processes(x.tmp), [])
        self.assertIsNone(outsider.poll(), "a process outside the session was stopped")


class StuckCommands(unittest.TestCase):
    def test_a_stuck_command_fails_naming_what_it_waited_for(self):
        silent = subprocess.Popen(["sleep", "60"], stdout=subprocess.PIPE)
        self.addCleanup(stop, silent, 0)
        for case, call in (("a command", lambda: run(["sleep", "60"], "a sleeper to wake", timeout=0.2)),
                           ("a line from a pipe", lambda: read_line(silent.stdout, "a sleeper to wake", timeout=0.2))):
            with self.subTest(case):
                with self.assertRaisesRegex(AssertionError, "^timed out after 0.2 s waiting for a sleeper to wake$"):
                    call()


if __name__ == "__main__":
    unittest.main()
