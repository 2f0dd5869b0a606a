"""What a run of the suite left behind: its processes, its temporary folders and the sockets of
its X servers. Run last, it fails naming each and clears them; with --clear, run first, it
clears what an interrupted earlier run left and says so."""

import os
import signal
import shutil
import sys
import tempfile

# The X displays the harness started, one a line; see harness.processes.note_display.
DISPLAYS_FILE = "x-displays"


def same_root(pid, ours):
    """Whether process pid sees the same root folder as this one. A suite run in a chroot (a fresh
    Debian root, another release's) has the same folder names as a run in the next chroot, and
    /proc shows both."""
    try:
        theirs = os.stat("/proc/%d/root" % pid)
    except OSError:
        return False
    return (theirs.st_dev, theirs.st_ino) == (ours.st_dev, ours.st_ino)


def suite_processes(folder):
    """Processes other than this one whose temporary folder is the suite's, under the same root:
    its servers, window managers and programs inherit it."""
    mark = b"TMPDIR=" + os.fsencode(folder)
    ours = os.stat("/proc/self/root")
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in (os.getpid(), os.getppid()):
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        if mark in environ and same_root(int(name), ours):
            found.append((int(name), command))
    return found


def is_dead_display(number):
    """Whether display :number's socket is one that no server holds any more. Told by the lock
    file's process, not by connecting: a compositor that starts XWayland on demand (weston)
    listens on the socket itself, and a connection would start it."""
    try:
        with open("/tmp/.X%s-lock" % number) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        pass
    return False


def dead_sockets(folder):
    """The sockets of displays the suite used that nothing serves any more."""
    try:
        with open(os.path.join(folder, DISPLAYS_FILE)) as f:
            numbers = {line.strip().lstrip(":").split(".")[0] for line in f if line.strip()}
    except FileNotFoundError:
        return []
    dead = []
    for number in sorted(numbers):
        path = "/tmp/.X11-unix/X" + number
        if os.path.exists(path) and is_dead_display(number):
            dead.append(path)
    return dead


def main():
    clearing = sys.argv[1:] == ["--clear"]
    folder = tempfile.gettempdir()
    found = []
    for pid, command in suite_processes(folder):
        found.append("process %d (%s)" % (pid, command))
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for path in dead_sockets(folder):
        found.append("socket %s of a display no server holds" % path)
        os.unlink(path)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        # The harness's folders are its own to remove; what the programs and tools under test
        # put there (the toolkit's fallback runtime folder, say) is cleared without a word.
        if name.startswith("kelvorn-"):
            found.append("%s in %s" % ("folder" if os.path.isdir(path) else "file", path))
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.unlink(path)
    if clearing:
        for item in found:
            print("cleared, from an earlier run: " + item)
        return 0
    for item in found:
        print("left by the suite: " + item)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
