#!/usr/bin/python3
"""Checks `tarseltool image tonedown`, `image interpolate` and `draw`.

- The border, rectangle and polygon forms of the background tone-down are
  recomputed here from the distance rule (weights f^k by the ring index, the
  polygon's spans along each edge with weights f^distance) with numpy and
  compared pixel by pixel with the tool's PGM output.
- The bilinear scaled copy of a grey bitmap (corners meeting, single
  precision, values truncated) recomputed with numpy in float32.
- A stored landmark graph painted over a grey image into a 24-bit BMP: the
  file's headers and rows are read here, every node's dot must be green at
  the node's position, and a pixel away from the drawing keeps the image's
  grey; the tool's own reader must give the green's luminance there.

usage: tarseltool_tonedown.py TARSELTOOL WORKDIR
"""
import math
import os
import struct
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402
from tarselrun import run  # noqa: E402

PARALLEL = 3.4028234663852886e38
MIN_TONE = 0.1
HALF_SQRT2 = 0.7071067811865476
TOLERANCE = 0.1


def write_graph(path, points):
    with open(path, "w") as f:
        f.write("egp_SpatialGraph 1.01\nraw tag = \"\" spatial tag = \"\"\n"
                "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n"
                "nodes: \n")
        for node_id, (x, y) in enumerate(points):
            f.write("  id = %4i bf = 2147483648 pos = ( %d, %d, 0 )\n" % (node_id, x, y))
        f.write("end_of_nodes\n")


def scale_of(f):
    return -math.inf if f == 1 else math.log(MIN_TONE) / math.log(f)


def avg_distance(scale, n):
    a = scale * HALF_SQRT2
    if not a > 0:
        return 0
    return n if a >= n else int(a)


def tone(v, g, avg):
    t = g * v + (1.0 - g) * avg
    return 0 if t <= 0 else 255 if t >= 255 else int(t)


def outer_border_avg(img):
    h, w = img.shape
    s = float(img[0, :].sum() + img[h - 1, :].sum() + img[:, 0].sum() + img[:, w - 1].sum())
    return s / (2.0 * (w + h))


def border_form(img, width, f):
    h, w = img.shape
    n = min(width, w >> 1, h >> 1)
    out = img.copy()
    if n <= 0:
        return out
    a = avg_distance(scale_of(f), n)
    vals = [img[a, x] for x in range(a, w - a - 1)] + [img[h - 1 - a, x] for x in range(a, w - a - 1)]
    vals += [img[y, a] for y in range(a + 1, h - a - 2)] + [img[y, w - 1 - a] for y in range(a + 1, h - a - 2)]
    avg = float(sum(int(v) for v in vals)) / len(vals) if vals else outer_border_avg(img)
    for y in range(h):
        for x in range(w):
            r = min(x, y, w - 1 - x, h - 1 - y)
            if r < n:
                out[y, x] = tone(float(img[y, x]), math.pow(f, n - r), avg)
    return out


def rect_form(img, x1, y1, x2, y2, width, f):
    h, w = img.shape
    n = min(width, (x2 - x1) >> 1, (y2 - y1) >> 1)
    out = img.copy()
    if n <= 0:
        return out
    a = avg_distance(scale_of(f), n)
    left, right, top, bottom = x1 + a, x2 - a, y1 + a, y2 - a
    c0, c1, r0, r1 = max(left, 0), min(right, w - 1), max(top, 0), min(bottom, h - 1)
    total, count = 0.0, 0
    for row in (top, bottom):
        if 0 <= row < h:
            total += sum(float(img[row, x]) for x in range(c0, c1 + 1))
            count += max(c1 - c0 + 1, 0)
    for col in (left, right):
        if 0 <= col < w:
            total += sum(float(img[y, col]) for y in range(r0, r1 + 1))
            count += max(r1 - r0 + 1, 0)
    avg = total / count if count else outer_border_avg(img)
    X0, X1, Y0, Y1 = x1 + n, x2 - n, y1 + n, y2 - n
    for y in range(h):
        for x in range(w):
            k = max(Y0 - y, y - Y1, X0 - x, x - X1)
            if k >= 0:
                out[y, x] = tone(float(img[y, x]), math.pow(f, k + 1), avg)
    return out


# The polygon form: the lines and their crossings in double precision, in
# the order of operations of the rule.

def unit(v):
    norm = math.sqrt(v[0] * v[0] + v[1] * v[1])
    return (v[0] / norm, v[1] / norm) if norm > 0 else (0.0, 0.0)


def normal(v):
    return (-v[1], v[0])


def param(line, other):
    (sx, sy), (dx, dy) = line
    (ox, oy), (ex, ey) = other
    nx, ny = -ey, ex
    den = dx * nx + dy * ny
    num = (ox - sx) * nx + (oy - sy) * ny
    return PARALLEL if abs(den) < 2.938736052218037e-39 else num / den


def polygon_form(img, corners, avg_type, f):
    h, w = img.shape
    cnt = len(corners)
    s = 0.0
    for i in range(cnt):
        ax, ay = corners[i]
        bx, by = corners[(i + 1) % cnt]
        s += float(ax) * (float(by) - ay) - float(ay) * (float(bx) - ax)
    if s >= 0:
        corners = corners[::-1]
    c = lambda i: (float(corners[i % cnt][0]), float(corners[i % cnt][1]))
    scale = scale_of(f)
    out = img.copy()
    total, used = 0.0, 0
    if avg_type == 0 and math.isfinite(scale):
        for j in range(cnt):
            cx, cy = c(j)
            px, py = c(j - 1)
            nx, ny = normal(unit((cx - px, cy - py)))
            x = min(max(cx + scale * nx, 0.0), w - 1.0)
            y = min(max(cy + scale * ny, 0.0), h - 1.0)
            total += float(img[int(y), int(x)])
            used += 1
    if used:
        avg = total / used
    else:
        inside = [(x, y) for x, y in corners if 0 <= x < w and 0 <= y < h]
        avg = sum(float(img[y, x]) for x, y in inside) / len(inside) if inside else 0.0
    borders = [((0.0, 0.0), (1.0, 0.0)), ((0.0, 0.0), (0.0, 1.0)),
               ((0.0, h - 1.0), (1.0, 0.0)), ((w - 1.0, 0.0), (0.0, 1.0))]
    for i in range(cnt):
        start, end = c(i), c(i + 1)
        edge = (end[0] - start[0], end[1] - start[1])
        length = math.sqrt(edge[0] * edge[0] + edge[1] * edge[1])
        if not length > 0:
            continue
        u = unit(edge)
        prev = c(i - 1)
        up = unit((start[0] - prev[0], start[1] - prev[1]))
        nxt = c(i + 2)
        un = unit((nxt[0] - end[0], nxt[1] - end[1]))
        edge_line = (start, u)
        start_side = (start, normal((up[0] + u[0], up[1] + u[1])))
        end_side = (end, normal((u[0] + un[0], u[1] + un[1])))
        points = []

        def find(line, kind, t_min, t_max, open_range):
            if len(points) >= 2 or line[1] == (0.0, 0.0) or line[1] == (-0.0, 0.0):
                return
            for border in borders:
                t = param(line, border)
                if t >= 3.0e38:
                    continue
                if (not (t_min < t < t_max)) if open_range else (not t >= t_min):
                    continue
                p = (line[0][0] + line[1][0] * t, line[0][1] + line[1][1] * t)
                if not (p[0] > -1.0 and p[1] > -1.0 and p[0] < w and p[1] < h):
                    continue
                points.append((p, kind))
                return

        find(start_side, 1, 0.0, 0.0, False)
        find(edge_line, 2, 0.0, length, True)
        find(end_side, 3, 0.0, 0.0, False)
        if len(points) < 2:
            continue
        (p1, k1), (p2, k2) = points
        y0, y1 = int(min(p1[1], p2[1])), int(max(p1[1], p2[1]))
        if k1 == 1 and k2 != 1:
            y0, y1 = min(y0, int(start[1])), max(y1, int(start[1]))
        if k2 == 3:
            y0, y1 = min(y0, int(end[1])), max(y1, int(end[1]))
        right_edge = w - 1 - TOLERANCE
        if p1[0] < TOLERANCE and p2[0] > right_edge:
            y1 = h - 1
        if p2[0] < TOLERANCE and p1[0] > right_edge:
            y0 = 0
        y0, y1 = max(y0, 0), min(y1, h - 1)
        use_start, use_end = k1 == 1, k2 == 3
        use_edge = k1 != 3 and k2 != 1
        nrm = normal(u)
        for y in range(y0, y1 + 1):
            row_line = ((0.0, float(y)), (1.0, 0.0))
            span = [0.0, w - 1.0]

            def narrow(line, t_max, right_when_positive):
                if line[1][1] == 0:
                    return
                t = param(line, row_line)
                if t >= PARALLEL or t < -TOLERANCE or t > t_max:
                    return
                x = line[0][0] + t * line[1][0]
                right_end = line[1][1] > 0 if right_when_positive else line[1][1] < 0
                if right_end:
                    span[1] = min(span[1], x)
                else:
                    span[0] = max(span[0], x)

            if use_start:
                narrow(start_side, 1.0e300, False)
            if use_edge:
                narrow(edge_line, length + TOLERANCE, True)
            if use_end:
                narrow(end_side, 1.0e300, True)
            xs = int(min(max(math.trunc(span[0]), 0.0), w - 1.0))
            xe = int(min(max(math.trunc(span[1]), 0.0), w - 1.0))
            if xs > xe:
                continue
            dist = lambda x: (x - start[0]) * nrm[0] + (float(y) - start[1]) * nrm[1]
            first = xs
            ds = dist(xs)
            if ds < 0 and xs < xe:
                first = xs + 1
                ds = dist(first)
            de = dist(xe)
            step = (de - ds) / (xe - xs) if xe > xs else 0.0
            weight = math.pow(f, ds)
            factor = math.pow(f, step)
            for x in range(first, xe + 1):
                out[y, x] = tone(float(img[y, x]), weight, avg)
                weight *= factor
    return out


def compare(name, got, want):
    if got.shape != want.shape or not np.array_equal(got, want):
        diff = np.argwhere(got != want)[:5] if got.shape == want.shape else got.shape
        sys.exit("%s: the tool's image differs from numpy at %s" % (name, diff))
    print("%s: %d pixels as numpy computes them" % (name, got.size))


def interpolated(img, dw, dh):
    """The grey bilinear copy with float32 steps, as the bitmap does it."""
    f32 = np.float32
    sh, sw = img.shape
    src = img.astype(np.float32)
    sx = f32(sw - 1) / f32(dw - 1) if dw > 1 else f32(0)
    sy = f32(sh - 1) / f32(dh - 1) if dh > 1 else f32(0)
    xs, x = [], f32(0)
    for _ in range(dw):
        xs.append(x)
        x = f32(x + sx)
    out = np.zeros((dh, dw), dtype=np.int64)
    y = f32(0)
    one = f32(1)
    for i in range(dh):
        last_row = i == dh - 1
        row = sh - 1 if last_row else min(int(y), sh - 1)
        fy = f32(y - f32(int(y)))
        lower = min(row + 1, sh - 1)
        for j in range(dw):
            x = xs[j]
            col = min(int(x), sw - 1)
            fx = f32(x - f32(col))
            right = min(col + 1, sw - 1)
            if j == dw - 1:
                if last_row:
                    v = src[row, min(int(np.rint(x)), sw - 1)]
                else:
                    v = f32(f32(src[row, sw - 1] * f32(one - fy)) + f32(src[lower, sw - 1] * fy))
            else:
                up = f32(f32(src[row, col] * f32(one - fx)) + f32(src[row, right] * fx))
                if last_row:
                    v = up
                else:
                    lo = f32(f32(src[lower, col] * f32(one - fx)) + f32(src[lower, right] * fx))
                    v = f32(f32(up * f32(one - fy)) + f32(lo * fy))
            out[i, j] = 0 if v <= 0 else 255 if v >= 255 else int(v)
        y = f32(y + sy)
    return out


def read_bmp24(path):
    data = open(path, "rb").read()
    magic, size, _, _, offset = struct.unpack("<2sIHHI", data[:14])
    header, width, height, planes, bits, compression = struct.unpack("<IiiHHI", data[14:34])
    assert magic == b"BM" and size == len(data), (magic, size, len(data))
    assert (header, planes, bits, compression) == (40, 1, 24, 0), (header, planes, bits, compression)
    stride = (3 * width + 3) & ~3
    rows = np.zeros((height, width, 3), dtype=np.int64)
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        line = np.frombuffer(data[start:start + 3 * width], dtype=np.uint8).reshape(width, 3)
        rows[y] = line[:, ::-1]
    return rows


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rnd = np.random.default_rng(96)
    img = rnd.integers(0, 256, size=(30, 41), dtype=np.int64)
    src = os.path.join(work, "in.pgm")
    write_pgm(src, img)
    out = os.path.join(work, "out.pgm")

    for width, f in ((5, 0.8), (2, 0.5), (40, 0.9), (3, 1.0), (0, 0.7)):
        run(tool, "image", "tonedown", src, "border", str(width), repr(f), out)
        compare("border %d %g" % (width, f), read_pgm(out, exact=True).astype(np.int64),
                border_form(img, width, f))
    for rect, width, f in (((8, 6, 30, 24), 4, 0.7), ((-5, -3, 20, 50), 3, 0.8),
                           ((35, 2, 60, 28), 6, 0.6), ((10, 10, 12, 30), 5, 0.8)):
        run(tool, "image", "tonedown", src, "rect", *map(str, rect), str(width), repr(f), out)
        compare("rect %s %d %g" % (rect, width, f), read_pgm(out, exact=True).astype(np.int64),
                rect_form(img, *rect, width, f))
    for corners in ([(12, 8), (28, 6), (33, 18), (20, 25), (9, 17)],
                    [(10, 10), (30, 10), (30, 20), (10, 20)],
                    [(-5, 5), (45, 3), (20, 35)]):
        graph = os.path.join(work, "polygon.txt")
        for order in (corners, corners[::-1]):
            write_graph(graph, order)
            for avg_type, f in ((0, 0.8), (1, 0.7), (0, 1.0)):
                run(tool, "image", "tonedown", src, "polygon", graph, str(avg_type), repr(f), out)
                compare("polygon %s %d %g" % (order, avg_type, f), read_pgm(out, exact=True).astype(np.int64),
                        polygon_form(img, list(order), avg_type, f))

    for dw, dh in ((20, 15), (97, 61), (3, 1), (1, 4), (41, 30)):
        run(tool, "image", "interpolate", src, str(dw), str(dh), out)
        compare("interpolate %dx%d" % (dw, dh), read_pgm(out, exact=True).astype(np.int64),
                interpolated(img, dw, dh))

    # Refusals: the factor outside (0, 1], a negative band.
    for args in (("border", "2", "0"), ("border", "2", "1.5"), ("border", "-1", "0.5")):
        result = subprocess.run([tool, "image", "tonedown", src, *args, out], capture_output=True,
                                text=True)
        if result.returncode == 0 or "ert_RangeError" not in result.stderr:
            sys.exit("tonedown %s was not refused: %s" % (args, result.stderr))

    # A graph painted over the image.
    nodes = [(6, 5), (34, 5), (34, 24), (6, 24), (20, 14)]
    graph = os.path.join(work, "graph.txt")
    write_graph(graph, nodes)
    bmp = os.path.join(work, "drawn.bmp")
    run(tool, "draw", graph, src, bmp)
    drawn = read_bmp24(bmp)
    assert drawn.shape == (30, 41, 3), drawn.shape
    for x, y in nodes:
        if tuple(drawn[y, x]) != (0, 255, 0):
            sys.exit("draw: the node at (%d, %d) is %s, not green" % (x, y, tuple(drawn[y, x])))
    for x, y in ((0, 29), (40, 0), (1, 1)):
        if tuple(drawn[y, x]) != (img[y, x],) * 3:
            sys.exit("draw: the image pixel (%d, %d) is %s, not grey %d" %
                     (x, y, tuple(drawn[y, x]), img[y, x]))
    grey = os.path.join(work, "drawn.pgm")
    run(tool, "image", "convert", bmp, grey)
    back = read_pgm(grey, exact=True).astype(np.int64)
    green = (38469 * 255 + 32768) >> 16
    for x, y in nodes:
        assert back[y, x] == green, (x, y, back[y, x])
    print("draw: %d node dots green, the image around them grey" % len(nodes))


if __name__ == "__main__":
    main()
