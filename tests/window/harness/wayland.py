"""The Wayland side of the window tests' harness: a private weston (headless, nested in an X
server, with XWayland on demand), sway and mutter, and the X servers beside them: a bare one
and one that refuses clients."""

import json
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import tempfile

from harness.processes import closes_on_failure, forget_display, note_display, read_line, run, stop, stop_session, wait_for


class Weston:
    """A private weston with its own runtime folder and socket, headless or nested in an X server
    (whose input then reaches its clients), optionally with XWayland started on demand."""

    @closes_on_failure
    def __init__(self, xwayland=False, nested_in=None, start_x=True):
        self.tmp = tempfile.mkdtemp(prefix="kelvorn-wl-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.socket = "kelvorn-%d" % os.getpid()
        self.log = os.path.join(self.tmp, "weston.log")
        # weston 14 (Debian 13) drops every click for the second its desktop takes to fade in
        # after it starts, which a session's user waits out; the suite's clicks come at once.
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nstartup-animation=none\n")
        args = ["weston", "--socket=" + self.socket, "--use-pixman", "--debug", "--idle-time=0",
                "--log=" + self.log, "--config=" + config]
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "WAYLAND", "DISPLAY"))}
        env["XDG_RUNTIME_DIR"] = self.runtime
        if nested_in is not None:
            args += ["--backend=x11-backend.so", "--width=1024", "--height=768"]
            env["DISPLAY"] = nested_in.display
        else:
            args += ["--backend=headless-backend.so", "--width=1280", "--height=1024"]
        if xwayland:
            args.append("--xwayland")
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # What Kelvorn runs with: no display, toolkit or locale settings from outside; the
        # sanitizer's settings kept, and the Wayland libraries' allocations traced through
        # frames without frame pointers, so that their suppressions match.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "LC_", "WAYLAND", "DISPLAY", "XDG_"))}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8", HOME=self.tmp,
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        self.x_display = None
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, self.socket)) and self._shell_up(),
                 "weston to start")
        if xwayland:
            self.x_display = wait_for(self._xwayland_display, "weston's X display")
            note_display(self.x_display)
            # XWayland starts on the first client; that is not a test's business unless it says so.
            if start_x:
                run(["xprop", "-root", "-display", self.x_display], "XWayland to start", capture_output=True, timeout=30)

    def _shell_up(self):
        return "launching '/usr/lib/x86_64-linux-gnu/weston-desktop-shell'" in self._read_log() \
            or "weston-desktop-shell" in self._read_log()

    def _read_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    def x_started(self):
        # weston 10 (Debian 12) logs "Spawned Xwayland"; weston 14 (Debian 13) "launching '…/Xwayland'".
        return re.search(r"Spawned Xwayland|launching '[^']*/Xwayland'", self._read_log()) is not None

    def _xwayland_display(self):
        m = re.search(r"xserver listening on display (:\d+)", self._read_log())
        return m.group(1) if m else None

    def close(self):
        stop_session(self.tmp, getattr(self, "proc", None))
        forget_display(getattr(self, "x_display", None))
        shutil.rmtree(self.tmp, ignore_errors=True)

    def scene(self):
        """The compositor's scene graph: every view with its place and size."""
        env = dict(self.env, WAYLAND_DISPLAY=self.socket)
        try:
            out = subprocess.run(["weston-debug", "scene-graph"], env=env, capture_output=True, text=True,
                                 timeout=2).stdout
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        return out

    def toplevels(self, pid):
        """{title: (x, y, width, height, opaque)} of the program's Wayland windows on the screen
        and drawn, frames included. opaque tells a window drawn to its corners from one with the
        toolkit's frame, whose rounded corners leave only the inside opaque."""
        found = {}
        # weston 10 and 14 number the views ("View 3"); weston 16 names them by their surface's
        # place in the tree ("View 4-1-1").
        for view in re.split(r"\n\s*View \d+(?:-\d+)* ", self.scene()):
            m = re.match(r"\(role xdg_toplevel, PID %d, .*?top-level window '(.*?)'.*\n"
                         r"\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\n\s*(.*)\n" % pid, view)
            if m and m.group(6).strip() != "[not opaque]":
                title, (x1, y1, x2, y2) = m.group(1), map(int, m.groups()[1:5])
                found[title] = (x1, y1, x2 - x1, y2 - y1, m.group(6).strip() == "[fully opaque]")
        return found

    def app_ids(self, pid):
        """{title: app id} of the program's Wayland windows."""
        # weston 10 and 14 follow the app id with the surface's address, weston 16 closes the
        # view's name after it.
        return dict(re.findall(r"PID %d, .*?top-level window '(.*?)' of (.*?)(?:, 0x|'\):)" % pid, self.scene()))

    def screenshot(self, name):
        """The compositor's screen as a PNG file; also kept as SHOTS/name when SHOTS names a folder."""
        env = dict(self.env, WAYLAND_DISPLAY=self.socket)
        for f in os.listdir(self.tmp):
            if f.startswith("wayland-screenshot"):
                os.remove(os.path.join(self.tmp, f))
        run(["weston-screenshooter"], env=env, cwd=self.tmp, check=True, capture_output=True)
        path = os.path.join(self.tmp, next(f for f in os.listdir(self.tmp) if f.startswith("wayland-screenshot")))
        if os.environ.get("SHOTS"):
            shutil.copy(path, os.path.join(os.environ["SHOTS"], name))
        return path


def free_x_display():
    while True:
        n = random.randrange(500, 900)
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n


class RefusingX:
    """An X server that asks for a cookie that no client here has."""

    @closes_on_failure
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="kelvorn-auth-")
        cookies = os.path.join(self.tmp, "cookies")
        open(cookies, "w").close()
        run(["xauth", "-f", cookies, "add", ":0", ".", "%032x" % random.getrandbits(128)], check=True,
                       capture_output=True)
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-auth", cookies, "-nolisten", "tcp"],
                                     pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            self.display = ":" + read_line(read_fd, "Xvfb to name its display").strip()
        finally:
            os.close(read_fd)
        note_display(self.display)

    def close(self):
        stop(getattr(self, "proc", None))
        forget_display(getattr(self, "display", None))
        shutil.rmtree(self.tmp, ignore_errors=True)


class BareX:
    """A private X server with no window manager, so that weston's window sits at its top left."""

    @closes_on_failure
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            self.display = ":" + read_line(read_fd, "Xvfb to name its display").strip()
        finally:
            os.close(read_fd)
        note_display(self.display)
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        stop(getattr(self, "proc", None))
        forget_display(getattr(self, "display", None))


class Sway:
    """A private sway on its headless backend, or nested in an X server (whose input then
    reaches its clients), every window floating, or tiled as sway's stock configuration has
    them, optionally with XWayland. sway refuses to run as root: as root it runs as nobody, in a
    runtime folder of that user's, and lets root's clients onto its X server."""

    @closes_on_failure
    def __init__(self, floating=True, nested_in=None, xwayland=False):
        # As nobody, sway must reach its folder, and the suite's temporary folder can lie where
        # only root can (a clone in /root): its folder is then made in the system's.
        base = "/tmp" if os.geteuid() == 0 else tempfile.gettempdir()
        self.tmp = tempfile.mkdtemp(prefix="kelvorn-sway-", dir=base)
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.x_display = None
        x_named = os.path.join(self.tmp, "x-display")
        config = os.path.join(self.tmp, "config")
        output = "X11-1" if nested_in is not None else "HEADLESS-1"
        with open(config, "w") as f:
            f.write("output %s resolution 1280x1024\n" % output)
            if floating:
                f.write("for_window [title=\".*\"] floating enable\n")
            if xwayland:
                # Run once the server is up; its X server starts on this first client, which lets
                # the harness's user in and names the display.
                f.write("exec sh -c 'xhost +si:localuser:%s >/dev/null && echo $DISPLAY > %s.new && mv %s.new %s'\n"
                        % (pwd.getpwuid(os.getuid()).pw_name, x_named, x_named, x_named))
            else:
                f.write("xwayland disable\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman", "TMPDIR": base}
        if nested_in is not None:
            env.update(WLR_BACKENDS="x11", DISPLAY=nested_in.display)
        else:
            env.update(WLR_BACKENDS="headless")
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            os.chmod(self.tmp, 0o755)
            os.chmod(config, 0o644)
            os.chown(self.runtime, 65534, -1)
            os.chown(self.tmp, 65534, -1)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]
        self.proc = subprocess.Popen(command, env=env, cwd=self.tmp, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.socket = wait_for(lambda: self._named("wayland-"), "sway's socket")
        self.ipc = wait_for(lambda: self._named("sway-ipc."), "sway's IPC socket")
        # The program gets a runtime folder of its own, which the toolkit wants to own.
        self.client_runtime = os.path.join(self.tmp, "client-runtime")
        os.mkdir(self.client_runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "LC_", "WAYLAND", "DISPLAY", "XDG_"))}
        self.env.update(XDG_RUNTIME_DIR=self.client_runtime, WAYLAND_DISPLAY=self.socket, LANG="C.UTF-8",
                        HOME=self.tmp, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        if xwayland:
            def named():
                try:
                    with open(x_named) as f:
                        return f.read().strip() or None
                except OSError:
                    return None
            self.x_display = wait_for(named, "sway's X display", 30)
            note_display(self.x_display)

    def _named(self, prefix):
        for name in os.listdir(self.runtime):
            if name.startswith(prefix) and not name.endswith(".lock"):
                return os.path.join(self.runtime, name)
        return None

    def windows(self, pid, clients=None):
        """{title: (outer rectangle, border)} of the program's windows: sway's own title bar and
        border included, a frame the toolkit draws inside the window. clients, a dict, gets
        {title: the rectangle of the window's own surface on the screen}."""
        out = run(["swaymsg", "-s", self.ipc, "-r", "-t", "get_tree"], "sway's window tree", capture_output=True,
                  text=True).stdout
        found = {}
        clients = {} if clients is None else clients

        def walk(node):
            if node.get("pid") == pid:
                r, deco = node["rect"], node.get("deco_rect") or {}
                # The title bar sway draws sits above the rectangle it gives for the window.
                found[node.get("name")] = ((r["x"], r["y"] - deco.get("height", 0), r["width"],
                                            r["height"] + deco.get("height", 0)), node.get("border"))
                w = node.get("window_rect") or {}
                clients[node.get("name")] = (r["x"] + w.get("x", 0), r["y"] + w.get("y", 0), w.get("width"),
                                             w.get("height"))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        if out:
            walk(json.loads(out))
        return found

    def floating(self, pid):
        """The titles of the program's floating windows from the bottom up, as sway stacks them,
        and the title of the one that has the keyboard (None when none has)."""
        out = run(["swaymsg", "-s", self.ipc, "-r", "-t", "get_tree"], "sway's window tree", capture_output=True,
                  text=True).stdout
        order, focused = [], []

        def walk(node, floating):
            if node.get("pid") == pid and floating:
                order.append(node.get("name"))
            if node.get("pid") == pid and node.get("focused"):
                focused.append(node.get("name"))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        if out:
            walk(json.loads(out), False)
        return order, (focused or [None])[0]

    def screenshot(self, name):
        """The screen as a PNG file; also kept as SHOTS/name when SHOTS names a folder."""
        path = os.path.join(self.tmp, name)
        subprocess.run(["grim", path], env=self.env, check=True, capture_output=True, timeout=30)
        if os.environ.get("SHOTS"):
            shutil.copy(path, os.path.join(os.environ["SHOTS"], name))
        return path

    def close(self):
        stop_session(self.tmp, getattr(self, "proc", None))
        forget_display(getattr(self, "x_display", None))
        shutil.rmtree(self.tmp, ignore_errors=True)


class Mutter:
    """A private headless mutter (GNOME Shell's compositor) on a session bus of its own."""

    @closes_on_failure
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="kelvorn-mutter-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "XDG_RUNTIME_DIR": self.runtime,
               "TMPDIR": tempfile.gettempdir()}
        self.proc = subprocess.Popen(["dbus-run-session", "--", "mutter", "--wayland", "--headless", "--no-x11",
                                      "--virtual-monitor", "1024x768", "--wayland-display", "kelvorn-mutter"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.socket = os.path.join(self.runtime, "kelvorn-mutter")
        wait_for(lambda: os.path.exists(self.socket), "mutter's socket", 20)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "LC_", "WAYLAND", "DISPLAY", "XDG_"))}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, LANG="C.UTF-8", HOME=self.tmp,
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"

    def close(self):
        # The session bus and mutter go together, as a group. The bus can be gone while mutter
        # (48, on Debian 13) still writes into its home, which then outlived the folder's
        # removal: the folder goes once the whole group has.
        proc = getattr(self, "proc", None)
        stop(proc, group=True)
        if proc is not None:
            def group_gone():
                try:
                    os.killpg(proc.pid, 0)
                except ProcessLookupError:
                    return True
                return False
            try:
                wait_for(group_gone, "mutter's session to end", 5)
            except AssertionError:
                if not group_gone():
                    os.killpg(proc.pid, signal.SIGKILL)
                wait_for(group_gone, "mutter's session to end", 5)
        stop_session(self.tmp)
        shutil.rmtree(self.tmp, ignore_errors=True)
