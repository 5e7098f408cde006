#!/usr/bin/python3
"""The summed-area-table scan detector against numpy.

usage: tarseltool_satscan.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Builds the hand-set scan models (facemodel build vpf), draws synthetic
640 x 480 scenes (synthfaces.py) and recomputes, straight from the pixels
and the stored model text, what the detector's scan produces before
suppression: the exact 2 x 2 halvings, the 16.16 resampled work image with
its grey-128 border, numpy.cumsum summed-area and squared tables, the
contrast test and invDev = n / sqrt(g), every rectangle sum and the cascade
activity (bins, tables, rejection steps). The raw hits of the C++ scan
(tarseltool satscan raw) must be the same windows with the same
activities; then the squash and one full scan with suppression are checked
to report at least one record.
"""

import math
import os
import re
import subprocess
import sys

import numpy

TOOL, FACEMODEL, SYNTH, OUT = sys.argv[1:5]
f32 = numpy.float32


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def read_pgm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return numpy.frombuffer(parts[4][: width * height], numpy.uint8).reshape(height, width)


def array_field(text, label):
    match = re.search(re.escape(label) + r"\s*=\s*ebs_\w+Arr size = \d+ \(([^)]*)\)", text)
    return [float(v) for v in match.group(1).replace(",", " ").split()]


def number_field(text, label):
    return float(re.search(re.escape(label) + r"\s*=\s*(\S+)", text).group(1))


def halve(work):
    h, w = work.shape[0] // 2, work.shape[1] // 2
    w4 = work[: 2 * h, : 2 * w].astype(numpy.uint32)
    return ((w4[0::2, 0::2] + w4[0::2, 1::2] + w4[1::2, 0::2] + w4[1::2, 1::2] + 2) >> 2).astype(numpy.uint32)


def scaled_image(work, scale, halvings, bw, bh):
    step = int(float(scale) / 2 ** halvings * 65536.0)
    h0, w0 = work.shape
    n, m = (w0 << 16) // step, (h0 << 16) // step
    if n > 0 and n * step >= w0 << 16:
        n -= 1
    if m > 0 and m * step >= h0 << 16:
        m -= 1
    W, H = n + 2 * bw, m + 2 * bh
    out = numpy.full((H, W), 128, numpy.uint32)
    g = numpy.arange(m, dtype=numpy.uint64) * step
    fy, r = (g & 0xFFFF), (g >> 16).astype(numpy.int64)
    p = work.astype(numpy.uint64)
    buf = (p[r, :] * (65536 - fy)[:, None] + p[r + 1, :] * fy[:, None]) >> 10
    o = numpy.arange(n, dtype=numpy.uint64) * step
    fx, c = (o & 0xFFFF), (o >> 16).astype(numpy.int64)
    res = (buf[:, c + 1] * fx[None, :] + (65536 - fx)[None, :] * buf[:, c]) >> 22
    out[bh : bh + m, bw : bw + n] = res
    return out


def table(image):
    t = numpy.zeros((image.shape[0] + 1, image.shape[1] + 1), numpy.int64)
    t[1:, 1:] = numpy.cumsum(numpy.cumsum(image.astype(numpy.int64), axis=0), axis=1)
    return t


def cascade(model, S, xs, ys, inv_dev):
    """The rectangle cascade of the table form on the windows (xs, ys)."""
    pw1 = int(model["pw"]) + 1
    idx, cnt, wgt = model["idx"], model["cnt"], model["wgt"]
    thr, act, rej, tbl = model["thr"], model["act"], model["rej"], int(model["tbl"])
    values = []
    rect = 0
    for d, count in enumerate(cnt):
        s = numpy.zeros(len(xs), f32)
        for _ in range(int(count)):
            corner = [S[ys + int(i) // pw1, xs + int(i) % pw1] for i in idx[4 * rect : 4 * rect + 4]]
            r = (corner[0] + corner[3] - corner[1] - corner[2]).astype(f32)
            s = (s + f32(wgt[rect]) * r).astype(f32)
            rect += 1
        response = (inv_dev * s - f32(thr[d])).astype(f32)
        b = numpy.rint(response).astype(numpy.float64)
        b = numpy.where((b >= -2.0 ** 31) & (b < 2.0 ** 31), b, -2.0 ** 31).astype(numpy.int64)
        b = ((b & 0xFFFF) ^ 0x8000) - 0x8000
        b = numpy.clip(b, 0, tbl - 1)
        values.append(numpy.array(act, f32)[d * tbl + b])
    if not rej:
        return numpy.sum(values, axis=0, dtype=f32)
    result = numpy.full(len(xs), numpy.nan, f32)
    running = numpy.zeros(len(xs), f32)
    total = numpy.zeros(len(xs), f32)
    assert all(t > -1e20 for t in rej), "the oracle covers real thresholds only"
    for j, t in enumerate(rej):
        running = (running + values[j]).astype(f32)
        rejected = numpy.isnan(result) & (running < f32(t))
        result[rejected] = f32(-1.0) / f32(j + 1)
        total = (total + (running - f32(t))).astype(f32)
    open_ = numpy.isnan(result)
    result[open_] = (total[open_] / f32(len(rej))).astype(f32)
    return result


def raw_hits(model, det, image):
    pw, ph = int(model["pw"]), int(model["ph"])
    bw, bh = int(det["border width"]), int(det["border height"])
    step_factor = f32(det["scale step"])
    n = pw * ph
    limit = f32(f32(n) * f32(det["min contrast"])) ** 2
    scale = f32(det["min def scale"])
    h0, w0 = image.shape
    eff_max = min(f32(h0) / f32(ph + 1), f32(w0) / f32(pw + 1))
    work = image.astype(numpy.uint32)
    halvings = 0
    hits = []
    windows = 0
    while True:
        while 2.0 ** (halvings + 1) < scale:
            work = halve(work)
            halvings += 1
        scaled = scaled_image(work, scale, halvings, bw, bh)
        H, W = scaled.shape
        if max(W - pw, 0) * max(H - ph, 0) < 1:
            break
        S, Q = table(scaled), table(scaled.astype(numpy.int64) ** 2)
        ys, xs = numpy.mgrid[0 : H - ph, 0 : W - pw]
        xs, ys = xs.ravel(), ys.ravel()
        s = S[ys + ph, xs + pw] + S[ys, xs] - S[ys, xs + pw] - S[ys + ph, xs]
        q = Q[ys + ph, xs + pw] + Q[ys, xs] - Q[ys, xs + pw] - Q[ys + ph, xs]
        g = n * q - s * s
        keep = float(limit) < g.astype(numpy.float64)
        xs, ys, g = xs[keep], ys[keep], g[keep]
        windows += len(xs)
        inv_dev = (n / numpy.sqrt(g.astype(numpy.float64))).astype(f32)
        a = cascade(model, S, xs, ys, inv_dev)
        for x, y, v in zip(xs[a >= 0], ys[a >= 0], a[a >= 0]):
            hits.append((f32(f32(x - bw) * scale), f32(f32(y - bh) * scale), scale, v))
        nxt = f32(step_factor * scale)
        if not nxt < eff_max:
            break
        scale = nxt
    return hits, windows


def squash(a):
    t = float(f32(a) * f32(0.01))
    return math.tanh(t / 2)


def main():
    os.makedirs(OUT, exist_ok=True)
    models = os.path.join(OUT, "models")
    os.makedirs(models, exist_ok=True)
    run(FACEMODEL, "build", "vpf", models)
    scenes = os.path.join(OUT, "scenes")
    run("/usr/bin/python3", SYNTH, "scenes", scenes, "--count", "2", "--seed", "7", "--faces", "2")
    text = open(os.path.join(models, "satdetector.txt")).read()
    det = {k: number_field(text, k) for k in
           ("scale step", "border width", "border height", "min def scale", "min contrast")}
    feature = text[text.index("feature = "):]
    model = {"pw": number_field(feature, "patch width"), "ph": number_field(feature, "patch height"),
             "tbl": number_field(feature, "tbl size"), "idx": array_field(feature, "idx arr"),
             "cnt": array_field(feature, "cnt arr"), "wgt": array_field(feature, "wgt arr"),
             "thr": array_field(feature, "thr arr"), "act": array_field(feature, "act arr"),
             "rej": array_field(feature, "rej arr")}
    model["wgt"] = [f32(w) for w in model["wgt"]]
    failures = 0
    for name in sorted(os.listdir(scenes)):
        if not name.endswith(".pgm"):
            continue
        path = os.path.join(scenes, name)
        expected, windows = raw_hits(model, det, read_pgm(path))
        lines = run(TOOL, "satscan", "raw", os.path.join(models, "satdetector.txt"), path).split("\n")
        got = [tuple(float(v) for v in line.split()) for line in lines if line]
        if len(got) != len(expected) or not expected:
            print("%s: %d raw hits, numpy %d" % (name, len(got), len(expected)))
            failures += 1
            continue
        bad = 0
        for g, e in zip(sorted(got, key=lambda h: (f32(h[0]), f32(h[1]), f32(h[2]))), sorted(expected)):
            if (f32(g[0]), f32(g[1]), f32(g[2])) != (e[0], e[1], e[2]) or \
                    abs(g[3] - squash(e[3])) > 1e-6 or g[8] != 1:
                bad += 1
        print("%s: %d windows evaluated, %d raw hits, %d differ" % (name, windows, len(got), bad))
        failures += bad > 0
        final = run(TOOL, "satscan", os.path.join(models, "satdetector.txt"), path).split("\n")
        if not [line for line in final if line]:
            print("%s: no record" % name)
            failures += 1
    sys.exit(1 if failures else 0)


main()
