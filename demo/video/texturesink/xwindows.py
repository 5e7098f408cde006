"""What the checks of texturesink's windows need of an X server: a private
Xvfb, a grab of a window with xwd decoded here (numpy, from the dump's own
header), a window's title and size from xwininfo, and the window manager's
"close" (a WM_DELETE_WINDOW client message) sent over the X protocol by a
client of our own: no window manager runs under Xvfb."""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
import testneeds  # noqa: E402


class Xvfb:
    """Xvfb on a display number of its own choosing (-displayfd), no TCP;
    |extra| more of its options, |prefix| what it runs under. One that is
    not installed or does not start raises testneeds.Missing, with the
    server's exit status and output."""

    def __init__(self, depth=24, size='1280x1024', extra=(), prefix=()):
        testneeds.raise_unless_tools(*(list(prefix[:1]) + ['Xvfb']))
        read, write = os.pipe()
        output = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            list(prefix) + ['Xvfb', '-displayfd', str(write), '-screen', '0',
                            '%sx%d' % (size, depth), '-nolisten', 'tcp', '-noreset'] +
            list(extra),
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        os.close(write)
        number = b''
        with os.fdopen(read, 'rb') as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.stop()
            output.seek(0)
            said = output.read().decode(errors='replace').strip()[-2000:]
            raise testneeds.Missing('Xvfb of depth %d did not start (exit status %s): %s'
                                    % (depth, self.proc.returncode, said or 'no output'))
        output.close()
        self.number = int(number)
        self.display = ':%d' % self.number

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env['DISPLAY'] = self.display
        return env

    def stop(self):
        testneeds.stop_server(self.proc)


def grab(display, window, timeout=10):
    """The window's pixels as xwd dumps them: a dict of its header fields
    and 'pixels', the (height, width) array of pixel values."""
    out = subprocess.run(['xwd', '-silent', '-id', hex(window)],
                         env=dict(os.environ, DISPLAY=display), capture_output=True,
                         timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError('xwd -id %s: %s' % (hex(window), out.stderr.decode(errors='replace')))
    return decode_xwd(out.stdout)


XWD_FIELDS = ('header_size', 'file_version', 'pixmap_format', 'pixmap_depth', 'pixmap_width',
              'pixmap_height', 'xoffset', 'byte_order', 'bitmap_unit', 'bitmap_bit_order',
              'bitmap_pad', 'bits_per_pixel', 'bytes_per_line', 'visual_class', 'red_mask',
              'green_mask', 'blue_mask', 'bits_per_rgb', 'colormap_entries', 'ncolors',
              'window_width', 'window_height', 'window_x', 'window_y', 'window_bdrwidth')


def decode_xwd(data):
    """An XWD dump (version 7, Z pixmap of 8, 16, 24 or 32 bits a pixel)."""
    header = dict(zip(XWD_FIELDS, struct.unpack('>25I', data[:100])))
    if header['file_version'] != 7 or header['pixmap_format'] != 2:
        raise ValueError('not a version 7 Z-pixmap dump: %r' % header)
    width, height = header['pixmap_width'], header['pixmap_height']
    bpp, line = header['bits_per_pixel'], header['bytes_per_line']
    at = header['header_size'] + 12 * header['ncolors']
    rows = np.frombuffer(data, dtype=np.uint8, count=line * height, offset=at)
    rows = rows.reshape(height, line)
    size = bpp // 8
    if size not in (1, 2, 3, 4):
        raise ValueError('%d bits a pixel' % bpp)
    bytes_ = rows[:, :width * size].reshape(height, width, size).astype(np.uint32)
    order = range(size) if header['byte_order'] == 0 else reversed(range(size))  # 0: LSBFirst
    pixels = np.zeros((height, width), dtype=np.uint32)
    for shift, b in enumerate(order):
        pixels |= bytes_[:, :, b] << np.uint32(8 * shift)
    header['pixels'] = pixels
    return header


def fields(image):
    """The red, green and blue fields of every pixel, as the masks hold them
    (unshifted to their lowest bit), with their widths."""
    out = []
    for name in ('red_mask', 'green_mask', 'blue_mask'):
        mask = image[name]
        shift = (mask & -mask).bit_length() - 1
        out.append(((image['pixels'] & np.uint32(mask)) >> np.uint32(shift), bin(mask).count('1')))
    return out


def rgb(image):
    """(height, width, 3) 8-bit R, G, B: the top 8 bits of each field, or a
    narrower field widened by repeating its bits."""
    planes = []
    for values, bits in fields(image):
        values = values.astype(np.uint32)
        if bits >= 8:
            planes.append(values >> np.uint32(bits - 8))
        else:
            wide = np.zeros_like(values)
            have = 0
            while have < 8:
                wide = (wide << np.uint32(bits)) | values
                have += bits
            planes.append(wide >> np.uint32(have - 8))
    return np.stack(planes, axis=-1).astype(np.uint8)


def window_info(display, window):
    """(title, width, height) from xwininfo, or None when it has no such
    window."""
    out = subprocess.run(['xwininfo', '-id', hex(window)], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        return None
    title = re.search(r'Window id: 0x[0-9a-f]+ "(.*)"', out.stdout)
    width = re.search(r'Width: (\d+)', out.stdout)
    height = re.search(r'Height: (\d+)', out.stdout)
    return (title.group(1) if title else None, int(width.group(1)), int(height.group(1)))


def _read(sock, n):
    data = b''
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise RuntimeError('the X server closed the connection')
        data += chunk
    return data


def _request(opcode, detail, body):
    return struct.pack('<BBH', opcode, detail, 1 + len(body) // 4) + body


def close_window(number, window):
    """What a window manager sends when the user closes |window|: a
    WM_PROTOCOLS client message holding WM_DELETE_WINDOW, to the client that
    made it (SendEvent with no event mask)."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    sock.connect('/tmp/.X11-unix/X%d' % number)
    try:
        # Connection set-up, little-endian, no authorisation.
        sock.sendall(struct.pack('<BxHHHHxx', ord('l'), 11, 0, 0, 0))
        head = _read(sock, 8)
        if head[0] != 1:
            raise RuntimeError('the X server refused our connection')
        _read(sock, struct.unpack('<H', head[6:8])[0] * 4)
        atoms = []
        for name in (b'WM_PROTOCOLS', b'WM_DELETE_WINDOW'):
            padded = name + b'\0' * (-len(name) % 4)
            sock.sendall(_request(16, 0, struct.pack('<HH', len(name), 0) + padded))  # InternAtom
            reply = _read(sock, 32)
            if reply[0] != 1:
                raise RuntimeError('InternAtom %s failed' % name)
            atoms.append(struct.unpack('<I', reply[8:12])[0])
        event = struct.pack('<BBHII5I', 33, 32, 0, window, atoms[0], atoms[1], 0, 0, 0, 0)
        sock.sendall(_request(25, 0, struct.pack('<II', window, 0) + event))  # SendEvent
        # A round trip (GetInputFocus), so the event has been sent when we return.
        sock.sendall(_request(43, 0, b''))
        reply = _read(sock, 32)
        if reply[0] != 1:
            raise RuntimeError('the X server answered the close with an error %d' % reply[1])
    finally:
        sock.close()


def wait_for(predicate, timeout=10, step=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)
