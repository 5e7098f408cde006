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

ONE = 1 << 30
HALF = 1 << 29


def mul(a, b):
    return (a * b + HALF) >> 30


def rescale(src, dw, dh, x_add=None, x_sub=None, y_add=None, y_sub=None):
    """src: 2-D uint8 array; the output as the rescaler makes it."""
    sh, sw = src.shape
    x_add = sw if x_add is None else x_add
    x_sub = dw if x_sub is None else x_sub
    y_add = sh if y_add is None else y_add
    y_sub = dh if y_sub is None else y_sub
    enlarge = sw < dw
    hadd = x_sub - 1 if enlarge else x_add - x_sub
    hsub = x_add - 1 if enlarge else x_sub
    x_scale = ONE // x_sub
    y_scale = ONE // y_sub
    comb = (dh << 30) // (sh * (hadd if enlarge else x_add))

    def import_row(row):
        row = [int(v) for v in row]
        frac = [0] * dw
        if not enlarge:
            accum, total, xi = 0, 0, 0
            for xo in range(dw):
                accum += hadd
                while accum > 0:
                    total += row[xi]
                    xi += 1
                    accum -= hsub
                base = row[xi] if xi < sw else 0
                f = base * (-accum)
                xi += 1
                frac[xo] = (total + base) * hsub - f
                total = mul(f, x_scale)
        else:
            accum, xi = 0, 0
            left = right = row[0]
            for xo in range(dw):
                if accum < 0:
                    left = right
                    xi += 1
                    right = row[xi]
                    accum += hadd
                frac[xo] = right * hadd + (left - right) * accum
                accum -= hsub
        return frac

    out = []
    acc = [0] * dw
    state = {"y": y_add, "frac": [0] * dw}

    def export():
        ys = y_scale * (-state["y"])
        line = []
        for i in range(dw):
            f = mul(state["frac"][i], ys)
            v = mul(acc[i] - f, comb)
            line.append(min(255, max(0, v)))
            acc[i] = f
        out.append(line)
        state["y"] += y_add

    for r in range(sh):
        while state["y"] <= 0:
            export()
        frac = import_row(src[r])
        for i in range(dw):
            acc[i] += frac[i]
        state["frac"] = frac
        state["y"] -= y_sub
    while state["y"] <= 0:
        export()
    return np.array(out, dtype=np.int64)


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
