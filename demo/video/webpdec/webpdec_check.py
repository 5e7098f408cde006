#!/usr/bin/python3
"""Checks the WebP decode tool's rescaled planes against a numpy model of
the rescaler's fixed-point rules, applied to the tool's unscaled planes of
the same file (the loop filter bypassed in both, as scaling may skip it)."""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from webp_rescale import rescale  # noqa: E402


def planes(path, w, h):
    data = np.fromfile(path, dtype=np.uint8)
    uw, uh = (w + 1) // 2, (h + 1) // 2
    y = data[: w * h].reshape(h, w)
    u = data[w * h: w * h + uw * uh].reshape(uh, uw)
    v = data[w * h + uw * uh: w * h + 2 * uw * uh].reshape(uh, uw)
    return y, u, v


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--seed", required=True, help="fuzz seed: four control bytes, then a file")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        picture = os.path.join(tmp, "in.webp")
        with open(args.seed, "rb") as f:
            data = f.read()[4:]
        with open(picture, "wb") as f:
            f.write(data)
        plain = os.path.join(tmp, "plain.yuv")
        out = subprocess.run([args.tool, picture, plain, "--cs", "7", "--no-filter"],
                             capture_output=True, text=True, check=True).stdout
        print(out.strip())
        w, h = [int(t) for t in out.split()[1:4:2]]
        ref = planes(plain, w, h)
        failures = 0
        for sw, sh in [(30, 20), (100, 70), (64, 13), (1, 1), (7, 61), (w, h)]:
            scaled = os.path.join(tmp, "scaled.yuv")
            subprocess.run([args.tool, picture, scaled, "--cs", "7", "--no-filter", "--scale",
                            "%d,%d" % (sw, sh)], capture_output=True, check=True)
            got = planes(scaled, sw, sh)
            want = (rescale(ref[0], sw, sh), rescale(ref[1], (sw + 1) // 2, (sh + 1) // 2),
                    rescale(ref[2], (sw + 1) // 2, (sh + 1) // 2))
            for name, g, e in zip("YUV", got, want):
                if g.shape != e.shape or not np.array_equal(g.astype(np.int64), e):
                    diff = int(np.abs(g.astype(np.int64) - e).max()) if g.shape == e.shape else -1
                    print("%dx%d %s differs (max %d)" % (sw, sh, name, diff))
                    failures += 1
            print("%dx%d checked" % (sw, sh))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
