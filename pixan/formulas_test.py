#!/usr/bin/python3
"""Checks the pixanconv tool against numpy models of the colour formulas,
the plane scaler, the rotation, the conversions into and out of I420, the
ARGB operations of the video effects, the box blur and the ARGB scaler.

Runs every operation on seeded random images, once with the detected CPU
features and once with PIXAN_DISABLE_ASM. Without SIMD every byte must equal
the portable formula; with SIMD the values of the operations whose SIMD forms
have rules of their own may instead follow that rule (RGB to YUV: 7-bit luma
weights, chroma from rounding pair averages and truncated products; blend:
saturation; un-premultiply: the factor modulo 65536; colour matrix:
saturated pair sums; quantise: 16-bit operands, saturated; two-row filter:
7-bit weights; box average: single-precision reciprocal, rounded; halving:
pairwise rounding), every other value must equal the portable formula.

usage: formulas_test.py PATH_TO_PIXANCONV
"""
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo",
                                "common"))
from job_lines import JobTool  # noqa: E402

SIZES = [(37, 7), (64, 4), (20, 3), (1, 1), (33, -5), (48, 2)]


class SimdJobTools:
    """A tool over the colour library in its --jobs mode: one process with
    the detected CPU features and one with PIXAN_DISABLE_ASM."""

    def __init__(self, path):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PIXAN_")}
        self.tools = {True: JobTool(path, env),
                      False: JobTool(path, dict(env, PIXAN_DISABLE_ASM="1"))}

    def run(self, argv, simd):
        return self.tools[simd].run(argv)

    def close(self):
        for tool in self.tools.values():
            tool.close()


def run(tool, op, w, h, data, simd, folder):
    return run_args(tool, [op, w, h, "IN", "OUT"], data, simd, folder)


def run_args(tool, args, data, simd, folder, second=None):
    """Runs pixanconv with |args|, where "IN" and "OUT" name the files of
    |data| and of the result, "IN2" the file of |second|."""
    src = os.path.join(folder, "in.raw")
    src2 = os.path.join(folder, "in2.raw")
    dst = os.path.join(folder, "out.raw")
    with open(src, "wb") as f:
        f.write(data.tobytes())
    if second is not None:
        with open(src2, "wb") as f:
            f.write(second.tobytes())
    args = [src2 if a == "IN2" else a for a in args]
    argv = [src if a == "IN" else dst if a == "OUT" else str(a) for a in args]
    stdout, status, stderr = tool.run(argv, simd)
    if status != 0 or not stdout.startswith("result 0 "):
        raise AssertionError("%s: %s %s" % (" ".join(argv), stdout, stderr))
    with open(dst, "rb") as f:
        return np.frombuffer(f.read(), dtype=np.uint8)


# ---- models ----

def flip(rows, h):
    return rows[::-1] if h < 0 else rows


def luma_portable(b, g, r):
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16


def luma_simd(b, g, r):
    return ((13 * b + 65 * g + 33 * r) >> 7) + 16


def uv_from(b, g, r, rounding):
    u = ((112 * b - 74 * g - 38 * r + rounding) >> 8) + 128
    v = ((112 * r - 94 * g - 18 * b + rounding) >> 8) + 128
    return u, v


def pad_even(a):
    """Repeats the last row and column of a (rows, cols, ...) array to even sizes."""
    if a.shape[0] % 2:
        a = np.concatenate([a, a[-1:]], axis=0)
    if a.shape[1] % 2:
        a = np.concatenate([a, a[:, -1:]], axis=1)
    return a


def chroma_portable(bgr):
    p = pad_even(bgr.astype(np.int64))
    s = p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2]
    avg = s >> 2
    return uv_from(avg[..., 0], avg[..., 1], avg[..., 2], 128)


def chroma_simd(bgr):
    p = pad_even(bgr.astype(np.int64))
    rows = (p[0::2] + p[1::2] + 1) >> 1
    avg = (rows[:, 0::2] + rows[:, 1::2] + 1) >> 1
    return uv_from(avg[..., 0], avg[..., 1], avg[..., 2], 0)


def widen5(v):
    return (v << 3) | (v >> 2)


def to_bgr(op, data, w, rows):
    """Source bytes to (rows, w, 3) arrays of blue, green, red."""
    if op in ("ARGBToI420", "BGRAToI420", "ABGRToI420", "ARGBToI400"):
        px = data.reshape(rows, w, 4).astype(np.int64)
        order = {"BGRAToI420": [3, 2, 1], "ABGRToI420": [2, 1, 0]}.get(op, [0, 1, 2])
        return px[..., order]
    if op in ("RGB24ToI420", "RAWToI420"):
        px = data.reshape(rows, w, 3).astype(np.int64)
        return px if op == "RGB24ToI420" else px[..., ::-1]
    words = data.view("<u2").reshape(rows, w).astype(np.int64)
    if op == "RGB565ToI420":
        return np.stack([widen5(words & 31), ((words >> 5) & 63) << 2 | ((words >> 5) & 63) >> 4,
                         widen5(words >> 11)], axis=-1)
    if op == "ARGB1555ToI420":
        return np.stack([widen5(words & 31), widen5((words >> 5) & 31),
                         widen5((words >> 10) & 31)], axis=-1)
    return np.stack([(words & 15) * 17, ((words >> 4) & 15) * 17, ((words >> 8) & 15) * 17],
                    axis=-1)


def yuv_pixel(y, u, v):
    t = (y.astype(np.int64) - 16) * 74
    u = u.astype(np.int64) - 128
    v = v.astype(np.int64) - 128
    b = np.clip((t + 127 * u) >> 6, 0, 255)
    g = np.clip((t - 25 * u - 52 * v) >> 6, 0, 255)
    r = np.clip((t + 102 * v) >> 6, 0, 255)
    return np.stack([b, g, r, np.full_like(b, 255)], axis=-1).astype(np.uint8)


# ---- scaler, rotation and FourCC models ----

def positions(src, dst):
    step = (src << 16) // dst
    start = step // 2 if step < 65536 else step // 2 - 32768
    return start + step * np.arange(dst, dtype=np.int64), step


def scale_point(p, dw, dh):
    xs, _ = positions(p.shape[1], dw)
    ys, _ = positions(p.shape[0], dh)
    return p[(ys >> 16)[:, None], (xs >> 16)[None, :]]


def clamp_pos(pos, length):
    return np.minimum(pos, 0 if length < 2 else (length << 16) - 65537)


def scale_bilinear_simple(p, dw, dh):
    sh, sw = p.shape
    xs = clamp_pos(positions(sw, dw)[0], sw)
    ys = clamp_pos(positions(sh, dh)[0], sh)
    s = p.astype(np.int64)
    px = xs >> 16
    px1 = np.where(px == sw - 1, px, px + 1)
    r0 = ys >> 16
    r1 = np.where(r0 == sh - 1, r0, r0 + 1)
    fx = xs & 65535
    fy = (ys & 65535)[:, None]
    top = s[r0][:, px] + (((s[r0][:, px1] - s[r0][:, px]) * fx) >> 16)
    bottom = s[r1][:, px] + (((s[r1][:, px1] - s[r1][:, px]) * fx) >> 16)
    return (top + (((bottom - top) * fy) >> 16)) & 255


def scale_box_row(p, dw, dh):
    sh, sw = p.shape
    xs, dx = positions(sw, dw)
    ys, dy = positions(sh, dh)
    out = np.zeros((dh, dw), dtype=np.int64)
    s = p.astype(np.int64)
    for i, y in enumerate(ys):
        top, bottom = y >> 16, min(y + dy, sh << 16) >> 16
        for j, x in enumerate(xs):
            left, right = x >> 16, min(x + dx, sw << 16) >> 16
            out[i, j] = s[top:bottom, left:right].sum() // ((bottom - top) * (right - left))
    return out


def half_box(p, simd_rule):
    s = p.astype(np.int64)
    a, b, c, d = s[0::2, 0::2], s[0::2, 1::2], s[1::2, 0::2], s[1::2, 1::2]
    if simd_rule:
        return (((a + c + 1) >> 1) + ((b + d + 1) >> 1) + 1) >> 1
    return (a + b + c + d + 2) >> 2


def rotate(p, mode):
    return {0: p, 90: np.rot90(p, -1), 180: p[::-1, ::-1], 270: np.rot90(p, 1)}[mode]


def i420_planes(data, w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    y = data[:w * h].reshape(h, w)
    u = data[w * h:w * h + cw * ch].reshape(ch, cw)
    v = data[w * h + cw * ch:w * h + 2 * cw * ch].reshape(ch, cw)
    return y, u, v


def random_i420(rng, w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    return [rng.integers(0, 256, size=s, dtype=np.uint8) for s in ((h, w), (ch, cw), (ch, cw))]


def full_chroma(c, w, h):
    """4:2:0 chroma at one sample per pixel."""
    return c[np.arange(h) // 2][:, np.arange(w) // 2]


def packed422(y, u, v, uyvy):
    """Rows of whole pixel pairs; an odd width repeats its last luma."""
    h, w = y.shape
    if w % 2:
        y = np.concatenate([y, y[:, -1:]], axis=1)
    uu = u[np.arange(h) // 2]
    vv = v[np.arange(h) // 2]
    out = np.zeros((h, y.shape[1] // 2, 4), dtype=np.uint8)
    order = (1, 0, 3, 2) if uyvy else (0, 1, 2, 3)
    out[..., order[0]] = y[:, 0::2]
    out[..., order[1]] = uu
    out[..., order[2]] = y[:, 1::2]
    out[..., order[3]] = vv
    return out


def v210(y, u, v):
    h, w = y.shape
    groups = (w - 1) // 6 + 1
    uyvy = np.zeros((h, groups * 12), dtype=np.uint32)
    row = packed422(y, u, v, True).reshape(h, -1)
    uyvy[:, :row.shape[1]] = row
    s = uyvy.reshape(h, groups * 4, 3)
    wide = (s << 2) | (s >> 6)
    words = wide[..., 0] | (wide[..., 1] << 10) | (wide[..., 2] << 20)
    stride = (w + 47) // 48 * 128
    out = np.zeros((h, stride), dtype=np.uint8)
    out[:, :groups * 16] = words.astype("<u4").view(np.uint8).reshape(h, -1)
    return out


def neighbour_avg(row):
    """Truncating average of each pixel's left and right neighbours; a
    missing one is the other, a row of one pixel uses the pixel."""
    r = row.astype(np.int64)
    if r.size == 1:
        return r
    left = np.concatenate([r[1:2], r[:-1]])
    right = np.concatenate([r[1:], r[-2:-1]])
    return (left + right) >> 1


def demosaic(mosaic, code):
    """B, G, R planes of a mosaic by the row rules."""
    rows, w = mosaic.shape
    channel = {"B": 0, "G": 1, "R": 2}
    out = np.zeros((rows, w, 3), dtype=np.int64)
    cols = np.arange(w)
    for r in range(rows):
        other = r + 1 if r % 2 == 0 else r - 1
        if other >= rows:
            other = r - 1 if r > 0 else r
        this_letters = code[2 * (r % 2):2 * (r % 2) + 2]
        other_letters = code[2 * (1 - r % 2):2 * (1 - r % 2) + 2]
        own = mosaic[r].astype(np.int64)
        avg = neighbour_avg(mosaic[r])
        for parity in (0, 1):
            sel = cols % 2 == parity
            out[r, sel, channel[this_letters[parity]]] = own[sel]
            out[r, sel, channel[this_letters[1 - parity]]] = avg[sel]
        missing = [c for c in other_letters if c != "G"][0]
        at = other_letters.index(missing)
        o = mosaic[other].astype(np.int64)
        oavg = neighbour_avg(mosaic[other])
        out[r, :, channel[missing]] = np.where(cols % 2 == at, o, oavg)
    return out


def rounding_rows(c):
    c = c.astype(np.int64)
    if c.shape[0] % 2:
        c = np.concatenate([c, c[-1:]], axis=0)
    return (c[0::2] + c[1::2] + 1) >> 1


def check_either(name, got, portable, simd_model, simd):
    got = got.astype(np.int64)
    if simd:
        ok = (got == portable) | (got == simd_model)
    else:
        ok = got == portable
    if not ok.all():
        bad = np.argwhere(~ok)[0]
        raise AssertionError("%s: value at %s is %d, portable %d, SIMD rule %d" % (
            name, tuple(bad), got[tuple(bad)], portable[tuple(bad)], simd_model[tuple(bad)]))


def check_exact(name, got, want):
    want = np.asarray(want, dtype=np.uint8).ravel()
    if got.shape != want.shape or not np.array_equal(got, want):
        raise AssertionError("%s: result differs from the formula" % name)


# ---- ARGB operation models ----

RECIPROCAL = np.array([256] + [65536 // a for a in range(1, 255)] + [256], dtype=np.int64)


def colour(px):
    return px[..., :3].astype(np.int64)


def with_alpha(c, px):
    return np.concatenate([c, px[..., 3:].astype(np.int64)], axis=-1)


def blend(fg, bg, saturate):
    w = 256 - fg[..., 3:].astype(np.int64)
    c = colour(fg) + ((colour(bg) * w) >> 8)
    c = np.minimum(c, 255) if saturate else c & 255
    return np.concatenate([c, np.full(c.shape[:-1] + (1,), 255)], axis=-1)


def attenuate(px):
    a = px[..., 3:].astype(np.int64)
    return with_alpha((colour(px) * a * 66049) >> 24, px)


def unattenuate(px, simd_rule):
    a = px[..., 3].astype(np.int64)
    r = RECIPROCAL[a][..., None]
    if simd_rule:
        return with_alpha(np.minimum(255, (colour(px) * 257 * (r & 65535)) >> 16), px)
    c = np.where(a[..., None] == 0, colour(px), np.minimum(255, (colour(px) * r) >> 8))
    return with_alpha(c, px)


def grey(px):
    c = colour(px)
    g = (c[..., 0] * 28 + c[..., 1] * 152 + c[..., 2] * 76) >> 8
    return with_alpha(np.stack([g, g, g], axis=-1), px)


def sat16(v):
    return np.clip(v, -32768, 32767)


def colour_matrix(px, m, simd_rule):
    v = px.astype(np.int64)
    out = []
    for row in range(3):
        k = m[4 * row:4 * row + 4]
        if simd_rule:
            s = sat16(sat16(v[..., 0] * k[0] + v[..., 1] * k[1]) +
                      sat16(v[..., 2] * k[2] + v[..., 3] * k[3]))
        else:
            s = v[..., 0] * k[0] + v[..., 1] * k[1] + v[..., 2] * k[2] + v[..., 3] * k[3]
        out.append(np.clip(s >> 7, 0, 255))
    return with_alpha(np.stack(out, axis=-1), px)


def quantise(px, scale, size, offset, simd_rule):
    c = colour(px)
    if simd_rule:
        t = (((c * (scale & 65535)) >> 16) * (size & 65535) + (offset & 65535)) & 65535
        t = np.where(t >= 32768, t - 65536, t)
        return with_alpha(np.clip(t, 0, 255), px)
    return with_alpha((((c * scale) >> 16) * size + offset) & 255, px)


def filter_rows(a, b, f, simd_rule):
    a = a.astype(np.int64)
    b = b.astype(np.int64)
    if not simd_rule:
        return (a * (256 - f) + b * f) >> 8
    g = f >> 1
    if g == 0:
        return a
    if g == 64:
        return (a + b + 1) >> 1
    if g == 128:
        return b
    return (a * (128 - g) + b * g) >> 7


def cumulative_sum(px):
    return np.cumsum(np.cumsum(px.astype(np.int64), axis=0), axis=1)


def blur(px, radius, simd_rule):
    """Each pixel the average of its (2r + 1)-square clipped to the image."""
    h, w = px.shape[:2]
    t = np.zeros((h + 1, w + 1, 4), dtype=np.int64)
    t[1:, 1:] = cumulative_sum(px)
    y = np.arange(h)
    x = np.arange(w)
    y0, y1 = np.maximum(y - radius, 0), np.minimum(y + radius + 1, h)
    x0, x1 = np.maximum(x - radius, 0), np.minimum(x + radius + 1, w)
    total = (t[y1][:, x1] - t[y1][:, x0] - t[y0][:, x1] + t[y0][:, x0])
    area = ((y1 - y0)[:, None] * (x1 - x0)[None, :])[..., None]
    if not simd_rule:
        return total // area
    reciprocal = np.float32(1.0) / area.astype(np.float32)
    return np.clip(np.rint(total.astype(np.float32) * reciprocal), 0, 255).astype(np.int64)


def argb_scale_models(p, dw, dh, mode):
    """(portable, SIMD rule) results of the ARGB scaler's path for the sizes."""
    sh, sw = p.shape[:2]
    s = p.astype(np.int64)
    if (sw, sh) == (dw, dh):
        return s, s
    if (sw, sh) == (2 * dw, 2 * dh):
        if mode == 0:
            return s[0::2, 0::2], s[0::2, 0::2]
        return half_box(p, False), half_box(p, True)
    if sw % dw == 0 and sh % dh == 0 and (sw // dw) % 2 == (sh // dh) % 2:
        kx, ky = sw // dw, sh // dh
        if kx % 2 == 0:
            cols = kx * np.arange(dw) + kx // 2 - 1
            rows = ky * np.arange(dh) + ky // 2 - 1
            if mode == 0:
                out = s[rows][:, cols]
            else:
                out = (s[rows][:, cols] + s[rows][:, cols + 1] + s[rows + 1][:, cols] +
                       s[rows + 1][:, cols + 1] + 2) >> 2
            return out, out
        out = scale_point(s, dw, dh)
        return out, out
    if mode == 0 or sw > 2560:
        out = scale_point(s, dw, dh)
        return out, out
    xs, _ = positions(sw, dw)
    ys = clamp_pos(positions(sh, dh)[0], sh)
    px = xs >> 16
    px1 = np.minimum(px + 1, sw - 1)
    fx = (xs & 65535)[:, None]
    results = []
    for simd_rule in (False, True):
        rows = []
        for y in ys:
            r0 = y >> 16
            r1 = r0 if sh < 2 else r0 + 1
            row = filter_rows(s[r0], s[r1], int((y >> 8) & 255), simd_rule)
            rows.append((row[px] + (((row[px1] - row[px]) * fx) >> 16)) & 255)
        results.append(np.stack(rows))
    return results[0], results[1]


def check_both(name, got, portable, simd_model, simd):
    """|got| (bytes) against the portable model, or per value the SIMD rule."""
    portable = np.asarray(portable, dtype=np.int64).ravel()
    simd_model = np.asarray(simd_model, dtype=np.int64).ravel()
    if got.shape != portable.shape:
        raise AssertionError("%s: %d bytes, %d expected" % (name, got.size, portable.size))
    check_either(name, got, portable, simd_model, simd)


# ---- cases ----

def check_rgb_i420(name, out, bgr, simd):
    """An I420 image against the RGB to YUV rules of the (rows, w, 3) pixels."""
    rows, w = bgr.shape[:2]
    y, u, v = i420_planes(out.astype(np.int64), w, rows)
    check_either(name + " Y", y, luma_portable(*bgr.transpose(2, 0, 1)),
                 luma_simd(*bgr.transpose(2, 0, 1)), simd)
    pu, pv = chroma_portable(bgr)
    su, sv = chroma_simd(bgr)
    check_either(name + " U", u, pu, su, simd)
    check_either(name + " V", v, pv, sv, simd)


def rgb_to_i420(tool, rng, folder, op, bpp):
    for w, h in SIZES:
        rows = abs(h)
        data = rng.integers(0, 256, size=bpp * w * rows, dtype=np.uint8)
        bgr = flip(to_bgr(op, data, w, rows), h)
        for simd in (True, False):
            out = run(tool, op, w, h, data, simd, folder)
            check_rgb_i420("%s %dx%d simd=%s" % (op, w, h, simd), out, bgr, simd)


def argb_to_i400(tool, rng, folder):
    for w, h in SIZES:
        rows = abs(h)
        data = rng.integers(0, 256, size=4 * w * rows, dtype=np.uint8)
        bgr = flip(to_bgr("ARGBToI400", data, w, rows), h)
        for simd in (True, False):
            y = run(tool, "ARGBToI400", w, h, data, simd, folder).reshape(rows, w)
            check_either("ARGBToI400 %dx%d" % (w, h), y, luma_portable(*bgr.transpose(2, 0, 1)),
                         luma_simd(*bgr.transpose(2, 0, 1)), simd)


def planar_to_argb(tool, rng, folder, op, shift):
    for w, h in SIZES:
        rows = abs(h)
        cw = (w + (1 << shift) - 1) >> shift
        y = rng.integers(0, 256, size=(rows, w), dtype=np.uint8)
        u = rng.integers(0, 256, size=(rows, cw), dtype=np.uint8)
        v = rng.integers(0, 256, size=(rows, cw), dtype=np.uint8)
        index = np.arange(w) >> shift
        want = flip(yuv_pixel(y, u[:, index], v[:, index]), h)
        data = np.concatenate([y.ravel(), u.ravel(), v.ravel()])
        for simd in (True, False):
            check_exact("%s %dx%d" % (op, w, h), run(tool, op, w, h, data, simd, folder), want)


def packed_to_argb(tool, rng, folder):
    for w, h in SIZES:
        rows = abs(h)
        grey = rng.integers(0, 256, size=(rows, w), dtype=np.uint8)
        want = np.stack([grey, grey, grey, np.full_like(grey, 255)], axis=-1)
        abgr = rng.integers(0, 256, size=(rows, w, 4), dtype=np.uint8)
        raw = rng.integers(0, 256, size=(rows, w, 3), dtype=np.uint8)
        raw_want = np.concatenate([raw[..., ::-1], np.full((rows, w, 1), 255, np.uint8)], -1)
        argb = rng.integers(0, 256, size=(rows, w, 4), dtype=np.uint8)
        for simd in (True, False):
            check_exact("I400ToARGB", run(tool, "I400ToARGB", w, h, grey, simd, folder),
                        flip(want, h))
            check_exact("ABGRToARGB", run(tool, "ABGRToARGB", w, h, abgr, simd, folder),
                        flip(abgr[..., [2, 1, 0, 3]], h))
            check_exact("RAWToARGB", run(tool, "RAWToARGB", w, h, raw, simd, folder),
                        flip(raw_want, h))
            check_exact("ARGBCopy", run(tool, "ARGBCopy", w, h, argb, simd, folder),
                        flip(argb, h))
            check_exact("ARGBMirror", run(tool, "ARGBMirror", w, h, argb, simd, folder),
                        flip(argb[:, ::-1], h))


def i420_ops(tool, rng, folder):
    for w, h in SIZES:
        rows = abs(h)
        cw, ch = (w + 1) // 2, (rows + 1) // 2
        planes = [rng.integers(0, 256, size=s, dtype=np.uint8)
                  for s in ((rows, w), (ch, cw), (ch, cw))]
        data = np.concatenate([p.ravel() for p in planes])
        for simd in (True, False):
            check_exact("I420Copy", run(tool, "I420Copy", w, h, data, simd, folder),
                        np.concatenate([flip(p, h).ravel() for p in planes]))
            check_exact("I420Mirror", run(tool, "I420Mirror", w, h, data, simd, folder),
                        np.concatenate([flip(p[:, ::-1], h).ravel() for p in planes]))


def scale_cases(tool, rng, folder):
    # Source and destination sizes that reach the general paths, then the
    # fixed halves whose SIMD form rounds pairwise.
    for sw, sh, dw, dh in ((37, 7, 20, 5), (13, 11, 30, 17), (60, 48, 20, 15), (5, 3, 2, 2),
                           (64, 8, 32, 4)):
        planes = random_i420(rng, sw, sh)
        data = np.concatenate([p.ravel() for p in planes])
        for simd in (True, False):
            for mode in (0, 1, 2):
                out = run_args(tool, ["I420Scale", sw, sh, dw, dh, mode, "IN", "OUT"], data,
                               simd, folder)
                got = i420_planes(out, dw, dh)
                name = "I420Scale %dx%d to %dx%d mode %d simd=%s" % (sw, sh, dw, dh, mode, simd)
                half = 2 * dw == sw and 2 * dh == sh
                for k, (p, g) in enumerate(zip(planes, got)):
                    tw, th = g.shape[1], g.shape[0]
                    if mode == 0:
                        check_exact(name, g.ravel(), scale_point(p, tw, th))
                    elif half and mode == 2:
                        check_either(name, g.astype(np.int64), half_box(p, False),
                                     half_box(p, True), simd)
                    elif mode == 2 and (tw < p.shape[1] or th < p.shape[0]) and \
                            (p.shape[1] % 16 or p.shape[0] < 2 * th):
                        check_exact(name, g.ravel(), scale_box_row(p, tw, th))
                    elif mode == 1 and p.shape[1] % 8:
                        check_exact(name, g.ravel(), scale_bilinear_simple(p, tw, th))


def rotate_cases(tool, rng, folder):
    for w, h in SIZES:
        rows = abs(h)
        planes = random_i420(rng, w, rows)
        data = np.concatenate([p.ravel() for p in planes])
        for mode in (0, 90, 180, 270):
            want = np.concatenate([rotate(flip(p, h), mode).ravel() for p in planes])
            for simd in (True, False):
                check_exact("I420Rotate %dx%d %d" % (w, h, mode),
                            run_args(tool, ["I420Rotate", w, h, mode, "IN", "OUT"], data, simd,
                                     folder), want)


def from_i420_cases(tool, rng, folder):
    for w, h in SIZES:
        rows = abs(h)
        y, u, v = random_i420(rng, w, rows)
        data = np.concatenate([y.ravel(), u.ravel(), v.ravel()])
        argb = yuv_pixel(y, full_chroma(u, w, rows), full_chroma(v, w, rows)).astype(np.int64)
        b, g, r, a = (argb[..., k] for k in range(4))
        wants = {
            "YUY2": packed422(y, u, v, False),
            "UYVY": packed422(y, u, v, True),
            "V210": v210(y, u, v),
            "ARGB": argb,
            "BGRA": argb[..., [3, 2, 1, 0]],
            "24BG": argb[..., :3],
            "raw": argb[..., [2, 1, 0]],
            "RGBP": ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3).astype("<u2").view(np.uint8),
            "R444": ((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4)
                    .astype("<u2").view(np.uint8),
            "I422": np.concatenate([flip(y, h).ravel(),
                                    flip(u[np.arange(rows) // 2], h).ravel(),
                                    flip(v[np.arange(rows) // 2], h).ravel()]),
            "YV12": np.concatenate([y.ravel(), v.ravel(), u.ravel()]),
            "I400": y,
        }
        # Mosaics: the channel of the ARGB pixel that the cell order names.
        channel = {"B": 0, "G": 1, "R": 2}
        for code in ("BGGR", "GBRG", "GRBG", "RGGB"):
            pick = np.array([[channel[code[0]], channel[code[1]]],
                             [channel[code[2]], channel[code[3]]]])
            k = pick[(np.arange(rows) % 2)[:, None], (np.arange(w) % 2)[None, :]]
            # A negative height flips the source planes: output row r reads
            # luma row rows-1-r and chroma row ch-1-r/2.
            src = argb
            if h < 0:
                ch = (rows + 1) // 2
                crow = ch - 1 - np.arange(rows) // 2
                cols = np.arange(w) // 2
                src = yuv_pixel(y[::-1], u[crow][:, cols], v[crow][:, cols]).astype(np.int64)
            wants[code] = np.take_along_axis(src, k[..., None], axis=-1)[..., 0]
        for code, want in wants.items():
            if h < 0 and code not in ("I400", "YV12", "I422", "BGGR", "GBRG", "GRBG", "RGGB"):
                want = np.asarray(want).reshape(rows, -1)[::-1]
            if h < 0 and code == "I400":
                want = y[::-1]
            if h < 0 and code == "YV12":
                continue  # the planar copy flips each plane; covered by I420Rotate 0
            for simd in (True, False):
                out = run_args(tool, ["ConvertFromI420", code, w, h, "IN", "OUT"], data, simd,
                               folder)
                check_exact("ConvertFromI420 %s %dx%d simd=%s" % (code, w, h, simd), out,
                            np.asarray(want).astype(np.uint8))


def to_i420_cases(tool, rng, folder):
    # Sources of 24 by 10 cut to the window at (4, 2) of 12 by 6, upright and
    # turned by 90 degrees.
    sw, sh, cx, cy, dw, dh = 24, 10, 4, 2, 12, 6
    y, u, v = random_i420(rng, sw, sh)
    hw = sw // 2
    samples = {}
    samples["YUY2"] = packed422(y, u, v, False).ravel()
    samples["UYVY"] = packed422(y, u, v, True).ravel()
    nv = np.stack([u, v], axis=-1).reshape(sh // 2, sw)
    samples["NV12"] = np.concatenate([y.ravel(), nv.ravel()])
    samples["NV21"] = np.concatenate([y.ravel(), nv.reshape(sh // 2, hw, 2)[..., ::-1].ravel()])
    # 4:2:2 and 4:4:4 planes of their own content.
    u422 = rng.integers(0, 256, size=(sh, hw), dtype=np.uint8)
    v422 = rng.integers(0, 256, size=(sh, hw), dtype=np.uint8)
    samples["I422"] = np.concatenate([y.ravel(), u422.ravel(), v422.ravel()])
    u444 = rng.integers(0, 256, size=(sh, sw), dtype=np.uint8)
    v444 = rng.integers(0, 256, size=(sh, sw), dtype=np.uint8)
    samples["I444"] = np.concatenate([y.ravel(), u444.ravel(), v444.ravel()])
    win_y = y[cy:cy + dh, cx:cx + dw]
    uc = u[cy // 2:cy // 2 + dh // 2, cx // 2:cx // 2 + dw // 2]
    vc = v[cy // 2:cy // 2 + dh // 2, cx // 2:cx // 2 + dw // 2]
    # YUY2 chroma: the rounding average of the two rows of a pair, here equal.
    wants = {"YUY2": (win_y, uc, vc), "UYVY": (win_y, uc, vc), "NV12": (win_y, uc, vc),
             "NV21": (win_y, uc, vc)}
    c422 = [p[cy:cy + dh, cx // 2:cx // 2 + dw // 2] for p in (u422, v422)]
    wants["I422"] = (win_y,) + tuple(rounding_rows(p) for p in c422)
    c444 = [p[cy:cy + dh, cx:cx + dw].astype(np.int64) for p in (u444, v444)]
    wants["I444"] = (win_y,) + tuple(
        (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2] + 2) >> 2 for p in c444)
    samples["I400"] = y.ravel()
    wants["I400"] = (win_y, np.full((dh // 2, dw // 2), 128), np.full((dh // 2, dw // 2), 128))
    for code, planes in wants.items():
        for rotation in (0, 90):
            want = np.concatenate([rotate(np.asarray(p), rotation).ravel() for p in planes])
            for simd in (True, False):
                out = run_args(tool, ["ConvertToI420", code, sw, sh, dw, dh, cx, cy, rotation,
                                      "IN", "OUT"], samples[code], simd, folder)
                check_exact("ConvertToI420 %s rotation %d simd=%s" % (code, rotation, simd),
                            out, want)
    # V210 windows start at whole groups of six pixels.
    sample = v210(y, u, v).ravel()
    want = np.concatenate([y[cy:cy + dh, 6:6 + dw].ravel(),
                           u[cy // 2:cy // 2 + dh // 2, 3:3 + dw // 2].ravel(),
                           v[cy // 2:cy // 2 + dh // 2, 3:3 + dw // 2].ravel()])
    for simd in (True, False):
        out = run_args(tool, ["ConvertToI420", "V210", sw, sh, dw, dh, 6, cy, 0, "IN", "OUT"],
                       sample, simd, folder)
        check_exact("ConvertToI420 V210 simd=%s" % simd, out, want)
    # Mosaics: the window demosaiced on its own, then the RGB to YUV rules.
    for code in ("BGGR", "GBRG", "GRBG", "RGGB"):
        data = rng.integers(0, 256, size=sw * sh, dtype=np.uint8)
        bgr = demosaic(data.reshape(sh, sw)[cy:cy + dh, cx:cx + dw], code)
        for simd in (True, False):
            out = run_args(tool, ["ConvertToI420", code, sw, sh, dw, dh, cx, cy, 0, "IN", "OUT"],
                           data, simd, folder)
            check_rgb_i420("ConvertToI420 %s simd=%s" % (code, simd), out, bgr, simd)
    # RGB sources: the window's pixels by the RGB to YUV rules.
    for code, op, bpp in (("ARGB", "ARGBToI420", 4), ("BGRA", "BGRAToI420", 4),
                          ("24BG", "RGB24ToI420", 3), ("raw", "RAWToI420", 3),
                          ("RGBP", "RGB565ToI420", 2), ("R444", "ARGB4444ToI420", 2)):
        data = rng.integers(0, 256, size=bpp * sw * sh, dtype=np.uint8)
        bgr = to_bgr(op, data, sw, sh)[cy:cy + dh, cx:cx + dw]
        for simd in (True, False):
            out = run_args(tool, ["ConvertToI420", code, sw, sh, dw, dh, cx, cy, 0, "IN", "OUT"],
                           data, simd, folder)
            check_rgb_i420("ConvertToI420 %s simd=%s" % (code, simd), out, bgr, simd)


def argb_pixel_cases(tool, rng, folder):
    """Blend, premultiply, un-premultiply and interpolation over whole images."""
    for w, h in SIZES + [(67, 3), (16, 2)]:
        rows = abs(h)
        shape = (rows, w, 4)
        bg = rng.integers(0, 256, size=shape, dtype=np.uint8)
        # A premultiplied foreground (colour at most alpha) and any other.
        fg = rng.integers(0, 256, size=shape, dtype=np.uint8)
        pre = fg.copy()
        pre[..., :3] = (fg[..., :3].astype(np.int64) * fg[..., 3:] // 255).astype(np.uint8)
        for simd in (True, False):
            tag = "%dx%d simd=%s" % (w, h, simd)
            for name, over in (("premultiplied", pre), ("any", fg)):
                got = run_args(tool, ["ARGBBlend", w, h, "IN", "IN2", "OUT"], over, simd, folder,
                               second=bg)
                check_both("ARGBBlend %s %s" % (name, tag), got, flip(blend(over, bg, False), h),
                           flip(blend(over, bg, True), h), simd)
            check_exact("ARGBAttenuate " + tag, run(tool, "ARGBAttenuate", w, h, fg, simd,
                                                    folder), flip(attenuate(fg), h))
            got = run(tool, "ARGBUnattenuate", w, h, fg, simd, folder)
            check_both("ARGBUnattenuate " + tag, got, flip(unattenuate(fg, False), h),
                       flip(unattenuate(fg, True), h), simd)
            for f in (0, 1, 2, 64, 127, 128, 129, 200, 255, 256):
                got = run_args(tool, ["ARGBInterpolate", w, h, f, "IN", "IN2", "OUT"], fg, simd,
                               folder, second=bg)
                check_both("ARGBInterpolate f=%d %s" % (f, tag), got,
                           flip(filter_rows(fg, bg, f, False), h),
                           flip(filter_rows(fg, bg, f, True), h), simd)


def argb_rect_cases(tool, rng, folder):
    """Grey, colour matrix, colour table and quantise on rectangles, in place."""
    matrices = [[127, 0, 0, 0, 0, 127, 0, 0, 0, 0, 127, 0],
                [-128, 0, 0, 0, 0, 64, 64, 0, 20, 40, 60, 8],
                [127, 127, 0, 0, -128, -128, 0, 0, 100, 100, 100, 100]]
    quantise_args = [(2048, 32, 16), (65536 // 32, 32, 16), (8192, 32, 16), (70000, 3, 300)]
    table = rng.integers(0, 256, size=(256, 4), dtype=np.uint8)
    for w, h, x, y, rw, rh in ((37, 7, 0, 0, 37, 7), (64, 4, 3, 1, 50, 3), (20, 3, 19, 2, 1, 1),
                               (48, 5, 1, 0, 33, 5), (1, 1, 0, 0, 1, 1)):
        image = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)

        def expect(model):
            out = image.astype(np.int64).copy()
            out[y:y + rh, x:x + rw] = model(image[y:y + rh, x:x + rw])
            return out

        rect = [w, h, x, y, rw, rh]
        for simd in (True, False):
            tag = "%dx%d at (%d,%d) %dx%d simd=%s" % (w, h, x, y, rw, rh, simd)
            check_exact("ARGBGray " + tag,
                        run_args(tool, ["ARGBGray"] + rect + ["IN", "OUT"], image, simd, folder),
                        expect(grey))
            for m in matrices:
                got = run_args(tool, ["ARGBColorMatrix"] + rect + m + ["IN", "OUT"], image,
                               simd, folder)
                check_both("ARGBColorMatrix %s %s" % (m, tag), got,
                           expect(lambda p: colour_matrix(p, m, False)),
                           expect(lambda p: colour_matrix(p, m, True)), simd)
            got = run_args(tool, ["ARGBColorTable"] + rect + ["IN2", "IN", "OUT"], image, simd,
                           folder, second=table)
            t = table.astype(np.int64)
            check_exact("ARGBColorTable " + tag, got,
                        expect(lambda p: np.stack([t[p[..., c], c] for c in range(4)], -1)))
            for q in quantise_args:
                got = run_args(tool, ["ARGBQuantize"] + rect + list(q) + ["IN", "OUT"], image,
                               simd, folder)
                check_both("ARGBQuantize %s %s" % (q, tag), got,
                           expect(lambda p: quantise(p, *q, False)),
                           expect(lambda p: quantise(p, *q, True)), simd)


def argb_blur_cases(tool, rng, folder):
    for w, h, radii in ((37, 7, (1, 3, 7)), (5, 5, (1, 2, 5)), (1, 9, (1, 4)), (9, 1, (1,)),
                        (64, 20, (1, 5, 20))):
        image = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
        for simd in (True, False):
            got = run_args(tool, ["ARGBComputeCumulativeSum", w, h, "IN", "OUT"], image, simd,
                           folder)
            want = cumulative_sum(image).astype("<u4").view(np.uint8).ravel()
            check_exact("ARGBComputeCumulativeSum %dx%d" % (w, h), got, want)
            for r in radii:
                got = run_args(tool, ["ARGBBlur", w, h, r, "IN", "OUT"], image, simd, folder)
                check_both("ARGBBlur %dx%d r=%d simd=%s" % (w, h, r, simd), got,
                           blur(image, r, False), blur(image, r, True), simd)
        # A uniform image stays unchanged at every radius, alpha included.
        for v in (1, 2, 100, 128, 200, 254, 255):
            flat = np.full((h, w, 4), v, dtype=np.uint8)
            for simd in (True, False):
                got = run_args(tool, ["ARGBBlur", w, h, radii[-1], "IN", "OUT"], flat, simd,
                               folder)
                check_exact("ARGBBlur uniform %d %dx%d" % (v, w, h), got, flat)


def argb_scale_cases(tool, rng, folder):
    for sw, sh, dw, dh in ((64, 48, 32, 24), (64, 48, 16, 12), (64, 48, 8, 6), (60, 45, 20, 15),
                           (64, 48, 32, 16), (37, 7, 20, 5), (13, 11, 30, 17), (5, 1, 9, 3),
                           (8, 6, 8, 6), (3000, 4, 1500, 4), (2560, 3, 1280, 2), (21, -9, 7, 4),
                           (64, -48, 32, 24), (7, 7, 1, 1), (1, 5, 3, 2)):
        rows = abs(sh)
        image = rng.integers(0, 256, size=(rows, sw, 4), dtype=np.uint8)
        for mode in (0, 1, 2):
            portable, simd_rule = argb_scale_models(flip(image, sh), dw, dh, mode)
            for simd in (True, False):
                got = run_args(tool, ["ARGBScale", sw, sh, dw, dh, mode, "IN", "OUT"], image,
                               simd, folder)
                check_both("ARGBScale %dx%d to %dx%d mode %d simd=%s" % (sw, sh, dw, dh, mode,
                                                                         simd),
                           got, portable, simd_rule, simd)


def main():
    rng = np.random.default_rng(20261215)
    with tempfile.TemporaryDirectory() as folder:
        tool = SimdJobTools(sys.argv[1])
        for op, bpp in (("ARGBToI420", 4), ("BGRAToI420", 4), ("ABGRToI420", 4),
                        ("RGB24ToI420", 3), ("RAWToI420", 3), ("RGB565ToI420", 2),
                        ("ARGB1555ToI420", 2), ("ARGB4444ToI420", 2)):
            rgb_to_i420(tool, rng, folder, op, bpp)
        argb_to_i400(tool, rng, folder)
        for op, shift in (("I444ToARGB", 0), ("I422ToARGB", 1), ("I411ToARGB", 2)):
            planar_to_argb(tool, rng, folder, op, shift)
        packed_to_argb(tool, rng, folder)
        i420_ops(tool, rng, folder)
        scale_cases(tool, rng, folder)
        rotate_cases(tool, rng, folder)
        from_i420_cases(tool, rng, folder)
        to_i420_cases(tool, rng, folder)
        argb_pixel_cases(tool, rng, folder)
        argb_rect_cases(tool, rng, folder)
        argb_blur_cases(tool, rng, folder)
        argb_scale_cases(tool, rng, folder)
        tool.close()
    print("all formulas hold")


if __name__ == "__main__":
    main()
