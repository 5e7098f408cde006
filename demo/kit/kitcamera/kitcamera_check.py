#!/usr/bin/env python3
"""Checks kitcamera over three virtual cameras (the HD one a 1280x720 clip): the kit's start-up lines and
its timer thread, a second engine that needs no module start-up, previews
of 640x400 and 1152x720 (cropped), the dropping effect and its log line, the
camera stopping when the subscriber leaves, the send codec and connections
the channel hands the session, 4:2:0 kit frames with continuous time stamps
(also across a capturer change) and media errors 100 and 101."""
import json
import os
import subprocess
import sys
import tempfile


def main():
    demo = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        # The HD camera plays a clip, so that it offers its full size alone.
        clip = os.path.join(d, 'hd.y4m')
        with open(clip, 'wb') as f:
            f.write(b'YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C420jpeg\n')
            for shade in (60, 120, 180):
                f.write(b'FRAME\n' + bytes([shade]) * (1280 * 720) + bytes([128]) * (1280 * 720 // 2))
        fixture = os.path.join(d, 'cameras.json')
        with open(fixture, 'w') as f:
            json.dump({'cameras': [
                {'name': 'vga', 'id': 'vga', 'width': 640, 'height': 480, 'fps': 30},
                {'name': 'hd', 'id': 'hd', 'y4m': clip},
                {'name': 'busy', 'id': 'busy', 'width': 640, 'height': 480, 'fps': 30,
                 'busy': True}]}, f)
        env = dict(os.environ, VESK_CAMERA_FIXTURE=fixture, VESK_HOME=d)
        out = subprocess.run([demo], capture_output=True, text=True, timeout=120, env=env)
    lines = out.stdout.splitlines()
    log = out.stderr
    failures = []

    def need(cond, what):
        if not cond:
            failures.append(what)

    def line(prefix):
        return next((l for l in lines if l.startswith(prefix)), None)

    need(out.returncode == 0, 'exit code %d' % out.returncode)
    for text in ('DezClientInitialize done', 'DEZ AVA version 3.2.0.1',
                 'dez::TimerLoop::Construct done', 'Media Effects dropped a frame.'):
        need(text in log, 'log line %r' % text)
    before = int(line('DezVideoEngine threads before=').split('=')[1])
    need(line('DezVideoEngine threads running=') == 'DezVideoEngine threads running=%d' % (before + 1),
         'the timer thread in /proc')
    need(line('DezVideoEngine threads after terminate=') ==
         'DezVideoEngine threads after terminate=%d' % before, 'the timer thread joined')
    need('second engine init=1' in lines, 'second engine')
    need('capture format 640x400' in lines, 'capture format of vga')
    need('capture format 1152x720' in lines, 'capture format of hd')
    for cam, size in (('vga', '640x400'), ('hd', '1152x720')):
        p = line('preview %s ' % cam)
        need(p is not None and 'last=%s size=%s' % (size, size) in p and 'frames=0' not in p,
             'preview of %s: %s' % (cam, p))
        need('subscriber %s frames>0=1' % cam in lines, 'subscriber of %s' % cam)
    need(lines.count('after unsubscribe running=0') == 2, 'camera stops on unsubscribe')
    need(lines.count('frames after unsubscribe=0') == 2, 'no frames after unsubscribe')
    need('effect dropped>0=1' in lines, 'effect dropped frames')
    need('send codec H264-SVC/99 640x360x30' in lines, 'send codec')
    need('set send=1' in lines, 'set send')
    need('connection vectors=1 connections=1' in lines, 'one connection vector')
    need('connection profile=2 components=0,1 codecs=H264-SVC/99/90000,'
         'H264-SVC-draft-02/96/90000,H264/97/90000,H263/98/90000 vendor=6,7' in lines,
         'the connection record')
    cam = line('camera frames=')
    if cam:
        fields = dict(f.split('=') for f in cam.split()[1:])
        n = int(fields['frames'])
        need(n >= 20, 'camera frames sent: %d' % n)
        need(int(fields['star420']) == n, 'all frames *420')
        need(fields['size'] == '640x360', 'frame size %s' % fields['size'])
        # Paced by the real clock on a loaded machine: the stamps only move on.
        need(int(fields['min_delta_ms']) > 0, 'time stamps increase')
        need(int(fields['max_delta_ms']) < 1000, 'no gap in the time stamps')
    else:
        failures.append('camera frames line')
    # The session gets every frame with its capturer's own time stamp (the
    # stream's recorded stamps, which run on by one interval, are the unit
    # tests'): the capturers share the monotonic clock, so they move on.
    own = line('first own frame after ')
    need(own is not None and 0 < int(own.split()[4]) < 1000000000,
         'time stamps across the capturer change: %s' % own)
    need('media error ssrc=0 error=100' in lines, 'media error 100')
    need('media error ssrc=0 error=101' in lines, 'media error 101')
    need('kitcamera done' in lines, 'done')
    if failures:
        print(out.stdout)
        print(log[-3000:])
        print('FAILED: ' + '; '.join(failures))
        return 1
    print('kitcamera: all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
