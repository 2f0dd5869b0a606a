"""Kelvorn in a Wayland session: which platform it ends on for every state of the two display
variables and the user's own choice, and what its windows look like on native Wayland."""

import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness.processes import environment, run, wait_for
from harness.wayland import BareX, Mutter, RefusingX, Sway, Weston, free_x_display

EXE = os.environ.get("KELVORN", "")

# Qt 6.4 and 6.8 name the Wayland plugin libqwayland-generic.so; Qt 6.11, which has it in its
# base, libqwayland.so.
PLUGINS = {"xcb": ("libqxcb.so",), "wayland": ("libqwayland-generic.so", "libqwayland.so")}


def text_width(text):
    """The ink width of text in the box's font here, where the desktop names none: the form's
    stand-in, DejaVu Sans, 8 points at 96 dpi."""
    font = run(["fc-match", "-f", "%{file}", "DejaVu Sans"], capture_output=True, text=True, check=True).stdout
    out = run(["/usr/bin/convert", "-density", "96", "-pointsize", "8", "-font", font, "label:" + text,
               "-trim", "-format", "%w", "info:-"], capture_output=True, text=True, check=True).stdout
    return int(out)


def ink_columns(png, x, y, width, height):
    """The columns of a screen area that hold dark pixels, as text in the usual colours does."""
    gray = run(["/usr/bin/convert", png, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    return sorted({i % width for i, v in enumerate(gray) if v < 100})


def pixel_reader(png):
    """A function giving the (r, g, b) bytes of a screenshot's pixel at (x, y); empty off the screen."""
    pixels = run(["/usr/bin/convert", png, "-depth", "8", "rgb:-"], "the screenshot's pixels", capture_output=True,
                 check=True).stdout
    width = int(run(["/usr/bin/identify", "-format", "%w", png], "the screenshot's width", capture_output=True,
                    text=True, check=True).stdout)
    return lambda x, y: pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] if 0 <= x < width and y >= 0 else b""


def loaded_platforms(pid):
    """The platform plugins the process has loaded: mapped executable. (The toolkit also maps
    plugins it only reads the metadata of, briefly and read-only.)"""
    try:
        with open("/proc/%d/maps" % pid) as f:
            maps = [line.split() for line in f]
    except OSError:
        return set()
    return {platform for fields in maps if len(fields) >= 6 and "x" in fields[1]
            for platform, libraries in PLUGINS.items() for library in libraries if fields[5].endswith("/" + library)}


class PlatformChoice(unittest.TestCase):
    """One weston with XWayland for every row: live, stale and unset for each display variable,
    crossed with the user's QT_QPA_PLATFORM."""

    @classmethod
    def setUpClass(cls):
        cls.weston = Weston(xwayland=True)
        cls.addClassCleanup(cls.weston.close)
        stale = os.path.join(cls.weston.runtime, "wayland-stale")
        s = socket.socket(socket.AF_UNIX)
        s.bind(stale)  # bound but never listening: what a compositor that died leaves behind
        s.close()
        cls.wayland = {"live": cls.weston.socket, "stale": "wayland-stale", "unset": None}
        cls.x = {"live": cls.weston.x_display, "stale": free_x_display(), "unset": None}
        # An X server that refuses a client without its cookie, as another user's does.
        cls.refusing = RefusingX()
        cls.addClassCleanup(cls.refusing.close)
        cls.x["refusing"] = cls.refusing.display

    def run_row(self, wayland, x, qpa, args=(), more=None, pass_fds=()):
        """Runs Kelvorn with the variables set so (live, stale, unset, or a name of its own; more:
        others, None unsets), and returns the platform it ends on, its exit code and its
        standard error."""
        env = environment(self.weston.env, {"WAYLAND_DISPLAY": self.wayland.get(wayland, wayland),
                                            "DISPLAY": self.x[x], "QT_QPA_PLATFORM": qpa, **(more or {})})
        proc = subprocess.Popen([EXE, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, pass_fds=pass_fds)
        # weston knows a client by the process that connected, which for a handed socket is
        # this one.
        client = os.getpid() if "WAYLAND_SOCKET" in env else proc.pid
        x_env = dict(env, DISPLAY=args[args.index("-display") + 1]) if "-display" in args else env

        def ended_on():
            # The toolkit may try a platform and go on to the next: the one that counts is where
            # Form1 shows.
            if "WAYLAND_DISPLAY" in env or "WAYLAND_SOCKET" in env:
                if "Form1" in self.weston.toplevels(client):
                    return "wayland"
            if "DISPLAY" in x_env and run(
                    ["xdotool", "search", "--onlyvisible", "--name", "^Form1$"], env=x_env,
                    capture_output=True).returncode == 0:
                return "xcb"
            return "ended" if proc.poll() is not None else None

        try:
            platform = wait_for(ended_on, "Form1 or the end")
            if platform == "ended":
                platform = None
            else:
                self.assertIn(platform, loaded_platforms(proc.pid))
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            code = proc.wait(10)
            return platform, code, proc.stderr.read()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()

    def test_every_combination(self):
        # WAYLAND_DISPLAY, DISPLAY, QT_QPA_PLATFORM: the platform it ends on (None: exit 1, one line)
        expected = {
            ("live", "live", None): "xcb", ("live", "stale", None): "wayland", ("live", "unset", None): "wayland",
            ("stale", "live", None): "xcb", ("stale", "stale", None): None, ("stale", "unset", None): None,
            ("unset", "live", None): "xcb", ("unset", "stale", None): None, ("unset", "unset", None): None,
            ("live", "live", "xcb"): "xcb", ("live", "stale", "xcb"): None, ("live", "unset", "xcb"): None,
            ("stale", "live", "xcb"): "xcb", ("stale", "stale", "xcb"): None, ("stale", "unset", "xcb"): None,
            ("unset", "live", "xcb"): "xcb", ("unset", "stale", "xcb"): None, ("unset", "unset", "xcb"): None,
            ("live", "live", "wayland"): "wayland", ("live", "stale", "wayland"): "wayland",
            ("live", "unset", "wayland"): "wayland",
            ("stale", "live", "wayland"): None, ("stale", "stale", "wayland"): None,
            ("stale", "unset", "wayland"): None,
            # Unset means the default name, wayland-0, which this private runtime folder lacks.
            ("unset", "live", "wayland"): None, ("unset", "stale", "wayland"): None,
            ("unset", "unset", "wayland"): None,
        }
        self.assertEqual(len(expected), 27)
        for (wayland, x, qpa), platform in expected.items():
            with self.subTest(WAYLAND_DISPLAY=wayland, DISPLAY=x, QT_QPA_PLATFORM=qpa):
                seen, code, err = self.run_row(wayland, x, qpa)
                self.assertEqual(seen, platform, err)
                if platform is None:
                    self.assertEqual(code, 1, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertRegex(err, r"^Kelvorn: cannot (open|use) ")
                else:
                    self.assertEqual(code, 0, err)
                    self.assertEqual(err, "")

    def test_the_line_names_what_was_tried(self):
        cases = [
            ("stale", "stale", None,
             'Kelvorn: cannot open display "%s"; cannot open Wayland display "wayland-stale": Connection refused\n'
             % self.x["stale"]),
            ("unset", "unset", None, "Kelvorn: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"),
            ("unset", "live", "wayland",
             'Kelvorn: cannot open Wayland display "wayland-0": No such file or directory\n'),
            ("live", "unset", "xcb", "Kelvorn: cannot open a display: DISPLAY is not set\n"),
            # libxcb writes the server's refusal to standard error itself; the line says it all.
            ("unset", "refusing", None, 'Kelvorn: cannot open display "%s"\n' % self.x["refusing"]),
        ]
        for wayland, x, qpa, line in cases:
            with self.subTest(WAYLAND_DISPLAY=wayland, DISPLAY=x, QT_QPA_PLATFORM=qpa):
                self.assertEqual(self.run_row(wayland, x, qpa)[2], line)

    def test_other_ways_to_name_a_display(self):
        handed = socket.socket(socket.AF_UNIX)
        handed.connect(os.path.join(self.weston.runtime, self.weston.socket))
        self.addCleanup(handed.close)
        path = os.path.join(self.weston.runtime, self.weston.socket)
        cases = [
            # description, WAYLAND_DISPLAY, DISPLAY, arguments, other variables, platform, standard error
            ("an absolute WAYLAND_DISPLAY", path, "unset", (), {}, "wayland", ""),
            ("a socket handed over in WAYLAND_SOCKET", "unset", "unset", (),
             {"WAYLAND_SOCKET": str(handed.fileno())}, "wayland", ""),
            ("no XDG_RUNTIME_DIR for a relative name", "live", "unset", (), {"XDG_RUNTIME_DIR": None}, None,
             'Kelvorn: cannot open Wayland display "%s": XDG_RUNTIME_DIR is not set\n' % self.weston.socket),
            ("a name that looks like a placeholder", "no%2such", "unset", (), {}, None,
             'Kelvorn: cannot open Wayland display "no%2such": No such file or directory\n'),
            ("-platform before QT_QPA_PLATFORM", "live", "unset", ("-platform", "wayland"),
             {"QT_QPA_PLATFORM": "xcb"}, "wayland", ""),
            ("-display before DISPLAY", "unset", "stale", ("-display", self.x["live"]), {}, "xcb", ""),
            # The toolkit takes the last -platform; the first once decided, and the program ran
            # on a platform nobody had checked, or on none.
            ("-platform twice, the last usable", "live", "unset", ("-platform", "xcb", "-platform", "wayland"), {},
             "wayland", ""),
            ("-platform twice, the last unusable", "live", "unset", ("-platform", "wayland", "--platform", "xcb"), {},
             None, "Kelvorn: cannot open a display: DISPLAY is not set\n"),
            # On to Wayland without a word: the refusal is the X server's business.
            ("an X server that refuses the connection", "live", "refusing", (), {"XAUTHORITY": "/dev/null"},
             "wayland", ""),
        ]
        for description, wayland, x, args, more, platform, err in cases:
            with self.subTest(description):
                seen, code, seen_err = self.run_row(wayland, x, None, args, more, pass_fds=(handed.fileno(),))
                self.assertEqual((seen, code, seen_err), (platform, 0 if platform else 1, err))


class XOnDemand(unittest.TestCase):
    """weston starts XWayland on the first X client: going to Wayland must not be one."""

    def test_going_to_wayland_leaves_the_x_server_unstarted(self):
        weston = Weston(xwayland=True, start_x=False)
        self.addCleanup(weston.close)
        # No session bus either, as in a bare session: its autolaunch would look for DISPLAY.
        env = dict(weston.env, WAYLAND_DISPLAY=weston.socket, DISPLAY=weston.x_display)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for qpa, x_wanted in (("wayland", False), (None, True)):
            with self.subTest(QT_QPA_PLATFORM=qpa):
                run_env = dict(env, **({"QT_QPA_PLATFORM": qpa} if qpa else {}))
                proc = subprocess.Popen([EXE], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
                try:
                    wait_for(lambda: loaded_platforms(proc.pid), "a platform")
                    # Long enough for the form to be up and the late start-up jobs to have run.
                    time.sleep(1.0)
                    self.assertEqual(weston.x_started(), x_wanted)
                finally:
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(10), 0)
                    self.assertEqual(proc.stderr.read(), "")
                    proc.stderr.close()


class WestonXWayland(unittest.TestCase):
    """weston's window manager for X clients publishes no frame extents, and the window it frames
    a client in holds a transparent margin for the frame's shadow around the frame it draws."""

    @classmethod
    def setUpClass(cls):
        cls.x = BareX()
        cls.addClassCleanup(cls.x.close)
        cls.weston = Weston(xwayland=True, nested_in=cls.x)
        cls.addClassCleanup(cls.weston.close)

    def client_area(self, title):
        """The screen rectangle of an X window's own pixels, from the region weston knows is
        opaque there, one pixel around it."""
        m = re.search(r"top-level window '%s'.*\n.*\n\s*\[opaque: \((\d+), (\d+)\) -> \((\d+), (\d+)\)\]"
                      % re.escape(title), self.weston.scene())
        if not m:
            return None
        x1, y1, x2, y2 = map(int, m.groups())
        return (x1 + 1, y1 + 1, x2 - x1 - 2, y2 - y1 - 2)

    def frame_on_the_screen(self, shot, client):
        """The frame weston draws around client, found in the screenshot by walking out from the
        client across the frame's colour to where the shadow or the desktop begins."""
        left, top, width, height = client
        at = pixel_reader(shot)

        # The title bar shades gently from top to bottom; the shadow starts sharply darker.
        def edge(x, y, dx, dy):
            while at(x + dx, y + dy) and sum(abs(a - b) for a, b in zip(at(x, y), at(x + dx, y + dy))) < 24:
                x, y = x + dx, y + dy
            return x, y
        middle = top + height // 2
        # Between the title bar's icon and its caption, above the line that ends it.
        column = left + 40
        frame_left = edge(left - 1, middle, -1, 0)[0]
        frame_right = edge(left + width, middle, 1, 0)[0]
        frame_top = edge(column, top - 10, 0, -1)[1]
        frame_bottom = edge(column, top + height, 0, 1)[1]
        return (frame_left, frame_top, frame_right - frame_left + 1, frame_bottom - frame_top + 1)

    def start_on_x(self):
        """Kelvorn on weston's X server, ended however the test ends."""
        env = dict(self.weston.env, DISPLAY=self.weston.x_display, QT_QPA_PLATFORM="xcb")
        proc = subprocess.Popen([EXE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def end():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
        self.addCleanup(end)
        return proc

    def end_quietly(self, proc):
        """SIGTERM ends Kelvorn with 0, and it said nothing."""
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        self.assertEqual(proc.stderr.read(), "")

    def stacked(self):
        """The program's top-level windows from the top down, as weston stacks them."""
        return re.findall(r"top-level window '(Form1|Kelvorn)'", self.weston.scene())

    def test_box_is_whole_on_the_screen_over_form1(self):
        # weston places a window that names its owner (WM_TRANSIENT_FOR) itself, at a random
        # place in the work area of the pointer's output, whatever place it asks for, and
        # ignores the place in a later request: the box's centre is weston's. What stays the
        # program's: the box comes up over Form1, whole on the screen, below weston's panel.
        proc = self.start_on_x()
        form = wait_for(lambda: self.client_area("Form1"), "Form1 on the screen")
        # weston follows the pointer from the moment it enters its window, at the X screen's
        # top left; Button1 at (80, 32), 75x25, reached by way of a point beside it.
        for args in (("mousemove", "1279", "1023"), ("mousemove", str(form[0] + 110), str(form[1] + 40)),
                     ("mousemove", str(form[0] + 117), str(form[1] + 44)), ("click", "1")):
            run(["xdotool", *args], env=self.x.env, check=True, capture_output=True)
        box = wait_for(lambda: self.client_area("Kelvorn"), "the box on the screen")
        self.assertEqual(self.stacked(), ["Kelvorn", "Form1"], "the box over Form1")
        # weston's frame around it: 6 pixels on three sides, its title bar 27 high; its
        # panel takes the output's top 32 pixels.
        left, top, width, height = box
        frame = (left - 6, top - 27, width + 12, height + 33)
        self.assertTrue(frame[0] >= 0 and frame[1] >= 32 and frame[0] + frame[2] <= 1024
                        and frame[1] + frame[3] <= 768, "the box's frame %r off the 1024x768 screen" % (frame,))
        self.end_quietly(proc)

    def test_form_s_frame_on_the_screen_is_its_stored_size(self):
        proc = self.start_on_x()
        # The window is first mapped before its frame is known, and sized again once it is read.
        seen = []

        def frame():
            client = self.client_area("Form1")
            if client is None:
                return None
            seen.append((self.frame_on_the_screen(self.weston.screenshot("weston-xwayland-form.png"), client),
                         client))
            return seen[-1][0][2:] == (258, 159)
        try:
            wait_for(frame, "Form1's frame at its stored size", timeout=10)
        except AssertionError:
            self.fail("the frame on the screen %r around the client %r" % seen[-1] if seen else "no Form1")
        self.end_quietly(proc)


class NativeWayland(unittest.TestCase):
    """weston nested in a private X server, which carries real input to Kelvorn."""

    @classmethod
    def setUpClass(cls):
        cls.x = BareX()
        cls.addClassCleanup(cls.x.close)
        cls.weston = Weston(nested_in=cls.x)
        cls.addClassCleanup(cls.weston.close)
        wait_for(lambda: "IsViewable" in run(
            ["xwininfo", "-name", "Weston Compositor - screen0"], env=cls.x.env, capture_output=True,
            text=True).stdout, "weston's window")


    def click(self, window, x, y):
        """A real click at (x, y) inside a Wayland window. Unlike a key, it needs no keyboard
        focus, which a client cannot be seen to have from outside."""
        # weston follows the pointer only from the moment it enters its window, which sits at
        # the X screen's top left.
        for args in (("mousemove", "1279", "1023"), ("mousemove", str(window[0] + x), str(window[1] + y)),
                     ("click", "1")):
            run(["xdotool", *args], env=self.x.env, check=True, capture_output=True)

    def setUp(self):
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stderr.close()

    def launch(self, *args, exe=EXE):
        env = dict(self.weston.env, WAYLAND_DISPLAY=self.weston.socket)
        p = subprocess.Popen([exe, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.procs.append(p)
        return p

    def press_button1(self, proc, form, box_title):
        """Clicks Button1 until the report box is up: under load weston can take a click in
        before the client is ready for it. A second click while the count runs is harmless,
        since the box disables the form before it reads input."""
        for _ in range(3):
            # Button1 at (80, 32) in the client, 75x25, below the toolkit's frame (3 left, 30 top).
            self.click(form, 3 + 80 + 37, 30 + 32 + 12)
            try:
                return wait_for(lambda: self.weston.toplevels(proc.pid).get(box_title), "the box", timeout=5)
            except AssertionError:
                pass
        self.fail("no report box after three clicks on Button1")

    def window(self, proc, title):
        return wait_for(lambda: self.weston.toplevels(proc.pid).get(title), "%r on Wayland" % title)

    def end(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        self.assertEqual(proc.stderr.read(), "")

    def test_the_window_and_the_report_box(self):
        long_name = os.path.join(self.weston.tmp, "Measuringhowlongcountingtakes")
        shutil.copy(EXE, long_name)
        for exe, caption in ((EXE, "Kelvorn"), (long_name, "Measuringhowlongcountingtakes")):
            with self.subTest(caption):
                proc = self.launch(exe=exe)
                form = self.window(proc, "Form1")
                self.assertEqual(form[2:4], (258, 159), "the outer size, the toolkit's frame included")
                self.assertFalse(form[4], "the main window keeps the toolkit's frame")
                # Named for the desktop entry, whatever the executable's name, so that the desktop
                # finds the entry's icon.
                self.assertEqual(self.weston.app_ids(proc.pid).get("Form1"), "org.kelvorn.Kelvorn")
                self.press_button1(proc, form, caption)
                # The box draws its own title bar: the toolkit's frame, which cuts the caption and
                # offers minimise and maximise, is not around it. (Its first view can precede its
                # first drawing, which is not yet opaque at all.)
                box = wait_for(lambda: (lambda b: b if b and b[4] else None)(self.weston.toplevels(proc.pid).get(caption)),
                               "the box drawn without the toolkit's frame", timeout=3)
                # The caption's ink in the title bar, left of the close box, is as wide as the
                # caption set in the box's font (a cut one is narrower), and centred.
                shot = self.weston.screenshot("wayland-report-%s.png" % caption)
                ink = ink_columns(shot, box[0], box[1] + 4, box[2] - 30, 22)
                self.assertTrue(ink, "no caption drawn")
                self.assertLessEqual(abs(ink[-1] - ink[0] + 1 - text_width(caption)), 6, "the caption is cut")
                self.assertLessEqual(abs((ink[0] + ink[-1]) / 2 - box[2] / 2), 3, "caption not centred")
                # OK: centred, 23 pixels high, 12 above the bottom.
                self.click(box, box[2] // 2, box[3] - 12 - 11)
                wait_for(lambda: caption not in self.weston.toplevels(proc.pid), "the box to close")
                self.end(proc)

    def test_the_box_keeps_its_keys_after_a_click_on_the_form(self):
        # The compositor gives the keyboard to the window clicked, the form below the box.
        proc = self.launch()
        form = self.window(proc, "Form1")
        # Points of each part; the compositor places the box where it likes, over some of them.
        places = {"the client area": [(3 + x, 30 + y) for x in (20, 200) for y in (20, 110)],
                  "the title bar": [(x, 12) for x in (40, 130, 200)]}
        for where, points in places.items():
            for key in ("Escape", "Return"):
                with self.subTest(click=where, key=key):
                    box = self.press_button1(proc, form, "Kelvorn")
                    inside = lambda x, y: box[0] <= form[0] + x < box[0] + box[2] and box[1] <= form[1] + y < box[1] + box[3]
                    x, y = next((p for p in points if not inside(*p)), (None, None))
                    if x is None:
                        self.skipTest("the box covers %s" % where)
                    self.click(form, x, y)
                    # The click reaches the form before the key, and the box, shown anew where the
                    # compositor leaves the keyboard on the form, is up again.
                    time.sleep(0.6)
                    wait_for(lambda: "Kelvorn" in self.weston.toplevels(proc.pid), "the box still up after the click", 2)
                    run(["xdotool", "key", key], env=self.x.env, check=True, capture_output=True)
                    wait_for(lambda: "Kelvorn" not in self.weston.toplevels(proc.pid), "the box to close", 5)
        self.end(proc)

    def test_show_commands(self):
        cases = [
            ("-maximized", lambda f: self.assertEqual(f[2:4], (1024, 768 - 32), "the output less the panel")),
        ]
        for option, check in cases:
            with self.subTest(option):
                proc = self.launch(option)
                check(wait_for(lambda: (lambda f: f if f and f[2] > 258 else None)(
                    self.weston.toplevels(proc.pid).get("Form1")), "Form1 maximised"))
                self.end(proc)

    def test_iconic_leaves_the_screen_after_the_first_showing(self):
        proc = self.launch("-iconic")
        # The window is mapped first (the toolkit's plugin is loaded and the process stays), then
        # the compositor takes it off the screen; weston keeps minimised windows out of its scene.
        wait_for(lambda: "wayland" in loaded_platforms(proc.pid), "the Wayland plugin")
        time.sleep(1.0)
        self.assertIsNone(proc.poll())
        self.assertNotIn("Form1", self.weston.toplevels(proc.pid))
        self.end(proc)


def committed_sizes(protocol_log):
    """The buffer sizes the client committed, each with the toplevel size it had agreed to by
    then (None before it agreed to any), read from the client's WAYLAND_DEBUG log. libwayland
    1.21 (Debian 12) writes an object as "wl_buffer@36"; 1.23 (Debian 13) as "wl_buffer#36",
    after the name of the event queue ("{Default Queue}")."""
    sizes, pending, agreed, seen = {}, None, None, []
    for line in protocol_log.splitlines():
        if m := re.search(r"\](?: \{[^}]*\})? xdg_toplevel[@#]\d+\.configure\((\d+), (\d+),", line):
            pending = (int(m.group(1)), int(m.group(2)))
        elif re.search(r"-> xdg_surface[@#]\d+\.ack_configure\(", line):
            agreed = pending if pending and pending != (0, 0) else agreed
        elif m := re.search(r"create_buffer\(new id wl_buffer[@#](\d+), \d+, (\d+), (\d+),", line):
            sizes[m.group(1)] = (int(m.group(2)), int(m.group(3)))
        elif m := re.search(r"-> wl_surface[@#]\d+\.attach\(wl_buffer[@#](\d+),", line):
            seen.append((sizes.get(m.group(1)), agreed))
    return seen


@unittest.skipUnless(shutil.which("mutter") and shutil.which("dbus-run-session"), "mutter is not installed")
class MutterWayland(unittest.TestCase):
    """mutter answers a window's first commit at once, before it hears that the window is to be
    maximised, and keeps the size of the first frame committed after the maximised size."""

    def test_maximized_commits_only_the_maximised_size(self):
        mutter = Mutter()
        self.addCleanup(mutter.close)
        proc = subprocess.Popen([EXE, "-maximized"], env=dict(mutter.env, WAYLAND_DEBUG="client"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True)
        reader.start()
        try:
            # The client's own log is the only view of its frames here: until its first frame,
            # then a few frames more for a stale one to follow.
            wait_for(lambda: committed_sizes("".join(lines)), "the first frame", timeout=30)
            time.sleep(0.5)
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            reader.join(10)
            proc.stderr.close()
        log = "".join(lines)
        self.assertEqual(proc.returncode, 0, log[-2000:])
        seen = committed_sizes(log)
        self.assertTrue(seen, "nothing committed")
        self.assertEqual(seen[0][1], (1024, 768), "the first frame comes after the maximised size")
        self.assertEqual([size for size, agreed in seen if size != agreed], [], seen)


@unittest.skipUnless(shutil.which("sway"), "sway is not installed")
class SwayWayland(unittest.TestCase):
    """sway offers to draw every window's frame, tiled or floating, and draws its title bar over
    a tiled window whatever the window draws: the program takes the offer and draws none."""

    def test_form_takes_sway_s_frame_and_draws_none_of_its_own(self):
        for floating in (True, False):
            with self.subTest("floating" if floating else "tiled, as sway's stock configuration has it"):
                sway = Sway(floating=floating)
                self.addCleanup(sway.close)
                self.check_form(sway, floating)

    def check_form(self, sway, floating):
        proc = subprocess.Popen([EXE], env=sway.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        try:
            # sway tells who draws the frame once the window has settled in. Its frame lies around
            # the client, which has the stored outer size where sway leaves the size to it.
            seen, clients = [], {}
            try:
                wait_for(lambda: seen.append(sway.windows(proc.pid, clients).get("Form1"))
                         or (seen[-1] and seen[-1][1] == "normal"
                             and (not floating or clients["Form1"][2:] == (258, 159))),
                         "Form1 in sway's frame")
            except AssertionError:
                self.fail("Form1's outer frame and border on sway: %r, its client %r"
                          % (seen[-1], clients.get("Form1")))
            # The toolkit's frame would put its title bar at the top of the client: there the
            # client holds only the form's colour, as far down as Button1.
            left, top, width, _ = clients["Form1"]
            at = pixel_reader(sway.screenshot("sway-form-%s.png" % ("floating" if floating else "tiled")))
            form = at(left + 10, top + 20)
            drawn = {at(x, y) for x in range(left + 2, left + width - 2) for y in range(top + 1, top + 28)}
            self.assertEqual(drawn, {form}, "a title bar drawn inside Form1")
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(10), 0)
            self.assertEqual(proc.stderr.read(), "")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()


@unittest.skipUnless(shutil.which("sway"), "sway is not installed")
class SwayOwnerClick(unittest.TestCase):
    """sway nested in a private X server, which carries real input, with XWayland: sway raises a
    floating window that is clicked, Form1 too while the box blocks it, and answers a request to
    bring the box forward by marking it urgent only."""

    @classmethod
    def setUpClass(cls):
        cls.x = BareX()
        cls.addClassCleanup(cls.x.close)
        cls.sway = Sway(nested_in=cls.x, xwayland=True)
        cls.addClassCleanup(cls.sway.close)

    def point(self, x, y):
        """Moves the pointer to (x, y) on the screen by way of a point beside it: XWayland under
        sway drops the first press after a pointer that jumps into a window with no motion inside
        it (a minimal toolkit dialog as well), which a hand's pointer never does."""
        for args in (("mousemove", str(x - 3), str(y - 2)), ("mousemove", str(x), str(y))):
            run(["xdotool", *args], env=self.x.env, check=True, capture_output=True)
            time.sleep(0.05)

    def click(self, x, y):
        self.point(x, y)
        run(["xdotool", "click", "1"], env=self.x.env, check=True, capture_output=True)

    def settled_box(self, proc):
        """The box's own surface on the screen once sway reads it the same twice, 0.2 s apart:
        mapped, the box is not drawn for a moment, and sway 1.10 reads its place a title bar's
        height higher meanwhile."""
        seen = [None]

        def settled():
            time.sleep(0.2)
            clients = {}
            self.sway.windows(proc.pid, clients)
            seen.append(clients.get("Kelvorn"))
            return seen[-1] is not None and seen[-1] == seen[-2]
        wait_for(settled, "the box's place to settle", 5)
        return seen[-1]

    def test_a_click_on_the_form_brings_the_box_forward(self):
        platforms = {"native Wayland": {},
                     "XWayland": {"WAYLAND_DISPLAY": None, "DISPLAY": self.sway.x_display, "QT_QPA_PLATFORM": "xcb"}}
        for platform, changes in platforms.items():
            with self.subTest(platform):
                proc = subprocess.Popen([EXE], env=environment(self.sway.env, changes), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
                try:
                    self.check(proc)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()

    def check(self, proc):
        # Until sway has placed it: floating, the window is centred once it has committed its size.
        clients, seen = {}, []
        wait_for(lambda: self.sway.windows(proc.pid, clients).get("Form1") and clients["Form1"][2:] == (258, 159)
                 and seen.append(clients["Form1"]) is None and seen[-2:] == [clients["Form1"]] * 2,
                 "Form1 floating at its size, in place")
        left, top, _, _ = clients["Form1"]
        # Button1 at (80, 32), 75x25, clicked until the box is up: under load sway can hand a
        # click over before the client is ready for it, and a second one while the count runs is
        # harmless, since the box disables the form before it reads input. The count itself takes
        # seconds in the sanitizer's build on a loaded machine.
        seen = []
        for _ in range(3):
            self.sway.windows(proc.pid, clients)
            left, top, _, _ = clients["Form1"]
            self.click(left + 117, top + 44)
            try:
                wait_for(lambda: seen.append(self.sway.floating(proc.pid)) or seen[-1] == (["Form1", "Kelvorn"], "Kelvorn"),
                         "the box over Form1", 10)
                break
            except AssertionError:
                pass
        else:
            self.fail("no box over Form1 with the keyboard after three clicks on Button1: %r" % (seen[-1],))
        box = self.settled_box(proc)
        bx, by, bw, bh = box
        # A corner of Form1's client area the box does not cover.
        x, y = next((x, y) for x, y in ((left + 8, top + 8), (left + 250, top + 150))
                    if not (bx <= x < bx + bw and by <= y < by + bh))
        self.click(x, y)
        seen = []
        try:
            wait_for(lambda: seen.append(self.sway.floating(proc.pid)) or seen[-1] == (["Form1", "Kelvorn"], "Kelvorn"),
                     "the box back over Form1 with the keyboard", 5)
        except AssertionError:
            self.sway.screenshot("sway-owner-click.png")
            self.fail("sway's floating windows from the bottom up, and the one with the keyboard: %r" % (seen[-1],))
        self.assertEqual(self.settled_box(proc), box, "the box back in its place")
        # The box takes a click again: OK, centred, 23 pixels high, 12 above the bottom.
        self.click(bx + bw // 2, by + bh - 12 - 11)
        wait_for(lambda: "Kelvorn" not in self.sway.windows(proc.pid), "OK to close the box", 5)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0)
        self.assertEqual(proc.stderr.read(), "")


if __name__ == "__main__":
    unittest.main()
