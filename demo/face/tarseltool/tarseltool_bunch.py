#!/usr/bin/python3
"""Checks `tarseltool gabor bunch` on a synthetic face.

A face (a bright ellipse with two dark eye disks and a mouth bar) is drawn
here three times: twice with the face moved by known amounts, another skin
brightness and mouth length, from which `gabor mkbunch` builds a bunch graph
at the reference node positions (each rendering's jets taken at the nodes
moved by its shift), and once as the test image with the face moved by
(2, -1). `gabor bunch` must find every node (the best searched position
moved by its estimated displacement) within 1.5 pixels of its drawn
position in the test image. From the jets the tool dumps (the bank, every
bunch jet and the image jet at every searched position), the displacement
similarity of the jets (phase differences fitted level by level, lowest
frequency first, to the model phase1 - phase2 = kx·dx - ky·dy, then
Σ m1·m2·(1 - ε²/2)) is recomputed in numpy: per position the best bunch
jet, per node the best position, its jet index, similarity and
displacement, and the graph's mean must agree with the tool's output.

usage: tarseltool_bunch.py TARSELTOOL WORKDIR
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from pgmfile import write_pgm  # noqa: E402

SIZE = 128
CENTRE = (64.0, 60.0)
# Eyes, mouth centre and corners, relative to the face centre.
NODES = [(-16.0, -8.0), (16.0, -8.0), (0.0, 22.0), (-11.0, 22.0), (11.0, 22.0)]


def run(tool, *args):
    out, status, err = tool.run(args)
    if status != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(str(a) for a in args), err))
    return out


def face(shift, skin, mouth_half, rng):
    """The face moved by |shift| with some noise, as bytes."""
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(float)
    cx, cy = CENTRE[0] + shift[0], CENTRE[1] + shift[1]
    img = np.full((SIZE, SIZE), 60.0)
    img[((x - cx) / 34.0) ** 2 + ((y - cy) / 44.0) ** 2 <= 1.0] = skin
    for ex, ey in NODES[:2]:
        img[(x - cx - ex) ** 2 + (y - cy - ey) ** 2 <= 49.0] = 30.0
    mouth = (np.abs(x - cx) <= mouth_half) & (np.abs(y - cy - NODES[2][1]) <= 2.5)
    img[mouth] = 40.0
    img += rng.normal(0.0, 2.0, img.shape)
    return np.clip(np.rint(img), 0, 255)


def wrap16(value):
    return ((np.asarray(value, dtype=np.int64) + 32768) % 65536) - 32768


def code(radians):
    return np.rint(np.asarray(radians, dtype=np.float64) * 32768.0 / math.pi).astype(np.int64)


def disp_sim(jet1, jet2, ks, kabs):
    """The displacement similarity of two jets ((m, phase code) rows) and
    the displacement."""
    n = len(ks)
    d = np.zeros(2)
    phi = np.zeros(2)
    gxx = gxy = gyy = 0.0
    m1, p1 = jet1[:, 0], jet1[:, 1].astype(np.int64)
    m2, p2 = jet2[:, 0], jet2[:, 1].astype(np.int64)
    for j in range(n - 1, -1, -1):
        u, v = ks[j, 0], -ks[j, 1]
        p = u * d[0] + v * d[1]
        delta = wrap16(p1[j] - p2[j] - code(p)) * math.pi / 32768.0 + p
        w = m1[j] * m2[j]
        phi += (u * w * delta, v * w * delta)
        gxx += u * u * w
        gxy += u * v * w
        gyy += v * v * w
        if j == 0 or kabs[j] + 0.001 < kabs[j - 1]:
            det = gxx * gyy - gxy * gxy
            if det != 0:
                d = np.array([(gyy * phi[0] - gxy * phi[1]) / det,
                              (gxx * phi[1] - gxy * phi[0]) / det])
    eps = wrap16(p1 - p2 - code(ks[:, 0] * d[0] - ks[:, 1] * d[1])) * math.pi / 32768.0
    return float(np.sum(m1 * m2 * (1.0 - eps * eps / 2.0))), d


def read_dump(path):
    ks, kabs, bunches, cells = [], [], {}, {}
    for line in open(path):
        f = line.split()
        if f[0] == "k":
            ks.append((float(f[2]), float(f[3])))
            kabs.append(float(f[4]))
        elif f[0] == "bunch":
            bunches.setdefault(int(f[1]), []).append(np.array(f[3:], float).reshape(-1, 2))
        elif f[0] == "cell":
            cells.setdefault(int(f[1]), []).append(
                ((float(f[2]), float(f[3])), np.array(f[4:], float).reshape(-1, 2)))
    return np.array(ks), np.array(kabs), bunches, cells


def main():
    tool, work = JobTool(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(27)
    renderings = [((3.0, 2.0), 180.0, 12.0), ((-2.0, -3.0), 200.0, 14.0)]
    args = []
    for k, (shift, skin, mouth) in enumerate(renderings):
        path = os.path.join(work, "face%d.pgm" % k)
        write_pgm(path, face(shift, skin, mouth, rng))
        args += [path, shift[0], shift[1]]
    nodes = os.path.join(work, "nodes.txt")
    with open(nodes, "w") as f:
        for nx, ny in NODES:
            f.write("%g %g\n" % (CENTRE[0] + nx, CENTRE[1] + ny))
    graph = os.path.join(work, "bunch.graph")
    run(tool, "gabor", "mkbunch", graph, nodes, *args)
    moved = (2.0, -1.0)
    test = os.path.join(work, "test.pgm")
    write_pgm(test, face(moved, 190.0, 13.0, rng))
    dump = os.path.join(work, "bunch.dump")
    out = run(tool, "gabor", "bunch", test, graph, 4, dump).split("\n")
    found = [line.split() for line in out if line.startswith("node ")]
    mean = float([line for line in out if line.startswith("mean ")][0].split()[1])
    if len(found) != len(NODES):
        sys.exit("bunch: %d nodes reported, %d expected" % (len(found), len(NODES)))
    ks, kabs, bunches, cells = read_dump(dump)
    sims = []
    for i, (nx, ny) in enumerate(NODES):
        x, y, jet, sim = float(found[i][2]), float(found[i][3]), int(found[i][5]), float(found[i][7])
        cell = (float(found[i][9]), float(found[i][10]))
        want = (CENTRE[0] + nx + moved[0], CENTRE[1] + ny + moved[1])
        if math.hypot(x - want[0], y - want[1]) > 1.5:
            sys.exit("node %d at (%g, %g), drawn at (%g, %g)" % (i, x, y, want[0], want[1]))
        # numpy: the best bunch jet per searched position, the first best
        # position.
        # position, the node there moved by the displacement.
        best = (-1e30, None, -1, None)
        for pos, image_jet in cells[i]:
            cell_best, cell_jet, cell_d = 0.0, -1, np.zeros(2)
            for j, bunch_jet in enumerate(bunches[i]):
                s, d = disp_sim(bunch_jet, image_jet, ks, kabs)
                if s > cell_best:
                    cell_best, cell_jet, cell_d = s, j, d
            if cell_best > best[0]:
                best = (cell_best, pos, cell_jet, np.array(pos) + cell_d)
        if (best[1] != cell or best[2] != jet or abs(best[0] - sim) > 1e-4
                or np.max(np.abs(best[3] - (x, y))) > 1e-3):
            sys.exit("node %d: tool (%g, %g) at %s jet %d sim %.6f, numpy %s at %s jet %d sim %.6f"
                     % (i, x, y, cell, jet, sim, best[3], best[1], best[2], best[0]))
        sims.append(sim)
    if abs(np.mean(sims) - mean) > 1e-4:
        sys.exit("mean %.6f, numpy %.6f" % (mean, np.mean(sims)))
    print("bunch: %d nodes within 1.5 pixels, numpy agrees, mean %.4f" % (len(NODES), mean))


if __name__ == "__main__":
    main()
