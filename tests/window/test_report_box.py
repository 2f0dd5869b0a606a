"""The report box as the window manager sees it: no icon, no task-bar entry, and the keys that
leave it up."""

import time
import unittest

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


if __name__ == "__main__":
    unittest.main()
