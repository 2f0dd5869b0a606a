"""Kelvorn in odd surroundings: a display that goes away, unusual locales, names and homes, a
stopped bus or server, exhausted resources, a standard error nobody reads."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest

from harness.processes import environment, run, start_session_bus, stop, wait_until_computing
from harness.xsession import SessionTest, XSession


def use_and_close(x):
    """A whole use of the window: Enter on Button1, the box copied and dismissed, Form1 closed.
    Returns the copied lines."""
    form = x.window_named("Form1")
    x.wait_active(form)
    x.key("Return")
    lines = x.copy_and_dismiss_box(form)
    x.wait_active(form)
    x.key("alt+F4")
    return lines

LOCALE_SOURCE = """comment_char %
escape_char /
LC_CTYPE
copy "POSIX"
END LC_CTYPE
LC_TIME
abday "Sun";"Mon";"Tue";"Wed";"Thu";"Fri";"Sat"
day "Sunday";"Monday";"Tuesday";"Wednesday";"Thursday";"Friday";"Saturday"
abmon "Jan";"Feb";"Mar";"Apr";"May";"Jun";"Jul";"Aug";"Sep";"Oct";"Nov";"Dec"
mon "January";"February";"March";"April";"May";"June";"July";"August";"September";"October";"November";"December"
am_pm "AM";"PM"
d_t_fmt "%a %b %e %Y"
d_fmt "%m/%d/%y"
t_fmt "{t_fmt}"
t_fmt_ampm "{t_fmt}"
END LC_TIME
"""

# Locales of our own making: the time format decides the separator.
TIME_FORMATS = {"kelvorn_empty": "", "kelvorn_long": "%H h %M h %S", "kelvorn_none": "%H%M%S"}


def report_pattern(separator):
    s = re.escape(separator)
    return r"^\d\d%s\d\d%s\d\d\.\d{3}$" % (s, s)


class LostDisplay(unittest.TestCase):
    def test_the_x_server_going_away_ends_the_program(self):
        for moment in ("idle", "counting", "report box up"):
            with self.subTest(moment=moment):
                x = XSession()
                proc = None
                try:
                    proc = x.start(os.environ["KELVORN"])
                    form = x.window_named("Form1")
                    x.wait_active(form)
                    if moment != "idle":
                        x.key("Return")
                    if moment == "counting":
                        # A count takes 0.2 s of processor time at the very least.
                        wait_until_computing(proc.pid, "the count")
                    elif moment == "report box up":
                        x.modal_box(form)
                    x.kill_server()
                    code = proc.wait(10)
                    self.assertNotEqual(code, 0)
                    self.assertGreater(code, 0, "ended by a signal, not an exit")
                    # The toolkit's own line on the loss, and nothing it said of windows before it;
                    # X's library can follow with its own report of the same loss as the toolkit exits.
                    self.assertRegex(proc.stderr.read(),
                                     r"^The X11 connection broke[^\n]*\n(XIO: [^\n]*\n( +after [^\n]*\n)?)?$")
                finally:
                    stop(proc, timeout=0)
                    x.close()


class UnusualEnvironments(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = os.path.join(cls.x.tmp, "locales")
        os.mkdir(cls.locales)
        for name, t_fmt in TIME_FORMATS.items():
            source = os.path.join(cls.locales, name + ".src")
            with open(source, "w") as f:
                f.write(LOCALE_SOURCE.format(t_fmt=t_fmt))
            # Exit code 1 is localedef's word for warnings (categories left out on purpose).
            run(["localedef", "-c", "-f", "/usr/share/i18n/charmaps/UTF-8.gz", "-i", source,
                            os.path.join(cls.locales, name)], capture_output=True)
            assert os.path.exists(os.path.join(cls.locales, name, "LC_TIME")), name

    def copy_of_the_program(self, name, folder):
        folder = os.path.join(self.x.tmp, folder)
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, name)
        shutil.copy(self.exe, exe)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return exe

    def case(self, exe_name="Kelvorn", unset=(), argv0=None, deleted=False, beside_others=False, **env):
        """One use of the window; returns the box's caption, its report, the window's class
        (instance and class name) and what was written to standard error."""
        exe = self.exe
        if exe_name != "Kelvorn" or deleted or beside_others:
            exe = self.copy_of_the_program(exe_name, "others" if beside_others else "copies")
        if beside_others:
            # What others could put beside a copy in a folder they can write to: a qt.conf that
            # sends the toolkit elsewhere for everything, and plugin folders.
            folder = os.path.dirname(exe)
            with open(os.path.join(folder, "qt.conf"), "w") as f:
                f.write("[Paths]\nPrefix=/nonexistent\n")
            for plugins in ("platforms", "platformthemes", "platforminputcontexts", "styles"):
                os.mkdir(os.path.join(folder, plugins))
        changes = environment(dict(env), dict.fromkeys(unset))
        if argv0 is None:
            proc = self.launch(exe=exe, env=changes)
        else:
            # A working folder keeps Python (3.13) off posix_spawn, which refuses an empty argv[0].
            proc = subprocess.Popen([argv0], executable=exe, env=environment(self.x.env, changes), cwd=os.getcwd(),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.procs.append(proc)
        if deleted:
            # As a launcher does with a temporary copy, as soon as it has started.
            os.remove(exe)
        window_class = self.x.prop(self.x.window_named("Form1"), "WM_CLASS")
        lines = use_and_close(self.x)
        err = proc.stderr.read()
        self.assertEqual(self.exit_code(proc), 0, err)
        return lines[1], lines[3], window_class, err

    def test_environments(self):
        missing = os.path.join(self.x.tmp, "missing")
        cases = [
            # description, keyword arguments, caption, separator
            ("no LANG or LC_ALL", dict(unset=("LANG", "LC_ALL")), "Kelvorn", ":"),
            ("garbage LANG", dict(LANG="xx_XX.bogus@@"), "Kelvorn", ":"),
            ("garbage LC_ALL", dict(LC_ALL="!!!"), "Kelvorn", ":"),
            ("empty time format", dict(LOCPATH=self.locales, LC_TIME="kelvorn_empty"), "Kelvorn", ":"),
            ("long separator", dict(LOCPATH=self.locales, LC_TIME="kelvorn_long"), "Kelvorn", ":"),
            ("no separator", dict(LOCPATH=self.locales, LC_TIME="kelvorn_none"), "Kelvorn", ""),
            ("name with spaces", dict(exe_name="My Timer"), "My timer", ":"),
            ("non-ASCII name", dict(exe_name="ÜBERZEIT.bin"), "Überzeit", ":"),
            ("missing home", dict(HOME=missing), "Kelvorn", ":"),
            ("no home at all", dict(unset=("HOME",)), "Kelvorn", ":"),
            ("unusable temporary folder", dict(TMPDIR=missing, XDG_RUNTIME_DIR=missing), "Kelvorn", ":"),
            # Once "Early (deleted)", read from the running file's link after the file had gone.
            ("a copy deleted as soon as it started", dict(exe_name="Early", deleted=True), "Early", ":"),
            # Once no WM_CLASS at all: the toolkit takes the instance from the name started under.
            ("started under an empty name", dict(argv0=""), "Kelvorn", ":"),
            ("started under a folder's name", dict(argv0="/opt/"), "Kelvorn", ":"),
            # Once "could not find the Qt platform plugin", from the qt.conf beside it.
            ("a copy beside others' qt.conf and plugin folders", dict(beside_others=True, QT_DEBUG_PLUGINS="1"),
             "Kelvorn", ":"),
        ]
        for description, kwargs, caption, separator in cases:
            with self.subTest(description):
                seen_caption, report, window_class, err = self.case(**kwargs)
                self.assertEqual(seen_caption, caption)
                self.assertRegex(report, report_pattern(separator))
                # Instance and class: the name started under, or the file's where that has none,
                # and the title.
                instance = os.path.basename(kwargs.get("argv0") or "") or kwargs.get("exe_name", "Kelvorn")
                # xprop shows bytes beyond ASCII as octal escapes.
                window_class = window_class.encode().decode("unicode_escape").encode("latin-1").decode()
                self.assertEqual(window_class, 'WM_CLASS(STRING) = "%s", "%s"' % (instance, caption))
                if kwargs.get("beside_others"):
                    self.assertIn('checking directory path "', err)
                    self.assertNotIn("/others/", err)

    def test_a_scale_factor_the_toolkit_cannot_bear_is_named_and_ignored(self):
        # What was seen once: -1 a fault in the toolkit's painting, the others no window and no
        # word, and the layer's own sizes undefined (the frame's place NaN at 1e-6).
        for value in ("-1", "0", "nan", "inf", "-inf", "big", "1e-6"):
            with self.subTest(QT_SCALE_FACTOR=value):
                caption, report, _, err = self.case(QT_SCALE_FACTOR=value)
                self.assertEqual(caption, "Kelvorn")
                self.assertRegex(report, report_pattern(":"))
                self.assertEqual(err, 'Kelvorn: QT_SCALE_FACTOR="%s" is not a number from 0.01 to 100: ignored\n' % value)

    def test_a_locale_that_is_not_utf8_costs_no_message(self):
        # Qt 6.8 writes, as it starts, that it went over to C.UTF-8; Qt 6.4 goes on without a
        # word. Kelvorn says the same on both toolkits: nothing.
        for description, env in (("garbage LANG", dict(LANG="xx_XX.bogus@@")), ("garbage LC_ALL", dict(LC_ALL="!!!")),
                                 ("the C locale", dict(LC_ALL="C"))):
            with self.subTest(description):
                proc = self.launch(env=env)
                use_and_close(self.x)
                self.assertEqual(self.exit_code(proc), 0)
                self.assertEqual(proc.stderr.read(), "")


# Under AddressSanitizer the address space is the sanitizer's: its shadow alone is terabytes.
SANITIZED = "ASAN_OPTIONS" in os.environ


def waiting_on_a_socket(pid):
    """Whether the process waits (in a poll, a futex, a read) rather than runs, with a socket open."""
    with open("/proc/%d/stat" % pid) as f:
        waiting = f.read().rsplit(")", 1)[1].split()[0] == "S"
    folder = "/proc/%d/fd" % pid
    return waiting and any(os.readlink(os.path.join(folder, fd)).startswith("socket:") for fd in os.listdir(folder))


class SilentXServer:
    """An X server's socket that takes connections and never answers them, or answers a greeting
    with its first 8 bytes alone, on a display number of its own: its lock file, as X servers
    keep them, and the abstract socket libxcb tries first. No file is made in /tmp/.X11-unix."""

    def __init__(self, answer):
        self.answer = answer
        self.connections = []
        for number in range(300, 400):
            lock = "/tmp/.X%d-lock" % number
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            listener = socket.socket(socket.AF_UNIX)
            try:
                listener.bind("\0/tmp/.X11-unix/X%d" % number)
            except OSError:
                listener.close()
                os.close(fd)
                os.remove(lock)
                continue
            os.write(fd, b"%10d\n" % os.getpid())
            os.close(fd)
            self.lock, self.listener, self.display = lock, listener, ":%d" % number
            break
        else:
            raise RuntimeError("no free display number for a silent server")
        self.listener.listen(8)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            if self.answer == "in part":
                connection.settimeout(5)
                try:
                    connection.recv(4096)
                    # "Success", protocol 11.0, and a length it never sends.
                    connection.sendall(bytes([1, 0, 11, 0, 0, 0, 200, 0]))
                except OSError:
                    pass

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(5)
        for connection in self.connections:
            connection.close()
        os.remove(self.lock)


class HeldInterfaceThread(SessionTest):
    """A bus or a server that takes a connection and then never answers."""

    def test_an_x_server_that_never_answers_is_named_in_one_line(self):
        # What was seen once: no window, no line, the start waiting for good.
        for answer in ("nothing", "in part"):
            with self.subTest(answer=answer):
                server = SilentXServer(answer)
                try:
                    proc = self.launch(env={"DISPLAY": server.display})
                    # Two seconds' start and two for the server's answer are the design.
                    self.assertEqual(self.exit_code(proc, timeout=15), 1)
                    self.assertEqual(proc.stderr.read(),
                                     'Kelvorn: cannot open display "%s": the X server does not answer\n'
                                     % server.display)
                finally:
                    server.close()

    def ended_by_sigterm(self, proc):
        proc.send_signal(signal.SIGTERM)
        # Half a second is the design; two leave room for a busy machine, and a hang is for good.
        try:
            self.assertEqual(proc.wait(2), 0)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM left the process running")

    def test_a_stopped_session_bus_leaves_the_window_working(self):
        bus, address = start_session_bus(self.x.env)
        try:
            bus.send_signal(signal.SIGSTOP)
            proc = self.launch(env={"DBUS_SESSION_BUS_ADDRESS": address})
            form = self.x.window_named("Form1")
            self.x.wait_active(form)
            self.x.key("Return")
            self.x.copy_and_dismiss_box(form)
            self.ended_by_sigterm(proc)
            self.assertEqual(proc.stderr.read(), "Kelvorn: the session bus does not answer: running without "
                             "accessibility (AT-SPI)\n")
        finally:
            bus.send_signal(signal.SIGCONT)
            bus.terminate()
            bus.wait()
            bus.stdout.close()

    def test_sigterm_ends_the_program_whose_x_server_stopped(self):
        # When the server stops: the start then waits for its greeting; the end, with a window
        # or a box up, waits on it while the windows are taken down.
        for moment in ("starting", "window up", "report box up"):
            with self.subTest(moment=moment):
                proc = None
                if moment != "starting":
                    proc = self.launch()
                    form = self.x.window_named("Form1")
                    self.x.wait_active(form)
                    if moment == "report box up":
                        self.x.key("Return")
                        self.x.modal_box(form)
                self.x.xvfb.send_signal(signal.SIGSTOP)
                try:
                    if proc is None:
                        proc = self.launch()
                        # The one wait of the start, with the connection to the server open.
                        self.x.wait_for(lambda: waiting_on_a_socket(proc.pid), "the start to wait on the server")
                    self.ended_by_sigterm(proc)
                finally:
                    self.x.xvfb.send_signal(signal.SIGCONT)


class ExhaustedResources(SessionTest):
    def start_limited(self, limit):
        """Kelvorn under a shell limit, descriptors 0 to 2 open."""
        proc = subprocess.Popen(["/bin/sh", "-c", limit + ' && exec "$0"', self.exe], env=self.x.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procs.append(proc)
        return proc

    def least_address_space_that_loads(self):
        """79 MiB, just above what the program and its libraries take on Debian 12 (77 MiB), or,
        where they take more (83 MiB on Debian 14, whose loader gives up at 82), the least whole
        MiB in which the dynamic loader still gets to the program's own code."""
        for mib in range(79, 96):
            proc = self.start_limited("ulimit -v %d" % (mib * 1024))
            # 127 is the loader's own exit when it cannot map a library.
            if self.exit_code(proc) != 127:
                return mib
        self.fail("the dynamic loader maps no program's code below 96 MiB")

    def test_a_start_short_of_a_resource_is_refused_in_one_line(self):
        least = 0 if SANITIZED else self.least_address_space_that_loads()
        rows = [
            # limit, what the line names; what was seen once in place of it
            ("ulimit -n 4", r"too many open files"),  # "Could not find the Qt platform plugin"
            ("ulimit -n 5", r"too many open files"),  # "cannot open display" on a working one
            ("ulimit -n 8", r"too many open files"),  # GLib-ERROR, SIGTRAP
            ("ulimit -n 9", r"too many open files"),  # mapped, never drawn, SIGTERM ignored
            ("ulimit -s 96", r"the stack is limited to 96 KiB \(256 KiB are needed\)"),  # SIGSEGV, no line
            ("ulimit -v %d" % (least * 1024), r"out of memory \(the address space is limited to %d MiB\)" % least),
            ("ulimit -v %d" % (95 * 1024), r"out of memory \(the address space is limited to 95 MiB\)"),
            ("ulimit -v %d" % (99 * 1024), r"out of memory \(the address space is limited to 99 MiB\)"),
        ]
        for limit, resource in rows:
            if SANITIZED and limit.startswith("ulimit -v"):
                continue
            with self.subTest(limit):
                proc = self.start_limited(limit)
                self.assertEqual(self.exit_code(proc), 1)
                self.assertRegex(proc.stderr.read(), r"^Kelvorn: cannot start: %s[^\n]*\n$" % resource)

    def test_limits_just_above_the_need_still_start(self):
        # A soft descriptor limit below the need is raised towards the hard one.
        rows = ["ulimit -n 16", "ulimit -Sn 8", "ulimit -s 256"] + ([] if SANITIZED else ["ulimit -v %d" % (116 * 1024)])
        for limit in rows:
            with self.subTest(limit):
                proc = self.start_limited(limit)
                use_and_close(self.x)
                self.assertEqual(self.exit_code(proc), 0, proc.stderr.read())


class StandardErrorWithoutReader(SessionTest):
    def start_with(self, stream, environment):
        """Kelvorn with standard error a pipe nobody reads, closed along with standard input, or a
        file that has reached the file-size limit."""
        if stream == "closed":
            return subprocess.Popen(["/bin/sh", "-c", 'exec "$0" 0<&- 2>&-', self.exe], env=environment,
                                    stdout=subprocess.DEVNULL)
        if stream == "a file at its size limit":
            fd, path = tempfile.mkstemp(dir=self.x.tmp)
            os.close(fd)
            self.addCleanup(os.remove, path)
            return subprocess.Popen(["/bin/sh", "-c", 'ulimit -f 0 && exec "$0" 2>"$1"', self.exe, path],
                                    env=environment, stdout=subprocess.DEVNULL)
        reader, writer = os.pipe()
        os.close(reader)
        try:
            return subprocess.Popen([self.exe], env=environment, stdout=subprocess.DEVNULL, stderr=writer)
        finally:
            os.close(writer)

    def test_writes_to_a_closed_or_unread_standard_error_fail_quietly(self):
        # A runtime folder the toolkit cannot make, which it warns of as it starts.
        missing = os.path.join(self.x.tmp, "missing", "runtime")
        rows = [
            # description, standard error, environment changes, whether the window comes up, exit code
            ("no display", "unread", dict(DISPLAY=None), False, 1),
            ("an unusable runtime folder", "unread", dict(XDG_RUNTIME_DIR=missing), True, 0),
            ("no display", "closed", dict(DISPLAY=None), False, 1),
            # The warning once went into the descriptor the signals' pipe took, and ended the program.
            ("an unusable runtime folder", "closed", dict(XDG_RUNTIME_DIR=missing), True, 0),
            # SIGXFSZ would show as -25, at the first write.
            ("no display", "a file at its size limit", dict(DISPLAY=None), False, 1),
            ("an unusable runtime folder", "a file at its size limit", dict(XDG_RUNTIME_DIR=missing), True, 0),
        ]
        for description, stream, changes, window, code in rows:
            with self.subTest(description, standard_error=stream):
                proc = self.start_with(stream, environment(self.x.env, changes))
                try:
                    if window:
                        use_and_close(self.x)
                    # SIGPIPE would show as -13.
                    self.assertEqual(self.exit_code(proc), code)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    proc.wait()

    def test_what_is_written_while_the_toolkit_starts_reaches_standard_error_on_every_way_out(self):
        # Standard error is held while the toolkit starts; once, a process that ended meanwhile
        # left it empty. The fixture writes a line as the toolkit opens its display, then ends.
        line = "written while the toolkit starts\n"
        rows = [
            # way out, exit code (a signal's negative), in the sanitizer build
            ("abort", -signal.SIGABRT, -signal.SIGABRT),
            # The sanitizer reports the fault after the line, and exits with 1.
            ("fault", -signal.SIGSEGV, 1),
            ("exit", 3, 3),
            # Held for good, then ended by SIGTERM through the watch on the end.
            ("wait", 0, 0),
        ]
        for way, code, sanitized_code in rows:
            with self.subTest(way):
                proc = self.launch(env={"LD_PRELOAD": os.environ["KELVORN_WRITES_WHILE_HELD"],
                                        "KELVORN_WAY_OUT": way})
                if way == "wait":
                    # The line is in the held standard error.
                    self.x.wait_for(lambda: os.stat("/proc/%d/fd/2" % proc.pid).st_size > 0, "the line")
                    proc.send_signal(signal.SIGTERM)
                self.assertEqual(self.exit_code(proc), sanitized_code if SANITIZED else code)
                err = proc.stderr.read()
                if SANITIZED:
                    self.assertTrue(err.startswith(line), err)
                else:
                    self.assertEqual(err, line)


if __name__ == "__main__":
    unittest.main()
