#!/usr/bin/python3
"""Checks `tarseltool detections` against a python rendering of the steps.

300 random windows (positions on a half-pixel grid, a few scales, two poses,
two rolls and two channels, distinct activities) are stored in the text form
of vde_DetInfoArr and converted to the binary form. For both files and three
overlap thresholds the tool's suppression (plain and same-pose), grouping,
removal below 2 hits and the ascending and descending activity orders must
equal the ones computed here with single-precision window arithmetic.

usage: tarseltool_detections.py TARSELTOOL WORKDIR
"""
import os
import random
import subprocess
import sys

import numpy as np

F = np.float32
PW, PH = 24, 20


def overlaps(a, b, overlap):
    ax0, ay0, as_ = a["uls"]
    bx0, by0, bs = b["uls"]
    ax1 = F(ax0 + F(F(PW) * as_))
    ay1 = F(ay0 + F(F(PH) * as_))
    bx1 = F(bx0 + F(F(PW) * bs))
    by1 = F(by0 + F(F(PH) * bs))
    ix0, iy0 = max(ax0, bx0), max(ay0, by0)
    ix1 = max(min(ax1, bx1), ix0)
    iy1 = max(min(ay1, by1), iy0)
    area_a = F(F(ax1 - ax0) * F(ay1 - ay0))
    area_b = F(F(bx1 - bx0) * F(by1 - by0))
    area_i = F(F(ix1 - ix0) * F(iy1 - iy0))
    return area_i > F(F(overlap) * min(area_a, area_b))


def suppress(recs, overlap, same_pose):
    recs = [dict(r) for r in recs]
    if overlap >= 1:
        return recs
    n, j = len(recs), 0
    while n - j > 1:
        best = j
        for i in range(j + 1, n):
            if recs[i]["act"] > recs[best]["act"]:
                best = i
        recs[best], recs[j] = recs[j], recs[best]
        for k in range(n - 1, j, -1):
            if same_pose and (recs[k]["pan"] != recs[j]["pan"] or recs[k]["tilt"] != recs[j]["tilt"]):
                continue
            if overlaps(recs[j], recs[k], overlap):
                if recs[k]["gdx"] == recs[j]["gdx"] and recs[k]["roll"] == recs[j]["roll"]:
                    recs[j]["hit"] += recs[k]["hit"]
                recs[k] = dict(recs[n - 1])
                n -= 1
        j += 1
    return recs[:n]


def group(recs, overlap):
    order = list(range(len(recs)))
    sizes = []
    if len(recs) <= 1:
        return order, [1] * len(recs)
    i = 0
    while i < len(recs):
        best = i
        for p in range(i + 1, len(recs)):
            if recs[order[p]]["act"] > recs[order[best]]["act"]:
                best = p
        order[best], order[i] = order[i], order[best]
        a = recs[order[i]]
        size = 1
        i += 1
        for j in range(i, len(recs)):
            if overlaps(a, recs[order[j]], overlap):
                order[j], order[i] = order[i], order[j]
                size += 1
                i += 1
        sizes.append(size)
    return order, sizes


def line(r):
    x, y, s = r["uls"]
    return "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %i %i" % (
        x, y, s, r["act"], r["tilt"], r["pan"], r["roll"], r["gdx"], r["hit"])


def expected(recs, overlap):
    out = []
    kept = suppress(recs, overlap, False)
    out.append("suppress %d" % len(kept))
    out += [line(r) for r in kept]
    kept = suppress(recs, overlap, True)
    out.append("samepose %d" % len(kept))
    out += [line(r) for r in kept]
    order, sizes = group(recs, overlap)
    out.append("group %d" % len(sizes))
    out.append(" ".join(["order"] + [str(v) for v in order]))
    out.append(" ".join(["sizes"] + [str(v) for v in sizes]))
    hits = [r for r in recs if r["hit"] >= 2]
    out.append("hits %d" % len(hits))
    out += [line(r) for r in hits]
    ascending = sorted(range(len(recs)), key=lambda i: recs[i]["act"])
    out.append(" ".join(["ascending"] + [str(v) for v in ascending]))
    out.append(" ".join(["descending"] + [str(v) for v in reversed(ascending)]))
    return "\n".join(out) + "\n"


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = random.Random(20261216)
    acts = rng.sample(range(-500, 1500), 300)
    recs = []
    for i in range(300):
        recs.append({
            "uls": (F(rng.randrange(0, 400) * 0.5), F(rng.randrange(0, 300) * 0.5),
                    F(rng.choice([1.0, 1.25, 1.5, 2.0]))),
            "act": F(acts[i] / 1000.0), "tilt": F(rng.choice([0, 10])),
            "pan": F(rng.choice([0, -30])), "roll": F(rng.choice([0, 15])),
            "gdx": rng.choice([0, 1]), "hit": rng.choice([1, 2, 3])})
    text = os.path.join(workdir, "detections.txt")
    binary = os.path.join(workdir, "detections.bin")
    with open(text, "w") as f:
        f.write("vde_DetInfoArr 1.00 size = %d\n" % len(recs))
        for r in recs:
            f.write("vde_DetInfo 1.00 uls =  ( %.9g, %.9g, %.9g )\n" % r["uls"])
            for key in ("tilt", "pan", "roll", "act"):
                f.write("%s = %.9g\n" % (key, r[key]))
            f.write("gdx = %d\nhit = %d\n\n" % (r["gdx"], r["hit"]))
    subprocess.run([tool, "convert", text, binary, "binary"], check=True)
    failures = 0
    for overlap in ("0", "0.3", "1"):
        want = expected(recs, float(F(overlap)))
        for path in (text, binary):
            got = subprocess.run([tool, "detections", path, overlap, str(PW), str(PH)],
                                 check=True, capture_output=True, text=True).stdout
            if got != want:
                failures += 1
                print("mismatch for %s at overlap %s" % (path, overlap))
                for g, w in zip(got.splitlines(), want.splitlines()):
                    if g != w:
                        print(" tool:   %s\n python: %s" % (g, w))
                        break
    # A count beyond the file is refused with a clear error.
    bad = os.path.join(workdir, "bad.txt")
    with open(bad, "w") as f:
        f.write("vde_DetInfoArr 1.00 size = 99999999\n")
    run = subprocess.run([tool, "detections", bad, "0.3", "24", "20"], capture_output=True, text=True)
    if run.returncode != 1 or "stored count 99999999 is out of range" not in run.stderr:
        failures += 1
        print("bad count: exit %d, %r" % (run.returncode, run.stderr))
    if failures:
        sys.exit(1)
    print("detections: 300 windows, 3 thresholds, text and binary agree")


if __name__ == "__main__":
    main()
