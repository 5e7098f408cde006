#!/usr/bin/env python3
"""Checks camerademo: its built-in camera listed with its capabilities; then,
over a fixture camera (30 fps, a one-second stall two seconds in), five
seconds of capture in YUY2, MJPEG and RGB24 (the last rotated, mirrored and
through VP8): a frame rate of 29-31 reported, one alarm for the stall and
its clearing, frames rendered at the camera's size (turned for 90 degrees)
and PNG snapshots that decode to that size. The sizes are kept small where
the work is heavy, as the tests run with the sanitizers. The machine may be
loaded: a run that falls behind is run once more before it counts as a
failure."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


def png_size(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s is no PNG' % path)
    width, height = struct.unpack('>II', data[16:24])
    # Every chunk's CRC must hold.
    pos = 8
    while pos < len(data):
        length = struct.unpack('>I', data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            raise ValueError('%s: bad CRC in %r' % (path, kind))
        pos += 12 + length
    return width, height


def capture_once(demo, args, want_size, env):
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([demo, 'capture', '--png', d, '--seconds', '5'] + args,
                             capture_output=True, text=True, timeout=120, env=env)
        if out.returncode != 0:
            return 'exit %d: %s' % (out.returncode, out.stderr[-500:])
        lines = out.stdout.splitlines()
        rates = [int(m.group(1)) for m in
                 (re.match(r'OnCaptureFrameRate (\d+)$', l) for l in lines) if m]
        alarms = [l.split()[1] for l in lines if l.startswith('OnNoPictureAlarm')]
        summary = [l for l in lines if l.startswith('captured ')]
        if not any(29 <= r <= 31 for r in rates):
            return 'no frame rate of 29-31: %s' % rates
        if alarms != ['raised', 'cleared']:
            return 'alarms %s, not one raised and cleared' % alarms
        m = re.match(r'captured (\d+) rendered (\d+) \((\d+)x(\d+)\) snapshots (\d+)',
                     summary[-1] if summary else '')
        if not m:
            return 'no summary'
        captured, rendered, w, h, shots = map(int, m.groups())
        if (w, h) != want_size or rendered < 60 or shots < 1:
            return 'rendered %d at %dx%d with %d snapshots' % (rendered, w, h, shots)
        pngs = [os.path.join(d, p) for p in os.listdir(d) if p.endswith('.png')]
        sizes = {png_size(p) for p in pngs}
        # The first snapshot may be the start picture at the requested size.
        if want_size not in sizes:
            return 'snapshot sizes %s' % sizes
    return None


def main():
    demo = sys.argv[1]
    env = dict(os.environ)
    env.pop('VESK_CAMERA_FIXTURE', None)
    listed = subprocess.run([demo, 'list'], capture_output=True, text=True,
                            timeout=60, env=env).stdout
    assert 'name "Demo Camera"' in listed, listed
    assert 'product "virtual#vid_0001&pid_0001"' in listed, listed
    for kind in ('yuy2', 'mjpeg', 'rgb24'):
        assert re.search(r'640x480 30 fps %s delay 120 ms' % kind, listed), listed
    fixture = tempfile.NamedTemporaryFile('w', suffix='.json', delete=False)
    json.dump({'cameras': [{
        'name': 'Check Camera', 'id': '\\\\?\\usb#vid_1&pid_2&mi_00#check',
        'formats': [{'subtype': 'YUY2', 'width': 640, 'height': 480, 'fps': 30},
                    {'subtype': 'MJPG', 'width': 320, 'height': 240, 'fps': 30},
                    {'subtype': 'RGB24', 'width': 160, 'height': 120, 'fps': 30}],
        'stalls': [{'start_ms': 2000, 'length_ms': 1000}]}]}, fixture)
    fixture.close()
    env['VESK_CAMERA_FIXTURE'] = fixture.name
    cases = [(['--type', 'yuy2', '--size', '640x480'], (640, 480)),
             (['--type', 'mjpeg', '--size', '320x240'], (320, 240)),
             (['--type', 'rgb24', '--size', '160x120', '--rotate', '90',
               '--mirror', '--loopback'], (120, 160))]
    for args, size in cases:
        why = capture_once(demo, args, size, env)
        if why is not None:
            print('%s: first run: %s; once more' % (args, why))
            why = capture_once(demo, args, size, env)
        assert why is None, '%s: %s' % (args, why)
        print('%s: ok' % args)
    os.unlink(fixture.name)
    print('camerademo: ok')


if __name__ == '__main__':
    main()
