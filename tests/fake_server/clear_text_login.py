#!/usr/bin/env python3
"""A fake MySQL/MariaDB server that asks every client to log in with the
clear-text method, to show which clients hand the password over as it is.

Usage: clear_text_login.py RECORD_FILE

Listens on 127.0.0.1 at a free port and prints "port N" on a line of its own.
For each client: sends a greeting offering mysql_native_password, reads the
login packet, answers with a request to switch to mysql_clear_password, reads
whatever comes back, then refuses the login with an error packet. Every byte
received from clients is appended to RECORD_FILE (flushed at once), and after
each client has gone a line "done" is printed. Runs until it is terminated.
"""
import socket
import struct
import sys

CAPABILITIES = (
    0x00000001  # CLIENT_LONG_PASSWORD (also CLIENT_MYSQL: no MariaDB extensions)
    | 0x00000008  # CLIENT_CONNECT_WITH_DB
    | 0x00000200  # CLIENT_PROTOCOL_41
    | 0x00002000  # CLIENT_TRANSACTIONS
    | 0x00008000  # CLIENT_SECURE_CONNECTION
    | 0x00020000  # CLIENT_MULTI_RESULTS
    | 0x00080000  # CLIENT_PLUGIN_AUTH
)
SCRAMBLE = b"abcdefgh" + b"ijklmnopqrst"  # 20 bytes


def packet(seq, payload):
    return struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload


def greeting():
    p = bytes([10]) + b"5.5.5-10.11.0-fake\0"
    p += struct.pack("<I", 7)  # connection id
    p += SCRAMBLE[:8] + b"\0"
    p += struct.pack("<H", CAPABILITIES & 0xFFFF)
    p += bytes([45])  # utf8mb4_general_ci
    p += struct.pack("<H", 2)  # SERVER_STATUS_AUTOCOMMIT
    p += struct.pack("<H", CAPABILITIES >> 16)
    p += bytes([len(SCRAMBLE) + 1])
    p += b"\0" * 10
    p += SCRAMBLE[8:] + b"\0"
    p += b"mysql_native_password\0"
    return p


def read_packet(conn, record):
    """One client packet (sequence number, payload); None when the client has gone."""
    head = read_exactly(conn, 4, record)
    if head is None:
        return None
    length = head[0] | head[1] << 8 | head[2] << 16
    body = read_exactly(conn, length, record)
    return None if body is None else (head[3], body)


def read_exactly(conn, n, record):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        record.write(chunk)
        record.flush()
        data += chunk
    return data


def serve(conn, record):
    conn.sendall(packet(0, greeting()))
    login = read_packet(conn, record)
    if login is None:
        return
    seq = login[0] + 1
    conn.sendall(packet(seq, b"\xfe" + b"mysql_clear_password\0"))
    answer = read_packet(conn, record)
    if answer is None:
        return
    error = b"\xff" + struct.pack("<H", 1045) + b"#28000" + b"Access denied by the fake server"
    conn.sendall(packet(answer[0] + 1, error))
    # Wait for the client to close (anything it still sends is recorded too).
    while read_packet(conn, record) is not None:
        pass


def main():
    record_path = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    sys.stdout.write("port %d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    with open(record_path, "ab") as record:
        while True:
            conn, _ = listener.accept()
            with conn:
                conn.settimeout(30)
                try:
                    serve(conn, record)
                except OSError:
                    pass
            sys.stdout.write("done\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
