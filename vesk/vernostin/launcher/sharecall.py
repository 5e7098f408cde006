"""Screen and window sharing in a VP8 call between two helpers
(twohelpers.py --share): A's page shares its desktop, then a window, on its
camera's stream, as the steps of a call's spec say; B's page shows the
stream in a texture of its own for each share. The checks read the pictures
B drew: each share at the source's size, at the screencast frame rate, with
a PSNR of at least 30 dB against the picture the source showed; the camera
back within a second of "share-remove"; and A's "share-notify" for the
shared window minimised, restored and closed.

The virtual desktop's pictures are those of FillVirtualPicture
(platform/desktop/desktopfixture.h); under Xvfb (--x11) the windows are
xtestwin's (demo/video/xtestwin), which draws the same picture.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

import callmedia
from endtoend import check

FPS = 12               # the screencast frame rate the call sets
SCREEN = (1280, 720)
NOTES = {'id': 4660, 'title': 'Probe Notes', 'width': 320, 'height': 240}
EDITOR = {'id': 4661, 'title': 'Probe Editor', 'width': 480, 'height': 360}
PNG_PERIOD_MS = 150    # B's sink saves a PNG at most this often


BAND_LEFT, BAND_TOP, BAND_BLOCK = 8, 8, 8


def picture(seed, width, height, frame):
    """The RGB picture of FillVirtualPicture: green the column and red the
    row, both plus |seed| modulo 256, blue 128, and the band of 16 blocks
    that carries |frame|."""
    x = (np.arange(width) + seed) % 256
    y = (np.arange(height) + seed) % 256
    rgb = np.empty((height, width, 3), dtype=np.float64)
    rgb[..., 0] = y[:, None]
    rgb[..., 1] = x[None, :]
    rgb[..., 2] = 128
    for bit in range(16):
        left = BAND_LEFT + bit * BAND_BLOCK
        rgb[BAND_TOP:BAND_TOP + BAND_BLOCK, left:left + BAND_BLOCK] = \
            255 if (frame >> (15 - bit)) & 1 else 0
    return rgb


def luma(rgb):
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def band_frame(rgb):
    """The frame number the band of a picture carries, or None."""
    y = luma(rgb.astype(np.float64))
    n = 0
    for bit in range(16):
        left = BAND_LEFT + bit * BAND_BLOCK
        mean = y[BAND_TOP + 2:BAND_TOP + BAND_BLOCK - 2, left + 2:left + BAND_BLOCK - 2].mean()
        if 60 < mean < 190:
            return None
        n = (n << 1) | (1 if mean >= 190 else 0)
    return n


def source_psnr(rgb, seed):
    """(frame number, luma PSNR) of |rgb| against the source's picture of
    the frame its band names; PSNR 0 when it names none."""
    frame = band_frame(rgb)
    if frame is None:
        return None, 0.0
    height, width = rgb.shape[:2]
    err = luma(rgb.astype(np.float64)) - luma(picture(seed, width, height, frame))
    mse = float(np.mean(err ** 2)) or 1e-9
    return frame, 10 * np.log10(255.0 ** 2 / mse)


def reference_psnr(rgb, path, masks):
    """The luma PSNR of |rgb| against the PNG at |path|, the rectangles
    (x, y, width, height) of |masks| (the windows' bands, which count on)
    left out."""
    import pngcheck
    width, height, pixels = pngcheck.decode(path)
    want = luma(np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)
                .astype(np.float64))
    got = luma(rgb.astype(np.float64))
    keep = np.ones(got.shape, dtype=bool)
    for x, y, w, h in masks:
        keep[y:y + h, x:x + w] = False
    mse = float(np.mean((got - want)[keep] ** 2)) or 1e-9
    return 10 * np.log10(255.0 ** 2 / mse)


def write_desktop_variants(folder):
    """The fixture A's helper follows, and the variants a step moves over
    it: the editor minimised, restored, closed."""
    def desktop(editor):
        windows = [NOTES] + ([dict(EDITOR, **editor)] if editor is not None else [])
        return {'screens': [{'width': SCREEN[0], 'height': SCREEN[1]}], 'windows': windows}
    path = os.path.join(folder, 'desktop.json')
    variants = {}
    for name, editor in (('now', {}), ('minimised', {'minimized': True}),
                         ('restored', {'minimized': False}), ('closed', None)):
        target = path if name == 'now' else os.path.join(folder, 'desktop-%s.json' % name)
        with open(target, 'w') as f:
            json.dump(desktop(editor), f)
        variants[name] = target
    return path, variants


def virtual_steps(regtool_env, path, variants):
    """The steps of the virtual desktop's call, from "streamready" on. The
    picker's list: 0 the desktop, 1 Probe Notes, 2 Probe Editor."""
    def choose(choice):
        return regtool_env + ['set-string', 'HKCU\\Software\\Orvane\\Orvane Vesk Plugin',
                              'window_picker_choice', choice]

    def move(name):
        # A rename: the helper never reads half a file.
        return ['mv', '-f', variants[name], path]
    return [
        {'at_s': 4, 'run': choose('entry:0'), 'pick': {}, 'expect': 0,
         'texture': {'id': 2, 'width': SCREEN[0], 'height': SCREEN[1]}},
        {'at_s': 8, 'remove': True},
        {'at_s': 10, 'run': choose('entry:2'), 'pick': {}, 'expect': 0,
         'texture': {'id': 3, 'width': SCREEN[0], 'height': SCREEN[1]}},
        {'at_s': 14, 'run': move('minimised')},
        {'at_s': 15.5, 'run': move('restored')},
        {'at_s': 17, 'run': move('closed')},
        {'at_s': 18, 'remove': True},
        # A choice that names nothing: cancelled at once.
        {'at_s': 19, 'run': choose('entry:9'), 'pick': {}, 'expect': 1},
    ]


PICKER_TITLE = 'Orvane Vesk Screen Sharing Request'
# The picker's layout (platform/desktop/xpickerwindow.h).
LIST_LEFT, LIST_TOP, CELL_W, CELL_H, COLUMNS = 14, 66, 208, 174, 4
OK_CENTRE = (546 + 95, 500 + 14)


def x11_steps(click, fifo, shot_dir):
    """The steps of the call under Xvfb, the picker clicked (|click| the
    command that answers it, which waits for the picker to show: the steps
    leave it a few seconds). Its list: 0 the desktop, 1 Probe Editor, 2
    Probe Notes (the top of the stack first)."""
    def tell(command):
        return ['sh', '-c', 'echo "%s" > "%s"' % (command, fifo)]
    return [
        {'at_s': 4, 'pick': {}, 'expect': 0, 'click': click + ['--item', '0'],
         'texture': {'id': 2, 'width': SCREEN[0], 'height': SCREEN[1]}},
        # The screen as the desktop share sends it, for the PSNR.
        {'at_s': 9, 'run': tell('shot root %s' % os.path.join(shot_dir, 'root.png'))},
        {'at_s': 11, 'remove': True},
        {'at_s': 13, 'pick': {}, 'expect': 0,
         'click': click + ['--item', '1', '--shot', os.path.join(shot_dir, 'picker.png')],
         'texture': {'id': 3, 'width': SCREEN[0], 'height': SCREEN[1]}},
        {'at_s': 19, 'run': tell('minimise editor')},
        {'at_s': 20.5, 'run': tell('restore editor')},
        {'at_s': 22, 'run': tell('close editor')},
        {'at_s': 23, 'remove': True},
        # Escape on the picker: cancelled.
        {'at_s': 24, 'pick': {}, 'expect': 1, 'click': click + ['--key', 'Escape']},
    ]


def click_picker(args):
    """The user's answer to the picker on display |args.display|: a click on
    item |args.item| and on "Share selected window", or key |args.key|;
    first a PNG of the picker when |args.shot| names one."""
    env = dict(os.environ, DISPLAY=args.display)
    found = subprocess.run(['xdotool', 'search', '--sync', '--name', '^%s$' % PICKER_TITLE],
                           env=env, capture_output=True, text=True, timeout=20)
    ids = found.stdout.split()
    if found.returncode != 0 or not ids:
        sys.exit('no picker window on %s: %s' % (args.display, found.stderr))
    window = ids[0]
    time.sleep(0.5)  # drawn, thumbnails and all
    if args.shot:
        shot = subprocess.run([args.xtestwin, '--display', args.display],
                              input='shot %s %s\nquit\n' % (window, args.shot),
                              capture_output=True, text=True, timeout=20)
        if 'shot ' not in shot.stdout:
            sys.exit('no picture of the picker: %s %s' % (shot.stdout, shot.stderr))
    if args.key:
        # Through the keyboard, to the window that has the focus: the picker
        # took it when it opened.
        subprocess.run(['xdotool', 'key', args.key], env=env, check=True)
        return
    col, row = args.item % COLUMNS, args.item // COLUMNS
    x, y = LIST_LEFT + col * CELL_W + CELL_W // 2, LIST_TOP + row * CELL_H + 80
    for i, at in enumerate(((x, y), OK_CENTRE)):
        if i:
            time.sleep(0.2)  # the selection enables the button first
        subprocess.run(['xdotool', 'mousemove', '--window', window, str(at[0]), str(at[1]),
                        'click', '1'], env=env, check=True)


def texture_updates(text):
    """(update index, texture, width, height, ns) of each update a sink
    printed; the index counts all of them, as its PNG names do."""
    out = []
    for line in text.splitlines():
        f = line.split()
        if len(f) == 10 and f[0] == 'update':
            out.append((len(out), int(f[3]), int(f[4]), int(f[5]), int(f[9])))
    return out


def pngs_of(sink, updates, texture, since, until):
    """(ns, rgb) of the PNGs B's sink saved of |texture| between the two
    instants."""
    import pngcheck
    out = []
    for name in os.listdir(sink.png_dir):
        if not (name.startswith('frame') and name.endswith('.png')):
            continue
        index = int(name[5:-4])
        if index >= len(updates):
            continue
        _, tex, _, _, ns = updates[index]
        if tex == texture and since <= ns < until:
            width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, name))
            out.append((ns, np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)))
    return sorted(out, key=lambda p: p[0])


def camera_number(rgb):
    """The clip frame number of a camera picture however it was stretched,
    or None when it shows none."""
    height, width = rgb.shape[:2]
    want_w, want_h = callmedia.TEXTURE
    rows = np.clip(((np.arange(want_h) + 0.5) * height / want_h).astype(int), 0, height - 1)
    cols = np.clip(((np.arange(want_w) + 0.5) * width / want_w).astype(int), 0, width - 1)
    small = rgb[rows][:, cols].astype(np.float64)
    return callmedia.band_number(callmedia.rgb_to_luma(small))


def check_share_run(spec, run, note):
    """The checks of a share call over B's sink and A's report; returns the
    figures printed."""
    sid = spec['sid']
    report = run['report']['media'][sid]
    times = {k: int(v) for k, v in report['times'].items()}
    sink = run['sinks'][1]
    updates = texture_updates(sink.text())
    figures = {}
    shares = spec['shares']
    for share in shares:
        step, until_step, texture = share['step'], share['until'], share['texture']
        start = times['texture %d' % step]
        end = times.get('remove %d' % until_step, times.get('run %d' % until_step))
        mine = [u for u in updates if u[1] == texture and start <= u[4] < end]
        sizes = sorted({(w, h) for _, _, w, h, _ in mine})
        check(mine, '%s %s: B drew nothing of the share' % (sid, share['name']))
        check(sizes == [share['size']], '%s %s: B drew it at %s, not %s'
              % (sid, share['name'], sizes, share['size']))
        # The rate over the share's settled span: from 1 s after B's page
        # moved to the texture to the end.
        settled = [u for u in mine if u[4] >= start + 1e9]
        seconds = (end - (start + 1e9)) / 1e9
        rate = len(settled) / seconds
        pngs = pngs_of(sink, updates, texture, start + 1e9, end)
        if 'reference' in share:
            measured = [(None, reference_psnr(rgb, share['reference'], share['masks']))
                        for _, rgb in pngs]
        else:
            measured = [source_psnr(rgb, share['seed']) for _, rgb in pngs]
        psnrs = [p for _, p in measured]
        numbers = [n for n, _ in measured if n is not None]
        first = (mine[0][4] - times['picked %d' % step]) / 1e6
        note('%s %s: B drew %d updates at %dx%d, %.1f a second over %.1f s (screencast %d fps); '
             '%d PNGs, PSNR %.1f..%.1f dB; first %.0f ms after "share-result"'
             % (sid, share['name'], len(mine), share['size'][0], share['size'][1], rate,
                seconds, FPS, len(pngs), min(psnrs or [0]), max(psnrs or [0]), first))
        check(abs(rate - FPS) <= 0.2 * FPS, '%s %s: %.1f frames a second, not %d +-20 %%'
              % (sid, share['name'], rate, FPS))
        check(len(pngs) >= 5 and min(psnrs) >= 30, '%s %s: PSNR %s below 30 dB'
              % (sid, share['name'], ['%.1f' % p for p in psnrs]))
        check(all(b > a for a, b in zip(numbers, numbers[1:])),
              '%s %s: the frame numbers B drew do not rise: %s' % (sid, share['name'], numbers))
        figures[share['name']] = {'rate': rate, 'psnr': min(psnrs)}
        if 'camera_after' in share:
            # Back to the camera: B's next pictures of the stream show the
            # clip again.
            removed = times['remove %d' % share['camera_after']]
            later = pngs_of(sink, updates, texture, removed, removed + 3e9)
            back = [ns for ns, rgb in later if camera_number(rgb) is not None]
            check(back, '%s %s: no camera picture within 3 s of "share-remove"'
                  % (sid, share['name']))
            delay = (back[0] - removed) / 1e6
            note('%s %s: the camera is back on B %.0f ms after "share-remove" (%d of %d PNGs '
                 'after it show the clip)' % (sid, share['name'], delay, len(back), len(later)))
            check(delay <= 1000, '%s: the camera came back after %.0f ms, not within 1 s'
                  % (sid, delay))
            figures[share['name']]['camera_ms'] = delay
    # A's page heard what the steps did.
    results = [(e['value'], int(e['at'])) for e in report['share'] if e['method'] == 'share-result']
    notify = [(e['value'].get('event'), int(e['at'])) for e in report['share']
              if e['method'] == 'share-notify']
    note('%s A: share-result %s, share-notify %s' % (
        sid, [r for r, _ in results], [n for n, _ in notify]))
    check([r for r, _ in results] == spec['results'], '%s: "share-result" %s, not %s'
          % (sid, [r for r, _ in results], spec['results']))
    for step, event in spec['notify']:
        at = times['run %d' % step]
        hits = [t for e, t in notify if e == event and at <= t < at + 3e9]
        check(hits, '%s: no "share-notify" %s within 3 s of step %d' % (sid, event, step))
        note('%s A: "share-notify" %s %.0f ms after step %d' % (sid, event, (hits[0] - at) / 1e6,
                                                               step))
    return figures


if __name__ == '__main__':
    parser = argparse.ArgumentParser(description='answers the window picker under Xvfb')
    parser.add_argument('command', choices=['click'])
    parser.add_argument('--display', required=True)
    parser.add_argument('--xtestwin', required=True)
    parser.add_argument('--item', type=int, default=0)
    parser.add_argument('--key')
    parser.add_argument('--shot')
    click_picker(parser.parse_args())
