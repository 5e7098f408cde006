#!/usr/bin/python3
"""Checks the pixanconv tool against numpy models of the colour formulas.

Runs every operation on seeded random images, once with the detected CPU
features and once with PIXAN_DISABLE_ASM. Without SIMD every byte must equal
the portable formula; with SIMD the RGB to YUV values may instead follow the
SIMD rule (7-bit luma weights; chroma from rounding pair averages and
truncated products), every other value must equal the portable formula.

usage: formulas_test.py PATH_TO_PIXANCONV
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

SIZES = [(37, 7), (64, 4), (20, 3), (1, 1), (33, -5), (48, 2)]


def run(tool, op, w, h, data, simd, folder):
    src = os.path.join(folder, "in.raw")
    dst = os.path.join(folder, "out.raw")
    with open(src, "wb") as f:
        f.write(data.tobytes())
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIXAN_")}
    if not simd:
        env["PIXAN_DISABLE_ASM"] = "1"
    out = subprocess.run([tool, op, str(w), str(h), src, dst], env=env,
                         capture_output=True, text=True, check=False)
    if out.returncode != 0 or not out.stdout.startswith("result 0 "):
        raise AssertionError("%s %dx%d: %s %s" % (op, w, h, out.stdout, out.stderr))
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


# ---- cases ----

def rgb_to_i420(tool, rng, folder, op, bpp):
    for w, h in SIZES:
        rows = abs(h)
        data = rng.integers(0, 256, size=bpp * w * rows, dtype=np.uint8)
        bgr = flip(to_bgr(op, data, w, rows), h)
        cw, ch = (w + 1) // 2, (rows + 1) // 2
        for simd in (True, False):
            out = run(tool, op, w, h, data, simd, folder).astype(np.int64)
            y = out[:w * rows].reshape(rows, w)
            u = out[w * rows:w * rows + cw * ch].reshape(ch, cw)
            v = out[w * rows + cw * ch:].reshape(ch, cw)
            name = "%s %dx%d simd=%s" % (op, w, h, simd)
            check_either(name + " Y", y, luma_portable(*bgr.transpose(2, 0, 1)),
                         luma_simd(*bgr.transpose(2, 0, 1)), simd)
            pu, pv = chroma_portable(bgr)
            su, sv = chroma_simd(bgr)
            check_either(name + " U", u, pu, su, simd)
            check_either(name + " V", v, pv, sv, simd)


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


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(20261215)
    with tempfile.TemporaryDirectory() as folder:
        for op, bpp in (("ARGBToI420", 4), ("BGRAToI420", 4), ("ABGRToI420", 4),
                        ("RGB24ToI420", 3), ("RAWToI420", 3), ("RGB565ToI420", 2),
                        ("ARGB1555ToI420", 2), ("ARGB4444ToI420", 2)):
            rgb_to_i420(tool, rng, folder, op, bpp)
        argb_to_i400(tool, rng, folder)
        for op, shift in (("I444ToARGB", 0), ("I422ToARGB", 1), ("I411ToARGB", 2)):
            planar_to_argb(tool, rng, folder, op, shift)
        packed_to_argb(tool, rng, folder)
        i420_ops(tool, rng, folder)
    print("all formulas hold")


if __name__ == "__main__":
    main()
