#!/usr/bin/python3
"""Checks the pyramid, face-patch, equalisation and integral-image commands
of tarseltool against numpy, pixel for pixel, on random PGM files written
here from the format definition (and a smooth ramp):

- `image pyramid IN DEPTH OUTDIR`: level i is the rounded 2 x 2 mean
  (a + b + c + d + 2) >> 2 of level i - 1; the level files' headers give
  640 x 480, 320 x 240, 160 x 120 for a 640 x 480 input of depth 3; a
  642 x 480 input is refused with the sizing error.
- `image patch IN CX CY SCALE ANGLE W H MAXSTEP OUT`: the warp recomputed
  from its 16.16 fixed-point definition with the inverse map the tool
  prints: the reduction by 2 x 2 means while the step exceeds MAXSTEP,
  bilinear sampling and repetition of the border.
- `image equalize IN [X1 Y1 X2 Y2] OUT`: the cumulative histogram
  (numpy.bincount, numpy.cumsum) of the image or of the rectangle bounded
  to the last column and row, c * 255 // total.
- `image integral IN OUT.txt`: numpy.cumsum over rows and columns.

usage: tarseltool_filters.py TARSELTOOL WORKDIR
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from pgmfile import read_pgm, write_pgm  # noqa: E402


def reduce2(p):
    h, w = p.shape[0] // 2 * 2, p.shape[1] // 2 * 2
    p = p[:h, :w]
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2] + 2) >> 2


def fixed(value):
    return max(-2**31, min(2**31 - 1, int(float(np.float32(value)) * 65536.0 + 0.5)))


def filter_warp(src, inverse, width, height, max_step):
    a11, a12, a21, a22, tx, ty = (fixed(v) for v in inverse)
    H, W = src.shape
    if max_step > 0:
        limit = int(float(np.float32(max_step)) * 65536.0)
        step = min(max(abs(a11), abs(a21)), max(abs(a12), abs(a22)))
        if limit < step:
            i = 1
            while (step >> i) > limit:
                i += 1
            while i > 0 and (W >> i) <= 1:
                i -= 1
            while i > 0 and (H >> i) <= 1:
                i -= 1
            xs = [(a11 * X + a12 * Y + tx) >> 16 for X in (0, width) for Y in (0, height)]
            ys = [(a21 * X + a22 * Y + ty) >> 16 for X in (0, width) for Y in (0, height)]
            left, top = max(min(xs), 0), max(min(ys), 0)
            box_w = min(max(max(xs) + 2, 0), W) - left
            box_h = min(max(max(ys) + 2, 0), H) - top
            while i > 0 and (box_w >> i) < 2:
                i -= 1
            while i > 0 and (box_h >> i) < 2:
                i -= 1
            if i > 0:
                src = src[top:top + box_h, left:left + box_w]
                for _ in range(i):
                    src = reduce2(src)
                H, W = src.shape
                a11, a12, a21, a22 = a11 >> i, a12 >> i, a21 >> i, a22 >> i
                tx = (tx - left * 65536) >> i
                ty = (ty - top * 65536) >> i
    out = np.zeros((height, width), dtype=np.int64)
    p = src.tolist()
    for j in range(height):
        for i in range(width):
            x = a11 * i + a12 * j + tx
            y = a21 * i + a22 * j + ty
            c, r, fx, fy = x >> 16, y >> 16, x & 0xFFFF, y & 0xFFFF

            def along(a, b, f):
                return (a * (65536 - f) + b * f + 0x8000) >> 16

            if 0 <= r < H - 1:
                if x < 0:
                    v = along(p[r][0], p[r + 1][0], fy)
                elif c >= W - 1:
                    v = along(p[r][W - 1], p[r + 1][W - 1], fy)
                else:
                    t = (p[r][c] * (65536 - fx) + p[r][c + 1] * fx + 2048) >> 12
                    b = (p[r + 1][c] * (65536 - fx) + p[r + 1][c + 1] * fx + 2048) >> 12
                    v = (t * (65536 - fy) + b * fy + 0x80000) >> 20
            else:
                row = p[0] if y < 0 else p[H - 1]
                v = row[0] if x < 0 else row[W - 1] if c >= W - 1 else along(row[c], row[c + 1], fx)
            out[j, i] = v
    return out


def equalized(img, rect=None):
    h, w = img.shape
    if rect is None:
        region = img
    else:
        x1, y1, x2, y2 = rect
        if x1 == x2 or y1 == y2:
            return img
        x1, y1 = max(x1, 0), max(y1, 0)
        x2, y2 = min(x2, w - 1), min(y2, h - 1)
        region = img[y1:y2, x1:x2] if x2 > x1 and y2 > y1 else img[:0, :0]
    hist = np.bincount(region.ravel(), minlength=256)
    total = int(hist.sum())
    table = (np.cumsum(hist) * 255 // total) if total else np.zeros(256, dtype=np.int64)
    return table[img]


def read_int_text(path):
    head, _, rest = open(path).read().partition("width = ")
    assert head == "eim_IntImage 1.00 ", head
    lines = ("width = " + rest).split("\n")
    width, height = int(lines[0].split("=")[1]), int(lines[1].split("=")[1])
    rows = [list(map(int, line.split())) for line in lines[2:2 + height]]
    return np.array(rows, dtype=np.int64).reshape(height, width)


def main():
    tool = JobTool(sys.argv[1])
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rnd = np.random.default_rng(94)
    frame = rnd.integers(0, 256, (480, 640), dtype=np.int64)
    frame[:, :320] = (np.arange(320)[None, :] * 3 + np.arange(480)[:, None]) % 256
    inputs = {"frame": frame, "small": rnd.integers(0, 256, (24, 40), dtype=np.int64),
              "odd": rnd.integers(0, 256, (37, 53), dtype=np.int64)}
    for name, pixels in inputs.items():
        write_pgm(os.path.join(work, name + ".pgm"), pixels)
    checked = 0

    for name, depth in (("frame", 3), ("small", 4), ("frame", 1)):
        out = os.path.join(work, "pyr_%s_%d" % (name, depth))
        os.makedirs(out, exist_ok=True)
        _, status, err = tool.run(["image", "pyramid", os.path.join(work, name + ".pgm"),
                                   str(depth), out])
        assert status == 0, err
        level = inputs[name]
        sizes = []
        for i in range(depth):
            got = read_pgm(os.path.join(out, "level%d.pgm" % i), exact=True).astype(np.int64)
            assert np.array_equal(got, level), (name, i)
            sizes.append("%dx%d" % (got.shape[1], got.shape[0]))
            level = reduce2(level)
        if name == "frame" and depth == 3:
            assert sizes == ["640x480", "320x240", "160x120"], sizes
            print("pyramid levels: " + " ".join(sizes))
        checked += 1
    write_pgm(os.path.join(work, "wide.pgm"), np.zeros((480, 642), dtype=np.int64))
    _, status, err = tool.run(["image", "pyramid", os.path.join(work, "wide.pgm"), "3", work])
    assert status != 0 and "cannot allocate pyramid of depth 3 from width = 642" in err, err

    patches = [("frame", 320, 240, 1, 0, 64, 64, 0), ("frame", 321.5, 200.25, 1, 0.3, 64, 64, 2),
               ("frame", 300, 260, 0.25, 0, 64, 64, 2), ("frame", 300, 260, 0.25, 0.3, 128, 128, 3),
               ("frame", 10, 5, 0.25, -0.3, 64, 64, 0), ("small", 20, 12, 0.5, 1.2, 33, 17, 3),
               ("odd", 0, 0, 2, 0.7, 40, 30, 2), ("odd", 26, 18, 0.1, 0.0, 16, 16, 2)]
    for name, cx, cy, scale, angle, w, h, max_step in patches:
        out = os.path.join(work, "patch_%d.pgm" % checked)
        text, status, err = tool.run(["image", "patch", os.path.join(work, name + ".pgm"),
                                      str(cx), str(cy), str(scale), str(angle), str(w), str(h),
                                      str(max_step), out])
        assert status == 0, err
        inverse = [float(v) for v in text.split()]
        expected = filter_warp(inputs[name], inverse, w, h, max_step)
        got = read_pgm(out, exact=True).astype(np.int64)
        assert np.array_equal(got, expected), (name, cx, cy, scale, angle, max_step)
        checked += 1

    for name, rect in (("frame", None), ("odd", None), ("frame", (100, 50, 400, 300)),
                       ("small", (0, 0, 40, 24)), ("odd", (-5, -5, 60, 60)), ("odd", (3, 3, 3, 9))):
        out = os.path.join(work, "eq_%d.pgm" % checked)
        args = ["image", "equalize", os.path.join(work, name + ".pgm")]
        args += [str(v) for v in rect] if rect else []
        _, status, err = tool.run(args + [out])
        assert status == 0, err
        got = read_pgm(out, exact=True).astype(np.int64)
        assert np.array_equal(got, equalized(inputs[name], rect)), (name, rect)
        checked += 1

    for name in inputs:
        out = os.path.join(work, "integral_%s.txt" % name)
        _, status, err = tool.run(["image", "integral", os.path.join(work, name + ".pgm"), out])
        assert status == 0, err
        expected = np.cumsum(np.cumsum(inputs[name], axis=0), axis=1)
        assert np.array_equal(read_int_text(out), expected), name
        checked += 1
    tool.close()
    print("ok: %d results checked" % checked)


if __name__ == "__main__":
    main()
