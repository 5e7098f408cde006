#!/usr/bin/python3
"""Checks `tarseltool pose` against numpy.

1,000 random poses (tilt and pan within ±85 degrees, roll within ±180) go
through `pose vec` in both Euler conventions; each matrix must equal the
rotation product Rz(r)·Ry(−p)·Rx(−t) (convention 0) or Rz(r)·Rx(−t)·Ry(−p)
(convention 1) to 1e-4. The same matrices, scaled by a random factor, go
through `pose mat`: the angles must come back to 2e-3 degrees (single
precision matrices) and the scale to 1e-4 relative.

usage: tarseltool_pose.py TARSELTOOL
"""
import subprocess
import sys

import numpy as np


def rx(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def ry(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


def rz(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def rotation(tilt, pan, roll, convention):
    t, p, r = np.radians([tilt, pan, roll])
    if convention == 0:
        return rz(r) @ ry(-p) @ rx(-t)
    return rz(r) @ rx(-t) @ ry(-p)


def run(tool, args, lines):
    out = subprocess.run([tool, "pose"] + args, input="\n".join(lines) + "\n", check=True,
                         capture_output=True, text=True).stdout
    return np.array([[float(v) for v in line.split()] for line in out.splitlines()])


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(20261216)
    poses = np.column_stack([rng.uniform(-85, 85, 1000), rng.uniform(-85, 85, 1000),
                             rng.uniform(-180, 180, 1000)])
    scales = rng.uniform(0.5, 3.0, 1000)
    failures = 0
    for convention in (0, 1):
        want = np.array([rotation(*pose, convention).reshape(9) for pose in poses])
        got = run(tool, ["vec", str(convention)], ["%.9g %.9g %.9g" % tuple(p) for p in poses])
        err = np.abs(got - want).max()
        if err > 1e-4:
            failures += 1
            print("convention %d: matrix error %g" % (convention, err))
        scaled = want * scales[:, None]
        back = run(tool, ["mat", str(convention)], [" ".join("%.9g" % v for v in m) for m in scaled])
        angle_err = max(np.abs(back[:, 0:3] - poses).max(), np.abs(back[:, 3:6] - poses).max())
        scale_err = np.abs(back[:, 6] / scales - 1).max()
        if angle_err > 2e-3 or scale_err > 1e-4:
            failures += 1
            print("convention %d: angle error %g, scale error %g" % (convention, angle_err, scale_err))
    bad = subprocess.run([tool, "pose", "vec", "2"], input="1 2 3\n", capture_output=True, text=True)
    if bad.returncode != 1 or "unhandled convention '2'" not in bad.stderr:
        failures += 1
        print("convention 2: exit %d, %r" % (bad.returncode, bad.stderr))
    if failures:
        sys.exit(1)
    print("pose: 1000 poses in both conventions agree with numpy")


if __name__ == "__main__":
    main()
