"""Kelvorn in a real window under a window manager, driven as a user drives it."""

import os
import re
import shutil
import signal
import socket
import subprocess
import time
import unittest

from harness.processes import cpu_seconds, run, wait_until_computing
from harness.xsession import SessionTest

RULE = "-" * 27
# An executable's name of 200 characters, and the title it gives.
LONG_NAME = "K" * 200
LONG_TITLE = "K" + "k" * 199
REPORT = re.compile(r"^\d\d:\d\d:\d\d\.\d\d\d$")
# The README's picture of the window.
PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "Kelvorn.png")


def readme_comparison(x, form):
    """A function that reads form's frame from the screen and gives its rows of pixels and the
    number of the client's pixels that differ from the README's picture."""
    fx, fy, fw, fh = x.frame_geometry(form)
    cx, cy, cw, ch = x.geometry(form)
    picture = subprocess.run(["/usr/bin/convert", PICTURE, "-depth", "8", "bgr:-"], capture_output=True,
                             check=True, timeout=60).stdout
    expected = [picture[((cy - fy + row) * fw + cx - fx) * 3:((cy - fy + row) * fw + cx - fx + cw) * 3]
                for row in range(ch)]

    def frame_and_differences():
        width, _, pixels = x.screen_pixels()
        frame = [b"".join(pixels[i:i + 3] for i in range(((fy + row) * width + fx) * 4,
                                                         ((fy + row) * width + fx + fw) * 4, 4))
                 for row in range(fh)]
        client = [line[(cx - fx) * 3:(cx - fx + cw) * 3] for line in frame[cy - fy:cy - fy + ch]]
        return frame, sum(a[i:i + 3] != b[i:i + 3] for a, b in zip(client, expected) for i in range(0, cw * 3, 3))
    return frame_and_differences


class MainWindow(SessionTest):
    def open_form(self, *args, exe=None, env=None):
        proc = self.launch(*args, exe=exe, env=env)
        form = self.x.window_named("Form1")
        return proc, form

    def click_button(self, form):
        left, top, _, _ = self.x.geometry(form)
        self.x.click_at(left + 80 + 37, top + 32 + 12)

    def test_opens_at_its_stored_place_and_size(self):
        _, form = self.open_form()
        self.assertEqual(self.x.frame_geometry(form), (293, 192, 258, 159))
        self.assertIn('"Kelvorn", "Kelvorn"', self.x.prop(form, "WM_CLASS"))
        # The icon is handed over once the window has been painted.
        self.x.wait_for(lambda: "_NET_WM_ICON(CARDINAL)" in self.x.prop(form, "_NET_WM_ICON"), "the form's icon", 3)
        self.x.wait_active(form)
        self.x.screenshot("form-%ddpi.png" % self.dpi)

    def test_looks_as_the_readme_shows(self):
        # The picture is the window in its frame under openbox; the frame is the window
        # manager's and its font the machine's, so what must match pixel for pixel is the client,
        # Kelvorn's own drawing. With SHOTS set the window's picture is kept as SHOTS/Kelvorn.png,
        # the file to copy over the README's when the window's look changes on purpose.
        if self.dpi != 96:
            self.skipTest("the README shows the window at 96 dpi")
        # A pointer left over the button by an earlier test would show it lit.
        self.x.x("xdotool", "mousemove", "0", "0")
        _, form = self.open_form()
        self.x.wait_active(form)
        fx, fy, fw, fh = self.x.frame_geometry(form)
        cw, ch = self.x.geometry(form)[2:]
        size = run(["/usr/bin/identify", "-format", "%w %h", PICTURE], capture_output=True, text=True,
                   check=True).stdout
        self.assertEqual(size, "%d %d" % (fw, fh), "docs/Kelvorn.png is not the size of the window's frame")
        frame_and_differences = readme_comparison(self.x, form)
        seen = []
        try:
            self.x.wait_for(lambda: seen.append(frame_and_differences()) or seen[-1][1] == 0, "the README's picture", 3)
        except AssertionError:
            self.fail("%d of the client's %d pixels differ from docs/Kelvorn.png; if the look changed on purpose, "
                      "take the new picture from SHOTS/Kelvorn.png; if not, see that fc-match 'MS Sans Serif' "
                      "names DejaVu Sans" % (seen[-1][1], cw * ch))
        finally:
            if os.environ.get("SHOTS"):
                run(["/usr/bin/convert", "-size", "%dx%d" % (fw, fh), "-depth", "8", "bgr:-", "-strip",
                                os.path.join(os.environ["SHOTS"], "Kelvorn.png")], input=b"".join(seen[-1][0]),
                               check=True)

    def test_click_shows_the_report_captioned_with_the_title(self):
        _, form = self.open_form()
        self.x.wait_active(form)
        self.click_button(form)
        box = self.x.modal_box(form)
        self.assertEqual(self.x.title(box), "Kelvorn")
        self.assertIn("_NET_WM_STATE_MODAL", self.x.prop(box, "_NET_WM_STATE"))
        self.assertIn(hex(form), self.x.prop(box, "WM_TRANSIENT_FOR"))
        self.x.screenshot("report.png")
        lines = self.x.copy_and_dismiss_box(form)
        self.assertEqual(lines[:3], [RULE, "Kelvorn", RULE])
        self.assertRegex(lines[3], REPORT)
        self.assertEqual(lines[4:], [RULE, "OK   ", RULE, ""])

    def test_the_report_is_the_span_the_count_took(self):
        # Measured from outside: the count cannot take less than the processor time the program
        # used from the press to the box (less what showing the box costs), nor more than the
        # wall time from the press until the box was seen. A clock run fast by the preloaded
        # fixture spans minutes in that fraction of a second, so hours and minutes differ and a
        # field out of place shows; an hour too many shows at either rate.
        showing_the_box = 0.25
        for rate in (1, 1000):
            with self.subTest(rate=rate):
                proc, form = self.open_form(env={"LD_PRELOAD": os.environ["KELVORN_FAST_CLOCK"],
                                                 "KELVORN_CLOCK_RATE": str(rate)})
                self.x.wait_active(form)
                cpu = cpu_seconds(proc.pid)
                wall = time.monotonic()
                self.x.key("Return")
                self.x.modal_box(form)
                wall = time.monotonic() - wall
                cpu = cpu_seconds(proc.pid) - cpu
                report = self.x.copy_and_dismiss_box(form)[3]
                m = re.match(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d)$", report)
                self.assertIsNotNone(m, report)
                hours, minutes, seconds, msecs = (int(v) for v in m.groups())
                span = (hours * 3600 + minutes * 60 + seconds + msecs / 1000) / rate
                self.assertLessEqual(span, wall + 0.002, "%s at %d times: longer than the %.3f s seen" % (report, rate, wall))
                self.assertGreaterEqual(span, cpu - showing_the_box,
                                        "%s at %d times: shorter than the %.3f s computed" % (report, rate, cpu))
                self.x.key("alt+F4")
                self.assertEqual(self.exit_code(proc), 0)

    # Points of the form's client that the button covers, and points it does not: at 120 dpi the
    # font measures 16 or 17 pixels instead of 13, so the button covers (105, 42)-(191, 70) at
    # least and begins right of x = 97; unscaled it covers (80, 32)-(155, 57).
    BUTTON_POINTS = {96: ([(82, 34), (153, 55)], [(185, 66)]),
                     120: ([(185, 66), (190, 45)], [(84, 35)])}

    def test_the_button_covers_its_scaled_place(self):
        proc, form = self.open_form()
        self.x.wait_active(form)
        self.x.screenshot("button-%ddpi.png" % self.dpi)
        left, top, _, _ = self.x.geometry(form)
        inside, outside = self.BUTTON_POINTS[self.dpi]
        for x, y in inside:
            with self.subTest(inside=(x, y)):
                self.x.click_at(left + x, top + y)
                box = self.x.modal_box(form)
                self.x.key("Escape")
                self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                self.x.wait_active(form)
        for x, y in outside:
            with self.subTest(outside=(x, y)):
                self.assert_no_count(proc, form, lambda: self.x.click_at(left + x, top + y))

    def test_keys_on_the_button(self):
        proc, form = self.open_form()
        self.x.wait_active(form)
        for key in ("Return", "space"):
            with self.subTest(key=key):
                self.x.key(key)
                box = self.x.modal_box(form)
                self.x.key("Escape")
                self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                # The focus is back on the button, so the next key works as well.
                self.x.wait_active(form)
        for key in ("shift+Return", "ctrl+Return", "Escape"):
            with self.subTest(key=key):
                self.assert_no_count(proc, form, lambda: self.x.key(key))

    def test_title_comes_from_the_executable_name(self):
        # The window class is the title, which an executable that left the toolkit's default
        # would not show; an empty title gives the built name, never an empty class. A link is
        # named by the file it leads to, as the installed lower-case command is.
        for name, link, title, window_class in (("ABC.DEF", False, "Abc", '"ABC.DEF", "Abc"'),
                                                (".x", False, "", '".x", "Kelvorn"'),
                                                ("kelvorn", True, "Kelvorn", '"kelvorn", "Kelvorn"'),
                                                (LONG_NAME, False, LONG_TITLE, '"%s", "%s"' % (LONG_NAME, LONG_TITLE))):
            with self.subTest(name=name):
                copy = os.path.join(self.x.tmp, name)
                if link:
                    os.symlink(self.exe, copy)
                else:
                    shutil.copy(self.exe, copy)
                proc, form = self.open_form(exe=copy)
                self.assertEqual(self.x.prop(form, "WM_CLASS"), "WM_CLASS(STRING) = " + window_class)
                self.x.wait_active(form)
                self.click_button(form)
                box = self.x.modal_box(form)
                # What the frame shows, exactly: the toolkit would put the executable's name
                # in place of an empty title.
                value = ' "%s"' % title if title else ""
                self.assertEqual(self.x.prop(box, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) =" + value)
                self.assertEqual(self.x.prop(box, "WM_NAME"), "WM_NAME(STRING) =" + value)
                self.assertEqual(self.x.prop(form, "_NET_WM_ICON_NAME"), "_NET_WM_ICON_NAME(UTF8_STRING) =" + value)
                # The caption is whole, for the title bar to cut; the box is never wider than
                # the work area for it.
                area = self.x.work_area()
                frames = []
                self.x.wait_for(lambda: frames.append(self.x.outer_frame(box)) or
                                (frames[-1][0] >= area[0] and frames[-1][0] + frames[-1][2] <= area[0] + area[2]),
                                "the box's frame within the work area %r" % (area,), 3)
                self.x.screenshot("title-%s.png" % name[:20])
                self.assertEqual(self.x.copy_and_dismiss_box(form)[1], title)
                self.x.key("alt+F4")
                self.assertEqual(self.exit_code(proc), 0)

    def test_closing_the_window_exits_with_0_and_nothing_said(self):
        # A system bus that closes every connection at once: the program looks for it a moment
        # after its window is up and, that look failed, once more a little later. Closed after
        # both, nothing it did about the missing bus may show.
        path = os.path.join(self.x.tmp, "closing-bus")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(4)
        listener.settimeout(10)
        self.addCleanup(os.unlink, path)
        self.addCleanup(listener.close)
        proc, form = self.open_form(env={"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + path})
        self.x.wait_active(form)
        for look in ("first", "second"):
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                self.fail("timed out after 10 s waiting for the program's %s look for the system bus" % look)
            connection.close()
        self.x.key("alt+F4")
        self.assertEqual(self.exit_code(proc), 0)
        self.assertEqual(proc.stderr.read(), "")

    def test_iconic_starts_minimised_and_restores_normal(self):
        self.launch("-iconic")
        form = self.x.wait_for(lambda: self.x.client_named("Form1"), "the form's window")
        self.x.wait_for(lambda: "Iconic" in self.x.prop(form, "WM_STATE"), "the iconic state")
        self.assertNotEqual(self.x.active_window(), form)
        # Never painted while iconic, it shows its icon all the same: that is all a task bar has of it.
        self.assertIn("_NET_WM_ICON(CARDINAL)", self.x.prop(form, "_NET_WM_ICON"))
        self.x.x("xdotool", "windowactivate", str(form))
        self.x.wait_for(lambda: "Normal" in self.x.prop(form, "WM_STATE"), "the normal state")
        self.assertNotIn("MAXIMIZED", self.x.prop(form, "_NET_WM_STATE"))
        # The window manager animates the restore: wait for the frame to settle.
        self.x.wait_for(lambda: self.x.frame_geometry(form) == (293, 192, 258, 159), "the stored frame", 3)

    def test_maximized_starts_maximised(self):
        _, form = self.open_form("-maximized")
        state = self.x.wait_for(lambda: "MAXIMIZED_HORZ" in self.x.prop(form, "_NET_WM_STATE")
                                and self.x.prop(form, "_NET_WM_STATE"), "the maximised state")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)


def catches(pid, sig):
    """Whether the process has a handler of its own for sig."""
    with open("/proc/%d/status" % pid) as f:
        caught = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
    return bool(caught & (1 << (sig - 1)))


def sockets(pid):
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except FileNotFoundError:
            pass
    return count


class SessionEnd(SessionTest):
    """A session's end, at any moment: the signal ends the program with 0."""

    def test_signals_end_it_with_0_at_any_moment(self):
        def handlers_in_place(proc, sig):
            # As soon as the program catches it: its handlers come before any code of its own.
            self.x.wait_for(lambda: catches(proc.pid, sig), "a handler", poll=0)

        def toolkit_starting(proc, sig):
            # The first socket is the toolkit's connection to the X server: the toolkit is starting.
            self.x.wait_for(lambda: sockets(proc.pid) >= 1, "the toolkit's connection", poll=0)

        def idle(proc, sig):
            self.x.wait_active(self.x.window_named("Form1"))

        def counting(proc, sig):
            form = self.x.window_named("Form1")
            self.x.wait_active(form)
            self.x.key("Return")
            # A count takes 0.2 s of processor time at the very least; 20 ms of it says it runs.
            wait_until_computing(proc.pid, "the count")

        def box_up(proc, sig):
            form = self.x.window_named("Form1")
            self.x.wait_active(form)
            self.x.key("Return")
            self.x.modal_box(form)

        for moment in (handlers_in_place, toolkit_starting, idle, counting, box_up):
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(moment=moment.__name__, signal=sig.name):
                    proc = self.launch()
                    moment(proc, sig)
                    proc.send_signal(sig)
                    self.assertEqual(self.exit_code(proc), 0)
                    if moment in (handlers_in_place, toolkit_starting):
                        self.assertEqual(proc.stderr.read(), "")


class HighDensity(MainWindow):
    """Everything again on a 120 dpi screen (Xft.dpi): the layer scales the controls itself; the
    toolkit's own scaling, which would grow the window to 323 x 199, stays off."""

    dpi = 120


class DesktopFonts(SessionTest):
    """Form1 and its box in a desktop's font set with the Noto families beside DejaVu, where
    fontconfig's own choice for a family the set lacks is Noto Sans, and a font of the script
    in some languages: the form is the README's picture pixel for pixel, its button unscaled and
    no scroll bar, and the box is the size it is with the tests' own fonts."""

    LANGUAGES = ("C.UTF-8", "my_MM.UTF-8", "ps_AF.UTF-8")

    def open_box(self, env):
        """Form1 started with env; its frame, how its client differs from the README's picture,
        and the size of the box Enter brings up."""
        proc = self.launch(env=env)
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        frame = self.x.frame_geometry(form)
        differences = readme_comparison(self.x, form)
        seen = []
        try:
            self.x.wait_for(lambda: seen.append(differences()[1]) or seen[-1] == 0, "the README's picture", 3)
        except AssertionError:
            pass
        self.x.key("Return")
        box = self.x.modal_box(form)
        size = self.x.geometry(box)[2:]
        return proc, frame, seen[-1], box, size

    def close(self, proc, box):
        self.x.key("Return")
        self.x.wait_for(lambda: self.x.gone(box), "the box to close")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)

    def test_neither_the_font_set_nor_the_language_moves_anything(self):
        # A pointer left over the button would show it lit.
        self.x.x("xdotool", "mousemove", "0", "0")
        proc, _, _, box, expected_box = self.open_box({})
        self.close(proc, box)
        for language in self.LANGUAGES:
            with self.subTest(language=language):
                proc, frame, differences, box, size = self.open_box(
                    {"FONTCONFIG_FILE": os.environ["KELVORN_NOTO_FONTS"], "LANG": language, "LC_ALL": None})
                self.x.screenshot("noto-%s.png" % language.split(".")[0])
                self.assertEqual(frame, (293, 192, 258, 159))
                self.assertEqual(differences, 0, "pixels of the client that differ from docs/Kelvorn.png")
                self.assertEqual(size, expected_box, "the box's size")
                self.close(proc, box)

    def test_the_box_takes_the_font_the_desktop_names(self):
        # KDE's settings as the toolkit's own KDE theme reads them: its general font, 12 points
        # of DejaVu Serif, 16 pixels with a line of 19 where the stand-in has 11 and 13.
        config = os.path.join(self.x.tmp, "kde-config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            f.write("[General]\nfont=DejaVu Serif,12,-1,5,50,0,0,0,0,0\n")
        proc, _, _, box, stand_in = self.open_box({})
        self.close(proc, box)
        proc, _, _, box, size = self.open_box({"QT_QPA_PLATFORMTHEME": "kde", "KDE_SESSION_VERSION": "5",
                                               "XDG_CONFIG_HOME": config})
        self.x.screenshot("desktop-font-box.png")
        # The button scales by 19/13, from 23 pixels high to 34, and the line grows by 6 at least.
        self.assertGreaterEqual(size[1], stand_in[1] + (34 - 23) + (19 - 13), (size, stand_in))
        self.assertGreater(size[0], stand_in[0], (size, stand_in))
        self.close(proc, box)


class LastChance(SessionTest):
    def test_an_exception_outside_the_loop_is_reported_and_exits_with_1(self):
        proc = self.launch(exe=os.environ["KELVORN_MISSING_DESCRIPTION"])
        box = self.x.window_named("Application Error")
        self.x.wait_active(box)
        self.x.screenshot("application-error.png")
        self.x.key("Return")
        self.assertEqual(self.exit_code(proc), 1)
        self.assertRegex(proc.stderr.read(),
                         r"^Exception EResNotFound in module MissingDescription at [0-9A-F]{16}\.\n"
                         r"Resource TMissingForm not found\.\n$")


class WithoutDisplay(SessionTest):
    def test_no_display_exits_with_1_and_a_message(self):
        for display in (None, ":999"):
            with self.subTest(display=display):
                env = {"DISPLAY": display} if display else {}
                proc = self.x.start(self.exe, env=env) if display else None
                if proc is None:
                    environment = {k: v for k, v in self.x.env.items() if k != "DISPLAY"}
                    proc = subprocess.Popen([self.exe], env=environment, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True)
                self.procs.append(proc)
                self.assertEqual(self.exit_code(proc), 1)
                err = proc.stderr.read()
                self.assertRegex(err, r"^Kelvorn: cannot open (a )?display")
                self.assertEqual(len(err.strip().splitlines()), 1)

    def test_a_platform_the_toolkit_cannot_start_ends_with_1_and_its_reason(self):
        # The toolkit itself would abort here, after three lines of its own.
        proc = self.launch(env={"QT_QPA_PLATFORM": "nosuch"})
        self.assertEqual(self.exit_code(proc), 1)
        self.assertRegex(proc.stderr.read(), r'^Kelvorn: cannot start the toolkit on "nosuch": [^\n]*"nosuch"[^\n]*\n$')

    def test_what_the_toolkit_says_while_it_starts_still_reaches_standard_error(self):
        # Held while the toolkit starts, so that a platform it went past says nothing; given out
        # afterwards with its category, in order.
        proc = self.launch(env={"QT_LOGGING_RULES": "qt.qpa.plugin=true"})
        self.x.window_named("Form1")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.exit_code(proc), 0)
        lines = proc.stderr.read().splitlines()
        self.assertGreaterEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("qt.qpa.plugin: init_platform called"), lines)
        self.assertTrue(lines[1].startswith('qt.qpa.plugin: Attempting to load Qt platform plugin "xcb"'), lines)

    def test_an_empty_program_name_is_no_trouble(self):
        # What the kernel hands a program started with no arguments at all.
        environment = {k: v for k, v in self.x.env.items() if k != "DISPLAY"}
        # A working folder named keeps subprocess on fork and exec: from Python 3.13 it would take
        # posix_spawn, which refuses an empty argv[0] before the program is started at all.
        proc = subprocess.Popen([""], executable=self.exe, env=environment, cwd=os.getcwd(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procs.append(proc)
        self.assertEqual(self.exit_code(proc), 1)
        self.assertEqual(proc.stderr.read(),
                         "Kelvorn: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n")


if __name__ == "__main__":
    unittest.main()
