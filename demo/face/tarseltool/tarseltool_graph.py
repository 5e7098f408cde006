#!/usr/bin/python3
"""Checks `tarseltool graph align` and `graph transform` against numpy.

Random landmark graphs are stored in the 1.01 text form: a reference graph
and a found graph made from it by a random affine map with a little noise
(node 0 carries the id -1 in both, so it never corresponds). The tool's 2D
and 3D linear maps must match numpy's least-squares fits of the common
nodes, the similarity the formula r / (r + d), the convex hull a
brute-force hull (every ordered pair with all other points on its left is
an edge, walked counter-clockwise from the lowest y), and the warped graph
the least-squares 2D map plus inverse-square-distance residuals computed
here in double precision. `graph transform` must give T S⁻¹ of the centred
sums, and for targets in the plane z = 0 the completed third row.
`graph depth` must give each node the mean of the non-zero pixels that the
growing search squares count (inner rows again at every radius), run here
radius by radius as defined, on sparse random PGM images.

usage: tarseltool_graph.py TARSELTOOL WORKDIR
"""
import math
import os
import re
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import write_pgm  # noqa: E402
from tarselrun import run  # noqa: E402

TOLERANCE = 1e-3


def f32(values):
    return np.asarray(values, dtype=np.float32).astype(np.float64)


def write_graph(path, ids, points, hex_groups=False):
    with open(path, "w") as f:
        f.write("egp_SpatialGraph 1.01\nraw tag = \"\" spatial tag = \"\"\n"
                "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n"
                "nodes: \n")
        for node_id, (x, y, z) in zip(ids, points):
            groups = "0X80000000" if hex_groups else "2147483648"
            f.write("  id = %4i bf = %s pos = ( %.9g, %.9g, %.9g )\n" % (node_id, groups, x, y, z))
        f.write("end_of_nodes\n")


def numbers(line, label):
    parts = line.split()
    if parts[0] != label:
        sys.exit("expected '%s', got '%s'" % (label, line))
    return np.array([float(v) for v in parts[1:]])


def close(name, got, want, scale=1.0):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    if got.shape != want.shape or not np.all(np.abs(got - want) <= TOLERANCE * max(scale, 1.0)):
        sys.exit("%s: got %s, expected %s" % (name, got, want))


def lstsq_affine(p, q):
    a = np.hstack([p, np.ones((len(p), 1))])
    sol, *_ = np.linalg.lstsq(a, q, rcond=None)
    return sol[:-1].T, sol[-1]


def brute_hull(points):
    n = len(points)
    edges = {}
    for i in range(n):
        for j in range(n):
            if i == j:
                continue
            d = points[j] - points[i]
            left = all(d[0] * (points[k][1] - points[i][1]) - d[1] * (points[k][0] - points[i][0]) > 0
                       for k in range(n) if k not in (i, j))
            if left:
                edges[i] = j
    start = min(range(n), key=lambda k: points[k][1])
    hull = [start]
    while edges[hull[-1]] != start:
        hull.append(edges[hull[-1]])
    return [points[k] for k in hull]


def expected_warp(src, ref, warped):
    s, w = ref[:, :2], warped[:, :2]
    n = len(s)
    factor = float(np.float32(1.0 / n))
    f, e = s.sum(0) * factor, w.sum(0) * factor
    a, b = s - f, w - e
    sxx, syy, sxy = (a[:, 0] ** 2).sum(), (a[:, 1] ** 2).sum(), (a[:, 0] * a[:, 1]).sum()
    m = (b.T @ a) @ np.linalg.inv(np.array([[sxx, sxy], [sxy, syy]]))
    r = b - a @ m.T
    out = []
    for c in src[:, :2]:
        d2 = ((c - s) ** 2).sum(1)
        wts = np.where(d2 < 1e-10, 1e10, 1 / np.maximum(d2, 1e-300))
        out.append(m @ (c - f) + e + (wts[:, None] * r).sum(0) / wts.sum())
    return np.array(out)


def expected_transform(a, b, complete):
    ca, cb = a - a.mean(0), b - b.mean(0)
    s, t = ca.T @ ca, cb.T @ ca
    m = t @ np.linalg.inv(s)
    if complete and np.all(np.abs(m[2]) < 1e-6):
        o = m[1, 0] * m[1, 2] + m[0, 0] * m[0, 2]
        v = m[1, 1] * m[1, 2] + m[0, 1] * m[0, 2]
        g = (m[0, 0] ** 2 + m[0, 1] ** 2 + m[1, 0] ** 2 + m[1, 1] ** 2) / 4 - (m[0, 2] ** 2 + m[1, 2] ** 2) / 2
        d = math.sqrt(g + math.sqrt((o * o + v * v) / 2 + g * g))
        if m[0, 0] * m[1, 1] - m[1, 0] * m[0, 1] < 0:
            d = -d
        m[2] = [-o / d, -v / d, d]
    return m


def expected_depth(pixels, x, y, factor, min_count):
    height, width = pixels.shape
    cx, cy = int(x), int(y)
    total, count, radius = 0.0, 0, 0
    while True:
        touched = False
        for dy in range(-radius, radius + 1):
            row = cy + dy
            if abs(dy) == radius and radius > 0:
                columns = (cx - radius, cx + radius)
            else:
                columns = range(cx - radius, cx + radius + 1)
            for col in columns:
                if 0 <= row < height and 0 <= col < width:
                    touched = True
                    if pixels[row, col] != 0:
                        total += float(pixels[row, col])
                        count += 1
        if count >= min_count or not touched:
            break
        radius += 1
    return factor * total / count if count else 0.0


def check_depth(tool, work, rng):
    for trial, (width, height, density, min_count) in enumerate(
            ((40, 30, 0.05, 1), (40, 30, 0.05, 7), (23, 17, 0.3, 20), (12, 10, 0.03, 50))):
        pixels = np.where(rng.uniform(size=(height, width)) < density,
                          rng.integers(1, 256, (height, width)), 0)
        pixels[0, 0] = 200
        image_path = os.path.join(work, "depth%d.pgm" % trial)
        write_pgm(image_path, pixels)
        points = np.column_stack([rng.uniform(-3, width + 3, 30), rng.uniform(-3, height + 3, 30),
                                  rng.uniform(-5, 5, 30)])
        points = f32(np.vstack([points, [[0.5, 0.5, 1], [width - 0.5, height - 0.5, 1]]]))
        graph_path = os.path.join(work, "depth%d.txt" % trial)
        write_graph(graph_path, range(len(points)), points)
        factor = -0.25 if trial % 2 else 1.5
        lines = run(tool, "graph", "depth", graph_path, image_path, str(factor), str(min_count)).splitlines()
        got = np.array([[float(v) for v in line.split()] for line in lines])
        want = [expected_depth(pixels, x, y, factor, min_count) for x, y, _ in points]
        close("depth ids", got[:, 0], np.arange(len(points)))
        close("depth z", got[:, 1], want, 255)
    result = subprocess.run([tool, "graph", "depth", graph_path, image_path, "1", "0"],
                            capture_output=True, text=True)
    if result.returncode != 1 or "minAveragePixelsA < 1" not in result.stderr:
        sys.exit("depth with no pixels to average: %d %s" % (result.returncode, result.stderr))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(95)
    for trial in range(6):
        n = 8 + 3 * trial
        ids = list(range(n))
        ids[0] = -1
        ref = f32(np.column_stack([rng.uniform(0, 200, n), rng.uniform(0, 150, n), rng.uniform(-20, 20, n)]))
        lin = np.eye(3) + rng.normal(0, 0.3, (3, 3))
        found = f32(ref @ lin.T + rng.normal(0, 20, 3) + rng.normal(0, 0.5, (n, 3)))
        ref_path, found_path = os.path.join(work, "ref%d.txt" % trial), os.path.join(work, "found%d.txt" % trial)
        write_graph(ref_path, ids, ref)
        write_graph(found_path, ids, found, hex_groups=True)
        lines = run(tool, "graph", "align", ref_path, found_path).splitlines()
        common = slice(1, n)
        m2, v2 = lstsq_affine(ref[common, :2], found[common, :2])
        if lines[0] != "alt2d ets_LINEAR":
            sys.exit("unexpected first line '%s'" % lines[0])
        close("alt2d mat", numbers(lines[1], "mat"), m2.flatten())
        close("alt2d vec", numbers(lines[2], "vec"), v2, 100)
        m3, v3 = lstsq_affine(ref[common], found[common])
        close("alt3d mat", numbers(lines[4], "mat"), m3.flatten())
        close("alt3d vec", numbers(lines[5], "vec"), v3, 100)
        c1, c2 = ref[common, :2], found[common, :2]
        radius = min(math.sqrt(((c - c.mean(0)) ** 2).sum(1).mean()) for c in (c1, c2))
        dist = math.sqrt(((c1 - c2) ** 2).sum(1).mean())
        close("sim", numbers(lines[6], "sim"), [radius / (radius + dist)])
        count = int(numbers(lines[7], "hull")[0])
        hull = np.array([numbers("p " + lines[8 + k], "p") for k in range(count)])
        close("hull", hull, np.array(brute_hull(ref[:, :2])))
        rest = lines[8 + count:]
        if rest[0] != "warped":
            sys.exit("expected 'warped', got '%s'" % rest[0])
        pos = [re.search(r"pos = \( ([^,]+), ([^,]+), ([^)]+) \)", line) for line in rest]
        warped = np.array([[float(m.group(k)) for k in (1, 2, 3)] for m in pos if m])
        close("warp", warped[:, :2], expected_warp(ref, ref, found), 200)
        close("warp z", warped[:, 2], np.zeros(n))

        # The 3D linear map: a general target, then one in the plane z = 0.
        flat = found.copy()
        flat[:, 2] = 0
        flat_path = os.path.join(work, "flat%d.txt" % trial)
        write_graph(flat_path, ids, flat)
        for target, path in ((found, found_path), (flat, flat_path)):
            out = run(tool, "graph", "transform", ref_path, path).splitlines()
            close("transform", numbers(out[0], "mat"), expected_transform(ref, target, False).flatten())
            close("completed", numbers(out[1], "completed"), expected_transform(ref, target, True).flatten())

    check_depth(tool, work, rng)

    # Bad input: graphs of different sizes for the warp, another class.
    write_graph(os.path.join(work, "small.txt"), [1, 2], [(0, 0, 0), (1, 1, 0)])
    result = subprocess.run([tool, "graph", "align", ref_path, os.path.join(work, "small.txt")],
                            capture_output=True, text=True)
    if result.returncode != 1 or "different topologies" not in result.stderr:
        sys.exit("graphs of different sizes: %d %s" % (result.returncode, result.stderr))
    print("tarseltool graph: 6 random graph pairs and 4 depth images match numpy")


if __name__ == "__main__":
    main()
