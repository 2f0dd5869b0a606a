"""How much a flood of locale announcements delays the box: the time from Enter to the box's
first drawing (its first DAMAGE report), less the count the box reports, with 100,000 announcements from the owner
of org.freedesktop.locale1 under way and with none, in alternate rounds on one private X
server and system bus. Prints each arm's median, the program's peak resident memory in a flood,
and last the difference against its target (at most 50 ms), exiting 1 when it misses it.
Usage: /usr/bin/python3 bench/flood.py KELVORN [ROUNDS] (Debian's Python, which has python3-xlib)"""

import os
import re
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_TESTS = os.path.join(HERE, "..", "tests", "window")
sys.path.insert(0, WINDOW_TESTS)

import Xlib.error  # noqa: E402
from Xlib import X, display  # noqa: E402
from Xlib.ext import damage  # noqa: E402
from harness.processes import read_line  # noqa: E402
from harness.xsession import XSession  # noqa: E402
from test_settings_change import BUS_CONFIG  # noqa: E402

ANNOUNCEMENTS = 100_000
TARGET_MS = 50


def seconds(report):
    """The count's own duration from the box's time line, hh:mm:ss<sep>zzz."""
    h, m, s, ms = (int(part) for part in re.split(r"\D", report))
    return h * 3600 + m * 60 + s + ms / 1000


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    x = XSession()
    bus = service = proc = None
    try:
        socket_path = os.path.join(x.tmp, "system_bus_socket")
        config = os.path.join(x.tmp, "system-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket_path))
        env = dict(x.env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + socket_path)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.wait_for(lambda: os.path.exists(socket_path), "the system bus")
        service = subprocess.Popen(["/usr/bin/python3", os.path.join(WINDOW_TESTS, "harness", "locale1.py"),
                                    "LANG=C.UTF-8"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert read_line(service.stdout, "the locale service").strip() == "ready"

        def tell(line):
            service.stdin.write(line + "\n")
            service.stdin.flush()

        proc = x.start(exe, env=env)
        form = x.window_named("Form1")
        x.wait_active(form)
        tell("asked")
        assert read_line(service.stdout, "the locale service").strip() == "asked"

        xd = display.Display(x.display)
        xd.damage_query_version()
        # Short-lived windows go before their damage report is made: nothing to report.
        xd.set_error_handler(lambda error, request: None)
        root = xd.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        pid_atom = xd.intern_atom("_NET_WM_PID")
        damage_event = xd.extension_event.DamageNotify
        xd.sync()

        def programs(window):
            """Whether the window is the program's own and not, say, the frame around it."""
            try:
                pid = window.get_full_property(pid_atom, X.AnyPropertyType)
            except Xlib.error.XError:
                return False  # gone already
            return pid is not None and pid.value[0] == proc.pid

        def delay_beyond_count():
            while xd.pending_events():
                xd.next_event()
            start = time.monotonic()
            x.key("Return")
            deadline = start + 30
            while True:
                if not xd.pending_events():
                    if not select.select([xd], [], [], max(0.0, deadline - time.monotonic()))[0]:
                        raise AssertionError("timed out after 30 s waiting for the box's first drawing")
                    continue
                event = xd.next_event()
                if event.type == X.CreateNotify:
                    event.window.damage_create(damage.DamageReportNonEmpty)
                elif event.type == damage_event and programs(xd.create_resource_object("window", getattr(event.drawable, "id", event.drawable))):
                    break
            mapped = time.monotonic()
            # Whether the flood was still being sent when the box came: its end prints "done".
            overlapped.append(not select.select([service.stdout], [], [], 0)[0])
            lines = x.copy_and_dismiss_box(form)
            x.wait_active(form)
            return mapped - start - seconds(lines[3])

        quiet, flooded, overlapped, sending, peak_kib = [], [], [], [], 0
        for _ in range(rounds):
            quiet.append(delay_beyond_count())
            sent = time.monotonic()
            tell("flood %d LANG=C.UTF-8" % ANNOUNCEMENTS)
            # Well into the flood, which takes seconds to send.
            time.sleep(0.5)
            flooded.append(delay_beyond_count())
            assert read_line(service.stdout, "the flood's end", 120).strip() == "done"
            sending.append(time.monotonic() - sent)
            with open("/proc/%d/status" % proc.pid) as f:
                peak_kib = max(peak_kib, int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)))
        q, f = statistics.median(quiet), statistics.median(flooded)
        print("quiet: median %.1f ms beyond the count (%s)" % (q * 1000, " ".join("%.0f" % (v * 1000) for v in quiet)))
        print("flood: median %.1f ms beyond the count (%s)" % (f * 1000, " ".join("%.0f" % (v * 1000) for v in flooded)))
        print("the flood took %.1f s to send (median); the box came during it in %d of %d rounds"
              % (statistics.median(sending), sum(overlapped[1::2]), rounds))
        print("peak resident memory in a flood: %d MiB" % (peak_kib // 1024))
        delay = (f - q) * 1000
        met = delay <= TARGET_MS
        print("flood delays the box by %.1f ms: target at most %d ms %s" % (delay, TARGET_MS, "met" if met else "MISSED"))
        return 0 if met else 1
    finally:
        for p in (proc, service, bus):
            if p is not None:
                p.kill()
                p.wait()
        x.close()


if __name__ == "__main__":
    sys.exit(main())
