"""Ends Kelvorn on native Wayland again and again, in every way the window tests end it, and
counts the runs whose exit code is not the one expected and the lines on standard error beyond
the program's own report of a failed start. Not a CTest entry: a soak for the toolkit's exit
races, which show once in hundreds of runs.

    soak_wayland_exit.py [--runs N] [--workers N] EXE

Run it against the sanitizer build (build-sanitize/src/Kelvorn) to see what the sanitizers see;
it sets their options as the test suite does."""

import argparse
import collections
import concurrent.futures
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time

from harness.processes import environment, run, wait_for
from harness.wayland import BareX, Weston

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "..", "sanitizer", "lsan.supp")


class Worker:
    """One weston nested in its own X server, for the paths that need a click, and the runs made
    against it."""

    def __init__(self, exe):
        self.exe = exe
        self.launched = []
        self.retried = 0
        self.open_until_the_end = []
        self.x = BareX()
        self.weston = Weston(nested_in=self.x)
        wait_for(lambda: "IsViewable" in run(
            ["xwininfo", "-name", "Weston Compositor - screen0"], env=self.x.env, capture_output=True,
            text=True).stdout, "weston's window")
        self.stale = os.path.join(self.weston.runtime, "wayland-stale")
        s = socket.socket(socket.AF_UNIX)
        s.bind(self.stale)
        s.close()

    def close(self):
        self.weston.close()
        self.x.close()

    def click(self, x, y):
        # weston follows the pointer from the moment it enters its window, at the screen's top left.
        for args in (("mousemove", "1279", "1023"), ("mousemove", str(x), str(y)), ("click", "1")):
            run(["xdotool", *args], env=self.x.env, check=True, capture_output=True)

    def launch(self, env_more=None, pass_fds=()):
        env = dict(self.weston.env, WAYLAND_DISPLAY=self.weston.socket)
        env.update(env_more or {})
        proc = subprocess.Popen([self.exe], env=environment({}, env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, pass_fds=pass_fds)
        self.launched.append(proc)
        return proc

    def form(self, proc, client=None):
        return wait_for(lambda: self.weston.toplevels(client or proc.pid).get("Form1"), "Form1", timeout=60)

    def box(self, proc, form):
        # The count takes seconds in the sanitizer build, the more with several soaks on few cores.
        for _ in range(3):
            self.click(form[0] + 3 + 80 + 37, form[1] + 30 + 32 + 12)
            try:
                return wait_for(lambda: self.weston.toplevels(proc.pid).get("Kelvorn"), "the box", timeout=20)
            except AssertionError:
                self.retried += 1
        raise AssertionError("no box")

    # Each path returns (expected exit code, process); standard error is to stay empty, but for
    # the one line of a failed start (STARTUP_REPORT).

    def startup_failure(self):
        return 1, self.launch({"WAYLAND_DISPLAY": self.stale})

    def sigterm_when_shown(self):
        proc = self.launch()
        self.form(proc)
        # At once, or within the next frames: the toolkit's frame callbacks are in flight then.
        time.sleep(random.choice((0, 0, 0.005, 0.01, 0.02, 0.05)))
        proc.send_signal(signal.SIGTERM)
        return 0, proc

    def sigterm_on_handed_socket(self):
        # A socket already connected to weston, as a launcher hands one over; weston then knows
        # the client by this process.
        # The window tests keep their end open until the program has ended.
        conn = socket.socket(socket.AF_UNIX)
        conn.connect(os.path.join(self.weston.runtime, self.weston.socket))
        self.open_until_the_end.append(conn)
        proc = self.launch({"WAYLAND_DISPLAY": None, "WAYLAND_SOCKET": str(conn.fileno())},
                           pass_fds=(conn.fileno(),))
        self.form(proc, client=os.getpid())
        time.sleep(random.choice((0, 0, 0.005, 0.01, 0.02)))
        proc.send_signal(signal.SIGTERM)
        return 0, proc

    def sigterm_with_the_box_up(self):
        proc = self.launch()
        self.box(proc, self.form(proc))
        time.sleep(random.choice((0, 0.005, 0.02)))
        proc.send_signal(signal.SIGTERM)
        return 0, proc

    def closing(self):
        proc = self.launch()
        return self.close_form(proc, self.form(proc))

    def closing_after_the_box(self):
        proc = self.launch()
        form = self.form(proc)
        self.dismiss(proc, self.box(proc, form))
        return self.close_form(proc, form)

    def sigterm_after_the_box(self):
        # The native-Wayland test's row: the box dismissed with OK, then the session ends.
        proc = self.launch()
        self.dismiss(proc, self.box(proc, self.form(proc)))
        time.sleep(random.choice((0, 0.005, 0.02)))
        proc.send_signal(signal.SIGTERM)
        return 0, proc

    def dismiss(self, proc, box):
        # OK: centred, 23 pixels high, 12 above the bottom; taken, as any click, only once the
        # client is ready for it.
        for _ in range(3):
            self.click(box[0] + box[2] // 2, box[1] + box[3] - 12 - 11)
            try:
                wait_for(lambda: "Kelvorn" not in self.weston.toplevels(proc.pid), "the box to close", timeout=3)
                return
            except AssertionError:
                self.retried += 1
        raise AssertionError("the box stayed after three clicks on OK")

    def close_form(self, proc, form):
        # The toolkit's frame: the close box is the rightmost button of its title bar. As with
        # Button1, weston can take the first click in before the client is ready for it.
        for _ in range(3):
            self.click(form[0] + form[2] - 14, form[1] + 15)
            try:
                wait_for(lambda: proc.poll() is not None, "the end", timeout=3)
                break
            except AssertionError:
                self.retried += 1
        return 0, proc


# What Kelvorn says when it cannot reach the compositor: the one line standard error may hold.
STARTUP_REPORT = re.compile(r'^[^:]+: cannot open Wayland display "[^"]*wayland-stale": ')

PATHS = ("startup_failure", "sigterm_when_shown", "sigterm_on_handed_socket", "sigterm_with_the_box_up",
         "sigterm_after_the_box", "closing", "closing_after_the_box")


def soak(worker, path):
    before = set(worker.launched)
    try:
        expected, proc = getattr(worker, path)()
    except AssertionError as e:
        for p in set(worker.launched) - before:
            p.kill()
            p.wait()
            p.stderr.close()
        while worker.open_until_the_end:
            worker.open_until_the_end.pop().close()
        return path, "harness: %s" % e, "", 0
    try:
        code = proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        code = "hang"
    err = proc.stderr.read()
    proc.stderr.close()
    while worker.open_until_the_end:
        worker.open_until_the_end.pop().close()
    lines = err.splitlines()
    if path == "startup_failure" and lines and STARTUP_REPORT.match(lines[0]):
        lines = lines[1:]
    elif path == "startup_failure":
        lines.append("(no report of the failed start)")
    outcome = "ok" if code == expected else "exit %s, expected %d" % (code, expected)
    if lines:
        outcome += "; %d line%s on standard error" % (len(lines), "s" * (len(lines) != 1))
    return path, outcome, err, len(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--workers", type=int, default=6)
    args = parser.parse_args()
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:handle_abort=1")
    os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    # The sanitizer build's own list holds this toolkit version's entries too.
    built = os.path.join(os.path.dirname(os.path.abspath(args.exe)), "tests", "lsan.supp")
    suppressions = built if os.path.exists(built) else SUPPRESSIONS
    os.environ.setdefault("LSAN_OPTIONS", "print_suppressions=0:suppressions=" + suppressions)
    workers = [Worker(os.path.abspath(args.exe)) for _ in range(args.workers)]
    counts = collections.Counter()
    stray = collections.Counter()
    failures = []
    started = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
            def run(worker, n):
                results = []
                for i in range(n):
                    results.append(soak(worker, PATHS[i % len(PATHS)]))
                return results
            share = [args.runs // len(workers) + (i < args.runs % len(workers)) for i in range(len(workers))]
            for future in concurrent.futures.as_completed(
                    [pool.submit(run, w, n) for w, n in zip(workers, share)]):
                for path, outcome, err, lines in future.result():
                    counts[(path, outcome == "ok")] += 1
                    stray[path] += lines
                    stray[(path, "exit")] += outcome.startswith("exit")
                    stray[(path, "harness")] += outcome.startswith("harness")
                    if outcome != "ok":
                        failures.append((path, outcome, err))
    finally:
        for w in workers:
            w.close()
    print("clicks repeated: %d" % sum(w.retried for w in workers))
    print("%-26s %5s %5s %10s %12s %8s" % ("", "ok", "not", "bad exit", "stderr lines", "harness"))
    for path in PATHS:
        print("%-26s %5d %5d %10d %12d %8d" % (path, counts[(path, True)], counts[(path, False)],
                                               stray[(path, "exit")], stray[path], stray[(path, "harness")]))
    for path, outcome, err in failures[:20]:
        print("--- %s: %s\n%s" % (path, outcome, err[-3000:]))
    print("%d passed, %d failed; %d with a wrong exit, %d lines on standard error, %d the harness's; %.0f s" % (
        sum(v for (p, ok), v in counts.items() if ok), sum(v for (p, ok), v in counts.items() if not ok),
        sum(stray[(p, "exit")] for p in PATHS), sum(stray[p] for p in PATHS),
        sum(stray[(p, "harness")] for p in PATHS), time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
