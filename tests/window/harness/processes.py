"""The one way the window tests wait for a condition, make a program's environment (variables
set or unset), stop a process and note an X display for the end-of-run check."""

import os
import select
import signal
import subprocess
import tempfile
import time

from harness.leftovers import DISPLAYS_FILE, X_SOCKETS, in_this_root, is_dead_socket, recorded_displays, socket_identity


def wait_for(predicate, what, timeout=10.0, poll=0.02):
    """predicate's first true value, polled until timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(poll)
    raise AssertionError("timed out waiting for " + what)


# What a command the harness runs gets to finish: the X and bus tools answer in milliseconds, so
# one that takes this long is stuck (on a server that never answers, say).
COMMAND_SECONDS = 20


def run(args, what=None, timeout=COMMAND_SECONDS, **kwargs):
    """subprocess.run with a time limit; past it the command is killed and the test fails, naming
    what it waited for (by default the command line)."""
    try:
        return subprocess.run(args, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise AssertionError("timed out after %g s waiting for %s" % (timeout, what or " ".join(args))) from None


def read_line(stream, what, timeout=COMMAND_SECONDS):
    """The next line of a process's pipe (a file object or a descriptor's), waited for up to
    timeout seconds; a process that ends first gives an empty one."""
    fd = stream if isinstance(stream, int) else stream.fileno()
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("timed out after %g s waiting for %s" % (timeout, what))
        chunk = os.read(fd, 1)
        if not chunk:
            break
        data += chunk
    return data.decode()


def start_session_bus(env=None):
    """A private session bus: (its dbus-daemon, its address). The caller stops the daemon."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return bus, read_line(bus.stdout, "the session bus's address").strip()
    except BaseException:
        stop(bus)
        raise


def stop(proc, timeout=5.0, group=False):
    """Ends proc (its process group with group) politely, by force after timeout seconds (at once
    with none), and
    closes the pipes it was given; a process already gone is only reaped."""
    if proc is None:
        return
    if proc.poll() is None and timeout <= 0:
        os.killpg(proc.pid, signal.SIGKILL) if group else proc.kill()
        proc.wait()
    elif proc.poll() is None:
        try:
            if group:
                os.killpg(proc.pid, signal.SIGTERM)
            else:
                proc.terminate()
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            if group:
                os.killpg(proc.pid, signal.SIGKILL)
            else:
                proc.kill()
            proc.wait()
        except ProcessLookupError:
            proc.wait()
    for pipe in (proc.stdin, proc.stdout, proc.stderr):
        if pipe is not None:
            pipe.close()


def session_processes(folder):
    """Processes other than this one that a session with its own folder started, directly or not:
    they carry the folder as their home or runtime folder, which its servers, window manager
    and bus hand on to what they start (a bus-activated service, a compositor's helpers), and
    which no process outside the session has."""
    marks = (b"HOME=" + os.fsencode(folder), b"XDG_RUNTIME_DIR=" + os.fsencode(folder))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid() or not in_this_root(name):
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if any(v == m or v.startswith(m + b"/") for v in environ for m in marks):
            found.append(int(name))
    return found


def stop_session(folder, *procs, timeout=5.0):
    """Stops a session's processes, procs in their order (each politely, as stop does), then ends
    whatever the session started on its behalf that is still running, found by its folder."""
    for proc in procs:
        stop(proc)
    deadline = time.monotonic() + timeout
    while True:
        left = session_processes(folder)
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %g s waiting for the session's processes %s to end"
                                 % (timeout, left))
        time.sleep(0.02)


def environment(base, changes=None):
    """base (a mapping) with changes made: a value sets a variable, None unsets it."""
    env = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def display_socket(display):
    return os.path.join(X_SOCKETS, "X" + display.lstrip(":").split(".")[0])


def note_display(display):
    """Records an X display the harness started, once its server listens, with the identity of
    the socket it made: only that socket is ever the harness's to remove."""
    identity = socket_identity(display_socket(display))
    with open(os.path.join(tempfile.gettempdir(), DISPLAYS_FILE), "a") as f:
        f.write(display + (" " + identity if identity else "") + "\n")


def closes_on_failure(init):
    """For a session's __init__: when its start fails, what it started so far is stopped and
    its folder removed (by its close, which must bear a half-made session), so that a failing
    set-up leaves nothing running."""
    def start(self, *args, **kwargs):
        try:
            init(self, *args, **kwargs)
        except BaseException:
            self.close()
            raise
    return start


def cpu_seconds(pid):
    """The processor time pid has used, its own and its system calls'; 0 once it is gone. An idle
    program uses next to none, so a rise shows that it computes."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_until_computing(pid, what, seconds=0.02, timeout=10.0):
    """Until pid has used seconds of processor time more than now: it is busy with what."""
    start = cpu_seconds(pid)
    wait_for(lambda: cpu_seconds(pid) >= start + seconds, what, timeout, poll=0.005)


def rests(pid):
    """How often pid's interface thread (its first) has gone to sleep waiting, and whether it
    sleeps now; None once it is gone."""
    try:
        with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
            fields = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
    except OSError:
        return None
    return int(fields["voluntary_ctxt_switches"]), fields["State"].startswith("S")


def wait_until_handled(pid, since, what, timeout=10.0):
    """Until pid's interface thread, idle at since (rests(pid) before an input was sent), has
    woken and gone to sleep again: it has handled the input, and finished any count that the
    input started, since a count never sleeps."""
    def handled():
        now = rests(pid)
        return now is None or (now[0] > since[0] and now[1])
    wait_for(handled, what, timeout, poll=0.005)


# A count of a billion dependent additions takes at least 0.2 s of processor time at 5 GHz; the
# program handling a click or a key without one takes a few milliseconds.
LESS_THAN_A_COUNT = 0.1


def forget_display(display):
    """After its server has stopped: removes the socket and lock of display that an X server
    killed for want of a quick exit (or crashed) leaves, when the socket is the one the harness
    noted and nothing listens on it; anything else is left alone."""
    if not display:
        return
    number = display.lstrip(":").split(".")[0]
    socket_path, lock = display_socket(display), "/tmp/.X%s-lock" % number
    if not is_dead_socket(socket_path, recorded_displays(tempfile.gettempdir()).get(number)):
        return
    os.unlink(socket_path)
    # The lock names the server's process; one that still runs is not that server's.
    try:
        with open(lock) as f:
            os.kill(int(f.read().strip()), 0)
    except ProcessLookupError:
        os.unlink(lock)
    except (OSError, ValueError):
        pass
