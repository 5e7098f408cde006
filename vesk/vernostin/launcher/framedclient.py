"""A plugin's side of the helper's local framed socket, written from the wire
format alone.

Port file: 20 bytes, the listening port (32 bits, little-endian) and the
16-character cookie. Frames: a 16-bit type and a 32-bit length, both
big-endian, then the payload. Types: 1 cookie, 2 data, 3 cookie response,
4 page description.

Run alone it performs one session and prints "ok":
    python3 framedclient.py <port file>
"""

import json
import socket
import struct
import sys
import time

COOKIE = 1
DATA = 2
COOKIE_RESPONSE = 3
HOST_DESCRIPTION = 4

WAIT_S = 30.0  # generous: the helper may run under sanitizers


class ProtocolError(Exception):
    pass


def read_port_file(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) != 20:
        raise ProtocolError('port file holds %d bytes, not 20' % len(data))
    port, cookie = struct.unpack('<I16s', data)
    return port, cookie.decode('latin-1')


class FramedClient:
    def __init__(self, port_file):
        self.port, self.cookie = read_port_file(port_file)
        self.sock = socket.create_connection(('127.0.0.1', self.port),
                                             timeout=WAIT_S)
        self.buffer = b''

    def close(self):
        self.sock.close()

    def send_frame(self, kind, payload):
        if isinstance(payload, str):
            payload = payload.encode('utf-8')
        self.sock.sendall(struct.pack('>HI', kind, len(payload)) + payload)

    def _read_exactly(self, count, deadline):
        while len(self.buffer) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ProtocolError('timed out waiting for a frame')
            self.sock.settimeout(remaining)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ProtocolError('connection closed by the helper')
            self.buffer += chunk
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def recv_frame(self, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        kind, length = struct.unpack('>HI', self._read_exactly(6, deadline))
        return kind, self._read_exactly(length, deadline)

    def handshake(self, cookie=None, description=None):
        """Sends the cookie; returns the helper's cookie response text. With
        the right cookie the page description follows."""
        sent = self.cookie if cookie is None else cookie
        self.send_frame(COOKIE, sent)
        kind, payload = self.recv_frame()
        if kind != COOKIE_RESPONSE:
            raise ProtocolError('expected a cookie response, got type %d' % kind)
        answer = payload.decode('latin-1')
        if answer == self.cookie:
            if description is None:
                description = {'url': 'https://a.example/call'}
            self.send_frame(HOST_DESCRIPTION, json.dumps(description))
        return answer

    def send_json(self, value):
        text = value if isinstance(value, str) else json.dumps(value)
        self.send_frame(DATA, text)

    def recv_json(self, timeout=WAIT_S):
        """The next data message, parsed (frames of other types skipped)."""
        deadline = time.monotonic() + timeout
        while True:
            kind, payload = self.recv_frame(max(0.0, deadline - time.monotonic()))
            if kind == DATA:
                return json.loads(payload.decode('utf-8'))

    def recv_matching(self, accept, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while True:
            message = self.recv_json(max(0.0, deadline - time.monotonic()))
            if accept(message):
                return message

    def expect_pong(self):
        self.send_json(['ping'])
        pong = self.recv_matching(
            lambda m: isinstance(m, list) and m[:1] == ['pong'])
        if pong != ['pong']:
            raise ProtocolError('unexpected pong %r' % (pong,))


# Texts the helper must log and ignore without dropping the connection.
MALFORMED_MESSAGES = [
    'this is not json',
    '[1]',
    '{"a": 1}',
    '["no-such-method"]',
    '["vn", "x"]',
    '["vn", 1e20]',
    '["vn", {"jid": 7}]',
]


def run_session(client):
    """The plugin's conversation: authorise, greet, ping, bad input, ping."""
    answer = client.handshake()
    if answer != client.cookie:
        raise ProtocolError('cookie response does not match the port file')
    client.send_json(['vn', 2, {'jid': 'a@b.test'}])
    reply = client.recv_matching(lambda m: isinstance(m, list) and m[:1] == ['vn'])
    if len(reply) != 5:
        raise ProtocolError('"vn" reply has %d elements: %r' % (len(reply), reply))
    client.expect_pong()
    for text in MALFORMED_MESSAGES:
        client.send_json(text)
    client.expect_pong()


def main(argv):
    if len(argv) != 2:
        print('usage: framedclient.py <port file>')
        return 2
    client = FramedClient(argv[1])
    try:
        run_session(client)
    except (ProtocolError, OSError, ValueError) as e:
        print('FAIL: %s' % e)
        return 1
    finally:
        client.close()
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
