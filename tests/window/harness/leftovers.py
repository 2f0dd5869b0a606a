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


def in_this_root(pid):
    """Whether pid sees the file system this process sees. A chroot beside this one (another
    clone of the suite in a fresh root, say) shares the process table, and its folders can bear
    the same names as the suite's."""
    try:
        theirs, ours = os.stat("/proc/%s/root/" % pid), os.stat("/")
    except OSError:
        return False
    return (theirs.st_dev, theirs.st_ino) == (ours.st_dev, ours.st_ino)


def suite_processes(folder):
    """Processes other than this one whose temporary folder is the suite's, under the same root:
    its servers, window managers and programs inherit it."""
    mark = b"TMPDIR=" + os.fsencode(folder)
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in (os.getpid(), os.getppid()) or not in_this_root(name):
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        if mark in environ:
            found.append((int(name), command))
    return found


# Where X servers put their sockets; a container or chroot may share it with the machine's.
X_SOCKETS = "/tmp/.X11-unix"

# A socket's flags in /proc/net/unix while it listens (__SO_ACCEPTCON).
LISTENING = 0x10000


def socket_identity(path):
    """What tells this socket file from any other later made at the same path: its device, its
    inode and when it was made; None without a socket there."""
    try:
        st = os.lstat(path)
    except OSError:
        return None
    return "%d %d %d" % (st.st_dev, st.st_ino, st.st_ctime_ns)


def listened_paths():
    """The paths of the unix sockets that something listens on, read from the kernel's table,
    not by connecting: a compositor that starts XWayland on demand (weston) listens on the
    socket itself, and a connection would start it. None when the table cannot be read."""
    try:
        with open("/proc/net/unix") as f:
            lines = f.read().splitlines()[1:]
    except OSError:
        return None
    paths = set()
    for line in lines:
        fields = line.split(None, 7)
        if len(fields) == 8 and int(fields[3], 16) & LISTENING:
            paths.add(fields[7])
    return paths


def recorded_displays(folder):
    """{display number: identity of the socket its server made} for the X servers the suite
    started, as harness.processes.note_display wrote them; None where none was taken."""
    displays = {}
    try:
        with open(os.path.join(folder, DISPLAYS_FILE)) as f:
            for line in f:
                display, _, identity = line.strip().partition(" ")
                if display:
                    displays[display.lstrip(":").split(".")[0]] = identity or None
    except FileNotFoundError:
        pass
    return displays


def is_dead_socket(path, identity):
    """Whether path is still the very socket of identity, one of the suite's, and nothing listens
    on it. A socket another server made at the same path (the folder may be shared with the
    machine, its lock files not) is never the suite's to remove, alive or dead."""
    if identity is None or socket_identity(path) != identity:
        return False
    listened = listened_paths()
    return listened is not None and path not in listened


def dead_sockets(folder, sockets=X_SOCKETS):
    """The sockets of displays the suite started that nothing serves any more."""
    dead = []
    for number, identity in sorted(recorded_displays(folder).items()):
        path = os.path.join(sockets, "X" + number)
        if is_dead_socket(path, identity):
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
