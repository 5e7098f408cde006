"""Screen and window sharing in VP8 calls between two helpers
(twohelpers.py --share): A's page shares its desktop, then a window, on its
camera's stream, as the steps of a call's spec say; B's page shows the
stream in a texture of its own for each share. The checks read the pictures
B drew: each share at the source's size, at the screencast frame rate, with
a PSNR of at least 30 dB against the picture the source showed; the camera
back within a second of "share-remove"; and A's "share-notify" for the
shared window minimised, restored and closed. In the calls with A's
screencast stream (screencast_steps, check_screencast_run) A shares on a
second video stream of its own, which B's page draws into one texture all
along, whatever order the pages set it up in.

The virtual desktop's pictures are those of FillVirtualPicture
(platform/desktop/desktopfixture.h); under Xvfb (--x11) the windows are
xtestwin's (demo/video/xtestwin), which draws the same picture.
"""

import argparse
import json
import os
import re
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


def tell(fifo, command):
    """The argv that hands xtestwin |command| through its |fifo|."""
    return ['sh', '-c', 'echo "%s" > "%s"' % (command, fifo)]


def x11_steps(click, fifo, shot_dir):
    """The steps of the call under Xvfb, the picker clicked (|click| the
    command that answers it, which waits for the picker to show: the steps
    leave it a few seconds). Its list: 0 the desktop, 1 Probe Editor, 2
    Probe Notes (the top of the stack first)."""
    return [
        {'at_s': 4, 'pick': {}, 'expect': 0, 'click': click + ['--item', '0'],
         'texture': {'id': 2, 'width': SCREEN[0], 'height': SCREEN[1]}},
        # The screen as the desktop share sends it, for the PSNR.
        {'at_s': 9, 'run': tell(fifo, 'shot root %s' % os.path.join(shot_dir, 'root.png'))},
        {'at_s': 11, 'remove': True},
        {'at_s': 13, 'pick': {}, 'expect': 0,
         'click': click + ['--item', '1', '--shot', os.path.join(shot_dir, 'picker.png')],
         'texture': {'id': 3, 'width': SCREEN[0], 'height': SCREEN[1]}},
        {'at_s': 19, 'run': tell(fifo, 'minimise editor')},
        {'at_s': 20.5, 'run': tell(fifo, 'restore editor')},
        {'at_s': 22, 'run': tell(fifo, 'close editor')},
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
        check(mine, '%s %s: B drew nothing of the share' % (sid, share['name']))
        # The share goes on the stream of A's camera: camera pictures still
        # on their way when B's page moved to the texture come first (a
        # loaded machine has more of them on the way), then only the share.
        shared = [i for i, u in enumerate(mine) if (u[2], u[3]) == tuple(share['size'])]
        before = mine[:shared[0]] if shared else mine
        after = mine[shared[0]:] if shared else []
        sizes = sorted({(w, h) for _, _, w, h, _ in after})
        check(sizes == [tuple(share['size'])] and
              all((w, h) == callmedia.TEXTURE for _, _, w, h, _ in before),
              '%s %s: B drew it at %s, not %s (before it: %s)'
              % (sid, share['name'], sizes, share['size'],
                 sorted({(w, h) for _, _, w, h, _ in before})))
        if before:
            note('%s %s: B drew %d camera pictures in the texture before the share'
                 % (sid, share['name'], len(before)))
        mine = after or mine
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



# The calls in which A's page offers a second video stream, its screencast
# stream S, and shares on it; B's page draws S into a texture of its own
# (SCREENCAST_TEXTURE). Each call sets its streams up in an order a page
# may take: B's page adds S with a "jsa" of its own or not, and draws it
# before the first "share-pick" or only after its "share-result".
SCREENCAST_TEXTURE = {'id': 5, 'width': SCREEN[0], 'height': SCREEN[1]}
SCREENCAST_PNG_PERIOD_MS = 250
WINDOW_PICK = {'titleHint': NOTES['title'], 'onlyShowHintedTitles': True}
DESKTOP_PICK = {'onlyShowDesktops': True}
WINDOW = {'name': 'window share', 'size': (NOTES['width'], NOTES['height']),
          'seed': NOTES['id'], 'pick': WINDOW_PICK}
DESKTOP = {'name': 'desktop share', 'size': SCREEN, 'seed': 0, 'pick': DESKTOP_PICK}
# The longest stretch without a frame drawn while a share runs, and the
# longest wait from "share-result" for its first frame, or from
# "share-remove" for what S carries then.
LONGEST_GAP_MS = 1000
FIRST_FRAME_MS = 1000
BACK_MS = 1000
# Lines about key frames B may log per share: asking for them starts, and
# stops with a count.
KEY_FRAME_LINES_PER_SHARE = 4


def screencast_steps(order, first_at_s, click=None, shot=None, bad=False):
    """The share steps of a call with A's screencast stream: |order| lists
    (share, seconds it runs, B's page draws S only after its "share-result"),
    the first at |first_at_s| after the streams are drawn, each removed after
    its seconds, the next picked 0.5 s after. |click| (the Xvfb calls) answers the
    picker, whose list holds only what the options let through: item 0.
    |shot| (a path) takes the screen's picture 1.5 s into a desktop share.
    With |bad|, the first share also meets the pages' mistakes of
    check_bad_input.
    Returns the steps and the shares' records for the checks."""
    steps, shares, at = [], [], first_at_s

    def pick(options, **more):
        step = dict({'at_s': at, 'pick': options, 'expect': 0}, **more)
        if click:
            step['click'] = click + ['--item', '0']
        return step
    for n, (share, seconds, late_texture) in enumerate(order):
        record = dict(share, step=len(steps))
        steps.append(pick(share['pick'], **({'texture': SCREENCAST_TEXTURE}
                                            if late_texture else {})))
        if shot and share is DESKTOP:
            steps.append({'at_s': at + 1.5, 'run': shot})
            record['reference'] = True
        if bad and n == 0:
            # B's page shows S in a second texture for a second, and asks
            # for an SSRC A never offered.
            steps.append({'at_s': at + 0.8, 'extra': EXTRA_TEXTURE})
            steps.append({'at_s': at + 1.2, 'unknownStreamon': UNKNOWN_TEXTURE})
            # Off at 1.8 s once drawn there, else as soon as it is, until
            # 0.2 s before the share's end.
            steps.append({'at_s': at + 1.8, 'extraOff': EXTRA_TEXTURE['id'],
                          'extraReadyWait_s': max(0, seconds - 2.0)})
        at += seconds
        record['until'] = len(steps)
        steps.append({'at_s': at, 'remove': True})
        shares.append(record)
        # The camera shows in between.
        at += 0.5
    if bad:
        # A's page picks an SSRC it never offered: refused with 2.
        steps.append(pick(DESKTOP_PICK, unknownSsrc=True, expect=2))
    return steps, shares


# The pages' mistakes of check_bad_input: B's page draws S in a second
# texture as well (drawn there too, the first texture going on), and asks
# for an SSRC that A never offered (refused with "streamfailed"); A's page
# picks such an SSRC (refused with "share-result" 2). Each is said in the
# helper's log.
EXTRA_TEXTURE = {'id': 6, 'width': 640, 'height': 400}
UNKNOWN_TEXTURE = {'id': 7, 'width': 640, 'height': 400}


def is_camera_size(width, height):
    """Whether a picture has the proportions of the camera's frames (the
    shares' window and desktop have others)."""
    want = callmedia.TEXTURE[0] / callmedia.TEXTURE[1]
    return height > 0 and abs(width / height - want) <= 0.02 * want


def check_screencast_run(spec, run, note, reference=None, masks=()):
    """The checks of a call with A's screencast stream over B's sink, A's
    report and the helpers' logs; |reference| the screen's PNG for a desktop
    share under Xvfb. Returns the figures printed."""
    sid = spec['sid']
    report = run['report']['media'][sid]
    times = {k: int(v) for k, v in report['times'].items()}
    sink = run['sinks'][1]
    texture = SCREENCAST_TEXTURE['id']
    updates = texture_updates(sink.text())
    mine = [u for u in updates if u[1] == texture]
    check(mine, '%s: B drew nothing of the screencast stream' % sid)
    figures = {}
    if spec['screencast']['texture']:
        # Before any share S carries A's camera, drawn as such.
        start = times['screencast texture'] + 1e9
        before = pngs_of(sink, updates, texture, start, times['pick 0'])
        cameras = [camera_number(rgb) for _, rgb in before]
        note('%s before any share: %d PNGs of the screencast stream, %d show the camera'
             % (sid, len(before), sum(n is not None for n in cameras)))
        check(before and all(n is not None for n in cameras),
              '%s: before any share the screencast stream does not show the camera: %s'
              % (sid, cameras))
    for share in spec['shares']:
        name = '%s %s' % (sid, share['name'])
        step, until = share['step'], share['until']
        picked, removed = times['picked %d' % step], times['remove %d' % until]
        during = [u for u in mine if picked <= u[4] < removed]
        shared = [u for u in during if (u[2], u[3]) == tuple(share['size'])]
        check(shared, '%s: B drew nothing at %dx%d (drew %s)'
              % (name, share['size'][0], share['size'][1],
                 sorted({(u[2], u[3]) for u in during})))
        first = shared[0][4]
        later = [u for u in during if u[4] >= first]
        sizes = sorted({(u[2], u[3]) for u in later})
        check(sizes == [tuple(share['size'])], '%s: B drew it at %s, not %s'
              % (name, sizes, share['size']))
        stamps = [u[4] for u in later] + [removed]
        gap = max(b - a for a, b in zip(stamps, stamps[1:])) / 1e6
        settled = [u for u in later if u[4] >= first + 1e9]
        seconds = (removed - (first + 1e9)) / 1e9
        rate = len(settled) / seconds
        pngs = pngs_of(sink, updates, texture, first + 1e9, removed)
        if share.get('reference'):
            measured = [(None, reference_psnr(rgb, reference, masks)) for _, rgb in pngs]
        else:
            measured = [source_psnr(rgb, share['seed']) for _, rgb in pngs]
        psnrs = [p for _, p in measured]
        numbers = [n for n, _ in measured if n is not None]
        to_first = (first - times['pick %d' % step]) / 1e6
        note('%s: B drew %d updates at %dx%d, %.1f a second over %.1f s (screencast %d fps), '
             'longest gap %.0f ms; %d PNGs, PSNR %.1f..%.1f dB; first %.0f ms after '
             '"share-result"' % (name, len(later), share['size'][0], share['size'][1], rate,
                                 seconds, FPS, gap, len(pngs), min(psnrs or [0]),
                                 max(psnrs or [0]), (first - picked) / 1e6))
        note('%s: share-pick to the first frame drawn on B: %.0f ms' % (name, to_first))
        check((first - picked) / 1e6 <= FIRST_FRAME_MS,
              '%s: the first frame came %.0f ms after "share-result", not within %d ms'
              % (name, (first - picked) / 1e6, FIRST_FRAME_MS))
        check(gap <= LONGEST_GAP_MS, '%s: %.0f ms without a frame drawn' % (name, gap))
        check(abs(rate - FPS) <= 0.2 * FPS, '%s: %.1f frames a second, not %d +-20 %%'
              % (name, rate, FPS))
        check(len(pngs) >= 5 and min(psnrs) >= 30, '%s: PSNR %s below 30 dB'
              % (name, ['%.1f' % p for p in psnrs]))
        check(all(b > a for a, b in zip(numbers, numbers[1:])),
              '%s: the frame numbers B drew do not rise: %s' % (name, numbers))
        # After "share-remove", S carries the camera again: drawn in its
        # proportions (at the size sent, or lower on a narrow link), its
        # pictures until the next share showing the clip.
        back = [u[4] for u in mine if u[4] >= removed and is_camera_size(u[2], u[3])]
        check(back, '%s: no camera picture after "share-remove"' % name)
        delay = (back[0] - removed) / 1e6
        following = [times['picked %d' % later['step']] for later in spec['shares']
                     if later['step'] > step]
        until = min(following + [removed + 3e9])
        pictures = [rgb for _, rgb in pngs_of(sink, updates, texture, back[0], until)
                    if is_camera_size(rgb.shape[1], rgb.shape[0])]
        note('%s: the camera is back on B %.0f ms after "share-remove" (%d PNGs of it)'
             % (name, delay, len(pictures)))
        check(delay <= BACK_MS, '%s: the camera came back after %.0f ms, not within %d ms'
              % (name, delay, BACK_MS))
        check(all(camera_number(rgb) is not None for rgb in pictures),
              '%s: a picture after "share-remove" does not show the camera' % name)
        figures[share['name']] = {'rate': rate, 'psnr': min(psnrs), 'first_ms': to_first,
                                  'camera_ms': delay}
    results = [e['value'] for e in report['share'] if e['method'] == 'share-result']
    check(results == spec['results'], '%s: "share-result" %s, not %s'
          % (sid, results, spec['results']))
    check_key_frames(spec, run, note)
    if 'big_message' in spec:
        check_big_message(spec, run, updates, times, note)
    if spec.get('bad'):
        check_bad_input(spec, run, updates, times, note)
    return figures


def check_bad_input(spec, run, updates, times, note):
    """The pages' mistakes (EXTRA_TEXTURE, UNKNOWN_TEXTURE, the share of an
    SSRC never offered): each answered and said in the log, the call going
    on."""
    sid = spec['sid']
    report = run['report']['media'][sid]
    screencast = report['ssrcs']['A']['screencast']
    extra = str(EXTRA_TEXTURE['id'])
    unknown = str(UNKNOWN_TEXTURE['id'])
    answers = [(e['method'], str(e['value'][1]), e['value'][2]) for e in report['streams']]
    shown = [u for u in updates if u[1] == EXTRA_TEXTURE['id']]
    logs = run['outputs']
    unknown_said = [l for l in logs[1].splitlines() if 'Stream does not exist' in l]
    pick_said = [l for l in logs[0].splitlines() if 'No send stream has SSRC' in l]
    note('%s: a second texture of the screencast stream: %s, %d updates; a stream never '
         'offered: %s, B logged %s; a share of an SSRC never offered: A logged %s'
         % (sid, [a for a in answers if a[1] == extra], len(shown),
            [a for a in answers if a[1] == unknown], unknown_said[:1], pick_said[:1]))
    check(('streamready', extra, screencast) in answers and shown,
          '%s: B did not draw the screencast stream into a second texture' % sid)
    check(any(a[0] == 'streamfailed' and a[1] == unknown for a in answers) and unknown_said,
          '%s: the "streamon" of an SSRC never offered was not refused with a log line' % sid)
    check(pick_said, '%s: A logged nothing of the share of an SSRC never offered' % sid)


# A page's message of 100 MB is refused from its frame's header: the page
# reads the close 1009 and the end of the stream, and its connection ends
# within this long of the frame handed to the socket (the page takes up to a
# second of CPU to build and mask 100 MB before that; the helper closes the
# socket a second after the close); the call's camera goes on being drawn on
# B without a gap longer than BIG_MESSAGE_GAP_MS.
BIG_MESSAGE_CLOSE_MS = 2500
BIG_MESSAGE_GAP_MS = 500


def check_big_message(spec, run, updates, times, note):
    sid = spec['sid']
    big = run['report']['bigMessage']
    sent = times['big message']
    camera = [u[4] for u in updates if u[1] == 1 and sent - 1e9 <= u[4] < sent + 3e9]
    gap = max((b - a for a, b in zip(camera, camera[1:])), default=float('inf')) / 1e6
    refused = [line for line in run['outputs'][0].splitlines() if 'message too big' in line]
    note('%s: A\'s page sent %d bytes on a connection of its own, closed with %s after %.0f '
         'ms; B drew A\'s camera with a longest gap of %.0f ms around it; A logged: %s'
         % (sid, big['bytes'], big['code'], big['ms'], gap, refused[:1]))
    check(big['code'] == 1009, '%s: the 100 MB message closed with %s, not 1009'
          % (sid, big['code']))
    check(big['ms'] <= BIG_MESSAGE_CLOSE_MS, '%s: the 100 MB message was closed after %.0f ms'
          % (sid, big['ms']))
    check(refused, '%s: A logged no refusal of the 100 MB message' % sid)
    check(gap <= BIG_MESSAGE_GAP_MS, '%s: B drew A\'s camera with a gap of %.0f ms around the '
          '100 MB message' % (sid, gap))


KEY_FRAME_LINE = re.compile(r'key.frame', re.IGNORECASE)


def check_key_frames(spec, run, note):
    """A's statistics count the key-frame requests its screencast stream
    got; B's log holds a few lines about key frames per share."""
    sid = spec['sid']
    report = run['report']['media'][sid]
    screencast = report['ssrcs']['A']['screencast']
    counts = []
    for entry in report['stats']['A']:
        for stream in entry['value'][1][1]:
            if stream.get('t') == 's' and stream.get('s') == screencast:
                counts.append(stream['fir'])
    check(counts, '%s: A reported no statistics of its screencast stream' % sid)
    check(all(c >= 0 for c in counts) and counts == sorted(counts),
          '%s: A counts the key-frame requests of its screencast stream as %s' % (sid, counts))
    lines = [line for line in run['outputs'][1].splitlines() if KEY_FRAME_LINE.search(line)]
    note('%s: A counted %d key-frame requests of its screencast stream; B logged %d lines '
         'about key frames' % (sid, counts[-1], len(lines)))
    for line in lines[:12]:
        note('%s B: %s' % (sid, line.strip()))
    check(len(lines) <= KEY_FRAME_LINES_PER_SHARE * len(spec['shares']),
          '%s: B logged %d lines about key frames' % (sid, len(lines)))

if __name__ == '__main__':
    parser = argparse.ArgumentParser(description='answers the window picker under Xvfb')
    parser.add_argument('command', choices=['click'])
    parser.add_argument('--display', required=True)
    parser.add_argument('--xtestwin', required=True)
    parser.add_argument('--item', type=int, default=0)
    parser.add_argument('--key')
    parser.add_argument('--shot')
    click_picker(parser.parse_args())
