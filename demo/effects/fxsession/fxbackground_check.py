#!/usr/bin/python3
"""Checks background replacement end to end: a Y4M clip made here (a
static finely textured wall and a 120 by 200 block standing for the person,
moving across and back) plays through fxsession's camera into
"replace_background" with a blue picture (a PNG data URI) as the
background.

Once the history holds more than 40 of its sampled frames (after about 270
camera frames at the add probability 0.15, seeded; measured from frame
300), at least 90 % of the background pixels show the blue picture and at
least 90 % of the block's pixels keep the camera's, over all measured
frames (the lowest single frame is printed: where the block turns, it
lingers and looks most like background); "update_model": false is logged
as the model's info line.

usage: fxbackground_check.py --tool PATH_TO_FXSESSION
"""
import argparse
import base64
import os
import shutil
import struct
import sys
import tempfile
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fxsession_check as fx  # noqa: E402

W, H = 640, 480
BLOCK_W, BLOCK_H, BLOCK_Y = 120, 200, 160
STEP = 4  # block pixels per frame
SECONDS = 25


def png_bytes(rgba):
    """An 8-bit RGBA PNG of an (h, w, 4) array, filter 0 on every row."""
    h, w, _ = rgba.shape
    raw = b''.join(b'\x00' + rgba[y].astype(np.uint8).tobytes() for y in range(h))

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def block_x(t):
    """The block's left edge in camera frame t: across and back."""
    span = W - BLOCK_W
    p = (t * STEP) % (2 * span)
    return p if p < span else 2 * span - p


def rgb_to_i420(rgb):
    """Studio-range BT.601 planes of an (h, w, 3) RGB picture, chroma
    averaged over 2 by 2 pixels."""
    r, g, b = [rgb[:, :, k].astype(float) for k in range(3)]
    y = 16 + 0.257 * r + 0.504 * g + 0.098 * b
    u = 128 - 0.148 * r - 0.291 * g + 0.439 * b
    v = 128 + 0.439 * r - 0.368 * g - 0.071 * b
    h, w = y.shape

    def sub(p):
        return p.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    return [np.clip(np.round(p), 0, 255).astype(np.uint8) for p in (y, sub(u), sub(v))]


def camera_rgb(t):
    """A fine static texture whose colours stay within one histogram bin
    per channel (a wall), and the block in colours of its own."""
    x = np.arange(W)[None, :]
    y = np.arange(H)[:, None]
    grain = ((x * 7 + y * 13) % 9 - 4)
    rgb = np.zeros((H, W, 3), int)
    for k, base in enumerate((104, 120, 72)):
        rgb[:, :, k] = base + grain
    left = block_x(t)
    bx, ex = max(left, 0), min(left + BLOCK_W, W)
    block = rgb[BLOCK_Y:BLOCK_Y + BLOCK_H, bx:ex]
    for k, base in enumerate((216, 56, 56)):
        block[:, :, k] = base + (np.arange(bx - left, ex - left) % 8)[None, :] - 4
    return rgb


def camera_yuv(t):
    return rgb_to_i420(camera_rgb(t))


def write_clip(path, count):
    with open(path, 'wb') as f:
        f.write(b'YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n' % (W, H))
        for t in range(count):
            y, u, v = camera_yuv(t)
            f.write(b'FRAME\n' + y.tobytes() + u.tobytes() + v.tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='fxbackground_')
    try:
        clip_frames = 2 * (W - BLOCK_W) // STEP  # there and back, then the loop
        clip = os.path.join(folder, 'person.y4m')
        write_clip(clip, clip_frames)
        blue = np.zeros((36, 64, 4), np.uint8)
        blue[:, :, 2] = 255
        blue[:, :, 3] = 255
        uri = 'data:image/png;base64,' + base64.b64encode(png_bytes(blue)).decode()
        def session(name, seconds):
            steps = [
                {'at_ms': 0, 'mediaeffects': {'action': 'manage_resource', 'properties': {
                    'load_resource': {'key': 'blue', 'data_uri': uri}}}},
                {'at_ms': 0, 'mediaeffects': {'action': 'init', 'effect_handle': 'r',
                                              'id': 'replace_background', 'dir': 'tx',
                                              'video_ssrc': 1, 'properties': {'resource': 'blue'}}},
                {'at_ms': 10, 'mediaeffects': {'action': 'enable', 'effect_handle': 'r',
                                               'dir': 'tx', 'video_ssrc': 1}},
                {'at_ms': (seconds - 1) * 1000, 'mediaeffects': {
                    'action': 'modify', 'effect_handle': 'r', 'dir': 'tx', 'video_ssrc': 1,
                    'properties': {'update_model': False}}},
            ]
            errors = []
            out, lines = fx.run(args.tool, folder, name, steps, seconds,
                                ['--y4m', clip, '--seed', '7', '--loglevel', 'LS_INFO'],
                                stderr=errors)
            return (lines, errors, fx.read_i420(os.path.join(out, 'video_in.i420'), W, H),
                    fx.read_i420(os.path.join(out, 'video_out.i420'), W, H))

        lines, errors, ins, outs = session('bg', SECONDS)
        if len(outs) <= 360:
            # The camera runs in real time: on a loaded machine fewer frames
            # come through, so a longer run gives the model its frames.
            seconds = min(120, SECONDS * 420 // max(len(outs), 1) + 1)
            print('%d frames in %d s: a run of %d s decides' % (len(outs), SECONDS, seconds))
            lines, errors, ins, outs = session('bg2', seconds)
        fx.check(('r', 'initialized') in fx.statuses(lines), 'no "initialized" for the effect')
        fx.check(len(outs) > 360, 'only %d frames' % len(outs))
        # Which camera frame each output frame shows: the block's place in the
        # luma of the input frames.
        # The block's columns in each camera frame, from its chroma.
        spans = []
        for frame in ins:
            cols = np.nonzero(frame[2].reshape(H // 2, W // 2)[(BLOCK_Y + 100) // 2] > 170)[0]
            spans.append((2 * int(cols[0]), 2 * int(cols[-1]) + 2) if cols.size else (0, 0))
        blue_y, blue_u, blue_v = 41, 240, 110
        totals = np.zeros(4)  # background pixels, blue ones, block pixels, kept ones
        # A frame the engine drops (its processing still in work when the
        # next one came, which a loaded machine makes common) is not sent:
        # the tool writes it out as it came. A frame sent as it came is the
        # fault.
        dropped = {l['frame']['index'] for l in lines if 'frame' in l and l['frame']['dropped']}
        unprocessed = measured = skipped = 0
        lowest = (1.0, 1.0)
        for i in range(300, len(outs) - 40):
            if i in dropped:
                skipped += 1
                continue
            y, u, v = outs[i]
            uu = u.reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1)
            vv = v.reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1)
            if any(np.array_equal(y, ins[j][0]) for j in range(max(0, i - 3), i + 1)):
                unprocessed += 1  # a frame sent as the camera gave it
                continue
            # The camera frame shown: the one whose block matches best.
            best = None
            for j in range(max(0, i - 3), i + 1):
                x0, x1 = spans[j]
                region = (slice(BLOCK_Y, BLOCK_Y + BLOCK_H), slice(x0, x1))
                err = np.mean(np.abs(y[region] - ins[j][0][region])) if x1 > x0 else 0
                if best is None or err < best[0]:
                    best = (err, j)
            j = best[1]
            x0, x1 = spans[j]
            block = np.zeros((H, W), bool)
            block[BLOCK_Y:BLOCK_Y + BLOCK_H, x0:x1] = True
            is_blue = ((np.abs(y - blue_y) <= 16) & (np.abs(uu - blue_u) <= 16) &
                       (np.abs(vv - blue_v) <= 16))
            kept = np.abs(y - ins[j][0]) <= 16
            counts = [np.sum(~block), np.sum(is_blue[~block]), np.sum(block), np.sum(kept[block])]
            totals += counts
            lowest = (min(lowest[0], counts[1] / max(counts[0], 1)),
                      min(lowest[1], counts[3] / counts[2] if counts[2] else 1.0))
            measured += 1
        background_share, block_share = totals[1] / totals[0], totals[3] / max(totals[2], 1)
        print('frames %d, measured %d (after 300; %d dropped, %d sent unprocessed, skipped): '
              'background blue %.3f (lowest frame %.3f), block kept %.3f (lowest frame %.3f)' %
              (len(outs), measured, skipped, unprocessed, background_share, lowest[0],
               block_share, lowest[1]))
        fx.check(measured >= 60, 'only %d frames measured' % measured)
        fx.check(unprocessed * 20 <= measured, '%d frames sent unprocessed' % unprocessed)
        fx.check(background_share >= 0.9, 'background shows the picture in only %.3f' %
                 background_share)
        fx.check(block_share >= 0.9, 'the block keeps the camera in only %.3f' % block_share)
        fx.check('BackgroundReplacementEffect update_model=0' in errors[0],
                 'no info line of the frozen model')
        print('PASS')
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
