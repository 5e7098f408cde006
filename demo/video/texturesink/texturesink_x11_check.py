"""texturesink's windows under private Xvfb servers, fed by a client of the
channel of our own (the renderers' records and replies, written here from
the channel's description) and grabbed with xwd, decoded here.

    texturesink_x11_check.py BIN/texturesink

On a 24-bit server every grab holds exactly the pixels sent; the window's
title names the channel and texture, its size follows the texture's; bad
updates (a texture of 8000x8000, an image outside its shared memory or with
short rows, an unregistered memory, the form without a size) are answered 0
with a log line and leave the window drawing; a 1x1 texture is drawn; a
window the user closes answers 0 from then on while the others draw; a
display that goes away mid-stream leaves the sink answering 0. A server
without MIT-SHM, and one that cannot attach our segments (in an IPC
namespace of its own), get exact pixels through XPutImage. On 30- and
16-bit servers the pixels are converted (the 16-bit grab holds the sent
values cut to 5, 6 and 5 bits), on an 8-bit PseudoColor server nothing is
drawn and every update is answered 0. Without a reachable display, --x11
ends with an error and a bare DISPLAY is only logged.
"""

import mmap
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwindows  # noqa: E402
import testneeds  # noqa: E402  (demo/common/, on the path xwindows set)

SINK = sys.argv[1]
HEADER = struct.Struct('<4I')
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print('FAIL ' + what)
    return ok


def read_exact(sock, n):
    data = b''
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise RuntimeError('texturesink closed the channel')
        data += chunk
    return data


class Renderer:
    """One renderer's side of the channel: its pipe pair passed with HELLO,
    shared memory registered, texture updates sent and their replies read."""

    def __init__(self, home, name):
        path = os.path.join(home, 'vesk', 'run', 'halvex.vyrt.' + name)
        self.end, far = socket.socketpair()
        self.end.settimeout(30)
        hello = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        hello.settimeout(30)
        hello.connect(path)
        self.send(hello, struct.pack('<I', 1), [far.fileno()])
        far.close()
        hello.close()
        if self.reply() != 1:
            raise RuntimeError('HELLO refused')
        self.memories = {}

    def send(self, sock, payload, fds=()):
        """A data record; with descriptors, after the process id exchange."""
        peer = os.getpid()
        if fds:
            sock.sendall(HEADER.pack(0, os.getpid(), 0, 0))
            kind, peer, _, _ = HEADER.unpack(read_exact(sock, 16))
            if kind != 1:
                raise RuntimeError('no process id reply (record type %d)' % kind)
        record = HEADER.pack(2, peer, len(payload), len(fds)) + payload + \
            b''.join(struct.pack('<II', i, 0) for i in range(len(fds)))
        sent = socket.send_fds(sock, [record], list(fds)) if fds else sock.send(record)
        if sent < len(record):
            sock.sendall(record[sent:])

    def reply(self):
        while True:
            kind, _, length, handles = HEADER.unpack(read_exact(self.end, 16))
            if kind == 0:  # a process id request
                self.end.sendall(HEADER.pack(1, os.getpid(), length, handles))
                continue
            body = read_exact(self.end, length + 8 * handles)
            if kind == 2 and length == 4:
                return struct.unpack('<I', body)[0]
            raise RuntimeError('unexpected record type %d of %d bytes' % (kind, length))

    def register(self, size, claimed=None):
        """Shared memory of |size| bytes (claimed to hold |claimed|); its id,
        and its view under the same id in self.memories."""
        fd = os.memfd_create('frames')
        os.ftruncate(fd, size)
        self.send(self.end, struct.pack('<II', 4, claimed or size), [fd])
        shm = self.reply()
        if shm:
            self.memories[shm] = mmap.mmap(fd, size)
        os.close(fd)
        return shm

    def update(self, texture, width, height, shm, offset=0, stride=None, form=10):
        stride = width * 4 if stride is None else stride
        if form == 3:
            payload = struct.pack('<6I', 3, texture, 0, shm, offset, width * height * 4)
        else:
            payload = struct.pack('<3IQQ7I', 10, texture, 0, 33, 66, 0, 0, width, height, shm,
                                  offset, stride)
        self.send(self.end, payload)
        return self.reply()

    def close(self):
        self.end.close()


def frame(width, height, seed):
    """B, G, R, A bytes of a random picture (A 255)."""
    pixels = np.random.default_rng(seed).integers(0, 256, (height, width, 4), dtype=np.uint8)
    pixels[..., 3] = 255
    return pixels


def put(renderer, shm, pixels, offset=0):
    data = pixels.tobytes()
    renderer.memories[shm][offset:offset + len(data)] = data


class Sink:
    def __init__(self, home, name, args, env):
        self.err_path = os.path.join(home, name + '.err')
        self.out = open(os.path.join(home, name + '.out'), 'w')
        self.err = open(self.err_path, 'w')
        self.proc = subprocess.Popen([SINK, '--name', name] + args, env=env,
                                     stdout=self.out, stderr=self.err)
        ok = xwindows.wait_for(lambda: 'listening' in self.text(home, name) or
                               self.proc.poll() is not None)
        if not ok or self.proc.poll() is not None:
            raise RuntimeError('texturesink did not start: %s' % self.log())

    @staticmethod
    def text(home, name):
        with open(os.path.join(home, name + '.out')) as f:
            return f.read()

    def log(self):
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        testneeds.stop_server(self.proc)
        self.out.close()
        self.err.close()


def logged(sink, pattern, timeout=5):
    return xwindows.wait_for(lambda: re.search(pattern, sink.log()), timeout)


def window_of(sink, texture):
    found = logged(sink, r'texture %d of \S+: window (0x[0-9a-f]+) ' % texture)
    return int(found.group(1), 16) if found else None


def grab_rgb(server, window, want, tries=50):
    """The grab of |window| as R, G, B, retried while it differs from |want|
    (the put may still be on its way to the server)."""
    for _ in range(tries):
        image = xwindows.grab(server.display, window)
        got = xwindows.rgb(image)
        if got.shape == want.shape and np.array_equal(got, want):
            break
        time.sleep(0.02)
    return image, got


def rgb_of(pixels):
    return pixels[..., [2, 1, 0]]


def run_24(home):
    """The 24-bit server: exact grabs, resizes, bad updates, a closed
    window and the display going away."""
    server = xwindows.Xvfb(24)
    name = 'tsx-%d-24' % os.getpid()
    sink = Sink(home, name, ['--x11'], server.env(dict(os.environ, VESK_HOME=home)))
    try:
        r = Renderer(home, name)
        shm = r.register(16 << 20)
        answers = {}

        def update(texture, *args, **kwargs):
            answer = r.update(texture, *args, **kwargs)
            answers.setdefault(texture, []).append(answer)
            return answer

        check(logged(sink, r'drawing the textures of %s on display %s, 24-bit TrueColor, '
                           r'MIT-SHM' % (name, server.display)),
              '24: no opening line: %s' % sink.log())
        # Drawn frames: a new window, the same window again, resized.
        window = None
        for step, (width, height, seed) in enumerate([(320, 200, 1), (320, 200, 2),
                                                      (160, 100, 3), (320, 240, 4)]):
            pixels = frame(width, height, seed)
            put(r, shm, pixels)
            check(update(1, width, height, shm) == 1, '24: frame %d not answered 1' % step)
            window = window or window_of(sink, 1)
            if not check(window, '24: no window line: %s' % sink.log()):
                return
            image, got = grab_rgb(server, window, rgb_of(pixels))
            check(np.array_equal(got, rgb_of(pixels)),
                  '24: frame %d of %dx%d: grab %r differs' % (step, width, height, got.shape))
            info = xwindows.window_info(server.display, window)
            check(info == ('%s texture 1' % name, width, height),
                  '24: frame %d: window %r' % (step, info))
        check(logged(sink, r'window 0x%x resized to 160x100' % window), '24: no resize line')

        # Bad updates: answered 0, logged, and the window draws on.
        big = r.register(8000 * 8000 * 4)
        cases = [
            ('8000x8000', dict(texture=4, width=8000, height=8000, shm=big),
             r'texture 4 of \S+: 8000x8000 is outside 1x1 to 4096x4096: not drawn'),
            ('outside its memory', dict(texture=1, width=320, height=240, shm=shm,
                                        offset=(16 << 20) - 320 * 4 * 100),
             r'update of texture 1: its image of 320x240 at offset \d+, rows 1280 bytes apart, '
             r'lies outside the 16777216 bytes of shared memory %d' % shm),
            ('short rows', dict(texture=1, width=320, height=240, shm=shm, stride=1000),
             r'update of texture 1: its rows of 320 pixels are 1000 bytes apart'),
            ('unregistered memory', dict(texture=1, width=320, height=240, shm=999),
             r'update of texture 1 names shared memory 999, which is not registered'),
            ('no size', dict(texture=1, width=320, height=240, shm=shm, form=3),
             r'update of texture 1 not drawn: its form \(id 3\) carries no image size'),
        ]
        for what, args, line in cases:
            check(update(**args) == 0, '24: %s not answered 0' % what)
            check(logged(sink, line), '24: %s: no line /%s/ in %s' % (what, line, sink.log()))
        pixels = frame(320, 240, 5)
        put(r, shm, pixels)
        check(update(1, 320, 240, shm) == 1, '24: the frame after the bad ones not answered 1')
        check(np.array_equal(grab_rgb(server, window, rgb_of(pixels))[1], rgb_of(pixels)),
              '24: the frame after the bad ones is not in the window')
        check(r.register(65536, claimed=1 << 20) == 0,
              '24: shared memory larger than its object was registered')
        check(logged(sink, r'shared memory of 1048576 bytes refused: its object holds 65536'),
              '24: no line for the short shared memory')

        # A second texture and a 1x1 one, each in a window of its own.
        for texture, (width, height) in ((2, (64, 48)), (3, (1, 1))):
            pixels = frame(width, height, 10 + texture)
            at = 8 << 20
            put(r, shm, pixels, at)
            check(update(texture, width, height, shm, offset=at) == 1,
                  '24: texture %d not answered 1' % texture)
            other = window_of(sink, texture)
            if not check(other and other != window, '24: texture %d has no window of its own'
                         % texture):
                continue
            got = grab_rgb(server, other, rgb_of(pixels))[1]
            check(np.array_equal(got, rgb_of(pixels)), '24: texture %d: grab differs' % texture)
            check(xwindows.window_info(server.display, other) ==
                  ('%s texture %d' % (name, texture), width, height),
                  '24: texture %d: window %r' % (texture, xwindows.window_info(server.display,
                                                                               other)))

        # The user closes texture 2's window: answered 0 from then on, the
        # others drawn.
        closed = window_of(sink, 2)
        xwindows.close_window(server.number, closed)
        check(logged(sink, r'the window of texture 2 of %s was closed' % name),
              '24: no line for the closed window')
        check(xwindows.wait_for(lambda: xwindows.window_info(server.display, closed) is None),
              '24: the closed window is still there')
        check(update(2, 64, 48, shm, offset=8 << 20) == 0, '24: the closed texture answered 1')
        check(update(1, 320, 240, shm) == 1, '24: texture 1 not answered 1 after the close')

        # The display goes away: every update answered 0, the sink lives.
        server.stop()
        for n in range(3):
            check(update(1, 320, 240, shm) == 0, '24: update %d after the display went away '
                  'not answered 0' % n)
        check(logged(sink, r'the connection to display %s was lost' % server.display),
              '24: no line for the lost display: %s' % sink.log())
        check(sink.proc.poll() is None, '24: texturesink ended with the display')
        r.close()
        # Its tallies once the renderer has gone.
        for texture, got in sorted(answers.items()):
            line = r'texture %d of %s: %d updates, %d answered 1' % (texture, name, len(got),
                                                                      got.count(1))
            check(logged(sink, line), '24: no tally /%s/ in %s' % (line, sink.log()))
        print('24-bit: %d updates checked' % sum(len(a) for a in answers.values()))
    finally:
        sink.stop()
        server.stop()


def run_converted(home, depth, expect_line, exact):
    """A server whose pixels are not B, G, R, A: the grab against the sent
    frame, by |exact|(sent, grab) -> (equal, figure)."""
    server = xwindows.Xvfb(depth)
    name = 'tsx-%d-%d' % (os.getpid(), depth)
    sink = Sink(home, name, ['--x11'], server.env(dict(os.environ, VESK_HOME=home)))
    try:
        r = Renderer(home, name)
        shm = r.register(1 << 20)
        check(logged(sink, expect_line), '%d: no line /%s/ in %s' % (depth, expect_line,
                                                                   sink.log()))
        pixels = frame(256, 128, depth)
        put(r, shm, pixels)
        answer = r.update(7, 256, 128, shm)
        if depth == 8:
            check(answer == 0, '8: an update answered %d' % answer)
            check(sink.proc.poll() is None, '8: texturesink ended')
            print('8-bit PseudoColor: answered 0, logged')
            return
        check(answer == 1, '%d: the update answered %d' % (depth, answer))
        window = window_of(sink, 7)
        if not check(window, '%d: no window line: %s' % (depth, sink.log())):
            return
        for _ in range(50):
            image = xwindows.grab(server.display, window)
            equal, figure = exact(pixels, image)
            if equal:
                break
            time.sleep(0.02)
        check(image['pixmap_depth'] == depth, '%d: the grab is of depth %d'
              % (depth, image['pixmap_depth']))
        check(equal, '%d: the grab differs from the converted frame (%s)' % (depth, figure))
        print('%d-bit: %s' % (depth, figure))
    finally:
        sink.stop()
        server.stop()


def psnr(a, b):
    mse = float(np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2))
    return 10 * np.log10(255.0 ** 2 / mse) if mse else float('inf')


def exact_30(pixels, image):
    got = xwindows.rgb(image)
    return np.array_equal(got, rgb_of(pixels)), 'PSNR %.1f dB to the frame sent' % psnr(
        got, rgb_of(pixels))


def exact_16(pixels, image):
    """Each field holds the sent value's top bits."""
    sent = rgb_of(pixels).astype(np.uint32)
    equal = True
    for c, (values, bits) in enumerate(xwindows.fields(image)):
        equal = equal and np.array_equal(values, sent[..., c] >> (8 - bits))
    return equal, 'fields %s, PSNR %.1f dB to the frame sent' % (
        '/'.join(str(b) for _, b in xwindows.fields(image)),
        psnr(xwindows.rgb(image), rgb_of(pixels)))


def run_put_image(home, label, line, **server_args):
    """A 24-bit server that takes no shared memory segment from us: two
    frames drawn with XPutImage, each grab exact."""
    try:
        server = xwindows.Xvfb(24, **server_args)
    except (OSError, testneeds.Missing) as e:
        testneeds.left_out('the check %s' % label, 'no server for it: %s' % e)
        return
    name = 'tsx-%d-put' % os.getpid()
    sink = Sink(home, name, ['--x11'], server.env(dict(os.environ, VESK_HOME=home)))
    try:
        r = Renderer(home, name)
        shm = r.register(1 << 20)
        for seed in (1, 2):
            pixels = frame(200, 100, seed)
            put(r, shm, pixels)
            check(r.update(5, 200, 100, shm) == 1, '%s: frame %d not answered 1' % (label, seed))
            window = window_of(sink, 5)
            if not check(window, '%s: no window line: %s' % (label, sink.log())):
                return
            got = grab_rgb(server, window, rgb_of(pixels))[1]
            check(np.array_equal(got, rgb_of(pixels)), '%s: frame %d: the grab differs'
                  % (label, seed))
        check(logged(sink, line), '%s: no line /%s/ in %s' % (label, line, sink.log()))
        check(logged(sink, r'texture 5 of \S+: window 0x[0-9a-f]+ of 200x100 \(XPutImage\)'),
              '%s: the window is not drawn with XPutImage: %s' % (label, sink.log()))
        print('%s: drawn with XPutImage' % label)
    finally:
        sink.stop()
        server.stop()


def run_without(home):
    """No reachable display: --x11 ends, a bare DISPLAY is logged."""
    env = dict(os.environ, VESK_HOME=home)
    env.pop('DISPLAY', None)
    out = subprocess.run([SINK, '--name', 'tsx-none', '--x11'], env=env, capture_output=True,
                         text=True, timeout=30)
    check(out.returncode == 1 and 'texturesink: --x11: no X display: DISPLAY is not set' in
          out.stderr, '--x11 without DISPLAY: %d %r' % (out.returncode, out.stderr))
    env['DISPLAY'] = ':65000'
    out = subprocess.run([SINK, '--name', 'tsx-none', '--x11'], env=env, capture_output=True,
                         text=True, timeout=30)
    check(out.returncode == 1 and 'cannot open X display ":65000"' in out.stderr,
          '--x11 with an unreachable display: %d %r' % (out.returncode, out.stderr))
    name = 'tsx-%d-none' % os.getpid()
    sink = Sink(home, name, [], env)
    try:
        r = Renderer(home, name)
        shm = r.register(1 << 20)
        put(r, shm, frame(64, 64, 0))
        check(r.update(1, 64, 64, shm) == 1, 'unreachable DISPLAY: the update not answered 1')
        check(logged(sink, r'cannot open X display ":65000": no windows, updates are answered '
                           r'as without a display'), 'unreachable DISPLAY: no line')
        r.close()
    finally:
        sink.stop()
    print('without a display: --x11 ends, DISPLAY alone logged')


def main():
    testneeds.need_tools('Xvfb', 'xwd', 'xwininfo')
    home = tempfile.mkdtemp(prefix='texturesink-x11-')
    try:
        run_24(home)
        run_converted(home, 30, r'30-bit TrueColor, MIT-SHM; pixels converted to red '
                                r'0x3ff00000, green 0xffc00, blue 0x3ff in 32 bits', exact_30)
        run_converted(home, 16, r'16-bit TrueColor, MIT-SHM; pixels converted to red 0xf800, '
                                r'green 0x7e0, blue 0x1f in 16 bits: colours are reduced',
                      exact_16)
        run_put_image(home, 'without MIT-SHM',
                      r'24-bit TrueColor, XPutImage \(the server lacks MIT-SHM\)',
                      extra=['-extension', 'MIT-SHM'])
        # A server of another IPC namespace cannot attach our segments, as
        # one on another machine.
        if os.geteuid() == 0 and shutil.which('unshare'):
            run_put_image(home, 'segments refused',
                          r'refused a shared memory segment \(a server on another machine\?\): '
                          r'drawing with XPutImage from now on', prefix=['unshare', '--ipc'])
        else:
            testneeds.left_out('the check of refused segments',
                               'it needs root and unshare (a server in an IPC namespace '
                               'of its own)')
        run_converted(home, 8, r'its visual is 8-bit PseudoColor and it has no 24- or 32-bit '
                               r'TrueColor visual: textures are not drawn', None)
        run_without(home)
    except testneeds.Missing as e:
        testneeds.skip(str(e))
    finally:
        if FAILURES:
            print('logs kept in %s' % home)
        else:
            shutil.rmtree(home, ignore_errors=True)
    if FAILURES:
        print('FAIL %d checks' % len(FAILURES))
        return 1
    status = testneeds.outcome()
    if status == 0:
        print('PASS texturesink windows')
    return status


if __name__ == '__main__':
    sys.exit(main())
