#!/usr/bin/python3
"""The precision detector's work image, tables and merge against numpy.

  tarseltool_precision.py TARSELTOOL SYNTHFACES OUTDIR

Work image tiles (area averaging and bilinear paths, halved sources, tiles
beyond the edges, softened margins) must agree byte for byte with the
fixed-point definitions, the interleaved integral tables word for word;
weighted averages of random candidate groups (roll wrap, outliers) to
float precision.
"""

import math
import os
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402

f32 = numpy.float32


def rint(x):
    return int(numpy.rint(x))


def column_weights(vw, w, step):
    """The 256-unit weight of source column p in output column j."""
    m = numpy.zeros((vw, w), numpy.int64)
    p, rest = 0, None
    for j in range(w):
        end = (j + 1) * step
        e = min(end >> 16, vw - 1)
        if rest is not None:
            m[rest[0], j] += rest[1]
        m[p:e, j] += 256 if e > p else 0
        if e >= p:
            g = (65536 * e - end + 128) >> 8
            m[e, j] += -g
            rest = (e, 256 + g)
            p = e + 1
        else:
            rest = None
    return m


def shrink(planes, w, h, step, norm):
    vh, vw = planes[0].shape
    cw = column_weights(vw, w, step)
    out = numpy.zeros((h, w, 3), numpy.int64)
    for c in range(3):
        reduced = planes[c].astype(numpy.int64) @ cw  # (vh, w)
        r, carry = 0, numpy.zeros(w, numpy.int64)
        for i in range(h):
            end = (i + 1) * step
            e = min(end >> 16, vh - 1)
            acc = carry.copy()
            if e > r:
                acc += reduced[r:e].sum(axis=0)
                r = e
            if e >= r:
                g = (65536 * e - end + 128) >> 8
                cur = reduced[e]
                t = (cur * g + 128) >> 8
                acc -= t
                carry = cur + t
                r = e + 1
            else:
                carry = numpy.zeros(w, numpy.int64)
            out[i, :, c] = numpy.minimum((acc * norm + (1 << 23)) >> 24, 255)
    return out


def enlarge(planes, w, h, step):
    vh, vw = planes[0].shape
    first = (step - 65536) >> 1
    out = numpy.zeros((h, w, 3), numpy.int64)
    py = first + numpy.arange(h, dtype=numpy.int64) * step
    px = first + numpy.arange(w, dtype=numpy.int64) * step
    cx = numpy.clip(px >> 16, -1, vw - 1)
    fx = ((px & 0xFFFF) + 128) >> 8
    for i in range(h):
        r = int(numpy.clip(py[i] >> 16, 0, vh - 1))
        r2 = min(r + 1, vh - 1)
        fy = int(((py[i] & 0xFFFF) + 128) >> 8)
        for c in range(3):
            row = planes[c][r].astype(numpy.int64) * (256 - fy) + planes[c][r2].astype(numpy.int64) * fy
            buf = numpy.concatenate([[row[0]], row, [row[-1]]])
            v = (buf[cx + 1] * (256 - fx) + buf[cx + 2] * fx + 32768) >> 16
            out[i, :, c] = numpy.clip(v, 0, 255)
    return out


def soften(img, left, right, top, bottom, softening):
    height, width = img.shape[:2]
    iw, ih = width - left - right, height - top - bottom
    if softening == 0 or iw < 2 or ih < 2:
        mask = numpy.ones((height, width), bool)
        mask[top:height - bottom, left:width - right] = False
        img[mask] = 128
        return
    o = int(math.floor(f32(softening) * f32(65536)))
    m = int(math.floor((f32(1) - f32(softening)) * f32(8388608)))
    fade = lambda a: numpy.clip((m + o * a) >> 16, 0, 255)
    fade2 = lambda a, b: numpy.clip((o * (a + b) + 2 * m) >> 17, 0, 255)
    x1, x2 = left, width - right - 1

    def row(y, src):
        img[y, x1] = fade(img[src, x1])
        img[y, x2] = fade(img[src, x2])
        img[y, x1 + 1:x2] = fade2(img[src, x1:x2 - 1], img[src, x1 + 2:x2 + 1])

    for y in range(top - 1, -1, -1):
        row(y, y + 1)
    for y in range(height - bottom, height):
        row(y, y - 1)

    def col(x, src):
        img[0, x] = fade(img[0, src])
        img[height - 1, x] = fade(img[height - 1, src])
        img[1:height - 1, x] = fade2(img[0:height - 2, src], img[2:height, src])

    for x in range(left - 1, -1, -1):
        col(x, x + 1)
    for x in range(width - right, width):
        col(x, x - 1)


def create(planes, level, xoff, yoff, rect, scale, softening):
    sh, sw = planes[0].shape
    rx1, ry1, rx2, ry2 = ((rect[0] - xoff) >> level, (rect[1] - yoff) >> level,
                          (rect[2] - xoff) >> level, (rect[3] - yoff) >> level)
    s = f32(scale) * f32(0.5 ** level)
    vx1, vy1 = min(max(rx1, 0), sw), min(max(ry1, 0), sh)
    vx2, vy2 = min(max(rx2, vx1), sw), min(max(ry2, vy1), sh)
    step = rint(s * f32(65536))
    norm = rint(f32(65536) / (s * s))
    inv = f32(1) / s
    left = rint(f32(vx1 - rx1) * inv)
    right = rint(f32(max(rx2 - vx2, 0)) * inv)
    top = rint(f32(vy1 - ry1) * inv)
    bottom = rint(f32(max(ry2 - vy2, 0)) * inv)
    w = int(f32(vx2 - vx1) * inv)
    h = int(f32(vy2 - vy1) * inv)
    img = numpy.zeros((top + h + bottom, left + w + right, 3), numpy.int64)
    if w > 0 and h > 0:
        cut = [p[vy1:vy2, vx1:vx2] for p in planes]
        inner = shrink(cut, w, h, step, norm) if s > 1 else enlarge(cut, w, h, step)
        img[top:top + h, left:left + w] = inner
    soften(img, left, right, top, bottom, softening)
    x0 = f32(xoff) - f32(left) * f32(scale) if left >= 1 else f32(rx1 * (1 << level) + xoff)
    y0 = f32(yoff) - f32(top) * f32(scale) if top >= 1 else f32(ry1 * (1 << level) + yoff)
    return img.astype(numpy.uint8), x0, y0


def tables(img):
    h, w = img.shape[:2]
    cells = numpy.zeros((h + 1, w + 1, 4), numpy.uint32)
    sq = numpy.zeros((h + 1, w + 1, 4), numpy.uint32)
    v = img.astype(numpy.uint32)
    cells[1:, 1:, :3] = v.cumsum(axis=0, dtype=numpy.uint32).cumsum(axis=1, dtype=numpy.uint32)
    sq[1:, 1:, :3] = (v * v).cumsum(axis=0, dtype=numpy.uint32).cumsum(axis=1, dtype=numpy.uint32)
    return cells.reshape(h + 1, 4 * (w + 1)), sq.reshape(h + 1, 4 * (w + 1))


def wrap(a):
    while a > 180:
        a -= 360
    while a < -180:
        a += 360
    return a


def merge(pw, ph, rolldev, logdev, centerdev, cands):
    b = max(range(len(cands)), key=lambda i: (cands[i][3], -i))
    bx, by, bs, _, _, _, broll, _, _ = cands[b]
    bcx, bcy = bx + pw * bs / 2, by + ph * bs / 2
    g = max(c[7] for c in cands)
    hist = [0] * (g + 1)
    W = tilt = pan = roll = cx = cy = lg = act = 0.0
    hits = 0
    for x, y, s, a, t, p, r, gdx, hit in cands:
        d = wrap(r - broll)
        L = math.log(s)
        mx, my = x + pw * s / 2, y + ph * s / 2
        if abs(d) > rolldev or abs(L - math.log(bs)) > logdev or math.hypot(mx - bcx, my - bcy) > pw * centerdev * s:
            continue
        W += a; tilt += a * t; pan += a * p; roll += a * d; cx += a * mx; cy += a * my; lg += a * L
        act += a; hits += hit; hist[gdx] += 1
    inv = 1 / W if W > 0 else 0
    s = math.exp(inv * lg)
    return [inv * cx - pw / 2 * s, inv * cy - ph / 2 * s, s, inv * tilt, inv * pan,
            wrap(broll + inv * roll), act, hist.index(max(hist)), hits]


def main():
    tool, synth, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, synth, "scenes", out, "--count", "1", "--seed", "4", "--colour", "--faces", "2"],
                   check=True)
    rng = numpy.random.default_rng(17)
    # A crop of the scene (faces and texture) and a random image.
    y = read_pgm(os.path.join(out, "scene_000.pgm"))[100:220, 200:360]
    uv = read_pgm(os.path.join(out, "scene_000_uv.pgm"))[100:220, 400:720]
    uv = numpy.clip(uv.astype(int) + rng.integers(-40, 40, uv.shape), 0, 255)
    sources = [(y, uv), (rng.integers(0, 256, (45, 61)), rng.integers(0, 256, (45, 122)))]
    cases = 0
    for si, (yp, uvp) in enumerate(sources):
        write_pgm(os.path.join(out, "y%d.pgm" % si), yp)
        write_pgm(os.path.join(out, "uv%d.pgm" % si), uvp)
        planes = [yp.astype(numpy.int64), uvp[:, 0::2].astype(numpy.int64), uvp[:, 1::2].astype(numpy.int64)]
        sh, sw = yp.shape
        for level, xoff, yoff in [(0, 0, 0), (1, 3, 5), (2, -8, 4)]:
            for scale in [0.5, 0.73, 1.0, 1.37, 2.0, 2.9, 3.33]:
                for softening in [[0.0, 0.5, 1.0][(cases + level) % 3]]:
                    full = (1 << level)
                    x1 = xoff + int(rng.integers(-12, sw * full // 2))
                    y1 = yoff + int(rng.integers(-12, sh * full // 2))
                    rect = (x1, y1, x1 + int(rng.integers(8, sw * full)), y1 + int(rng.integers(8, sh * full)))
                    args = [tool, "precision", "tile", os.path.join(out, "y%d.pgm" % si), os.path.join(out, "uv%d.pgm" % si),
                            str(level), str(xoff), str(yoff)] + [str(v) for v in rect] + [repr(scale), repr(softening), out]
                    res = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
                    w, h = int(res[0]), int(res[1])
                    want, x0, y0 = create(planes, level, xoff, yoff, rect, scale, softening)
                    what = "source %d level %d offset (%d, %d) rect %s scale %g softening %g" % (
                        si, level, xoff, yoff, rect, scale, softening)
                    if (h, w) != want.shape[:2]:
                        sys.exit("size %dx%d, expected %dx%d: %s" % (w, h, want.shape[1], want.shape[0], what))
                    got = numpy.fromfile(os.path.join(out, "tile.raw"), numpy.uint8).reshape(h, w, 3)
                    if not numpy.array_equal(got, want):
                        bad = numpy.argwhere(got != want)[0]
                        sys.exit("tile differs at %s (%d, expected %d): %s" % (
                            bad, got[tuple(bad)], want[tuple(bad)], what))
                    if abs(float(res[2]) - x0) > 1e-3 or abs(float(res[3]) - y0) > 1e-3:
                        sys.exit("origin (%s, %s), expected (%g, %g): %s" % (res[2], res[3], x0, y0, what))
                    s_want, q_want = tables(want)
                    s_got = numpy.fromfile(os.path.join(out, "sum.raw"), numpy.uint32).reshape(h + 1, -1)
                    q_got = numpy.fromfile(os.path.join(out, "sqr.raw"), numpy.uint32).reshape(h + 1, -1)
                    if not (numpy.array_equal(s_got, s_want) and numpy.array_equal(q_got, q_want)):
                        sys.exit("tables differ: " + what)
                    cases += 1
    # Merges of random candidate groups around a best one.
    for k in range(40):
        n = int(rng.integers(1, 12))
        params = (24, 24, float(rng.choice([10, 20, 400])), float(rng.choice([0.2, 0.5, 9])),
                  float(rng.choice([0.2, 0.5, 9])))
        cands = []
        for _ in range(n):
            s = float(numpy.exp(rng.uniform(0, 1.2)))
            cands.append([round(float(rng.uniform(0, 100)), 2), round(float(rng.uniform(0, 100)), 2), round(s, 4),
                          round(float(rng.uniform(0.1, 5)), 3), round(float(rng.uniform(-20, 20)), 2),
                          round(float(rng.uniform(-40, 40)), 2), round(float(rng.choice([-175, 0, 170, 350, 10])), 2),
                          int(rng.integers(0, 4)), int(rng.integers(1, 3))])
        path = os.path.join(out, "merge.txt")
        with open(path, "w") as f:
            f.write("%d %d %g %g %g\n" % params)
            for c in cands:
                f.write(" ".join(str(v) for v in c) + "\n")
        got = [float(v) for v in subprocess.run([tool, "precision", "merge", path], check=True, capture_output=True,
                                                text=True).stdout.split()]
        # detect prints x y s tilt pan roll act gdx hit
        want = merge(*params, cands)
        want = [want[0], want[1], want[2], want[3], want[4], want[5], want[6], want[7], want[8]]
        for i, (g, w) in enumerate(zip(got, want)):
            if abs(g - w) > 1e-3 * max(1.0, abs(w)):
                sys.exit("merge %d field %d: %g, expected %g (%s)" % (k, i, g, w, cands))
    print("tarseltool_precision: %d tiles and 40 merges agree" % cases)


if __name__ == "__main__":
    main()
