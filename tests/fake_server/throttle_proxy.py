#!/usr/bin/env python3
"""A TCP proxy in front of a real server that can hold up or trickle what
the server sends, to show how a client behaves with a slow server.

Usage: throttle_proxy.py TARGET_HOST TARGET_PORT

Listens on 127.0.0.1 at a free port and prints "port N" on a line of its own.
What clients send passes at once. What the server sends passes according to
the mode, read as lines from standard input (each answered with "ok"):
  free              everything passes at once (the start mode)
  hold              nothing passes until the mode changes
  trickle BYTES MS  BYTES bytes pass, then a pause of MS milliseconds, and so on
  delay MS          everything passes MS milliseconds after it came (a network
                    MS milliseconds longer one way, as a WAN or a VPN)
  hold-at-check     everything passes until a client checks its connection
                    (a ping) after it ran a statement (an execute or a query)
                    since this mode was set; the mode then becomes hold before
                    the ping reaches the server, so its answer is held
  mode              answered with the mode's name instead of "ok"
Runs until standard input closes or it is terminated.
"""
import queue
import socket
import sys
import threading
import time

mode = ("free", 0, 0)
changed = threading.Condition()
armed = 0  # counts the times hold-at-check was set

COM_QUERY = 0x03
COM_PING = 0x0E
COM_STMT_EXECUTE = 0x17


class ClientPackets:
    """Follows the packets a client sends and picks out its commands: the
    first byte of every packet with sequence number 0."""

    def __init__(self):
        self.header = b""
        self.left = 0  # bytes of the current packet still to come
        self.first = False  # the next byte is a command
        self.ran = -1  # the arming at which the client last ran a statement

    def commands(self, data):
        found = []
        i = 0
        while i < len(data):
            if self.left:
                if self.first:
                    found.append(data[i])
                    self.first = False
                n = min(self.left, len(data) - i)
                self.left -= n
                i += n
                continue
            take = min(4 - len(self.header), len(data) - i)
            self.header += data[i:i + take]
            i += take
            if len(self.header) == 4:
                self.left = int.from_bytes(self.header[:3], "little")
                self.first = self.header[3] == 0
                self.header = b""
        return found


def shut(*sockets):
    """Ends both directions of the sockets; the other side sees the end."""
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def forward_client(client, server):
    global mode
    packets = ClientPackets()
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            with changed:
                for command in packets.commands(data):
                    if command in (COM_STMT_EXECUTE, COM_QUERY):
                        packets.ran = armed
                    elif command == COM_PING and packets.ran == armed and mode[0] == "hold-at-check":
                        mode = ("hold", 0, 0)
                        changed.notify_all()
            server.sendall(data)
    except OSError:
        pass
    shut(client, server)


def forward_server(server, client):
    """Reads what the server sends as it comes, stamped with the moment it
    came; send_to_client passes it on as the mode says."""
    chunks = queue.Queue()
    threading.Thread(target=send_to_client, args=(chunks, server, client), daemon=True).start()
    try:
        while True:
            data = server.recv(65536)
            chunks.put((time.monotonic(), data))
            if not data:
                break
    except OSError:
        chunks.put((time.monotonic(), b""))


def send_to_client(chunks, server, client):
    try:
        while True:
            came, data = chunks.get()
            if not data:
                break
            while data:
                with changed:
                    while mode[0] == "hold":
                        changed.wait()
                    kind, size, pause = mode
                if kind == "delay":
                    wait = came + size / 1000.0 - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                    client.sendall(data)
                    data = b""
                elif kind in ("free", "hold-at-check"):
                    client.sendall(data)
                    data = b""
                else:
                    client.sendall(data[:size])
                    data = data[size:]
                    time.sleep(pause / 1000.0)
    except OSError:
        pass
    shut(client, server)


def serve(listener, target):
    while True:
        client, _ = listener.accept()
        try:
            server = socket.create_connection(target)
        except OSError:
            client.close()
            continue
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=forward_client, args=(client, server), daemon=True).start()
        threading.Thread(target=forward_server, args=(server, client), daemon=True).start()


def main():
    global mode, armed
    target = (sys.argv[1], int(sys.argv[2]))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port", listener.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(listener, target), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with changed:
            if words[0] == "mode":
                print(mode[0], flush=True)
                continue
            if words[0] == "trickle" and len(words) == 3:
                mode = ("trickle", int(words[1]), int(words[2]))
            elif words[0] == "delay" and len(words) == 2:
                mode = ("delay", int(words[1]), 0)
            elif words[0] in ("free", "hold", "hold-at-check"):
                mode = (words[0], 0, 0)
                if words[0] == "hold-at-check":
                    armed += 1
            changed.notify_all()
        print("ok", flush=True)


if __name__ == "__main__":
    main()
