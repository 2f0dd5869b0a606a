"""A private X server with a real window manager, and the means to use a program on it as a
person would: find its windows, type, click, read the clipboard and the window manager's view."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness.processes import (LESS_THAN_A_COUNT, closes_on_failure, cpu_seconds, environment, forget_display,
                               note_display, read_line, rests, start_session_bus, stop, stop_session, wait_for,
                               wait_until_handled)
from harness.processes import run as run_command


def run(*args, env=None, check=True):
    return run_command(args, env=env, check=check, capture_output=True, text=True).stdout


# How each window manager is started: its command line, whether it needs a session bus, and
# what it needs written first. Compositing is off throughout: a compositor keeps what it shows
# apart from what the windows hold, and the tests read the screen as Xvfb has it.
WINDOW_MANAGERS = {
    "openbox": (["openbox"], False),
    "xfwm4": (["xfwm4", "--compositor=off"], True),
    "metacity": (["metacity", "--no-composite"], True),
    "icewm": (["icewm"], False),
    "fluxbox": (["fluxbox"], False),
    "kwin": (["kwin_x11"], True),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], True),
    "twm": (["twm"], False),
    "ctwm": (["ctwm", "-W"], False),
    "fvwm": (["fvwm"], False),
    # Its stock configuration less the bar, which the suite's dock stands in for.
    "i3": (["i3"], False),
    # Two that give each client an X border of their own and no frame, floating every window:
    # dwm once its floating layout is chosen, bspwm by a rule.
    "dwm": (["dwm"], False),
    "bspwm": (["bspwm"], False),
    # Its stock profile, which needs no first-run wizard, in the session's own home.
    "enlightenment": (["enlightenment_start", "-profile", "standard"], True),
}


# Managers that do not name themselves on the root: they are running once they redirect the
# root's children.
UNNAMED_MANAGERS = {"twm", "ctwm"}


def no_x11_manager(wm):
    """Why the window manager wm, as installed, cannot manage an X server at all; None when it
    can. Such a row is skipped, saying so, while the manager's Wayland rows still run."""
    if wm == "mutter" and not re.search(r"^\s*--x11\b", run("mutter", "--help", check=False), re.M):
        # GNOME 50 has no X11 session, and mutter 50 (Debian 14) no X11 window manager with it.
        return "%s runs only as a Wayland compositor: it has no --x11" % run("mutter", "--version", check=False).strip()
    return None


class XSession:
    @closes_on_failure
    def __init__(self, dpi=96, wm="openbox", screen="1280x1024"):
        self.tmp = tempfile.mkdtemp(prefix="kelvorn-x-")
        self.bus = self.wm = self.xvfb = None
        self.docks = []
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24", "-dpi", str(dpi),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            number = read_line(read_fd, "Xvfb to name its display").strip()
        finally:
            os.close(read_fd)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        note_display(self.display)
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "LC_", "WAYLAND", "DBUS_SESSION", "XDG_CONFIG", "KWIN_"))}
        # No buses unless a test brings its own: the program must do without them. Left unset,
        # the session bus would be started through the display (libdbus's autolaunch) by the
        # first program on it, seconds on a busy machine, and left running after the test.
        self.env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", HOME=self.tmp,
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"), XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-session-bus"))
        if dpi != 96:
            self.x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   "Xft.dpi:\t%d\n" % dpi)
        self.wm = self._start_window_manager(wm) if wm else None

    def _start_window_manager(self, wm):
        """wm: a name from WINDOW_MANAGERS, or a command line of a window manager of the test's own."""
        command, needs_bus = WINDOW_MANAGERS[wm] if isinstance(wm, str) else (list(wm), False)
        env = dict(self.env)
        if needs_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._session_bus()
        if wm == "fluxbox":
            # fluxbox paints the root itself unless told not to, over what the tests read.
            os.makedirs(os.path.join(self.tmp, ".fluxbox"))
            with open(os.path.join(self.tmp, ".fluxbox", "overlay"), "w") as f:
                f.write("background: none\n")
        elif wm == "twm":
            # twm lets the user place with the mouse a window that names no place of its own,
            # as the readiness probe does.
            with open(os.path.join(self.tmp, ".twmrc"), "w") as f:
                f.write("RandomPlacement\n")
        elif wm == "i3":
            config = os.path.join(self.tmp, "i3.conf")
            with open(config, "w") as f:
                f.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\n")
            command = command + ["-c", config]
        elif wm == "bspwm":
            config = os.path.join(self.tmp, "bspwmrc")
            with open(config, "w") as f:
                f.write("#!/bin/sh\nbspc config border_width 1\nbspc rule -a '*' state=floating\n")
            os.chmod(config, 0o755)
            # Its socket goes with the session, not into the system's temporary folder.
            env["BSPWM_SOCKET"] = os.path.join(self.tmp, "bspwm-socket")
            command = command + ["-c", config]
        elif wm == "kwin":
            env.update(KWIN_COMPOSE="N", QT_QPA_PLATFORM="xcb")
        elif wm == "mutter":
            # GNOME Shell's setting: the box is attached to the window it belongs to.
            run("gsettings", "set", "org.gnome.mutter", "attach-modal-dialogs", "true", env=env)
            # Without a backend that keeps it, the setting would be gone before mutter reads it.
            setting = run("gsettings", "get", "org.gnome.mutter", "attach-modal-dialogs", env=env).strip()
            if setting != "true":
                raise AssertionError("gsettings does not keep attach-modal-dialogs (%r)" % setting)
        # A manager that names itself and then never takes a window over is a fault of its own
        # start; it is started again, once, and said so on standard error, where a count of
        # restarts over many runs can be read.
        for attempt in range(2):
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                ready = self._wm_redirecting if isinstance(wm, str) and wm in UNNAMED_MANAGERS else self._wm_running
                self.wait_for(ready, "the window manager %s" % wm, 20)
                if isinstance(wm, str):
                    self._wait_until_managing(wm)
                if wm == "dwm":
                    # Its floating layout, on its stock key.
                    self.x("xdotool", "key", "alt+f")
                elif wm == "enlightenment":
                    self._close_acpi_warning()
                return process
            except AssertionError as e:
                stop(process, timeout=0)
                if attempt == 1:
                    raise
                print("window manager restarted: %s" % e, file=sys.stderr)

    def _wait_until_managing(self, wm):
        """Until the window manager takes a new window over. openbox names itself on the root and
        then, still starting, drops the map requests it has queued: a probe mapped then is never
        managed, while the same probe mapped again a moment later is, within 15 ms. So the probe
        is offered again until it is taken."""
        from Xlib import X
        d = self._xlib()
        try:
            probe = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
            state = d.intern_atom("WM_STATE")

            def managed():
                value = probe.get_full_property(state, X.AnyPropertyType)
                return value is not None and len(value.value) > 0 and value.value[0] == 1  # NormalState

            deadline = time.monotonic() + 20
            while True:
                probe.map()
                d.sync()
                try:
                    self.wait_for(managed, "the window manager %s to manage a window" % wm, 0.5, poll=0.01)
                    break
                except AssertionError:
                    if time.monotonic() > deadline:
                        raise
                probe.unmap()
                d.sync()
            probe.destroy()
            d.sync()
        finally:
            d.close()

    def _close_acpi_warning(self):
        """Enlightenment warns in a box of its own, in the screen's middle and with the keyboard,
        where the kernel has ACPI and no acpid answers; the tests' windows go there too."""
        if not os.path.exists("/proc/acpi") or os.path.exists("/var/run/acpid.socket"):
            return
        found = lambda: run("xdotool", "search", "--name", "^ACPI Error$", env=self.env, check=False).split()
        try:
            # Enlightenment 0.25 puts it up some 5 s after its start; 0.27 (Debian 13's) none.
            warnings = self.wait_for(found, "Enlightenment's ACPI warning", 20)
        except AssertionError:
            return
        for window in warnings:
            self.x("xdotool", "windowclose", window, check=False)
        self.wait_for(lambda: not found(), "Enlightenment's ACPI warning to close", 5)

    def _session_bus(self):
        if self.bus is None:
            self.bus, self.bus_address = start_session_bus(self.env)
        return self.bus_address

    def add_dock(self, height=44, span=None):
        """A panel along the screen's bottom edge that reserves height pixels, as a desktop's
        dock does, across the screen or from span's first x to its last; it stays until the
        session closes."""
        from Xlib import X, Xatom
        self.dock_display = d = self._xlib()
        screen = d.screen()
        bottom = screen.height_in_pixels
        first, last = span or (0, screen.width_in_pixels - 1)
        width = last - first + 1
        dock = screen.root.create_window(first, bottom - height, width, height, 0, X.CopyFromParent,
                                         background_pixel=screen.black_pixel)
        dock.change_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                             [d.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
        dock.change_property(d.intern_atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, 0, height])
        dock.change_property(d.intern_atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                             [0, 0, 0, height, 0, 0, 0, 0, 0, 0, first, last])
        dock.map()
        d.sync()
        self.docks.append((height, first, last))

    def close(self):
        if getattr(self, "dock_display", None) is not None:
            self.dock_display.close()
        # What the window manager or the bus started (a service the bus activated for it, say)
        # ends with them.
        stop_session(self.tmp, self.wm, self.bus, self.xvfb)
        forget_display(getattr(self, "display", None))
        shutil.rmtree(self.tmp, ignore_errors=True)

    def kill_server(self):
        """Ends the X server as a crash would, and removes the socket and lock it cannot."""
        self.xvfb.kill()
        self.xvfb.wait()
        forget_display(self.display)

    def _wm_running(self):
        out = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=self.env, check=False)
        return "window id" in out

    def _wm_redirecting(self):
        from Xlib import X
        d = self._xlib()
        try:
            return bool(d.screen().root.get_attributes().all_event_masks & X.SubstructureRedirectMask)
        finally:
            d.close()

    wait_for = staticmethod(wait_for)

    # --- the program ---------------------------------------------------------------------

    def start(self, exe, *args, env=None):
        """exe run in the session, env's variables set over the session's (None unsets one)."""
        return subprocess.Popen([exe, *args], env=environment(self.env, env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    # --- windows -------------------------------------------------------------------------

    def x(self, *args, check=True):
        return run(*args, env=self.env, check=check)

    def visible_windows(self, name):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def window_named(self, name, timeout=10.0):
        """The visible window whose title is exactly name. Mutter 48 (Debian 13) has its X11
        frames drawn by a client of their own, mutter-x11-frames, whose frame windows carry the
        title of the window they hold; such a frame is not the program's window."""
        def find():
            for w in self.visible_windows("^" + re.escape(name) + "$"):
                # A property that is there reads "_MUTTER_FRAME_FOR(WINDOW): ..."; one that is not,
                # "not found", or "no such atom" where no mutter ever ran on the server.
                if self.title(w) == name and not self.prop(w, "_MUTTER_FRAME_FOR").startswith("_MUTTER_FRAME_FOR("):
                    return w
            return None
        return self.wait_for(find, "a window named %r" % name, timeout)

    def client_named(self, name):
        """A window named name that the window manager manages, mapped or not (an iconic
        window is not viewable); None while there is none."""
        out = self.x("xdotool", "search", "--name", "^" + re.escape(name) + "$", check=False)
        for w in (int(w) for w in out.split()):
            state = self.prop(w, "WM_STATE")
            if "WM_STATE" in state and "not found" not in state:
                return w
        return None

    def title(self, window):
        out = self.x("xprop", "-id", str(window), "_NET_WM_NAME", check=False)
        m = re.search(r'= "(.*)"$', out.strip())
        return m.group(1) if m else None

    def prop(self, window, name):
        return self.x("xprop", "-id", str(window), name, check=False).strip()

    def active_window(self):
        """The window with the keyboard focus. (The window manager's _NET_ACTIVE_WINDOW can
        still name an id that a new process's window has been given again.)"""
        out = self.x("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def wait_active(self, window, timeout=10.0):
        self.wait_for(lambda: self.active_window() == window, "window %d to be active" % window, timeout)

    def modal_box(self, owner, timeout=10.0):
        """The active window once it is a viewable window other than owner: a box is up and has the focus."""
        def find():
            w = self.active_window()
            if w is not None and w != owner and "IsViewable" in self.x("xwininfo", "-id", str(w), check=False):
                return w
            return None
        return self.wait_for(find, "a box to be up and focused", timeout)

    def frame_geometry(self, window):
        """The outer frame: the ancestor of the client that is a child of the root."""
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", self.x("xwininfo", "-tree", "-id", str(window))).group(1), 16)
        current = window
        while True:
            tree = self.x("xwininfo", "-tree", "-id", str(current))
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
            if parent == root:
                break
            current = parent
        return self.geometry(current)

    def outer_frame(self, window):
        """The outer frame as the window manager declares it: the client grown by
        _NET_FRAME_EXTENTS. (The frame's own window can be larger: mutter's holds invisible
        resize borders, fluxbox's draws its border as an X border.) Where it declares none, the
        window it wraps around the client, X border included (twm's)."""
        left, top, width, height = self.geometry(window)
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)$", self.prop(window, "_NET_FRAME_EXTENTS"))
        if not m:
            return self.wrapping_frame(window)
        l, r, t, b = (int(v) for v in m.groups())
        return (left - l, top - t, width + l + r, height + t + b)

    def wrapping_frame(self, window):
        """The window's outermost ancestor below the root, X border included; the window itself
        when it is not wrapped."""
        d = self._xlib()
        try:
            w = d.create_resource_object("window", window)
            root = d.screen().root
            while True:
                parent = w.query_tree().parent
                if parent is None or parent.id == root.id or parent.id == 0:
                    break
                w = parent
            g = w.get_geometry()
            # A child of the root: its place is its border's outer corner.
            return (g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width)
        finally:
            d.close()

    def supports(self, name):
        """Whether the window manager lists name (an atom's name) in _NET_SUPPORTED."""
        return re.search(r"\b%s\b" % name, self.x("xprop", "-root", "_NET_SUPPORTED", check=False)) is not None

    def work_area(self):
        """The screen less panels, as the window manager says; where it says nothing, the screen
        less the docks across it when it keeps their room free (i3), else the whole screen."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.x("xprop", "-root", "_NET_WORKAREA", check=False))
        if m:
            return tuple(int(v) for v in m.groups())
        m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", self.x("xdpyinfo"))
        width, height = int(m.group(1)), int(m.group(2))
        if self.supports("_NET_WM_STRUT_PARTIAL"):
            height -= sum(h for h, first, last in self.docks if (first, last) == (0, width - 1))
        return (0, 0, width, height)

    def _xlib(self):
        from Xlib import display  # Debian's python3-xlib; only the tests that change states need it
        return display.Display(self.display)

    def change_state(self, window, add, *states):
        """Asks the window manager, as a pager does, to add or remove _NET_WM_STATE_ states."""
        from Xlib import X
        from Xlib.protocol import event
        d = self._xlib()
        try:
            atoms = [d.intern_atom("_NET_WM_STATE_" + s) for s in states] + [0]
            message = event.ClientMessage(window=d.create_resource_object("window", window),
                                          client_type=d.intern_atom("_NET_WM_STATE"),
                                          data=(32, [1 if add else 0, atoms[0], atoms[1] if len(atoms) > 2 else 0, 2, 0]))
            d.screen().root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
            d.flush()
        finally:
            d.close()

    def screen_pixels(self):
        """The screen as it is shown, read whole from the root: width, height, and four bytes a
        pixel. (Under Mutter `xwd -root` shows the report box blank where the root holds it.)"""
        from Xlib import X
        d = self._xlib()
        try:
            screen = d.screen()
            width, height = screen.width_in_pixels, screen.height_in_pixels
            return width, height, screen.root.get_image(0, 0, width, height, X.ZPixmap, 0xffffffff).data
        finally:
            d.close()

    def window_pixels(self, window):
        """What the window itself holds, four bytes a pixel, whatever the screen shows of it."""
        from Xlib import X
        d = self._xlib()
        try:
            w = d.create_resource_object("window", window)
            size = w.get_geometry()
            return w.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xffffffff).data
        finally:
            d.close()

    def geometry(self, window):
        """Where the window's own pixels are on the screen. (xwininfo's corner is its X border's,
        which a manager can give a client of its own: dwm, bspwm.)"""
        info = self.x("xwininfo", "-id", str(window))
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        border = get("Border width")
        return (get("Absolute upper-left X") + border, get("Absolute upper-left Y") + border, get("Width"), get("Height"))

    def is_viewable(self, window):
        return "IsViewable" in self.x("xwininfo", "-id", str(window), check=False)

    def gone(self, window):
        return not self.is_viewable(window)

    # --- input ---------------------------------------------------------------------------

    def key(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def click_at(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def clipboard(self):
        """The clipboard's text as it is, line ends untranslated."""
        out = run_command(["xclip", "-o", "-selection", "clipboard"], "the clipboard's text", env=self.env,
                          capture_output=True)
        return out.stdout.decode("utf-8", "replace")

    def copy_and_dismiss_box(self, owner):
        """Waits for a box over owner, copies it with Ctrl+C, dismisses it with Enter, and returns
        the copied lines. The clipboard is marked first, so that an earlier copy is never read."""
        box = self.modal_box(owner)
        marker = "(nothing copied yet)"
        run_command(["xclip", "-selection", "clipboard", "-i"], "xclip to take the clipboard", input=marker.encode(),
                    env=self.env, check=True)
        # xclip claims the clipboard from a child of its own, after it has returned: a claim that
        # came after the box's copy would hide the copy.
        self.wait_for(lambda: self.clipboard() == marker, "the clipboard marked")
        self.key("ctrl+c")
        text = self.wait_for(lambda: (lambda t: t if t and t != marker else None)(self.clipboard()), "the copy")
        self.key("Return")
        self.wait_for(lambda: self.gone(box), "the box to close")
        return text.split("\r\n")

    def screenshot(self, name):
        """Saves the screen as SHOTS/name when SHOTS names a folder (needs ImageMagick)."""
        shots = os.environ.get("SHOTS")
        if not shots:
            return
        width, height, data = self.screen_pixels()
        run_command(["/usr/bin/convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:-",
                        "-alpha", "off", os.path.join(shots, name)], input=data, check=True)


class SessionTest(unittest.TestCase):
    """Each test class gets its own X server and window manager."""

    dpi = 96
    wm = "openbox"
    # The program under test, which CTest names; outside it, KELVORN must name the built one.
    exe = os.environ.get("KELVORN")

    @classmethod
    def setUpClass(cls):
        if not cls.exe:
            raise RuntimeError("KELVORN names no program: run the window tests through ctest, or set KELVORN to "
                               "the built Kelvorn (build/Kelvorn)")
        reason = no_x11_manager(cls.wm)
        if reason:
            raise unittest.SkipTest(reason)
        cls.x = XSession(cls.dpi, cls.wm)
        cls.addClassCleanup(cls.x.close)

    def setUp(self):
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            stop(p, timeout=0)

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        """A subtest that stops the programs it started, however it ends, so that one broken
        row leaves no window behind to fail the next."""
        first = len(self.procs)
        with super().subTest(*args, **params):
            try:
                yield
            finally:
                for p in self.procs[first:]:
                    stop(p, timeout=0)

    def launch(self, *args, exe=None, env=None):
        p = self.x.start(exe or self.exe, *args, env=env)
        self.procs.append(p)
        return p

    def assert_no_count(self, proc, form, act):
        """act (a click, a key) handled by the program without a count: none shows in its
        processor time once it has handled act, and no box is up."""
        idle = wait_for(lambda: (lambda r: r if r and r[1] else None)(rests(proc.pid)), "the program to be idle")
        before = cpu_seconds(proc.pid)
        act()
        wait_until_handled(proc.pid, idle, "the program to handle the input")
        self.assertLess(cpu_seconds(proc.pid) - before, LESS_THAN_A_COUNT, "a count ran")
        self.assertEqual(self.x.active_window(), form)

    def exit_code(self, proc, timeout=10.0):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not exit")
