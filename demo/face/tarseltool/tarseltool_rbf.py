#!/usr/bin/python3
"""Checks `tarseltool rbf` against numpy.

Random centres (stored in the text form of ege_Cluster2D), their targets
under a smooth non-linear warp (binary form) and further points are handed
to the tool for each of the eleven kernels. The same map is built here in
double precision from its definition: the affine part fitted to all pairs
(numpy's lstsq for ets_LINEAR), the kernel matrix of the centres with the
widths of the automatic and the local kinds (K(i, j) is centre j's kernel
at centre i), the weights from numpy.linalg.solve, and the weighted kernel
sums. The centres must land on their targets within 1e-3, other points
match numpy within 1e-3 relative, and the printed stored form must carry
the labels and, for the automatic kinds, sigma = sqrt(smallest squared
distance between two centres).

usage: tarseltool_rbf.py TARSELTOOL WORKDIR
"""
import math
import os
import re
import subprocess
import sys

import numpy as np

from tarseltool_alt import write_binary, write_text

KERNELS = ["ege_RBF_IDENTITY", "ege_RBF_LINEAR", "ege_RBF_THIN_PLATE_SPLINE", "ege_RBF_GAUSSIAN",
           "ege_RBF_GAUSSIAN_AUTO", "ege_RBF_GAUSSIAN_AUTO_LOCAL", "ege_RBF_TRANS_FUNC",
           "ege_RBF_ONE_SIDE_CUBIC_SPLINE", "ege_RBF_HAIRY", "ege_RBF_HAIRY_AUTO",
           "ege_RBF_HAIRY_AUTO_LOCAL"]
TOLERANCE = 1e-3


def kernel(kind, r, width, sigma):
    """phi(r); |width| is the squared width of the Gaussian and hairy kinds."""
    if kind == "ege_RBF_LINEAR":
        return r
    if kind == "ege_RBF_THIN_PLATE_SPLINE":
        return np.where(r == 0, 0.0, r * r * np.log(np.where(r == 0, 1.0, r)))
    if kind.startswith("ege_RBF_GAUSSIAN"):
        return np.exp(-r * r / width)
    if kind == "ege_RBF_TRANS_FUNC":
        u = r / sigma
        return np.where(r <= sigma, 1 - 3 * u ** 2 + 2 * u ** 3, 0.0)
    if kind == "ege_RBF_ONE_SIDE_CUBIC_SPLINE":
        u = r / sigma
        return np.where(r <= sigma / 2, 1 - 6 * u ** 2 + 6 * u ** 3,
                        np.where(r <= sigma, 2 * (1 - u) ** 3, 0.0))
    return np.sqrt(r * r + width)


class Map:
    """The map of one kernel from its definition, in double precision."""

    def __init__(self, kind, src, dst):
        self.kind, self.src = kind, src
        design = np.column_stack([src, np.ones(len(src))])
        solution = np.linalg.lstsq(design, dst, rcond=None)[0]
        self.m, self.t = solution[:2].T, solution[2]
        self.sigma = 1.0
        n = len(src)
        d = np.sqrt(((src[:, None, :] - src[None, :, :]) ** 2).sum(2))
        squares = d * d
        smallest = squares[np.triu_indices(n, 1)].min()
        widths = np.full(n, self.sigma ** 2)
        if kind in ("ege_RBF_GAUSSIAN_AUTO", "ege_RBF_HAIRY_AUTO"):
            self.sigma = math.sqrt(smallest)
            widths[:] = smallest
        if kind.endswith("_LOCAL"):
            widths = np.array([squares[0, 1:].min()] +
                              [squares[i, :i].min() for i in range(1, n)])
        self.widths = widths
        if kind == "ege_RBF_IDENTITY":
            self.weights = np.zeros((n, 2))
            return
        k = kernel(kind, d, widths[None, :], self.sigma)
        rest = dst - (src @ self.m.T + self.t)
        self.weights = np.linalg.solve(k, rest)

    def __call__(self, points):
        r = np.sqrt(((points[:, None, :] - self.src[None, :, :]) ** 2).sum(2))
        sums = kernel(self.kind, r, self.widths[None, :], self.sigma) @ self.weights
        if self.kind == "ege_RBF_IDENTITY":
            sums = 0
        return points @ self.m.T + self.t + sums


def run_tool(tool, kind, alt, src, dst, points):
    done = subprocess.run([tool, "rbf", kind, alt, src, dst, points], capture_output=True,
                          text=True)
    return done.returncode, done.stdout, done.stderr


def parse(out, count):
    lines = out.split("\n")
    if lines[0] != "points %d" % count:
        return None, out
    mapped = np.array([[float(v) for v in line.split()] for line in lines[1:1 + count]])
    return mapped, "\n".join(lines[1 + count:])


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = np.random.default_rng(20240612)
    centres = rng.uniform(-4, 4, size=(10, 2))
    warp = lambda p: p + 0.3 * np.column_stack([np.sin(p[:, 1]), np.cos(p[:, 0])]) + [1.0, -0.5]
    targets = warp(centres)
    others = rng.uniform(-4, 4, size=(15, 2))
    src_file, dst_file = os.path.join(workdir, "src.txt"), os.path.join(workdir, "dst.bin")
    points_file = os.path.join(workdir, "points.txt")
    write_text(src_file, centres)
    write_binary(dst_file, targets)
    write_text(points_file, np.vstack([centres, others]))
    src = np.array(centres, dtype=np.float32).astype(np.float64)
    dst = np.array(targets, dtype=np.float32).astype(np.float64)
    points = np.array(np.vstack([centres, others]), dtype=np.float32).astype(np.float64)
    failures = []
    for kind in KERNELS:
        code, out, err = run_tool(tool, kind, "ets_LINEAR", src_file, dst_file, points_file)
        mapped, form = parse(out, len(points)) if code == 0 else (None, err)
        if mapped is None:
            failures.append("%s: exit %d, %r" % (kind, code, form))
            continue
        reference = Map(kind, src, dst)
        expected = reference(points)
        n = len(centres)
        if kind != "ege_RBF_IDENTITY":
            landed = np.abs(mapped[:n] - dst).max()
            if landed > TOLERANCE:
                failures.append("%s: centres off their targets by %g" % (kind, landed))
        relative = (np.abs(mapped - expected) / np.maximum(1.0, np.abs(expected))).max()
        if relative > TOLERANCE:
            failures.append("%s: %g from numpy's interpolation" % (kind, relative))
        labels = ["ege_RBFMap2D ege_RBFMap2D version = 1.01 \n", "\nsrc cluster = ege_Cluster2D",
                  "\ndst cluster = ege_Cluster2D", "\ntype = %s\n" % kind,
                  "\nalt type = ets_LINEAR\n", "\nsigma = "]
        missing = [label for label in labels if label not in form]
        if missing:
            failures.append("%s: the stored form lacks %r: %r" % (kind, missing, form))
        sigma = float(re.search(r"\nsigma = (\S+)\n", form).group(1))
        if abs(sigma - reference.sigma) > 1e-5 * reference.sigma:
            failures.append("%s: sigma %g, expected %g" % (kind, sigma, reference.sigma))
        print("%s: %d points, %.2g from numpy, sigma %g" % (kind, len(points), relative, sigma))
    # Bad input: an unknown kernel name, clusters of different sizes.
    code, out, err = run_tool(tool, "ege_rbf_linear", "ets_LINEAR", src_file, dst_file,
                              points_file)
    if code == 0 or "invalid string 'ege_rbf_linear'" not in err:
        failures.append("a lower-case kernel name not refused: %d %r" % (code, err))
    short_file = os.path.join(workdir, "short.txt")
    write_text(short_file, centres[:4])
    code, out, err = run_tool(tool, "ege_RBF_LINEAR", "ets_LINEAR", src_file, short_file,
                              points_file)
    if code == 0 or "incompatible size '10' '4'" not in err:
        failures.append("clusters of different sizes not refused: %d %r" % (code, err))
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
