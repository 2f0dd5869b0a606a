"""Where Form1 and its report box land: under the window managers of the common X11 desktops,
under one that says late how large its frame is, under none, on two monitors, on a screen
smaller than the box, and under the toolkit's scale settings."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from harness.processes import stop
from harness.standin_wm import WESTON_SHADOW
from harness.xsession import WINDOW_MANAGERS, SessionTest, XSession

STORED = (293, 192, 258, 159)
HERE = os.path.dirname(os.path.abspath(__file__))


def settle(x, window, expected, what="the stored frame", timeout=3):
    """Waits for window's outer frame to become expected; fails saying where it was last."""
    seen = []
    try:
        x.wait_for(lambda: seen.append(x.outer_frame(window)) or seen[-1] == expected, what, timeout)
    except AssertionError:
        raise AssertionError("%s %r not reached; last seen %r" % (what, expected, seen[-1] if seen else None))


def centre(rect):
    x, y, w, h = rect
    return (x + w / 2, y + h / 2)


class Checks:
    """What must hold under every window manager; a class per manager runs it (see below)."""

    # Mutter, as GNOME Shell sets it up, attaches a modal box to its window and places it itself.
    attaches_boxes = False
    ignores_iconic = False
    # The keyboard goes to the window under the pointer (twm's, ctwm's, fvwm's and dwm's default).
    focus_follows_pointer = False
    # Every normal window fills a tile of the manager's choosing (i3's stock configuration): the
    # form's frame is the manager's business, the box's place the program's.
    tiles = False
    # Where the form's outer frame lands when it asks for the stored one (see bspwm below).
    stored = STORED
    # The manager does not always give a new window the keyboard (Enlightenment, for one mapped
    # soon after another window came or went): a click on the form's empty client area gives it.
    clicked_to_activate = False

    def skip_where_tiled(self):
        if self.tiles:
            self.skipTest("the window manager tiles every normal window")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        screen = cls.x.work_area()
        cls.x.add_dock(44)
        # Managers that keep a work area shrink it for the dock; KWin here keeps none.
        try:
            cls.x.wait_for(lambda: cls.x.work_area() != screen, "the work area to leave room for the dock", 3)
        except AssertionError:
            pass

    def open_form(self, *args):
        self.launch(*args)
        return self.x.window_named("Form1")

    def activate(self, form):
        if self.focus_follows_pointer:
            left, top, width, height = self.x.outer_frame(form)
            self.x.x("xdotool", "mousemove", str(left + width // 2), str(top + height // 2))
        elif self.clicked_to_activate:
            # Clicked again, as a user would, where the manager let a click pass without giving
            # the keyboard (Enlightenment, now and then, on a window it has just taken over).
            left, top, _, _ = self.x.geometry(form)
            for attempt in range(4):
                self.x.click_at(left + 20 + attempt, top + 100)
                try:
                    self.x.wait_active(form, 2.5)
                    return
                except AssertionError:
                    pass
        self.x.wait_active(form)

    def maximise_and_restore(self, form, screenshot=None):
        """Asks for the maximised state, then for the normal one."""
        # Asked again until it takes: a manager can drop a request that comes while it is still
        # taking the window over. Adding and removing a state are the same when repeated.
        # A manager can keep the state to itself (fvwm): the frame shows it.
        def ask(add):
            self.x.change_state(form, add, "MAXIMIZED_VERT", "MAXIMIZED_HORZ")
            time.sleep(0.1)
            maximised = ("MAXIMIZED_VERT" in self.x.prop(form, "_NET_WM_STATE")
                         or self.x.outer_frame(form)[2] > self.x.work_area()[2] * 0.8)
            return maximised == add
        self.x.wait_for(lambda: ask(True), "the maximised state")
        if screenshot:
            self.x.screenshot(screenshot)
        self.x.wait_for(lambda: ask(False), "the normal state")

    def test_form_opens_at_its_stored_frame_from_its_first_showing(self):
        self.skip_where_tiled()
        form = self.open_form()
        seen = []
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            seen.append(self.x.outer_frame(form))
        # The corner goes by gravity, so it is right at every moment the window can be seen; the
        # size may be corrected once the frame is known.
        self.assertEqual({s[:2] for s in seen}, {self.stored[:2]}, seen)
        settle(self.x, form, self.stored)
        self.x.screenshot("%s-form.png" % self.wm)

    def test_form_keeps_its_frame_after_starting_iconic_and_restoring(self):
        self.skip_where_tiled()
        if self.ignores_iconic:
            self.skipTest("the window manager maps every client normal, -iconic or not")
        self.launch("-iconic")
        form = self.x.wait_for(lambda: self.x.client_named("Form1"), "the form's window")
        self.x.wait_for(lambda: "Iconic" in self.x.prop(form, "WM_STATE"), "the iconic state")
        # A pager's request where the manager takes it, else ICCCM's: the client maps it again.
        restore = "windowactivate" if self.x.supports("_NET_ACTIVE_WINDOW") else "windowmap"
        self.x.x("xdotool", restore, str(form), check=False)
        self.x.wait_for(lambda: "Normal" in self.x.prop(form, "WM_STATE"), "the normal state")
        self.x.wait_for(lambda: self.x.is_viewable(form), "the form on the screen")
        settle(self.x, form, self.stored)

    def test_form_gets_its_frame_back_after_maximising_and_restoring(self):
        self.skip_where_tiled()
        if not self.x.supports("_NET_WM_STATE_MAXIMIZED_VERT"):
            self.skipTest("the window manager does not maximise")
        form = self.open_form()
        settle(self.x, form, self.stored)
        self.maximise_and_restore(form)
        settle(self.x, form, self.stored)

    def test_form_gets_its_stored_frame_after_starting_maximised_and_restoring(self):
        self.skip_where_tiled()
        # The normal size is set before the frame is known, and the window is first seen with
        # the maximised frame.
        form = self.open_form("-maximized")
        if self.x.supports("_NET_WM_STATE_MAXIMIZED_VERT"):
            # Asked for again, which changes nothing where the manager took the first request;
            # one can leave it normal (ctwm).
            self.maximise_and_restore(form, "%s-maximised.png" % self.wm)
        # One that does not maximise shows it normal, at the stored frame.
        settle(self.x, form, self.stored)
        self.x.screenshot("%s-restored.png" % self.wm)

    def open_box(self):
        form = self.open_form()
        self.activate(form)
        self.x.key("Return")
        return form, self.x.modal_box(form)

    def test_box_is_centred_on_the_work_area(self):
        form, box = self.open_box()
        if self.attaches_boxes:
            target, what = centre(self.x.outer_frame(form)), "Form1's centre, across"
            close = lambda c: abs(c[0] - target[0]) <= 1
        else:
            target, what = centre(self.x.work_area()), "the work area's centre"
            close = lambda c: abs(c[0] - target[0]) <= 1 and abs(c[1] - target[1]) <= 1
        try:
            self.x.wait_for(lambda: close(centre(self.x.outer_frame(box))), what, 3)
        except AssertionError:
            self.fail("box frame %r, centre %r; %s %r" % (self.x.outer_frame(box), centre(self.x.outer_frame(box)),
                                                          what, target))
        self.x.screenshot("%s-box.png" % self.wm)
        self.x.key("Return")

    def test_box_content_is_on_the_screen_once_it_is_up(self):
        form = self.open_form()
        self.activate(form)
        width, _, before = self.x.screen_pixels()
        self.x.key("Return")
        box = self.x.modal_box(form)

        # Read where the box is each time: where a manager takes a place as the client's (twm),
        # the box moves by a few pixels once its frame is known.
        def area(pixels):
            left, top, w, h = self.x.geometry(box)
            return b"".join(pixels[((top + row) * width + left) * 4:((top + row) * width + left + w) * 4]
                            for row in range(h))

        # The box holds its own drawing, and the screen shows just that there: a compositor shows
        # the screen from copies of its own. Drawn, the report's text and button come to over a
        # hundred shades; a box left undrawn holds one or two (a fill), or what lay under it.
        def problem():
            held, now, under = self.x.window_pixels(box), area(self.x.screen_pixels()[2]), area(before)
            shades = len({held[i:i + 3] for i in range(0, len(held), 4)})
            if shades < 16:
                return "the box holds %d shades, not its report" % shades
            if held == under:
                return "the box holds what lay under it"
            different = sum(held[i:i + 3] != now[i:i + 3] for i in range(0, len(now), 4))
            return "the screen shows %d pixels other than the box holds" % different if different else None
        seen = []
        try:
            self.x.wait_for(lambda: seen.append(problem()) or seen[-1] is None, "the box's content on the screen")
        except AssertionError:
            self.x.screenshot("%s-box-content.png" % self.wm)
            self.fail(seen[-1])
        self.x.key("Return")

    def test_title_bar_shows_the_application_icon(self):
        form = self.open_form()
        # Handed over once the window has been painted.
        try:
            self.x.wait_for(lambda: self.opaque_icon(form), "the form's icon", 3)
        except AssertionError:
            self.fail("Form1 carries no visible icon")

    def test_box_has_no_task_bar_entry(self):
        if not self.x.supports("_NET_WM_STATE_SKIP_TASKBAR"):
            self.skipTest("the window manager drops the state it does not know (ctwm) and keeps no task bar")
        _, box = self.open_box()
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.x.prop(box, "_NET_WM_STATE"))
        self.x.key("Return")

    def test_box_shows_no_icon_of_its_own(self):
        _, box = self.open_box()
        # A transparent icon is drawn as a black square by some managers (icewm).
        self.assertIn("not found", self.x.prop(box, "_NET_WM_ICON"))
        self.x.key("Return")

    def opaque_icon(self, window):
        """Whether the window's _NET_WM_ICON holds an image with a pixel that is not transparent."""
        d = self.x._xlib()
        try:
            reply = d.create_resource_object("window", window).get_full_property(d.intern_atom("_NET_WM_ICON"), 0)
            data = list(reply.value) if reply is not None else []
        finally:
            d.close()
        while len(data) >= 2:
            width, height = data[0], data[1]
            pixels, data = data[2:2 + width * height], data[2 + width * height:]
            if any(p >> 24 for p in pixels):
                return True
        return False


class KeyboardFocus:
    """Button1 is the form's only stop for the keyboard: whatever the user does on the form, it
    keeps the focus and its default frame, and Enter and Space press it."""

    EMPTY = (20, 100)  # a point of the client area far from the button

    def other_window(self):
        """A window of another client, managed like any, that the test can activate."""
        from Xlib import X
        d = self.x._xlib()
        self.addCleanup(d.close)
        window = d.screen().root.create_window(900, 700, 200, 120, 0, X.CopyFromParent,
                                               background_pixel=d.screen().white_pixel)
        window.set_wm_name("Other")
        window.map()
        d.sync()
        return window.id

    def bring_forward(self, window):
        # With no window manager, nobody answers _NET_ACTIVE_WINDOW: the focus is set directly.
        # The harness's own window is asked for once more where the manager let the first request
        # pass (bspwm on Debian 13, once under load): that is the test's hand, not the program's.
        for attempt in range(2):
            self.x.x("xdotool", "windowactivate" if self.wm else "windowfocus", str(window), check=False)
            try:
                self.x.wait_active(window, 5.0)
                return
            except AssertionError:
                if attempt:
                    raise

    def button_look(self, form):
        """The pixels of Button1 and its frame, as the client holds them."""
        width = self.x.geometry(form)[2]
        pixels = self.x.window_pixels(form)
        return b"".join(pixels[(row * width + 78) * 4:(row * width + 157) * 4] for row in range(30, 59))

    def test_button_keeps_the_keyboard_and_its_default_frame(self):
        if getattr(self, "focus_follows_pointer", False):
            self.skipTest("the keyboard follows the pointer there, whatever was clicked or typed")
        # Mapped first, so that a manager that focuses new windows leaves the keyboard to Form1.
        other = self.other_window()
        self.launch()
        form = self.x.window_named("Form1")
        left, top, _, _ = self.x.geometry(form)
        if not self.wm:
            # No manager hands out the focus at the start; a click on the form takes it.
            self.x.click_at(left + self.EMPTY[0], top + self.EMPTY[1])
        self.x.wait_active(form)
        # As it is first drawn with the keyboard, the pointer away from it.
        self.x.x("xdotool", "mousemove", str(left + self.EMPTY[0]), str(top + self.EMPTY[1]))
        time.sleep(0.2)
        drawn = self.button_look(form)

        def from_another_window():
            self.bring_forward(other)
            # Until Form1 has noticed: a click before is one on the window it still takes as active.
            self.x.wait_for(lambda: self.button_look(form) != drawn, "Button1 drawn without the keyboard", 3)
            self.x.click_at(left + self.EMPTY[0], top + self.EMPTY[1])
            self.x.wait_active(form)

        def after_a_box():
            self.x.key("Return")
            box = self.x.modal_box(form)
            self.x.key("Escape")
            self.x.wait_for(lambda: self.x.gone(box), "the box to close")
            self.x.wait_active(form)

        actions = {
            "a click on the empty client area": lambda: self.x.click_at(left + self.EMPTY[0], top + self.EMPTY[1]),
            "three Tabs": lambda: self.x.key("Tab", "Tab", "Tab"),
            "two Shift+Tabs": lambda: self.x.key("shift+Tab", "shift+Tab"),
            "a click on the background from another window": from_another_window,
            "a box closing": after_a_box,
        }
        for what, action in actions.items():
            for key in ("Return", "space"):
                with self.subTest(after=what, key=key):
                    action()
                    try:
                        self.x.wait_for(lambda: self.button_look(form) == drawn, "Button1's look with the keyboard", 3)
                    except AssertionError:
                        self.x.screenshot("%s-focus-lost.png" % (self.wm or "no-wm"))
                        raise
                    self.x.key(key)
                    box = self.x.modal_box(form)
                    self.x.key("Escape")
                    self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                    self.x.wait_active(form)


def bspwm_landing():
    """Where bspwm puts a frame asked for at the stored one. From 0.9.11 on it takes the corner of
    a configure request as the client's own, inside the X border it gives the client, whatever the
    client's gravity (its change "Account for border width in configure requests"): the frame
    lands a border width (1, as the harness sets it) up and to the left."""
    try:
        version = subprocess.run(["bspwm", "-v"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return STORED
    if tuple(int(v) for v in re.findall(r"\d+", version)[:3]) < (0, 9, 11):
        return STORED
    return (STORED[0] - 1, STORED[1] - 1) + STORED[2:]


# One class per window manager, so that CTest runs them side by side: test_frames.Openbox, ...
for _name in WINDOW_MANAGERS:
    _special = {"mutter": {"attaches_boxes": True, "ignores_iconic": True},
                "twm": {"focus_follows_pointer": True},
                "ctwm": {"focus_follows_pointer": True},
                "fvwm": {"focus_follows_pointer": True},
                "i3": {"tiles": True},
                "dwm": {"focus_follows_pointer": True, "ignores_iconic": True},
                "bspwm": {"ignores_iconic": True, "stored": bspwm_landing()},
                "enlightenment": {"ignores_iconic": True, "clicked_to_activate": True}}.get(_name, {})
    # Enlightenment gives a window mapped while another has the keyboard none, and the keyboard
    # table maps the harness's window first: Form1 never becomes active there until clicked.
    _tables = (Checks, SessionTest) if _name == "enlightenment" else (Checks, KeyboardFocus, SessionTest)
    globals()[_name.capitalize()] = type(_name.capitalize(), _tables, dict(wm=_name, **_special))


class LateFrame(unittest.TestCase):
    """A window manager that says how large its frame is only after mapping the window, or only
    when not asked, must neither stall the start nor leave the window misplaced."""

    def test_first_shown_frame(self):
        # A prompt answer usually comes before the window is shown, so that it is mapped at its
        # stored size at once; on a busy machine the stand-in can answer after, which the
        # program then corrects like a late answer: the rule checked is the same for all of them.
        for mode in ("prompt", "after-map", "unasked", "empty-first", "shadowed"):
            with self.subTest(mode=mode):
                fd, log = tempfile.mkstemp(prefix="kelvorn-standin-")
                os.close(fd)
                x = XSession(wm=[sys.executable, os.path.join(HERE, "harness", "standin_wm.py"), mode, log])
                proc = x.start(os.environ["KELVORN"])
                try:
                    form = x.window_named("Form1")
                    # The shadowed stand-in's frame window holds its shadow's margin as well.
                    s = WESTON_SHADOW if mode == "shadowed" else 0
                    settle(x, form, (STORED[0] - s, STORED[1] - s, STORED[2] + 2 * s, STORED[3] + 2 * s))
                    with open(log) as f:
                        frames = [json.loads(line) for line in f]
                    self.assertEqual(frames[0]["event"], "mapped")
                    self.assertEqual({tuple(f["frame"][:2]) for f in frames}, {STORED[:2]}, frames)
                    self.assertEqual(tuple(frames[-1]["frame"]), STORED)
                finally:
                    stop(proc, timeout=0)
                    x.close()
                    os.unlink(log)


    def test_a_manager_that_marks_the_state_late_keeps_the_keyboard_its_own(self):
        # Without a manager the window takes the keyboard itself; a manager that marks the
        # window's state only after it is on the screen, and gives it no keyboard, is one all the
        # same (Enlightenment, for a window mapped while another has the keyboard).
        fd, log = tempfile.mkstemp(prefix="kelvorn-standin-")
        os.close(fd)
        x = XSession(wm=[sys.executable, os.path.join(HERE, "harness", "standin_wm.py"), "late-state", log])
        proc = x.start(os.environ["KELVORN"])
        try:
            form = x.window_named("Form1")
            settle(x, form, STORED)
            x.wait_for(lambda: "Normal" in x.prop(form, "WM_STATE"), "the state marked late")
            # An outcome that must not come: the keyboard taken meanwhile.
            time.sleep(0.3)
            self.assertNotEqual(x.active_window(), form, "Form1 took the keyboard under a manager")
        finally:
            stop(proc, timeout=0)
            x.close()
            os.unlink(log)


class TwoMonitors(unittest.TestCase):
    """With two monitors the box is centred on the work area of Form1's monitor: that monitor
    less the panels on it. The window manager's work area is one rectangle for both."""

    def test_box_is_centred_on_the_work_area_of_the_form_s_monitor(self):
        panel = 30
        # Form1 at (293, 192) 258 x 159 lies on the left monitor when the screen is split at 640,
        # on the right one when it is split at 200.
        for split, form_on in ((640, "left"), (200, "right")):
            monitors = {"left": (0, 0, split, 1024), "right": (split, 0, 1280 - split, 1024)}
            other = "right" if form_on == "left" else "left"
            for panel_on in (form_on, other, None):
                with self.subTest(form_on=form_on, panel_on=panel_on):
                    x = XSession()
                    try:
                        self.check(x, monitors, form_on, panel_on, panel)
                    finally:
                        x.close()

    def test_box_is_centred_on_the_form_s_monitor_once_it_is_back(self):
        # The toolkit moves a window whose monitor goes away to the one left, and keeps it there
        # when the monitor comes back; Form1 itself never moved. Which monitor leaves: Form1's,
        # the other one, each removed and added back on the running server.
        monitors = {"left": (0, 0, 640, 1024), "right": (640, 0, 640, 1024)}
        for removed in ("left", "right"):
            with self.subTest(removed=removed):
                x = XSession()
                try:
                    def readd():
                        x.x("xrandr", "--delmonitor", removed)
                        x.wait_for(lambda: removed not in x.x("xrandr", "--listmonitors"), "the monitor gone", 3)
                        # Until the program has seen the change: the toolkit moves Form1 then.
                        time.sleep(0.5)
                        self.set_monitor(x, removed, monitors[removed])
                    self.check(x, monitors, "left", None, 0, before_box=readd)
                finally:
                    x.close()

    @staticmethod
    def set_monitor(x, name, rect):
        # The server's one output goes to the first monitor; the second has none.
        left, _, width, height = rect
        x.x("xrandr", "--setmonitor", name, "%d/100x%d/270+%d+0" % (width, height, left),
            "screen" if name == "left" else "none")

    def check(self, x, monitors, form_on, panel_on, panel, before_box=None):
        for name in ("left", "right"):
            self.set_monitor(x, name, monitors[name])
        if panel_on is not None:
            left, _, width, _ = monitors[panel_on]
            x.add_dock(panel, span=(left, left + width - 1))
            x.wait_for(lambda: x.work_area()[3] == 1024 - panel, "the work area to leave room for the panel", 3)
        mx, my, mw, mh = monitors[form_on]
        expected = (mx, my, mw, mh - (panel if panel_on == form_on else 0))
        proc = x.start(os.environ["KELVORN"])
        try:
            form = x.window_named("Form1")
            if before_box:
                before_box()
            x.wait_active(form)
            x.key("Return")
            box = x.modal_box(form)
            target = centre(expected)
            seen = []
            try:
                x.wait_for(lambda: seen.append(x.outer_frame(box)) or
                           all(abs(a - b) <= 1 for a, b in zip(centre(seen[-1]), target)), "the box centred", 3)
            except AssertionError:
                self.fail("box frame %r, centre %r; the work area %r has its centre at %r"
                          % (seen[-1], centre(seen[-1]), expected, target))
            x.screenshot("monitors-form-%s-panel-%s%s.png" % (form_on, panel_on, "-readded" if before_box else ""))
            x.key("Return")
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()


class SmallScreen(SessionTest):
    """On a screen smaller than the box, the box keeps its left and top edges, and so its title
    bar, on the work area; its caption never makes it wider than the work area, so only its
    height can be more than the screen's."""

    screen = (200, 80)

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(screen="%dx%d" % cls.screen)
        cls.addClassCleanup(cls.x.close)

    def test_box_stays_within_the_work_area_s_left_and_top_edges(self):
        self.launch()
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.x.key("Return")
        box = self.x.modal_box(form)
        area = self.x.work_area()
        self.assertGreater(self.x.outer_frame(box)[3], self.screen[1], "the box is lower than the screen")
        seen = []
        try:
            self.x.wait_for(lambda: seen.append(self.x.outer_frame(box)) or
                            (seen[-1][0] >= area[0] and seen[-1][1] >= area[1]), "the box within the edges", 3)
        except AssertionError:
            self.fail("box frame %r beyond the work area %r" % (seen[-1], area))
        # Its caption's width given up, it fits from left to right, centred; too high, it goes no
        # further up than the edge.
        left, top, width, height = seen[-1]
        self.assertLessEqual(left + width, area[0] + area[2], "box frame %r wider than the work area %r" % (seen[-1], area))
        self.assertLessEqual(abs(left - (area[0] + (area[2] - width) // 2)), 1, seen[-1])
        expected_top = area[1] + max(0, (area[3] - height) // 2)
        self.assertLessEqual(abs(top - expected_top), 1, "box frame %r, top expected at %d" % (seen[-1], expected_top))
        self.x.screenshot("small-screen-box.png")
        self.x.key("Return")


class NoWindowManager(KeyboardFocus, SessionTest):
    """With no window manager nobody hands out the keyboard: Form1 takes it when it is shown,
    and so does the box."""

    wm = None

    def test_keys_reach_the_form_and_the_box_without_a_click(self):
        proc = self.launch()
        form = self.x.window_named("Form1")
        self.x.wait_active(form, timeout=5)
        self.x.key("Return")
        box = self.x.modal_box(form)
        self.x.key("Return")
        self.x.wait_for(lambda: self.x.gone(box), "Enter to dismiss the box")
        # The form has the keyboard again: Space presses Button1 once more.
        self.x.wait_active(form, timeout=5)
        self.x.key("space")
        box = self.x.modal_box(form)
        self.x.key("Escape")
        self.x.wait_for(lambda: self.x.gone(box), "Esc to dismiss the box")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)


class ScaleSettings(SessionTest):
    """With the toolkit's scale settings at 96 dpi the window is the 96-dpi window magnified:
    everything below is in device pixels."""

    def box_size(self, env):
        """The report box's size, frame aside, with the toolkit's settings env."""
        proc = self.launch(env=env)
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.x.key("Return")
        box = self.x.modal_box(form)
        size = self.x.geometry(box)[2:]
        self.x.key("Return")
        self.x.wait_for(lambda: self.x.gone(box), "the box to close")
        proc.terminate()
        self.assertEqual(self.exit_code(proc), 0)
        return size

    def test_box_is_the_unscaled_box_magnified(self):
        # Its text included: a box of the unscaled size, or with unscaled text, is smaller.
        width, height = self.box_size({})
        for variable in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            with self.subTest(variable=variable):
                self.assertEqual(self.box_size({variable: "2"}), (2 * width, 2 * height))

    def test_window_and_button_are_magnified(self):
        for variable in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            with self.subTest(variable=variable):
                proc = self.launch(env={variable: "2"})
                form = self.x.window_named("Form1")
                settle(self.x, form, (586, 384, 516, 318), "the doubled frame")
                self.x.wait_active(form)
                left, top, _, _ = self.x.geometry(form)
                # Button1 at (160, 64) 150 x 50: a click just inside its far corner counts, one just
                # past its right edge does not.
                with self.subTest("a click beside the button"):
                    self.assert_no_count(proc, form, lambda: self.x.click_at(left + 313, top + 88))
                self.x.click_at(left + 307, top + 111)
                box = self.x.modal_box(form)
                work = centre(self.x.work_area())
                self.x.wait_for(lambda: all(abs(a - b) <= 1 for a, b in zip(centre(self.x.outer_frame(box)), work)),
                                "the box centred on %r" % (work,), 3)
                self.x.screenshot("scaled-%s.png" % variable.lower())
                self.x.key("Return")
                self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                proc.terminate()
                self.assertEqual(self.exit_code(proc), 0)


if __name__ == "__main__":
    unittest.main()
