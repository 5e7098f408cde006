#!/usr/bin/python3
"""Checks `tarseltool alt` against numpy.

A random cluster and two copies of it (rotated, scaled and moved, one of
them also mirrored, both with a little noise) are stored: the source in the
text form, the copies in the binary form of ege_Cluster2D. For every kind of
map the tool's estimate must match, to 1e-4, the estimate computed here in
double precision from the definition of each kind; the least-squares kinds
(ets_LINEAR, ets_RIGID_L2 and ets_RIGID_MIRROR_L2) must also be the optimum
that numpy's lstsq finds. ets_TRANS_SCALE_XYZ has no 2D estimate and must
be refused.

usage: tarseltool_alt.py TARSELTOOL WORKDIR
"""
import math
import os
import re
import struct
import subprocess
import sys

import numpy as np

KINDS = ["ets_IDENTITY", "ets_TRANS", "ets_TRANS_SCALE", "ets_RIGID", "ets_LINEAR",
         "ets_TRANS_SCALE_XYZ", "ets_RIGID_MIRROR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2"]
TOLERANCE = 1e-4


def write_text(path, points):
    with open(path, "w") as f:
        f.write("ege_Cluster2D 1.00 size = %d\n" % len(points))
        for x, y in points:
            f.write("( %.9g, %.9g )\n" % (x, y))


def write_binary(path, points):
    # Class id (0, io type 3, id 0x3002), version 100, count, the floats.
    data = bytes([0, 3]) + struct.pack("<Iii", 0x3002, 100, len(points))
    for x, y in points:
        data += struct.pack("<ff", x, y)
    with open(path, "wb") as f:
        f.write(data)


def as_float32(points):
    return np.array(points, dtype=np.float32).astype(np.float64)


def angle_terms(a, b):
    if abs(a) < 1e-20:
        return 0.0, 1.0
    c = math.sqrt(1.0 / ((b / a) ** 2 + 1.0))
    return c, math.sqrt(1.0 - c * c)


def best(candidates):
    value, chosen = -3.4028234663852886e38, candidates[0][1]
    for v, m in candidates:
        if v > value:
            value, chosen = v, m
    return np.array(chosen)


def definition(p_all, q_all, kind):
    """The map (M, t) of one kind, from the definition of the estimation."""
    n = len(p_all)
    if n <= 2 and kind in ("ets_LINEAR", "ets_RIGID_MIRROR"):
        kind = "ets_RIGID"
    if n <= 1 and kind in ("ets_TRANS_SCALE", "ets_RIGID", "ets_RIGID_MIRROR"):
        kind = "ets_TRANS"
    if n == 0 or kind == "ets_IDENTITY":
        return np.eye(2), np.zeros(2)
    cs, ct = p_all.mean(0), q_all.mean(0)
    p, q = p_all - cs, q_all - ct
    spp, sqq = (p ** 2).sum(), (q ** 2).sum()
    sxx, sxy = (p[:, 0] * q[:, 0]).sum(), (p[:, 0] * q[:, 1]).sum()
    syx, syy = (p[:, 1] * q[:, 0]).sum(), (p[:, 1] * q[:, 1]).sum()
    a, b = sxx + syy, sxy - syx
    s = math.sqrt(sqq / spp)
    if kind == "ets_TRANS":
        return np.eye(2), ct - cs
    if kind == "ets_TRANS_SCALE":
        return s * np.eye(2), ct - s * cs
    if kind in ("ets_RIGID", "ets_RIGID_MIRROR"):
        c, si = angle_terms(a, b)
        candidates = [(c * a + si * b, [[c, -si], [si, c]]),
                      (c * a - si * b, [[c, si], [-si, c]]),
                      (-c * a + si * b, [[-c, -si], [si, -c]]),
                      (-c * a - si * b, [[-c, si], [-si, -c]])]
        if kind == "ets_RIGID_MIRROR":
            a2, b2 = syy - sxx, -(sxy + syx)
            cr, sr = angle_terms(a2, b2)
            candidates += [(cr * a2 + sr * b2, [[-cr, -sr], [-sr, cr]]),
                           (cr * a2 - sr * b2, [[-cr, sr], [sr, cr]]),
                           (-cr * a2 + sr * b2, [[cr, -sr], [-sr, -cr]]),
                           (-cr * a2 - sr * b2, [[cr, sr], [sr, -cr]])]
        r = best(candidates)
        return s * r, ct - s * (r @ cs)
    if kind == "ets_LINEAR":
        q2 = q_all - cs
        pxx, pxy, pyy = (p[:, 0] ** 2).sum(), (p[:, 0] * p[:, 1]).sum(), (p[:, 1] ** 2).sum()
        cxx, cxy = (p[:, 0] * q2[:, 0]).sum(), (p[:, 0] * q2[:, 1]).sum()
        cyx, cyy = (p[:, 1] * q2[:, 0]).sum(), (p[:, 1] * q2[:, 1]).sum()
        d = pxx * pyy - pxy ** 2
        m = np.array([[pyy * cxx - pxy * cyx, pxx * cyx - pxy * cxx],
                      [pyy * cxy - pxy * cyy, pxx * cyy - pxy * cxy]]) / d
        return m, ct - m @ cs
    m1 = np.array([[a, -b], [b, a]]) / spp
    if kind == "ets_RIGID_L2":
        return m1, ct - m1 @ cs
    m2 = np.array([[sxx - syy, sxy + syx], [sxy + syx, -(sxx - syy)]]) / spp
    t1, t2 = ct - m1 @ cs, ct - m2 @ cs
    e1 = ((p_all @ m1.T + t1 - q_all) ** 2).sum()
    e2 = ((p_all @ m2.T + t2 - q_all) ** 2).sum()
    return (m1, t1) if e2 > e1 else (m2, t2)


def least_squares(p_all, q_all, kind):
    """The optimum of the least-squares kinds, found by numpy's lstsq."""
    n = len(p_all)
    x, y = p_all[:, 0], p_all[:, 1]
    one, zero = np.ones(n), np.zeros(n)
    if kind == "ets_LINEAR":
        design = np.column_stack([p_all, one])
        solution = np.linalg.lstsq(design, q_all, rcond=None)[0]
        return solution[:2].T, solution[2]
    fits = []
    for mirrored in ([False, True] if kind == "ets_RIGID_MIRROR_L2" else [False]):
        if mirrored:  # [[a, b], [b, -a]]
            rows = np.vstack([np.column_stack([x, y, one, zero]),
                              np.column_stack([-y, x, zero, one])])
        else:  # [[a, -b], [b, a]]
            rows = np.vstack([np.column_stack([x, -y, one, zero]),
                              np.column_stack([y, x, zero, one])])
        target = np.concatenate([q_all[:, 0], q_all[:, 1]])
        (a, b, tx, ty), residual = np.linalg.lstsq(rows, target, rcond=None)[:2]
        m = np.array([[a, b], [b, -a]]) if mirrored else np.array([[a, -b], [b, a]])
        fits.append((float(residual[0]), m, np.array([tx, ty])))
    error, m, t = min(fits, key=lambda fit: fit[0])
    return m, t


NUMBER = r"(-?[0-9.]+(?:e[-+][0-9]+)?|-?inf|-?nan)"
FORM = re.compile(r"^(\S+)\nets_Float2DAlt mat = ets_Float2DMat \( \( %s, %s \), \( %s, %s \) \)\n"
                  r"vec = \( %s, %s \)\n$" % ((NUMBER,) * 6))


def run_tool(tool, kind, source, target):
    done = subprocess.run([tool, "alt", kind, source, target], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def close(ours, expected):
    return all(abs(o - e) <= TOLERANCE * max(1.0, abs(e)) for o, e in zip(ours, expected))


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = np.random.default_rng(20240501)
    source = rng.uniform(-5, 5, size=(12, 2))
    angle, scale, shift = 0.7, 1.3, np.array([2.5, -1.5])
    rotation = np.array([[math.cos(angle), -math.sin(angle)], [math.sin(angle), math.cos(angle)]])
    copies = {"rotated": rotation, "mirrored": rotation @ np.array([[-1.0, 0.0], [0.0, 1.0]])}
    source_file = os.path.join(workdir, "source.txt")
    write_text(source_file, source)
    p = as_float32(source)
    failures = []
    for name, linear in copies.items():
        target = source @ (scale * linear).T + shift + rng.normal(0, 0.05, size=source.shape)
        target_file = os.path.join(workdir, name + ".bin")
        write_binary(target_file, target)
        q = as_float32(target)
        for kind in KINDS:
            code, out, err = run_tool(tool, kind, source_file, target_file)
            if kind == "ets_TRANS_SCALE_XYZ":
                if code == 0 or "altType 'ets_TRANS_SCALE_XYZ' is not handled" not in err:
                    failures.append("%s %s: not refused (%d, %r)" % (name, kind, code, err))
                continue
            match = FORM.match(out)
            if code != 0 or not match or match.group(1) != kind:
                failures.append("%s %s: exit %d, output %r %r" % (name, kind, code, out, err))
                continue
            ours = [float(v) for v in match.groups()[1:]]
            m, t = definition(p, q, kind)
            expected = list(m.ravel()) + list(t)
            if not close(ours, expected):
                failures.append("%s %s: %s, expected %s" % (name, kind, ours, expected))
            if kind in ("ets_LINEAR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2"):
                m, t = least_squares(p, q, kind)
                optimum = list(m.ravel()) + list(t)
                if not close(ours, optimum):
                    failures.append("%s %s: %s, least squares %s" % (name, kind, ours, optimum))
            print("%s %s: %s" % (name, kind, " ".join("%.6g" % v for v in ours)))
        # The mirrored copy is told apart only by the kinds that may reflect.
        code, out, err = run_tool(tool, "ets_RIGID_MIRROR", source_file, target_file)
        a11, a12, a21, a22 = [float(v) for v in FORM.match(out).groups()[1:5]]
        if (a11 * a22 - a12 * a21 < 0) != (name == "mirrored"):
            failures.append("%s ets_RIGID_MIRROR: determinant of the wrong sign" % name)
    # Bad input: clusters of different sizes, and a file that holds no cluster.
    short_file = os.path.join(workdir, "short.txt")
    write_text(short_file, source[:5])
    code, out, err = run_tool(tool, "ets_RIGID", source_file, short_file)
    if code == 0 or "clusterA.size() = '5' differs from size() = '12'" not in err:
        failures.append("different sizes not refused: %d %r" % (code, err))
    other_file = os.path.join(workdir, "other.txt")
    with open(other_file, "w") as f:
        f.write("ebs_IntObj 4 ")
    code, out, err = run_tool(tool, "ets_RIGID", source_file, other_file)
    if code == 0 or "not a cluster" not in err:
        failures.append("a file without a cluster not refused: %d %r" % (code, err))
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
