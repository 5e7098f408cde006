#!/usr/bin/python3
"""Checks `tarseltool image frame` against numpy: random colour frames (PPM
files written here from the format definition) become YUV images whose
chroma is brought to 1 / 2^RATIO with chroma sample type 1 or 2; the
luminance, both chroma planes, the frame rebuilt as RGB and the 16-bit
image of it at half size must equal, pixel for pixel, the same steps
computed here from their definitions:

- Y, U, V by the fixed-point formulas (each clamped to 0..255), and back
  to RGB with u = U - 128, v = V - 128;
- type 1 halving: 2 x 2 block means >> 2, a last odd column (row) the pair
  mean >> 1, the corner copied; type 2 halving: (p[2x] + 2 p[2x+1] +
  p[2x+2]) >> 2, the even-width end (p[n-2] + 2 p[n-1] + p[n-1]/2 +
  p[n-2]/2) >> 2, an odd end p[n-1]; rows first, then columns; between the
  first and the last of several halvings type 1;
- the rebuilt frame: each pixel with the chroma sample covering it, a
  chroma grid that does not cover the frame exactly first repeated over its
  blocks and cut to the frame;
- the 16-bit image: the luminance halved by pair means (a + b + 1) >> 1
  while at least twice the target, an odd last column (row) dropped.

usage: tarseltool_frame.py TARSELTOOL WORKDIR
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402


def clamp(a):
    return np.clip(a, 0, 255).astype(np.int64)


def to_yuv(rgb):
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    y = clamp((19596 * r + 38469 * g + 7471 * b + 32768) >> 16)
    u = clamp(((28443 * b - 9568 * r - 18874 * g + 32768) >> 16) + 128)
    v = clamp(((40436 * r - 6554 * b - 33883 * g + 32768) >> 16) + 128)
    return y, u, v


def to_rgb(y, u, v):
    y = 65536 * y + 32768
    u = u - 128
    v = v - 128
    return np.stack([clamp((y + 74442 * v) >> 16), clamp((y - 25947 * u - 37899 * v) >> 16),
                     clamp((y + 133770 * u) >> 16)], axis=-1)


def halve_block(p):
    h, w = p.shape
    q = np.pad(p, ((0, h % 2), (0, w % 2)), mode="edge")
    out = (q[0::2, 0::2] + q[0::2, 1::2] + q[1::2, 0::2] + q[1::2, 1::2]) >> 2
    if w % 2:
        out[:, -1] = (q[0::2, -1] + q[1::2, -1]) >> 1
    if h % 2:
        out[-1, :] = (q[-1, 0::2] + q[-1, 1::2]) >> 1
    if w % 2 and h % 2:
        out[-1, -1] = p[-1, -1]
    return out


def halve_odd_line(p):
    n = len(p)
    out = []
    for x in range((n + 1) // 2):
        if 2 * x + 2 < n:
            out.append((p[2 * x] + 2 * p[2 * x + 1] + p[2 * x + 2]) >> 2)
        elif n % 2:
            out.append(p[n - 1])
        else:
            out.append((p[n - 2] + 2 * p[n - 1] + (p[n - 1] >> 1) + (p[n - 2] >> 1)) >> 2)
    return np.array(out, dtype=np.int64)


def halve_odd(p):
    rows = np.array([halve_odd_line(row) for row in p])
    return np.array([halve_odd_line(col) for col in rows.T]).T


def halve(p, kind):
    return halve_block(p) if kind == 1 else halve_odd(p)


def coarser(p, ratio, kind):
    for step in range(ratio):
        p = halve(p, kind if step in (0, ratio - 1) else 1)
    return p


def read_pnm(data, magic):
    lines = data.split(b"\n", 4)
    assert lines[0] == magic and lines[1] == b"#" and lines[3] == b"255", lines[:4]
    width, height = map(int, lines[2].split())
    channels = 3 if magic == b"P6" else 1
    pixels = np.frombuffer(lines[4], dtype=np.uint8).astype(np.int64)
    assert pixels.size == width * height * channels
    return pixels.reshape((height, width, 3) if channels == 3 else (height, width))


def read_short_text(data):
    lines = data.decode().split("\n")
    assert lines[0] == "eim_ShortImage eim_ShortImage version = 1.00", lines[0]
    width = int(lines[1].split("=")[1])
    height = int(lines[2].split("=")[1])
    rows = [list(map(int, line.split())) for line in lines[3:3 + height]]
    assert all(len(row) == width for row in rows)
    return np.array(rows, dtype=np.int64).reshape(height, width)


def pair_means(p, axis, target):
    while p.shape[axis] >= 2 and p.shape[axis] >= 2 * target:
        n = p.shape[axis] // 2 * 2
        a = np.take(p, range(0, n, 2), axis=axis)
        b = np.take(p, range(1, n, 2), axis=axis)
        p = (a + b + 1) >> 1
    return p


def main():
    tool = JobTool(sys.argv[1])
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rnd = np.random.default_rng(93)
    frames = [(16, 12), (5, 3), (9, 7), (64, 48)]
    checked = 0
    for width, height in frames:
        rgb = rnd.integers(0, 256, (height, width, 3), dtype=np.int64)
        # Smooth regions as well as noise: a ramp in the last frame.
        if width == 64:
            rgb[..., 0] = np.arange(width)[None, :] * 4
        source = os.path.join(work, "in_%dx%d.ppm" % (width, height))
        with open(source, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb.astype(np.uint8).tobytes())
        y, u, v = to_yuv(rgb)
        for ratio in (0, 1, 2):
            for kind in (1, 2):
                out = os.path.join(work, "f_%dx%d_%d_%d" % (width, height, ratio, kind))
                os.makedirs(out, exist_ok=True)
                _, status, err = tool.run(["image", "frame", source, str(ratio), str(kind), out])
                assert status == 0, (out, err)
                cu, cv = coarser(u, ratio, kind), coarser(v, ratio, kind)
                got = {name: read_pnm(open(os.path.join(out, name), "rb").read(), b"P5")
                       for name in ("y.pgm", "u.pgm", "v.pgm")}
                assert np.array_equal(got["y.pgm"], y), out
                assert np.array_equal(got["u.pgm"], cu), (out, got["u.pgm"], cu)
                assert np.array_equal(got["v.pgm"], cv), out
                block = 1 << ratio
                fu = np.repeat(np.repeat(cu, block, 0), block, 1)[:height, :width]
                fv = np.repeat(np.repeat(cv, block, 0), block, 1)[:height, :width]
                rebuilt = read_pnm(open(os.path.join(out, "rgb.ppm"), "rb").read(), b"P6")
                assert np.array_equal(rebuilt, to_rgb(y, fu, fv)), out
                half = read_short_text(open(os.path.join(out, "short.txt"), "rb").read())
                expected = pair_means(pair_means(y, 1, width // 2), 0, height // 2)
                assert np.array_equal(half, expected), (out, half, expected)
                checked += 1
    tool.close()
    print("ok: %d frames checked" % checked)


if __name__ == "__main__":
    main()
