#!/usr/bin/python3
"""Checks `tarseltool alt3d` against numpy.

A random 3D cluster and two copies of it (rotated, scaled and moved, one of
them also mirrored, both with a little noise) are stored: the source in the
text form, the copies in the binary form of ege_Cluster3D. For every kind
that the 3D estimation handles the tool's map must match, to 1e-4, the map
computed here in double precision: the rigid fit from numpy's SVD of the
cross matrix (R = U Vᵀ, whose determinant is left as it comes, so that the
mirrored copy gives a reflection), the linear fit as numpy's lstsq, the
scales from the spreads. The kinds that only the 2D estimation has, and
clusters of different sizes, must be refused.

usage: tarseltool_alt3d.py TARSELTOOL WORKDIR
"""
import math
import os
import re
import struct
import subprocess
import sys

import numpy as np

KINDS = ["ets_IDENTITY", "ets_TRANS", "ets_TRANS_SCALE", "ets_RIGID", "ets_LINEAR",
         "ets_TRANS_SCALE_XYZ"]
REFUSED = ["ets_RIGID_MIRROR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2"]
TOLERANCE = 1e-4


def write_text(path, points):
    with open(path, "w") as f:
        f.write("ege_Cluster3D ege_Object3D version = 1.00 \n"
                "version nr. of ege_Cluster3D = 1.00 \nsize = %d\n" % len(points))
        for x, y, z in points:
            f.write("( %.9g, %.9g, %.9g )\n" % (x, y, z))


def write_binary(path, points):
    # Class id (0, io type 3, id 0x3006), both versions 100, count, floats.
    data = bytes([0, 3]) + struct.pack("<Iiii", 0x3006, 100, 100, len(points))
    for point in points:
        data += struct.pack("<fff", *point)
    with open(path, "wb") as f:
        f.write(data)


def expected_map(p_all, q_all, kind):
    cs, ct = p_all.mean(0), q_all.mean(0)
    p, q = p_all - cs, q_all - ct
    s = math.sqrt((q ** 2).sum() / (p ** 2).sum())
    if kind == "ets_IDENTITY":
        return np.eye(3), np.zeros(3)
    if kind == "ets_TRANS":
        m = np.eye(3)
    elif kind == "ets_TRANS_SCALE":
        m = s * np.eye(3)
    elif kind == "ets_TRANS_SCALE_XYZ":
        m = np.diag(np.sqrt((q ** 2).sum(0) / (p ** 2).sum(0)))
    elif kind == "ets_RIGID":
        u, _, vt = np.linalg.svd(q.T @ p)
        m = s * (u @ vt)
    else:
        design = np.column_stack([p_all, np.ones(len(p_all))])
        m = np.linalg.lstsq(design, q_all, rcond=None)[0][:3].T
    return m, ct - m @ cs


NUMBER = r"(-?[0-9.]+(?:e[-+][0-9]+)?|-?inf|-?nan)"
FORM = re.compile(r"^(\S+)\nmat%s\nvec%s\n$" % ((" " + NUMBER) * 9, (" " + NUMBER) * 3))


def run_tool(tool, kind, source, target):
    done = subprocess.run([tool, "alt3d", kind, source, target], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = np.random.default_rng(20240611)
    source = rng.uniform(-5, 5, size=(14, 3))
    axis = np.array([0.3, -0.5, 0.8]) / np.linalg.norm([0.3, -0.5, 0.8])
    angle, scale, shift = 0.9, 1.4, np.array([2.5, -1.5, 0.75])
    cross = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    rotation = np.eye(3) + math.sin(angle) * cross + (1 - math.cos(angle)) * cross @ cross
    copies = {"rotated": rotation, "mirrored": rotation @ np.diag([-1.0, 1.0, 1.0]),
              "stretched": np.diag([0.5, 2.0, 1.25]) @ rotation}
    source_file = os.path.join(workdir, "source.txt")
    write_text(source_file, source)
    p = np.array(source, dtype=np.float32).astype(np.float64)
    failures = []
    for name, linear in copies.items():
        target = source @ (scale * linear).T + shift + rng.normal(0, 0.02, size=source.shape)
        target_file = os.path.join(workdir, name + ".bin")
        write_binary(target_file, target)
        q = np.array(target, dtype=np.float32).astype(np.float64)
        for kind in KINDS:
            code, out, err = run_tool(tool, kind, source_file, target_file)
            match = FORM.match(out)
            if code != 0 or not match or match.group(1) != kind:
                failures.append("%s %s: exit %d, output %r %r" % (name, kind, code, out, err))
                continue
            ours = np.array([float(v) for v in match.groups()[1:]])
            m, t = expected_map(p, q, kind)
            expected = np.concatenate([m.ravel(), t])
            if np.any(np.abs(ours - expected) > TOLERANCE * np.maximum(1.0, np.abs(expected))):
                failures.append("%s %s: %s, expected %s" % (name, kind, ours, expected))
            if kind == "ets_RIGID":
                determinant = np.linalg.det(ours[:9].reshape(3, 3))
                if (determinant < 0) != (name == "mirrored"):
                    failures.append("%s ets_RIGID: determinant %g" % (name, determinant))
            print("%s %s: %s" % (name, kind, " ".join("%.6g" % v for v in ours)))
    for kind in REFUSED:
        code, out, err = run_tool(tool, kind, source_file, target_file)
        if code == 0 or "altType '%s' is not handled" % kind not in err:
            failures.append("%s not refused: %d %r" % (kind, code, err))
    short_file = os.path.join(workdir, "short.txt")
    write_text(short_file, source[:5])
    code, out, err = run_tool(tool, "ets_RIGID", source_file, short_file)
    if code == 0 or "clusterA.size() = '5' differs from size() = '14'" not in err:
        failures.append("different sizes not refused: %d %r" % (code, err))
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
