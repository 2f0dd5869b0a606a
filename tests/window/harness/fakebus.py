"""A system bus that misbehaves, on a unix socket, one client at a time:
    silent     answers the first line of the authentication, then nothing
    no-hello   completes the authentication, then answers nothing
    early      a working bus on which locale1's owner announces fi_FI just before the client
               learns who the owner is; the read made before that announcement still finds
               the old locale
It prints "ready" once it listens and "read N" for each Get it answers."""

import os
import socket
import sys
import threading

from gi.repository import Gio, GLib

OWNER = ":1.7"
CLIENT = ":1.8"
LOCALE1 = "org.freedesktop.locale1"


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def authenticate(conn):
    """Reads the client's lines up to BEGIN, agreeing to everything; gives what came after."""
    buffer = b""
    while True:
        while b"\r\n" not in buffer:
            chunk = conn.recv(4096)
            if not chunk:
                raise EOFError
            buffer += chunk
        line, buffer = buffer.split(b"\r\n", 1)
        line = line.lstrip(b"\0")
        if line.startswith(b"AUTH"):
            conn.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
        elif line.startswith(b"NEGOTIATE_UNIX_FD"):
            conn.sendall(b"AGREE_UNIX_FD\r\n")
        elif line == b"BEGIN":
            return buffer


class Client:
    def __init__(self, conn, rest):
        self.conn = conn
        self.rest = rest
        self.serial = 0
        self.reads = 0

    def receive(self):
        header = self.rest + read_exactly(self.conn, max(0, 16 - len(self.rest)))
        self.rest = header[16:]
        header = header[:16]
        needed = Gio.DBusMessage.bytes_needed(header)
        body = self.rest[:needed - 16]
        self.rest = self.rest[needed - 16:]
        blob = header + body + read_exactly(self.conn, needed - 16 - len(body))
        return Gio.DBusMessage.new_from_blob(blob, Gio.DBusCapabilityFlags.NONE)

    def send(self, message, sender="org.freedesktop.DBus"):
        self.serial += 1
        message.set_serial(self.serial)
        message.set_sender(sender)
        message.set_destination(CLIENT)
        self.conn.sendall(message.to_blob(Gio.DBusCapabilityFlags.NONE))

    def reply(self, call, body=None):
        message = call.new_method_reply()
        if body is not None:
            message.set_body(body)
        self.send(message, sender=OWNER if call.get_member() == "Get" else "org.freedesktop.DBus")

    def announce(self, entries):
        signal = Gio.DBusMessage.new_signal("/org/freedesktop/locale1", "org.freedesktop.DBus.Properties",
                                            "PropertiesChanged")
        signal.set_body(GLib.Variant("(sa{sv}as)", (LOCALE1, {"Locale": GLib.Variant("as", entries)}, [])))
        self.send(signal, sender=OWNER)

    def serve_early(self):
        announced = False
        while True:
            call = self.receive()
            member = call.get_member()
            if member == "Hello":
                self.reply(call, GLib.Variant("(s)", (CLIENT,)))
            elif member == "GetNameOwner":
                self.announce(["LANG=fi_FI.UTF-8"])
                announced = True
                self.reply(call, GLib.Variant("(s)", (OWNER,)))
            elif member == "Get":
                # The first read was answered by the service before it changed.
                self.reads += 1
                entries = ["LANG=fi_FI.UTF-8"] if announced and self.reads > 1 else ["LANG=C.UTF-8"]
                self.reply(call, GLib.Variant("(v)", (GLib.Variant("as", entries),)))
                print("read", self.reads, flush=True)
            elif call.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
                self.reply(call)


def serve(mode, conn):
    try:
        if mode == "silent":
            conn.recv(4096)
            conn.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
        else:
            rest = authenticate(conn)
            if mode == "early":
                Client(conn, rest).serve_early()
        # Holds the connection open and reads nothing more.
        threading.Event().wait()
    except (EOFError, OSError):
        pass


def main():
    mode, path = sys.argv[1:3]
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path):
        os.unlink(path)
    listener.bind(path)
    listener.listen(16)
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(mode, conn), daemon=True).start()


if __name__ == "__main__":
    main()
