#!/usr/bin/python3
"""Checks the face effects end to end through fxsession with the face
detector over the face-position fixture: a face moves on a circle (radius
80 px, period 4 s = 120 processed frames) at 640x480 and rolls by up to 30
degrees; after 180 frames the fixture stops approving faces.

An opaque red arrow (a PNG data URI) is an "overlay" at "nose_tip" with
"use_face_rotation", "scale_reference_frame": "face" (with "scale": 20),
affinity "medium" and
"timeout": 2000; "detect_face_test" marks the 13 face points; "face_data"
answers "get_face_data" and "snapshot" one "get_snapshot".

In every output frame with a face the 13 green 11 by 11 squares stand at the
points of the fixture entry the frame was processed with, and the arrow's
centroid and angle (second moments of its red pixels) match the placement
recomputed here from the fixture (five-value smoothing of the nose tip, the
roll and the face size, affinity 0.2, alignment 0.5/0.5) within 2 pixels and
2 degrees. The "face_data" reply gives one entry's points as fractions of
640 and 480 and its pose; the snapshot's PNG is one of the output frames;
the arrow stays for 2 s after the last face and is gone after that.

usage: fxface_check.py --tool PATH_TO_FXSESSION
"""
import argparse
import base64
import json
import math
import os
import shutil
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fxsession_check as fx  # noqa: E402
import pngcheck  # noqa: E402
from fxbackground_check import png_bytes  # noqa: E402

W, H = 640, 480
FACE_FRAMES = 180
PERIOD = 120
SECONDS = 22
# Face points in the face's own frame (pixels, y down), and their nodes.
POINTS = [(-30, -20), (30, -20), (-45, -35), (-15, -35), (15, -35), (45, -35), (-25, 40),
          (25, 40), (0, 40), (0, 52), (0, 30), (0, -15), (0, 10)]
NODES = [0, 1, 2, 3, 4, 5, 12, 13, 45, 11, 10, 6, 9]
NAMES = ['left_eye_center', 'right_eye_center', 'left_eyebrow_left', 'left_eyebrow_right',
         'right_eyebrow_left', 'right_eyebrow_right', 'mouth_left', 'mouth_right',
         'mouth_center', 'lip_lower', 'lip_upper', 'nose_root', 'nose_tip']
ARROW_W, ARROW_H, SCALE = 100, 40, 20.0  # the arrow about 170 pixels long


def face(k):
    """(the 13 points, roll in degrees) of fixture entry k."""
    a = 2 * math.pi * k / PERIOD
    cx, cy = 320 + 80 * math.cos(a), 240 + 80 * math.sin(a)
    roll = 30 * math.sin(a)
    r = math.radians(roll)
    pts = [(cx + dx * math.cos(r) - dy * math.sin(r), cy + dx * math.sin(r) + dy * math.cos(r))
           for dx, dy in POINTS]
    return pts, roll


def fixture_text():
    entries = []
    for k in range(FACE_FRAMES):
        pts, roll = face(k)
        entries.append({'frame': k, 'approved': True, 'confidence': 0.9,
                        'nodes': {str(NODES[i]): [pts[i][0], pts[i][1]] for i in range(13)},
                        'pose': [0, 0, roll]})
    entries.append({'frame': FACE_FRAMES})
    entries.append({'frame': FACE_FRAMES + 2000})
    return json.dumps(entries)


def arrow_mask():
    """The arrow: a shaft and a head pointing right, opaque, on nothing."""
    u = np.arange(ARROW_W)[None, :] + 0.5
    v = np.arange(ARROW_H)[:, None] + 0.5
    shaft = (u < 70) & (v >= 14) & (v < 26)
    head = (u >= 70) & (np.abs(v - 20) <= (100 - u) * 20 / 30)
    return shaft | head


def placements(count):
    """The placement of each processed frame 0..count-1: (x, y, angle, scale)
    as the overlay's placement computes it."""
    windows = {'x': [], 'y': [], 'size': [], 'roll': []}

    def add(name, value):
        w = windows[name]
        w.append(value)
        del w[:-5]
        return sum(w) / len(w)
    out = []
    cur = None
    for k in range(count):
        pts, roll = face(k)
        angle = math.radians(add('roll', roll))
        (x11, y11), (x8, y8) = pts[11], pts[8]
        size = add('size', math.hypot((y11 - y8) * 0.0015625, (x11 - x8) * 0.0015625))
        fx_, fy_ = pts[12]
        tx, ty = add('x', fx_), add('y', fy_)
        if k == 0:  # the reset of the enabling: the point as it is
            tx, ty = fx_, fy_
        target = (tx / W, ty / H, angle, SCALE * size)
        if cur is None:
            cur = target
        else:
            cur = tuple(c + (t - c) * 0.2 for c, t in zip(cur, target))
        out.append(cur)
    return out


def predicted_mask(p, squares):
    x, y, angle, s = p
    px, py = x * W, y * H
    c, sn = math.cos(angle), math.sin(angle)
    # The overlay's top-left corner: the centre minus half the arrow, turned.
    tx = px + s * (c * -ARROW_W / 2 - sn * -ARROW_H / 2)
    ty = py + s * (sn * -ARROW_W / 2 + c * -ARROW_H / 2)
    # The compositor samples the overlay at each frame pixel's corner.
    gx = np.arange(W)[None, :] - tx
    gy = np.arange(H)[:, None] - ty
    u = (gx * c + gy * sn) / s
    v = (-gx * sn + gy * c) / s
    inside = (u >= 0) & (u < ARROW_W) & (v >= 0) & (v < ARROW_H)
    ui = np.clip(u.astype(int), 0, ARROW_W - 1)
    vi = np.clip(v.astype(int), 0, ARROW_H - 1)
    mask = inside & arrow_mask()[vi, ui]
    return mask & ~squares


def moments(mask):
    ys, xs = np.nonzero(mask)
    if xs.size < 20:
        return None
    mx, my = xs.mean(), ys.mean()
    dx, dy = xs - mx, ys - my
    angle = 0.5 * math.atan2(2 * np.mean(dx * dy), np.mean(dx * dx) - np.mean(dy * dy))
    return mx, my, math.degrees(angle)


def square_mask(pts, half=5):
    """The squares at |pts|, |half| pixels each side of the centre."""
    mask = np.zeros((H, W), bool)
    for x, y in pts:
        cx, cy = int(x + 0.5), int(y + 0.5)
        mask[max(cy - half, 0):max(cy + half + 1, 0), max(cx - half, 0):max(cx + half + 1, 0)] = True
    return mask


def upsample(plane):
    return plane.reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='fxface_')
    try:
        data = os.path.join(folder, 'models') + '/'
        os.makedirs(data)
        for name in ('SFTprec_120.emd', 'LMprec_508.emd'):
            open(data + name, 'w').write('model\n')
        fixture = os.path.join(folder, 'faces.json')
        open(fixture, 'w').write(fixture_text())
        rgba = np.zeros((ARROW_H, ARROW_W, 4), np.uint8)
        rgba[arrow_mask()] = (255, 0, 0, 255)
        uri = 'data:image/png;base64,' + base64.b64encode(png_bytes(rgba)).decode()
        video = {'dir': 'tx', 'video_ssrc': 1}
        steps = [
            {'at_ms': 0, 'mediaeffects': [
                {'action': 'manage_resource',
                 'properties': {'load_resource': {'key': 'arrow', 'data_uri': uri}}},
                dict(video, action='init', effect_handle='o', id='overlay', properties={
                    'resource': 'arrow', 'location': 'nose_tip', 'use_face_rotation': True,
                    'scale_reference_frame': 'face', 'scale': SCALE, 'affinity': 'medium',
                    'timeout': 2000}),
                dict(video, action='init', effect_handle='f', id='face_data'),
                dict(video, action='init', effect_handle='t', id='detect_face_test'),
                dict(video, action='init', effect_handle='s', id='snapshot')]},
            # All enabled at once, the overlay first: its first update sees
            # the fixture's first face.
            {'at_ms': 10, 'mediaeffects': [dict(video, action='enable', effect_handle=h)
                                           for h in ('o', 'f', 't', 's')]},
            {'at_ms': 3000, 'mediaeffects': [
                dict(video, action='modify', effect_handle='f',
                     properties={'get_face_data': True}),
                dict(video, action='modify', effect_handle='s',
                     properties={'get_snapshot': True})]},
        ]
        env = dict(os.environ, VESK_FACE_FIXTURE=fixture)
        out, lines = fx.run(args.tool, folder, 'face', steps, SECONDS,
                            ['--camera', '%dx%d' % (W, H), '--data', data], env=env)
        processed = sum(1 for l in lines if 'frame' in l)
        if processed < FACE_FRAMES + 60:
            # The camera runs in real time: on a loaded machine fewer frames
            # come through, so a longer run gives the fixture its frames and
            # the seconds after them.
            seconds = min(150, SECONDS * (FACE_FRAMES + 90) // max(processed, 1) + 6)
            print('%d frames in %d s: a run of %d s decides' % (processed, SECONDS, seconds))
            out, lines = fx.run(args.tool, folder, 'face2', steps, seconds,
                                ['--camera', '%dx%d' % (W, H), '--data', data], env=env)
        got = fx.statuses(lines)
        for handle in 'ofts':
            fx.check((handle, 'initialized') in got, 'no "initialized" for %s: %r' % (handle, got))
        frame_ms = {l['frame']['index']: 10 * l['block'] for l in lines if 'frame' in l}
        outs = fx.read_i420(os.path.join(out, 'video_out.i420'), W, H)
        sims = placements(FACE_FRAMES)
        faces = [face(k) for k in range(FACE_FRAMES)]

        # Each output frame: which fixture entry (by the green squares), then
        # the squares, then the arrow.
        last_k, checked, worst = -1, 0, [0.0, 0.0]
        last_face_ms, arrow_ms = None, []
        for i, (y, u, v) in enumerate(outs):
            uu, vv = upsample(u), upsample(v)
            green = (uu < 100) & (vv < 80)
            red = vv > 190
            if green.sum() < 200:
                if red.sum() > 50:
                    arrow_ms.append(frame_ms.get(i, 0))
                continue
            # Entries follow each other, one a processed frame (the first
            # ones from 0); the earliest that fits.
            first = max(last_k, 0)
            score, k = max((np.mean(green[square_mask(faces[c][0], 4)]), -c)
                           for c in range(first, min(first + 8, FACE_FRAMES)))
            k = -k
            fx.check(score > 0.95, 'frame %d: the squares match no fixture entry' % i)
            last_k = k
            last_face_ms = frame_ms.get(i, 0)
            inner = square_mask(faces[k][0], 4)
            # The squares cover the arrow; their colour also reaches the
            # next pixel through the shared chroma: both left out.
            squares = square_mask(faces[k][0], 7)
            fx.check(np.mean(green[inner]) > 0.95 and np.all(np.abs(y[inner] - 145) < 20),
                     'frame %d: the squares of entry %d are not green' % (i, k))
            observed = moments(red & ~squares)
            expected = moments(predicted_mask(sims[k], squares))
            fx.check(observed is not None, 'frame %d (entry %d): no arrow' % (i, k))
            d = math.hypot(observed[0] - expected[0], observed[1] - expected[1])
            a = abs((observed[2] - expected[2] + 90) % 180 - 90)
            worst = [max(worst[0], d), max(worst[1], a)]
            fx.check(d <= 2 and a <= 2, 'frame %d (entry %d): arrow at (%.1f, %.1f) %.1f deg, '
                     'placement (%.1f, %.1f) %.1f deg' % ((i, k) + observed + expected))
            checked += 1
        print('%d frames with a face checked (entries up to %d): arrow within %.2f px and '
              '%.2f deg' % (checked, last_k, worst[0], worst[1]))
        fx.check(checked >= 100 and last_k >= FACE_FRAMES - 10,
                 'only %d frames with a face, up to entry %d' % (checked, last_k))
        # The arrow stays 2 s after the last face, then goes.
        after = [t - last_face_ms for t in arrow_ms if t > last_face_ms]
        fx.check(after and max(after) >= 1700, 'the arrow went early: %r' % after[-3:])
        fx.check(max(after) <= 2300, 'the arrow stayed %d ms after the face' % max(after))
        fx.check(max(frame_ms.values()) - last_face_ms > 3000, 'the run ended too soon')
        print('arrow drawn until %d ms after the last face' % max(after))

        notes = [n for _, n in fx.notifications(lines)]
        data_replies = [n['face_data'] for n in notes if 'face_data' in n]
        fx.check(len(data_replies) == 1, 'face_data replies: %r' % data_replies)
        reply = data_replies[0]
        fx.check(reply['image_width'] == W and reply['image_height'] == H, 'reply %r' % reply)
        nose = (reply['nose_tip']['x'] * W, reply['nose_tip']['y'] * H)
        k = min(range(FACE_FRAMES), key=lambda c: math.dist(faces[c][0][12], nose))
        for n, name in enumerate(NAMES):
            got_point = (reply[name]['x'] * W, reply[name]['y'] * H)
            fx.check(math.dist(got_point, faces[k][0][n]) < 0.01,
                     'face_data %s %r is not entry %d\'s' % (name, got_point, k))
        fx.check(abs(reply['pose_roll'] - faces[k][1]) < 1e-3 and reply['pose_tilt'] == 0 and
                 reply['pose_pan'] == 0, 'face_data pose %r' % reply)
        print('face_data: entry %d' % k)

        snaps = [n['snapshot']['data_uri'] for n in notes if 'snapshot' in n]
        fx.check(len(snaps) == 1, '%d snapshots' % len(snaps))
        prefix = 'data:image/png;base64,'
        fx.check(snaps[0].startswith(prefix), 'snapshot is no PNG data URI')
        png = os.path.join(folder, 'snapshot.png')
        open(png, 'wb').write(base64.b64decode(snaps[0][len(prefix):]))
        width, height, pixels, bpp = pngcheck.decode(png, with_channels=True)
        fx.check((width, height) == (W, H), 'snapshot %dx%d' % (width, height))
        rgb = np.frombuffer(pixels, np.uint8).reshape(H, W, bpp)[:, :, :3].astype(float)
        luma = 16 + 0.257 * rgb[:, :, 0] + 0.504 * rgb[:, :, 1] + 0.098 * rgb[:, :, 2]
        # One buffer for every frame's difference: a fresh array per frame
        # costs more in page faults than the arithmetic.
        diff = np.empty_like(luma)
        errors = []
        for frame in outs:
            np.subtract(luma, frame[0], out=diff)
            errors.append(float(np.abs(diff, out=diff).mean()))
        best = int(np.argmin(errors))
        fx.check(errors[best] < 2, 'the snapshot is no output frame (closest %d: %.2f)' %
                 (best, errors[best]))
        print('snapshot: output frame %d (mean luma difference %.2f)' % (best, errors[best]))
        print('PASS')
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
