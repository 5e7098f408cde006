#!/usr/bin/python3
"""Checks the fxrun tool's effects against numpy models of their formulas.

Every pixel effect runs over frames of the virtual camera: its moving
pattern at 640x480 and a coloured 1280x720 Y4M clip made here; several also
over PNG and WebP pictures made here (the WebP by the test-only lossless encoder); the composites (at an
integer position, scaled, and rotated a quarter and a twelfth of a turn)
draw a PNG overlay over camera frames. Each output frame is recomputed from
the tool's input frame of that run: byte for byte for the integer
operations (grey, sepia and negation matrices, the warm table, quantising,
flip, crop, colour matrix, temporal blur's interpolation, freeze frame and
the composites), within 1 per channel for backlight, vignette, blur and
convolution. The colour library's SIMD forms round and saturate in their
own ways (see pixan/formulas_test.py, whose models are used here): with SIMD
a value may follow either rule; the integer cases run a second time without
SIMD, where only the portable formula holds. Every output PNG is read back
with the standard library's zlib and must hold the frame's pixels. The tool
answers the runs in its --jobs mode, on two threads of cases.

usage: fxrun_check.py --tool PATH_TO_FXRUN --lltool PATH_TO_LLTOOL
"""
import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import threading
import zlib
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'common'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'pixan'))
import formulas_test as fm  # noqa: E402
import pngcheck  # noqa: E402

# The warm table's blue, green and red columns, entries 0 to 255.
WARM_HEX = [
    '0001010203030405050607070809090a0b0b0c0d0d0e0f0f1011111213131415'
    '1516171718191a1a1b1c1c1d1e1e1f20202122232324252526272828292a2b2b'
    '2c2d2d2e2f303031323333343536373738393a3a3b3c3d3e3e3f404142424344'
    '4546474748494a4b4c4c4d4e4f50515252535455565758595a5a5b5c5d5e5f60'
    '616263646565666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f'
    '808182838485868788898a8b8c8e8f909192939495969798999a9c9d9e9fa0a1'
    'a2a3a4a5a7a8a9aaabacadaeafb1b2b3b4b5b6b7b8babbbcbdbebfc0c2c3c4c5'
    'c6c7c8cacbcccdcecfd1d2d3d4d5d6d7d9dadbdcdddee0e1e2e3e4e5e7e8e9ea',
    '0001020303040506070809090a0b0c0d0e0f10101112131415161718191a1b1c'
    '1d1e1f20212122232425262728292a2b2c2d2e2f303132333435363738393a3b'
    '3c3d3e3f40414142434445464748494a4b4c4c4d4e4f50515253535455565758'
    '58595a5b5c5c5d5e5f5f606162636364656666676869696a6b6c6c6d6e6f6f70'
    '7172727374757576777879797a7b7c7c7d7e7f80808182838484858687888989'
    '8a8b8c8d8e8f9090919293949596979899999a9b9c9d9e9fa0a1a2a3a4a5a6a7'
    'a8a9aaababacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c3c4c5c6c7'
    'c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddfe0e1e2e3e4e5e6e7e8',
    '00010304050608090a0c0d0e0f111213141617181a1b1c1d1f20212224252627'
    '292a2b2c2e2f30313234353637383a3b3c3d3e4041424344464748494a4b4c4e'
    '4f5051525354555657595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f'
    '70717172737475767778797a7a7b7c7d7e7f808081828384858586878889898a'
    '8b8c8d8d8e8f909091929394949596979798999a9a9b9c9d9d9e9fa0a0a1a2a3'
    'a3a4a5a6a6a7a8a8a9aaababacadaeaeafb0b1b1b2b3b4b4b5b6b7b8b8b9babb'
    'bbbcbdbebfbfc0c1c2c3c3c4c5c6c7c7c8c9cacbcccdcdcecfd0d1d2d3d3d4d5'
    'd6d7d8d9dadadbdcdddedfe0e1e2e3e3e4e5e6e7e8e9eaebecededeeeff0f1f2',
]
WARM = np.array([list(bytes.fromhex(h)) for h in WARM_HEX] + [[255] * 256], dtype=np.int64)
SEPIA = [17, 68, 35, 0, 22, 88, 45, 0, 24, 98, 50, 0]
NEGATION = [-128, 0, 0, 127, 0, -128, 0, 127, 0, 0, -128, 127]
F32 = np.float32


# ---- running the tool ----

def read_frame(path, w, h):
    """The frame's bytes (uint8: the models widen where they compute)."""
    return np.fromfile(path, dtype=np.uint8).reshape(h, w, 4)


class Workers:
    """Runs the cases on two threads, each with its own tools (the pair of
    pixan/formulas_test.py: with SIMD and without) and output folder, so
    that one thread's tool computes while the other's models do (numpy and
    the pipes leave the interpreter free)."""

    def __init__(self, path, root, count=2):
        self.path, self.root, self.count = path, root, count
        self.local = threading.local()
        self.made = []
        self.lock = threading.Lock()

    def call(self, case):
        if not hasattr(self.local, 'tool'):
            self.local.tool = fm.SimdJobTools(self.path)
            self.local.folder = tempfile.mkdtemp(dir=self.root)
            with self.lock:
                self.made.append(self.local.tool)
        function, args = case
        return function(self.local.tool, self.local.folder, *args)

    def run(self, cases):
        """The cases' names, in order; raises the first case's failure."""
        pool = ThreadPoolExecutor(self.count)
        try:
            names = list(pool.map(self.call, cases))
        finally:
            pool.shutdown(cancel_futures=True)
        for tool in self.made:
            tool.close()
        return names


def run(tool, folder, source, args, frames, simd):
    """(header line or None, [(frame info, input, output)]) of one run."""
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    argv = source + ['--frames', str(frames), '--out', folder] + args
    stdout, status, stderr = tool.run(argv, simd)
    if status != 0:
        raise AssertionError('fxrun %s: %s %s' % (' '.join(argv), stdout, stderr))
    lines = [json.loads(line) for line in stdout.splitlines()]
    header = lines.pop(0) if lines and 'frame' not in lines[0] else None
    results = []
    for info in lines:
        i = info['frame']
        frame_in = read_frame(os.path.join(folder, 'in_%d.bgra' % i), *info['in'])
        frame_out = read_frame(os.path.join(folder, 'out_%d.bgra' % i), *info['out'])
        check_png(os.path.join(folder, 'out_%d.png' % i), frame_out, info['alpha_state'],
                  simd)
        results.append((info, frame_in, frame_out))
    return header, results


def check_png(path, frame, alpha_state, simd):
    w, h, pixels, channels = pngcheck.decode(path, with_channels=True)
    if (w, h, channels) != (frame.shape[1], frame.shape[0], 4):
        raise AssertionError('%s: %dx%d with %d channels' % (path, w, h, channels))
    bgra = np.frombuffer(pixels, dtype=np.uint8).reshape(h, w, 4)[..., [2, 1, 0, 3]]
    if alpha_state == 1:
        portable = fm.unattenuate(frame, False)
        fm.check_either(path, bgra, portable, fm.unattenuate(frame, True) if simd else portable,
                        simd)
    elif not np.array_equal(bgra, frame):
        raise AssertionError('%s: the PNG does not hold the frame' % path)


def check_exact(name, got, portable, simd_model, simd):
    if got.shape != portable.shape:
        raise AssertionError('%s: %s, model %s' % (name, got.shape, portable.shape))
    fm.check_either(name, got, portable, simd_model, simd)


def check_near(name, got, portable, simd_model):
    """Every value within 1 of the portable model or of the SIMD rule."""
    if got.shape != portable.shape:
        raise AssertionError('%s: %s, model %s' % (name, got.shape, portable.shape))
    got = got.astype(np.int64)
    off = np.minimum(np.abs(got - portable), np.abs(got - simd_model))
    if off.size and off.max() > 1:
        at = tuple(np.argwhere(off > 1)[0])
        raise AssertionError('%s: off by %d at %s (%d, models %d and %d)' % (
            name, off.max(), at, got[at], portable[at], simd_model[at]))


# ---- models: one frame by the portable formula or by the SIMD rule, or a whole run ----

def fraction_to_pixels(size, fraction):
    return math.trunc(size * float(F32(fraction)) + 0.5)


def region(props, w, h, clamp_negative):
    """Inclusive pixel corners of the "top_left", "width" and "height"
    fractions of a w by h image."""
    tl = props.get('top_left', {})
    x, y = (tl['x'], tl['y']) if 'x' in tl and 'y' in tl else (0, 0)
    rw, rh = props.get('width', 1), props.get('height', 1)
    if clamp_negative:
        rw, rh = max(rw, 0), max(rh, 0)
    left, top = fraction_to_pixels(w, x), fraction_to_pixels(h, y)
    return (left, top), (left + fraction_to_pixels(w, rw) - 1, top + fraction_to_pixels(h, rh) - 1)


def clip(tl, br, w, h):
    return max(0, tl[0]), max(0, tl[1]), min(br[0], w - 1), min(br[1], h - 1)


def same(model):
    """A model that both rules share."""
    return lambda px, props, simd_rule: model(px, props)


def matrix_bytes(values):
    return [max(-128, min(127, math.trunc(float(F32(F32(v) * F32(128) + F32(0.5))))))
            for v in values]


def m_matrix(matrix):
    return lambda px, props, simd_rule: fm.colour_matrix(px, matrix, simd_rule)


def m_colour_matrix(px, props, simd_rule):
    m = matrix_bytes([max(-1.0, min(1.0, v)) for v in props['matrix']])
    return fm.colour_matrix(px, m, simd_rule)


def m_quantize(px, props, simd_rule):
    q = max(1, min(255, props.get('interval_size', 64)))
    if q <= 1:
        return px
    scale = (q // 2 + 65536) // q
    return fm.quantise(px, scale, q, q // 2, simd_rule)


def m_warm(px, props):
    return np.stack([WARM[c][px[..., c]] for c in range(4)], axis=-1)


def m_flip(px, props):
    if props.get('horizontal'):
        px = px[:, ::-1]
    if props.get('vertical'):
        px = px[::-1]
    return px


def m_crop(px, props):
    h, w = px.shape[:2]
    tl = props.get('top_left', {})
    x, y = fraction_to_pixels(w, tl.get('x', 0)), fraction_to_pixels(h, tl.get('y', 0))
    cw = fraction_to_pixels(w, props.get('width', 1))
    ch = fraction_to_pixels(h, props.get('height', 1))
    left, top = max(0, min(x, w - 1)), max(0, min(y, h - 1))
    return px[top:min(y + ch, h), left:min(x + cw, w)]


def m_backlight(px, props):
    s = F32(max(-1.0, min(1.0, props.get('backlight', 0.5))))
    d = F32(1) / ((F32(1) - s) * F32(0.7) + F32(0.3))
    g = F32(1) / (d * F32(0.7) + F32(0.3))
    i = np.arange(256, dtype=np.float32)
    p = np.minimum(F32(256), np.power(d * i * F32(0.003921569), g))
    table = np.floor(p * F32(255)).astype(np.int64) - np.arange(256)
    c = fm.colour(px)
    u = ((255 - ((c[..., 0] + 2 * c[..., 1] + c[..., 2]) >> 2)) << 8)[..., None]
    return fm.with_alpha(np.minimum(255, c + ((table[c] * u) >> 16)), px)


VIGNETTE_MASKS = {}


def vignette_mask(w, h, props):
    key = (w, h, json.dumps(props, sort_keys=True))
    if key not in VIGNETTE_MASKS:
        VIGNETTE_MASKS[key] = make_vignette_mask(w, h, props)
    return VIGNETTE_MASKS[key]


def make_vignette_mask(w, h, props):
    radius = float(F32(max(props.get('range', 0.5), 0)))
    colour = props.get('color', {'r': 0, 'g': 0, 'b': 0})
    cx, cy = w >> 1, h >> 1
    diagonal = math.sqrt(cx * cx + cy * cy)
    k = 1.0 / (diagonal * 0.05) if diagonal > 0 else 0.0
    y, x = np.mgrid[0:h, 0:w]
    distance = np.sqrt((x - cx) ** 2.0 + (y - cy) ** 2.0)
    t = np.trunc(154.0 + 870.0 / (1.0 + np.exp(distance * k - radius * 20.0))).astype(np.int64)
    mask = np.zeros((h, w, 4), dtype=np.int64)
    mask[..., 0], mask[..., 1], mask[..., 2] = colour['b'], colour['g'], colour['r']
    mask[..., 3] = 255 - np.minimum(255, (t * 255) >> 10)
    return fm.attenuate(mask)


def m_vignetting(px, props, simd_rule):
    return fm.blend(vignette_mask(px.shape[1], px.shape[0], props), px, simd_rule)


def m_convolution(px, props):
    h, w = px.shape[:2]
    kw, kh = props['kernel_width'], props['kernel_height']
    kernel = props['kernel']
    divisor = F32(props.get('divisor', 1))
    if abs(divisor) < F32(0.00001):
        divisor = F32(1)
    out = px.copy()
    tl, br = region(props, w, h, True)
    if tl[0] >= w or tl[1] >= h or br[0] < 0 or br[1] < 0:
        return out
    x0, y0, x1, y1 = clip(tl, br, w, h)
    if x1 < x0 or y1 < y0:
        return out
    src = px[..., :3].astype(np.float32)
    total = np.zeros((y1 - y0 + 1, x1 - x0 + 1, 3), dtype=np.float32)
    for r in range(kh):
        rows = np.clip(np.arange(y0, y1 + 1) - kh // 2 + r, 0, h - 1)
        for q in range(kw):
            cols = np.clip(np.arange(x0, x1 + 1) - kw // 2 + q, 0, w - 1)
            total += F32(kernel[q * kh + r]) * src[rows][:, cols]
    v = total * (F32(1) / divisor) + F32(props.get('bias', 0))
    out[y0:y1 + 1, x0:x1 + 1, :3] = np.where(v > 0, np.minimum(v, 255), 0).astype(np.int64)
    return out


def scale(p, w, h):
    return fm.argb_scale_models(p, w, h, 0)[0]


def m_blur(px, props, simd_rule):
    """The frame into 160 x 100, the box blur of the working region, that
    region scaled back into the frame's."""
    h, w = px.shape[:2]
    out = px.copy()
    working = scale(px, 160, 100)
    window = props.get('window_size', 15)
    window = max(window, 1) + (1 if max(window, 1) % 2 == 0 else 0)
    scaled = math.trunc(window * (w * 0.0015625))
    scaled += 1 if scaled % 2 == 0 else 0
    wtl, wbr = region(props, 160, 100, True)
    x0, y0, x1, y1 = clip(wtl, wbr, 160, 100)
    if x1 < x0 or y1 < y0:
        return out
    win = min(scaled, x1 - x0 + 1, y1 - y0 + 1)
    if win >= 2:
        working[y0:y1 + 1, x0:x1 + 1] = fm.blur(working[y0:y1 + 1, x0:x1 + 1], win // 2,
                                                simd_rule)
    ftl, fbr = region(props, w, h, True)
    fx0, fy0, fx1, fy1 = clip(ftl, fbr, w, h)
    if fx1 >= fx0 and fy1 >= fy0:
        out[fy0:fy1 + 1, fx0:fx1 + 1] = scale(working[y0:y1 + 1, x0:x1 + 1],
                                               fx1 - fx0 + 1, fy1 - fy0 + 1)
    return out


def run_temporal(ins, props, simd_rule):
    f = max(0, min(255, math.trunc(float((F32(1) - F32(props.get('learning_rate', 0.1))) *
                                         F32(256)))))
    acc = ins[0]
    outs = [ins[0]]
    for frame in ins[1:]:
        acc = fm.filter_rows(frame, acc, f, simd_rule)
        outs.append(acc)
    return outs


def run_freeze(ins, props, enable_at):
    outs, frozen = [], None
    for i, frame in enumerate(ins):
        if frozen is None or i in enable_at:
            frozen = frame
        outs.append(frozen)
    return outs


# Effect: (model(frame, props, simd_rule), whether the rules differ, exact).
PER_FRAME = {
    'grayscale': (same(lambda px, p: fm.grey(px)), False, True),
    'sepia': (m_matrix(SEPIA), True, True),
    'negative': (m_matrix(NEGATION), True, True),
    'warmify': (same(m_warm), False, True),
    'quantize': (m_quantize, True, True),
    'color_matrix': (m_colour_matrix, True, True),
    'flip': (same(m_flip), False, True),
    'crop': (same(m_crop), False, True),
    'backlight': (same(m_backlight), False, False),
    'vignetting': (m_vignetting, True, False),
    'convolution': (same(m_convolution), False, False),
    'blur': (m_blur, True, False),
}


def check_effect(tool, folder, source_name, source, effect, props, simd, frames=3,
                 enable_at=()):
    name = '%s %s %s%s' % (source_name, effect, json.dumps(props), '' if simd else ' no SIMD')
    props_path = folder + '_props.json'
    with open(props_path, 'w') as f:
        json.dump(props, f)
    args = ['--type', effect, '--props', props_path]
    if enable_at:
        args += ['--enable-at', ','.join(str(k) for k in enable_at)]
    _, results = run(tool, folder, source, args, frames, simd)
    ins = [r[1] for r in results]
    outs = [r[2] for r in results]
    if effect in PER_FRAME:
        model, rules_differ, exact = PER_FRAME[effect]
        for i, (frame_in, frame_out) in enumerate(zip(ins, outs)):
            # Without SIMD only the portable formula holds.
            portable = model(frame_in, props, False)
            simd_model = model(frame_in, props, True) if simd and rules_differ else portable
            if exact:
                check_exact('%s frame %d' % (name, i), frame_out, portable, simd_model, simd)
            else:
                check_near('%s frame %d' % (name, i), frame_out, portable, simd_model)
    elif effect == 'temporal_blur':
        portable = run_temporal(ins, props, False)
        simd_model = run_temporal(ins, props, True) if simd else portable
        for i, frame_out in enumerate(outs):
            check_exact('%s frame %d' % (name, i), frame_out, portable[i], simd_model[i], simd)
    elif effect == 'freeze_frame':
        for i, (frame_out, want) in enumerate(zip(outs, run_freeze(ins, props, enable_at))):
            check_exact('%s frame %d' % (name, i), frame_out, want, want, simd)
    else:
        raise AssertionError('no model of ' + effect)
    return name


# ---- composites ----

def composite_models(overlay, alpha_state, frame, t):
    """(portable, SIMD rule) of the overlay composited over the frame."""
    a = fm.attenuate(overlay) if alpha_state == 2 else overlay
    tx, ty, angle, m00, m01, m10, m11, s = t
    ah, aw = a.shape[:2]
    bh, bw = frame.shape[:2]
    fg = np.zeros_like(frame)
    drawn = np.zeros(frame.shape[:2], dtype=bool)
    if abs(angle) > 1e-6:
        if aw > 2048 or ah > 2048:
            return frame, frame
        xs = [tx + s * (m00 * u + m01 * v) for u, v in ((0, 0), (aw, 0), (0, ah), (aw, ah))]
        ys = [ty + s * (m10 * u + m11 * v) for u, v in ((0, 0), (aw, 0), (0, ah), (aw, ah))]
        x0, x1 = max(0, math.trunc(min(xs))), min(bw - 1, math.trunc(math.ceil(max(xs))))
        y0, y1 = max(0, math.trunc(min(ys))), min(bh - 1, math.trunc(math.ceil(max(ys))))
        one = 1048576.0
        du = math.trunc(m00 / s * one + 0.5)
        dv = math.trunc(-m10 / s * one + 0.5)
        k = np.arange(x1 - x0 + 1, dtype=np.int64)
        for y in range(y0, y1 + 1):
            ex, ey = x0 - tx, y - ty
            u = math.trunc((ex * m00 - ey * m01) / s * one + 0.5) + k * du
            v = math.trunc((ey * m11 - ex * m10) / s * one + 0.5) + k * dv
            inside = (u >= 0) & (u < aw << 20) & (v >= 0) & (v < ah << 20)
            if not inside.any():
                continue
            first, last = np.argmax(inside), len(inside) - 1 - np.argmax(inside[::-1])
            span = slice(first, last + 1)
            fg[y, x0 + first:x0 + last + 1] = a[v[span] >> 20, u[span] >> 20]
            drawn[y, x0 + first:x0 + last + 1] = True
    elif abs(s - 1) > 1e-6:
        sw, sh = math.trunc(aw * s + 0.5), math.trunc(ah * s + 0.5)
        ix, iy = math.trunc(tx), math.trunc(ty)
        skip_x, skip_y = max(-ix, 0), max(-iy, 0)
        bx, by = max(ix, 0), max(iy, 0)
        w, h = min(sw - skip_x, bw - bx), min(sh - skip_y, bh - by)
        if w < 1 or h < 1 or w > 2560:
            return frame, frame
        xs, _ = fm.positions(aw, sw)
        ys, _ = fm.positions(ah, sh)
        cols = np.minimum(xs[skip_x:skip_x + w] >> 16, aw - 1)
        rows = np.minimum(ys[skip_y:skip_y + h] >> 16, ah - 1)
        fg[by:by + h, bx:bx + w] = a[rows][:, cols]
        drawn[by:by + h, bx:bx + w] = True
    else:
        ix, iy = math.trunc(tx), math.trunc(ty)
        ax, ay, bx, by = max(-ix, 0), max(-iy, 0), max(ix, 0), max(iy, 0)
        w, h = min(aw - ax, bw - bx), min(ah - ay, bh - by)
        if w > 0 and h > 0:
            fg[by:by + h, bx:bx + w] = a[ay:ay + h, ax:ax + w]
            drawn[by:by + h, bx:bx + w] = True
    results = []
    for saturate in (False, True):
        out = frame.copy()
        out[drawn] = fm.blend(fg[drawn], frame[drawn], saturate)
        results.append(out)
    return results[0], results[1]


def check_composite(tool, folder, overlay_png, transform, simd):
    name = 'composite %s%s' % (transform, '' if simd else ' no SIMD')
    args = ['--composite', overlay_png, '--transform', ','.join(str(v) for v in transform)]
    header, results = run(tool, folder, ['--camera', '640x480'], args, 2, simd)
    ow, oh = header['overlay']
    overlay = read_frame(os.path.join(folder, 'overlay.bgra'), ow, oh)
    for info, frame_in, frame_out in results:
        portable, simd_model = composite_models(overlay, header['alpha_state'], frame_in,
                                                header['transform'])
        if np.array_equal(portable, frame_in):
            raise AssertionError(name + ': the model draws nothing')
        check_exact('%s frame %d' % (name, info['frame']), frame_out, portable, simd_model,
                    simd)
    return name


# ---- inputs ----

def write_png(path, rgba):
    h, w = rgba.shape[:2]

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    raw = b''.join(b'\0' + rgba[y].astype(np.uint8).tobytes() for y in range(h))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def make_inputs(folder, lltool):
    y, x = np.mgrid[0:64, 0:96]
    rgba = np.stack([(x * 5 + y) & 255, (y * 4) & 255, (200 - x) & 255,
                     np.clip(x * 3 + y, 0, 255)], axis=-1)
    picture = os.path.join(folder, 'picture.png')
    write_png(picture, rgba)
    webp = os.path.join(folder, 'picture.webp')
    subprocess.run([lltool, picture, webp], check=True, stdout=subprocess.DEVNULL)
    y, x = np.mgrid[0:60, 0:80]
    arrow = np.stack([np.full_like(x, 30), (x * 3) & 255, np.full_like(x, 240),
                      np.where((x > 20) & (y > 10) & (y < 50), 255, (x + y) % 200)], axis=-1)
    overlay = os.path.join(folder, 'overlay.png')
    write_png(overlay, arrow)
    clip = os.path.join(folder, 'clip.y4m')
    w, h = 1280, 720
    with open(clip, 'wb') as f:
        f.write(b'YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n' % (w, h))
        yy, xx = np.mgrid[0:h, 0:w]
        cy, cx = np.mgrid[0:h // 2, 0:w // 2]
        for n in range(3):
            f.write(b'FRAME\n')
            f.write(((xx * 3 + yy * 2 + 17 * n) & 255).astype(np.uint8).tobytes())
            f.write(((cx * 2 + 9 * n + 16) & 255).astype(np.uint8).tobytes())
            f.write(((cy * 3 + 40) & 255).astype(np.uint8).tobytes())
    return picture, webp, overlay, clip


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--lltool', required=True)
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        picture, webp, overlay, clip = make_inputs(root, opts.lltool)
        sources = {
            'camera 640x480': ['--camera', '640x480'],
            'clip 1280x720': ['--y4m', clip],
            'png': ['--image', picture],
            'webp': ['--image', webp],
        }
        region = {'top_left': {'x': 0.1, 'y': 0.2}, 'width': 0.5, 'height': 0.4}
        effects = [
            ('grayscale', {}), ('sepia', {}), ('negative', {}), ('warmify', {}),
            ('quantize', {}), ('quantize', {'interval_size': 2}),
            ('quantize', {'interval_size': 200}),
            ('color_matrix', {'matrix': [0.5, 0.25, 0.1, 0, -0.3, 1, 0.2, 0.1, 1, -1, 0.5, 0]}),
            ('flip', {'horizontal': True, 'vertical': True}), ('flip', {'vertical': True}),
            ('crop', {'top_left': {'x': 0.25, 'y': 0.25}, 'width': 0.5, 'height': 0.5}),
            ('crop', {'top_left': {'x': 0, 'y': 0.3}, 'width': 1, 'height': 0.5}),
            ('backlight', {}), ('backlight', {'backlight': -0.6}),
            ('vignetting', {}),
            ('vignetting', {'range': 0.3, 'color': {'r': 200, 'g': 40, 'b': 90}}),
            ('temporal_blur', {'learning_rate': 0.3}),
            ('freeze_frame', {}),
            ('convolution', {'kernel_width': 3, 'kernel_height': 3,
                             'kernel': [0, -1, 0, -1, 5, -1, 0, -1, 0]}),
            ('convolution', dict(region, kernel_width=5, kernel_height=3, divisor=15, bias=3,
                                 kernel=[1, 2, 1, 2, 3, 2, 1, 2, 1, 0, 1, 0, 1, 0, 1])),
            ('blur', {}), ('blur', dict(region, window_size=7)),
        ]
        integer = {'grayscale', 'sepia', 'negative', 'warmify', 'quantize', 'color_matrix',
                   'flip', 'crop', 'temporal_blur', 'freeze_frame'}
        cases = []
        for effect, props in effects:
            enable_at = (2,) if effect == 'freeze_frame' else ()
            frames = 4 if effect in ('freeze_frame', 'temporal_blur') else 2
            for source_name in ('camera 640x480', 'clip 1280x720'):
                cases.append((check_effect, (source_name, sources[source_name], effect, props,
                                             True, frames, enable_at)))
            if effect in integer:
                cases.append((check_effect, ('clip 1280x720', sources['clip 1280x720'], effect,
                                             props, False, frames, enable_at)))
        for effect, props in [('grayscale', {}), ('negative', {}), ('vignetting', {}),
                              ('flip', {'horizontal': True}), ('blur', {}),
                              ('temporal_blur', {})]:
            for source_name in ('png', 'webp'):
                cases.append((check_effect, (source_name, sources[source_name], effect, props,
                                             True, 2)))
        for transform in ([-20, 30, 0, 1], [500, 400, 0, 0.75], [400, 100, 1.5707964, 1],
                          [300, 200, 0.5235988, 1.5], [-30, -20, -0.3, 2.5],
                          [600, 470, 2.8, 0.4]):
            for simd in (True, False):
                cases.append((check_composite, (overlay, transform, simd)))
        checked = Workers(opts.tool, root).run(cases)
    for name in checked:
        print('ok ' + name)
    print('%d runs: every effect follows its formulas' % len(checked))


if __name__ == '__main__':
    main()
