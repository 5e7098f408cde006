#!/usr/bin/python3
"""Checks the face effects end to end through fxsession with the face
detector over the committed face finder and landmarker model files: the
virtual camera plays the clip of `synthfaces.py clip` (640x480 on a grey
ramp, a drawn face of eye distance 60 px going round a circle of radius 80
px once in 4 s, rolled by 30 degrees times the sine of the same angle, for
180 frames, then 90 frames without it; each frame's number in blocks at the
top left) and the clip's JSON, in the face-position fixture's form, is the
check's truth.

An opaque red arrow (a PNG data URI) is an "overlay" at "nose_tip" with
"use_face_rotation", "scale_reference_frame": "face" (with "scale": 20),
affinity "medium" and "timeout": 2000; "detect_face_test" marks the 13 face
points; "face_data" answers "get_face_data" and "snapshot" one
"get_snapshot".

Over the clip's first pass: at least 95 % of the face frames the effects
processed (settled, not dropped) carry the 13 green 11 by 11 squares, each
(the three in the middle of the mouth together) within 0.12 eye distances
of its true point; in at least 95 % of the frames with squares the arrow's
centroid and angle (second moments of its red pixels) match the placement
recomputed here from the truth of the frames with squares (five-value
smoothing of the nose tip, the roll and the face size, affinity 0.2,
alignment 0.5/0.5) within 0.12 eye distances and 5 degrees; no frame of the
face-free tail has squares; the arrow stays for 2 s after the last
face and is gone after that. The "face_data" reply gives a frame's points
(as fractions of 640 and 480) within 0.12 eye distances and its roll within
5 degrees (tilt and pan within 5 of 0); the snapshot's PNG is one of the
output frames.

usage: fxface_check.py --tool FXSESSION --synth SYNTHFACES --models MODELDIR
"""
import argparse
import base64
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import fxsession_check as fx  # noqa: E402
import pngcheck  # noqa: E402
from fxbackground_check import png_bytes  # noqa: E402

W, H = 640, 480
EYES = 60.0
TOLERANCE = 0.12 * EYES
SECONDS = 12
NODES = [0, 1, 2, 3, 4, 5, 12, 13, 45, 11, 10, 6, 9]
NAMES = ['left_eye_center', 'right_eye_center', 'left_eyebrow_left', 'left_eyebrow_right',
         'right_eyebrow_left', 'right_eyebrow_right', 'mouth_left', 'mouth_right',
         'mouth_center', 'lip_lower', 'lip_upper', 'nose_root', 'nose_tip']
# The squares compared one by one, and those of the middle of the mouth
# (they overlap) together.
GROUPS = [[0], [1], [2], [3], [4], [5], [6], [7], [8, 9, 10], [11], [12]]
ARROW_W, ARROW_H, SCALE = 100, 40, 20.0  # the arrow about 170 pixels long


def read_truth(path):
    """Per clip frame: (the 13 points, roll in degrees), or None."""
    out = []
    for entry in json.load(open(path)):
        if entry.get('approved'):
            pts = [tuple(entry['nodes'][str(n)]) for n in NODES]
            out.append((pts, entry['pose'][2]))
        else:
            out.append(None)
    return out


def frame_number(y):
    """The clip frame number in the blocks at the top left, -1 when they
    are unreadable."""
    value = 0
    for bit in range(16):
        block = y[2:6, 8 * bit + 2:8 * bit + 6]
        level = block.mean()
        if 60 < level < 190:
            return -1
        value = 2 * value + (1 if level >= 190 else 0)
    return value


def arrow_mask():
    """The arrow: a shaft and a head pointing right, opaque, on nothing."""
    u = np.arange(ARROW_W)[None, :] + 0.5
    v = np.arange(ARROW_H)[:, None] + 0.5
    shaft = (u < 70) & (v >= 14) & (v < 26)
    head = (u >= 70) & (np.abs(v - 20) <= (100 - u) * 20 / 30)
    return shaft | head


def placements(faces):
    """The placement after each of |faces| (the (points, roll) the overlay
    saw, in order): (x, y, angle, scale) as the overlay's placement
    computes it."""
    windows = {'x': [], 'y': [], 'size': [], 'roll': []}

    def add(name, value):
        w = windows[name]
        w.append(value)
        del w[:-5]
        return sum(w) / len(w)
    out = []
    cur = None
    for k, (pts, roll) in enumerate(faces):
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


def fx_upsample(plane):
    return plane.reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1)


def square_centres(green, pts):
    """Per group of GROUPS: the centroid of the green pixels near the
    group's true points, and the mean of those points."""
    out = []
    yy, xx = np.mgrid[0:H, 0:W]
    for group in GROUPS:
        near = np.zeros((H, W), bool)
        for i in group:
            x, y = pts[i]
            near |= (xx - x) ** 2 + (yy - y) ** 2 <= (TOLERANCE + 7) ** 2
        ys, xs = np.nonzero(green & near)
        truth = (sum(pts[i][0] for i in group) / len(group),
                 sum(pts[i][1] for i in group) / len(group))
        centre = (xs.mean() + 0.5, ys.mean() + 0.5) if xs.size >= 40 * len(group) else None
        out.append((centre, truth))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--synth', required=True)
    parser.add_argument('--models', required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='fxface_')
    try:
        subprocess.run(['/usr/bin/python3', args.synth, 'clip', folder, '--faces', '1',
                        '--frames', '180', '--tail', '90', '--roll-amplitude', '30',
                        '--roll-period', '4', '--ramp', '--frame-code', '--json'], check=True)
        clip = os.path.join(folder, 'clip.y4m')
        truth = read_truth(os.path.join(folder, 'clip.json'))
        face_frames = sum(1 for t in truth if t is not None)
        data = os.path.join(folder, 'models') + '/'
        os.makedirs(data)
        for name in ('SFTprec_120.emd', 'LMprec_508.emd'):
            shutil.copy(os.path.join(args.models, name), data + name)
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
            # All enabled at once, the overlay first.
            {'at_ms': 10, 'mediaeffects': [dict(video, action='enable', effect_handle=h)
                                           for h in ('o', 'f', 't', 's')]},
            {'at_ms': 3000, 'mediaeffects': [
                dict(video, action='modify', effect_handle='f',
                     properties={'get_face_data': True}),
                dict(video, action='modify', effect_handle='s',
                     properties={'get_snapshot': True})]},
        ]
        extra = ['--y4m', clip, '--data', data]
        out, lines = fx.run(args.tool, folder, 'face', steps, SECONDS, extra)
        outs = fx.read_i420(os.path.join(out, 'video_out.i420'), W, H)
        numbers = [frame_number(y) for y, _, _ in outs]
        last = max(numbers) if numbers else -1
        if last < len(truth) - 1:
            # The camera runs in real time: on a loaded machine fewer frames
            # come through, so a longer run gives the clip its first pass.
            seconds = min(150, SECONDS * len(truth) // max(last, 1) + 6)
            print('%d clip frames in %d s: a run of %d s decides' % (last + 1, SECONDS, seconds))
            out, lines = fx.run(args.tool, folder, 'face2', steps, seconds, extra)
            outs = fx.read_i420(os.path.join(out, 'video_out.i420'), W, H)
            numbers = [frame_number(y) for y, _, _ in outs]
        got = fx.statuses(lines)
        for handle in 'ofts':
            fx.check((handle, 'initialized') in got, 'no "initialized" for %s: %r' % (handle, got))
        frame_lines = {l['frame']['index']: l for l in lines if 'frame' in l}
        frame_ms = {i: 10 * l['block'] for i, l in frame_lines.items()}

        # The clip's first pass: the output frames up to the one whose
        # number goes back to the start (an output frame may carry an
        # earlier camera frame than the one before it).
        first_pass = []
        for i, k in enumerate(numbers):
            if first_pass and 0 <= k < first_pass[-1][1] - 100:
                break
            if k >= 0:
                first_pass.append((i, k))
        fx.check(first_pass and first_pass[-1][1] >= len(truth) - 5,
                 'the first pass ends at clip frame %r' % (first_pass[-1:],))

        processed = placed = arrows = arrows_right = 0
        worst = {'square': 0.0, 'arrow': 0.0, 'angle': 0.0}
        seen = []  # the truth of the frames with squares, in order
        last_face_ms, arrow_ms, misses = None, [], []
        for i, k in first_pass:
            y, u, v = outs[i]
            uu, vv = fx_upsample(u), fx_upsample(v)
            green = (uu < 100) & (vv < 80)
            red = vv > 190
            frame = frame_lines.get(i, {}).get('frame', {})
            if truth[k] is None:
                fx.check(green.sum() < 200, 'frame %d (clip %d, no face) has squares' % (i, k))
                if red.sum() > 50:
                    arrow_ms.append(frame_ms.get(i, 0))
                continue
            counted = frame.get('settled', True) and not frame.get('dropped', False)
            processed += counted
            if green.sum() < 200:
                if red.sum() > 50:
                    arrow_ms.append(frame_ms.get(i, 0))
                if counted:
                    misses.append((i, k, 'no squares'))
                continue
            pts, roll = truth[k]
            errors = [math.dist(c, p) if c is not None else float('inf')
                      for c, p in square_centres(green, pts)]
            if max(errors) <= TOLERANCE:
                placed += counted
                worst['square'] = max(worst['square'], max(errors))
            elif counted:
                misses.append((i, k, 'squares %.1f px off' % max(errors)))
            seen.append(truth[k])
            last_face_ms = frame_ms.get(i, 0)
            squares = square_mask(pts, 7 + int(TOLERANCE + 0.5))
            observed = moments(red & ~squares)
            expected = moments(predicted_mask(placements(seen)[-1], squares))
            arrows += 1
            if observed is None or expected is None:
                misses.append((i, k, 'no arrow'))
                continue
            d = math.hypot(observed[0] - expected[0], observed[1] - expected[1])
            a = abs((observed[2] - expected[2] + 90) % 180 - 90)
            if d <= TOLERANCE and a <= 5:
                arrows_right += 1
                worst['arrow'] = max(worst['arrow'], d)
                worst['angle'] = max(worst['angle'], a)
            else:
                misses.append((i, k, 'arrow at (%.1f, %.1f) %.1f deg, placement (%.1f, %.1f) %.1f deg'
                               % (observed + expected)))
        for miss in misses:
            print('     frame %d (clip %d): %s' % miss)
        print('%d of %d processed face frames with all squares within %.1f px (worst %.2f); '
              'the arrow within %.1f px and 5 deg of its placement in %d of %d (worst %.2f px, '
              '%.2f deg)' % (placed, processed, TOLERANCE, worst['square'], TOLERANCE, arrows_right,
                             arrows, worst['arrow'], worst['angle']))
        fx.check(processed >= 100 and placed >= 0.95 * processed,
                 'only %d of %d processed face frames with their squares' % (placed, processed))
        fx.check(arrows_right >= 0.95 * arrows, 'only %d of %d arrows placed' % (arrows_right, arrows))
        # The arrow stays 2 s after the last face, then goes.
        after = [t - last_face_ms for t in arrow_ms if last_face_ms is not None and t > last_face_ms]
        fx.check(after and max(after) >= 1700, 'the arrow went early: %r' % after[-3:])
        fx.check(after and max(after) <= 2300, 'the arrow stayed %r ms after the face' % after[-1:])
        print('arrow drawn until %d ms after the last face' % max(after))

        notes = [n for _, n in fx.notifications(lines)]
        data_replies = [n['face_data'] for n in notes if 'face_data' in n]
        fx.check(len(data_replies) == 1, 'face_data replies: %r' % data_replies)
        reply = data_replies[0]
        fx.check(reply['image_width'] == W and reply['image_height'] == H, 'reply %r' % reply)
        nose = (reply['nose_tip']['x'] * W, reply['nose_tip']['y'] * H)
        k = min((c for c in range(len(truth)) if truth[c] is not None),
                key=lambda c: math.dist(truth[c][0][12], nose))
        for n, name in enumerate(NAMES):
            got_point = (reply[name]['x'] * W, reply[name]['y'] * H)
            fx.check(math.dist(got_point, truth[k][0][n]) <= TOLERANCE,
                     'face_data %s %r is off clip frame %d\'s' % (name, got_point, k))
        fx.check(abs(reply['pose_roll'] - truth[k][1]) <= 5 and abs(reply['pose_tilt']) <= 5 and
                 abs(reply['pose_pan']) <= 5, 'face_data pose %r, clip frame %d roll %.1f' %
                 (reply, k, truth[k][1]))
        print('face_data: clip frame %d, roll %.2f against %.2f' % (k, reply['pose_roll'], truth[k][1]))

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
