"""A stand-in window manager that frames windows the way real ones do, but says how large its
frame is at a moment of the test's choosing, and logs every place and size it gives a frame.

    standin_wm.py MODE LOG

MODE: "prompt" answers _NET_REQUEST_FRAME_EXTENTS at once (as openbox does); "after-map" lists
the request but answers only once the window is mapped (as fluxbox does, and any window manager
on a busy machine); "unasked" does not list the request and publishes the extents a moment after
mapping (as KWin does); "empty-first" answers the request with an empty frame and publishes the
real one well after mapping, once the window has settled (as Enlightenment does for a window it
maps without the focus); "shadowed" is named "Weston WM", draws its frame inside a window that
holds a transparent margin for a shadow on every side, and publishes extents that hold the margin
too, unasked, as weston 14 does; "late-state" publishes its frame once the window is mapped but
marks the window's state (WM_STATE) only a moment later and gives it no keyboard, as
Enlightenment does for a window mapped while another has the keyboard. LOG gets one JSON line per geometry of the frame as drawn, the
margin left out. Reparenting and placement follow ICCCM: the frame's corner goes by the client's
win_gravity."""

import json
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

FRAME = (4, 4, 24, 4)  # left, right, top, bottom
WESTON_SHADOW = 32
PUBLISH_DELAY = 0.03
# Long after the window's first drawing and the corrections that follow it.
LATE_PUBLISH_DELAY = 1.0
USPOSITION, PPOSITION = 1, 4
STATIC_GRAVITY = 10


class StandIn:
    def __init__(self, mode, log):
        self.mode, self.log = mode, open(log, "a", buffering=1)
        self.d = display.Display()
        self.root = self.d.screen().root
        self.atom = self.d.intern_atom
        self.frames = {}   # client id -> frame window
        # The margin the frame window holds around the frame on every side.
        self.shadow = WESTON_SHADOW if mode == "shadowed" else 0
        self.timers = []   # (when, client)
        self.state_timers = []  # (when, client): the window's state marked late
        self.root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        check = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        for w in (self.root, check):
            w.change_property(self.atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
        name = b"Weston WM" if mode == "shadowed" else b"standin"
        check.change_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"), 8, name)
        supported = ["_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_FRAME_EXTENTS", "_NET_WM_NAME"]
        if mode not in ("unasked", "shadowed"):
            supported.append("_NET_REQUEST_FRAME_EXTENTS")
        self.root.change_property(self.atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [self.atom(a) for a in supported])
        self.d.sync()

    def publish(self, client, frame=FRAME):
        client.change_property(self.atom("_NET_FRAME_EXTENTS"), Xatom.CARDINAL, 32,
                               [side + self.shadow if any(frame) else 0 for side in frame])

    def sides(self):
        """The client's place in its frame window, and that window's reach past it: left, right,
        top, bottom, the shadow's margin included."""
        return tuple(side + self.shadow for side in FRAME)

    def gravity_corner(self, client, x, y):
        """Where the frame's corner goes for a client asking to be at x, y."""
        hints = client.get_wm_normal_hints()
        if hints is not None and hints.flags & (1 << 9) and hints.win_gravity == STATIC_GRAVITY:
            return x - FRAME[0], y - FRAME[2]
        return x, y

    def record(self, frame, what):
        g, s = frame.get_geometry(), self.shadow
        self.log.write(json.dumps({"event": what, "time": time.monotonic(),
                                   "frame": [g.x + s, g.y + s, g.width - 2 * s, g.height - 2 * s]}) + "\n")

    def manage(self, client):
        g = client.get_geometry()
        x, y = self.gravity_corner(client, g.x, g.y)
        l, r, t, b = self.sides()
        frame = self.root.create_window(x - self.shadow, y - self.shadow, g.width + l + r, g.height + t + b, 0,
                                        X.CopyFromParent,
                                        background_pixel=self.d.screen().white_pixel,
                                        event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.frames[client.id] = frame
        client.change_save_set(X.SetModeInsert)
        client.reparent(frame, l, t)
        client.map()
        frame.map()
        if self.mode == "late-state":
            self.state_timers.append((time.monotonic() + LATE_PUBLISH_DELAY, client))
        else:
            client.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32, [1, 0])
            client.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()
        self.record(frame, "mapped")
        if self.mode in ("after-map", "late-state"):
            self.publish(client)
        elif self.mode in ("unasked", "shadowed"):
            self.timers.append((time.monotonic() + PUBLISH_DELAY, client))
        elif self.mode == "empty-first":
            self.timers.append((time.monotonic() + LATE_PUBLISH_DELAY, client))

    def configure(self, e):
        frame = self.frames.get(e.window.id)
        if frame is None:
            values = {}
            for bit, name in ((X.CWX, "x"), (X.CWY, "y"), (X.CWWidth, "width"), (X.CWHeight, "height")):
                if e.value_mask & bit:
                    values[name] = getattr(e, name)
            e.window.configure(**values)
            return
        l, r, t, b = self.sides()
        g = frame.get_geometry()
        fx, fy = g.x + self.shadow, g.y + self.shadow
        cg = e.window.get_geometry()
        width = e.width if e.value_mask & X.CWWidth else cg.width
        height = e.height if e.value_mask & X.CWHeight else cg.height
        if e.value_mask & (X.CWX | X.CWY):
            fx, fy = self.gravity_corner(e.window, e.x if e.value_mask & X.CWX else fx,
                                         e.y if e.value_mask & X.CWY else fy)
        frame.configure(x=fx - self.shadow, y=fy - self.shadow, width=width + l + r, height=height + t + b)
        e.window.configure(width=width, height=height)
        # ICCCM 4.1.5: the client hears of its place on the root.
        e.window.send_event(event.ConfigureNotify(event=e.window, window=e.window, above_sibling=X.NONE,
                                                  x=fx - self.shadow + l, y=fy - self.shadow + t,
                                                  width=width, height=height,
                                                  border_width=0, override=0),
                            event_mask=X.StructureNotifyMask)
        self.d.sync()
        self.record(frame, "configured")

    def run(self):
        request = self.atom("_NET_REQUEST_FRAME_EXTENTS")
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.MapRequest:
                    if e.window.id not in self.frames:
                        self.manage(e.window)
                elif e.type == X.ConfigureRequest:
                    self.configure(e)
                elif e.type == X.ClientMessage and e.client_type == request and self.mode == "prompt":
                    self.publish(e.window)
                    self.d.flush()
                elif e.type == X.ClientMessage and e.client_type == request and self.mode == "empty-first":
                    self.publish(e.window, (0, 0, 0, 0))
                    self.d.flush()
                elif e.type == X.DestroyNotify and e.window.id in self.frames:
                    self.frames.pop(e.window.id).destroy()
                    self.d.flush()
            now = time.monotonic()
            for when, client in [t for t in self.timers if t[0] <= now]:
                self.publish(client)
                self.d.flush()
            self.timers = [t for t in self.timers if t[0] > now]
            for when, client in [t for t in self.state_timers if t[0] <= now]:
                client.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32, [1, 0])
                self.d.flush()
            self.state_timers = [t for t in self.state_timers if t[0] > now]
            timeout = min((t[0] for t in self.timers + self.state_timers), default=now + 1) - now
            select.select([self.d.fileno()], [], [], max(timeout, 0))


if __name__ == "__main__":
    StandIn(sys.argv[1], sys.argv[2]).run()
