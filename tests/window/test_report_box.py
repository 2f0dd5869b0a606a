"""The report box as the window manager sees it: no icon, no task-bar entry, and the keys that
leave it up; and the keyboard as a user's hands use it: keys held down, other layouts."""

import subprocess
import time
import unittest

from harness.processes import cpu_seconds
from harness.xsession import SessionTest


class ReportBox(SessionTest):
    def open_box(self):
        proc = self.launch()
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.x.key("Return")
        return proc, form, self.x.modal_box(form)

    def dismiss(self, box):
        self.x.key("Return")
        self.x.wait_for(lambda: self.x.gone(box), "the box to close")

    def test_belongs_to_the_form_with_no_icon_and_no_task_bar_entry(self):
        _, form, box = self.open_box()
        self.assertIn("not found", self.x.prop(box, "_NET_WM_ICON"))
        self.assertNotRegex(self.x.prop(box, "WM_HINTS"), r"(?i)icon (pixmap|window|mask)")
        state = self.x.prop(box, "_NET_WM_STATE")
        for atom in ("_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            self.assertIn(atom, state)
        self.assertIn(hex(form), self.x.prop(box, "WM_TRANSIENT_FOR"))
        # The main window keeps the application's icon and its task-bar entry.
        self.assertIn("_NET_WM_ICON(CARDINAL)", self.x.prop(form, "_NET_WM_ICON"))
        self.assertNotIn("SKIP_TASKBAR", self.x.prop(form, "_NET_WM_STATE"))
        self.dismiss(box)

    def test_enter_with_shift_ctrl_or_alt_leaves_it_up(self):
        _, _, box = self.open_box()
        for key in ("shift+Return", "ctrl+Return", "shift+KP_Enter", "ctrl+KP_Enter", "alt+KP_Enter"):
            with self.subTest(key=key):
                self.x.key(key)
                time.sleep(0.3)
                self.assertTrue(self.x.is_viewable(box))
        self.x.key("KP_Enter")
        self.x.wait_for(lambda: self.x.gone(box), "the box to close")


class Keyboard(SessionTest):
    """Real keys through XTEST: a key held down, which the X server repeats, and Ctrl+C under
    layouts with no Latin letters, where the key in C's place has another letter."""

    def held(self, key, seconds=1.5):
        """Holds key down as a hand does, the server repeating it, and lets it go."""
        self.x.x("xdotool", "keydown", key)
        try:
            time.sleep(seconds)
        finally:
            self.x.x("xdotool", "keyup", key)

    def boxes(self):
        return self.x.visible_windows("^Kelvorn$")

    def test_keys(self):
        # Each row: what is done, on which window, and what a press of Button1 or of the box's
        # OK leaves on the screen.
        rows = [
            ("Enter held on Form1", "form", lambda: self.held("Return")),
            ("keypad Enter held on Form1", "form", lambda: self.held("KP_Enter")),
            ("Space held on Form1", "form", lambda: self.held("space")),
            ("Enter held in the box", "box", lambda: self.held("Return")),
            ("Esc held in the box", "box", lambda: self.held("Escape")),
            ("Ctrl+C under a Russian layout", "copy", ("ru", "Cyrillic_es")),
            ("Ctrl+C under a Greek layout", "copy", ("gr", "Greek_psi")),
            ("Ctrl+C under a Hebrew layout", "copy", ("il", "hebrew_bet")),
        ]
        for name, where, act in rows:
            with self.subTest(name):
                proc = self.launch()
                form = self.x.window_named("Form1")
                self.x.wait_active(form)
                if where == "form":
                    act()
                    # One press: its box comes (after the release for Space), and stays; no
                    # repeat dismissed it or counted again.
                    box = self.x.modal_box(form)
                    before = cpu_seconds(proc.pid)
                    time.sleep(1.5)  # time for a repeat that counts again, which must not come
                    self.assertLess(cpu_seconds(proc.pid) - before, 0.15, "the button was pressed again")
                    self.assertEqual(self.boxes(), [box])
                    self.x.key("Return")
                    self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                elif where == "box":
                    self.x.key("Return")
                    box = self.x.modal_box(form)
                    act()
                    # The first press dismissed the box; no repeat pressed Button1 after it.
                    self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                    self.x.wait_active(form)
                    before = cpu_seconds(proc.pid)
                    time.sleep(1.5)  # time for a repeat that counts again, which must not come
                    self.assertLess(cpu_seconds(proc.pid) - before, 0.15, "Button1 was pressed by a repeat")
                    self.assertEqual(self.boxes(), [])
                else:
                    layout, letter = act
                    self.x.x("setxkbmap", "-layout", layout)
                    try:
                        self.x.key("Return")
                        box = self.x.modal_box(form)
                        copied = self.copy(box, "ctrl+" + letter)
                    finally:
                        self.x.x("setxkbmap", "-layout", "us")
                    self.assertRegex(copied, r"^-{27}\r\nKelvorn\r\n-{27}\r\n\d\d:\d\d:\d\d\.\d{3}\r\n")
                    self.x.key("Return")
                    self.x.wait_for(lambda: self.x.gone(box), "the box to close")
                proc.terminate()
                self.assertEqual(self.exit_code(proc), 0)

    def copy(self, box, keys):
        """What keys, typed in the box, put on the clipboard; the clipboard is marked first."""
        marker = "(nothing copied yet)"
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=marker.encode(), env=self.x.env,
                       check=True, timeout=10)
        self.x.wait_for(lambda: self.x.clipboard() == marker, "the clipboard marked")
        self.x.key(keys)
        return self.x.wait_for(lambda: (lambda t: t if t and t != marker else None)(self.x.clipboard()), "the copy")


if __name__ == "__main__":
    unittest.main()
