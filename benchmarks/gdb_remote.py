"""A few packets of GDB's remote protocol, enough for a benchmark to set a
watchpoint on nimbrel-run's GDB server and continue the machine: framing,
acknowledgements and one reply at a time, on a TCP connection.
"""

import socket


def frame(payload):
    """`payload` as a packet: $payload#checksum."""
    checksum = sum(payload.encode()) & 0xFF
    return f"${payload}#{checksum:02x}".encode()


class RemoteClient:
    """One connection to a GDB server, acknowledging every packet it gets."""

    def __init__(self, host, port, timeout=3600):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.pending = b""

    def close(self):
        self.sock.close()

    def send(self, payload):
        self.sock.sendall(frame(payload))

    def reply(self):
        """The next packet's payload; acknowledgements before it are skipped."""
        while True:
            start = self.pending.find(b"$")
            end = self.pending.find(b"#", start) if start >= 0 else -1
            if start >= 0 and end >= 0 and len(self.pending) >= end + 3:
                payload = self.pending[start + 1:end].decode(errors="replace")
                self.pending = self.pending[end + 3:]
                self.sock.sendall(b"+")
                return payload
            data = self.sock.recv(4096)
            if not data:
                raise ConnectionError("the GDB server closed the connection")
            self.pending += data

    def request(self, payload):
        """Sends `payload` and returns the reply."""
        self.send(payload)
        return self.reply()
