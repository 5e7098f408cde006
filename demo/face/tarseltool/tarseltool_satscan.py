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
to report at least one record. On 1,000 windows of a scene (tarseltool
satscan eval) the patch statistics and the pixel, look-up, logistic and
sequence features, the cascade's patch and table forms and the compact
cascade (its conversion, g = f·c − T·16384, bins and stage results) are
recomputed as well.
"""

import math
import os
import re
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm  # noqa: E402

TOOL, FACEMODEL, SYNTH, OUT = sys.argv[1:5]
f32 = numpy.float32


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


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


def halftanh(v):
    v = f32(v)
    if v > 0:
        e = numpy.exp(-v, dtype=f32)
        return f32((f32(1) - e) / (f32(1) + e))
    e = numpy.exp(v, dtype=f32)
    return f32((e - f32(1)) / (e + f32(1)))


def bin_of(r, tbl):
    b = float(numpy.rint(f32(r)))
    b = int(b) if -2.0 ** 31 <= b < 2.0 ** 31 else -(2 ** 31)
    b = ((b & 0xFFFF) ^ 0x8000) - 0x8000
    return min(max(b, 0), tbl - 1)


def stats(img, x, y, w, h):
    p = img[y : y + h, x : x + w].astype(numpy.int64)
    n = w * h
    mean = int(p.sum()) / n
    var = int((p * p).sum()) / n - mean * mean
    dev = math.sqrt(var) if var > 0 else 0.0
    return f32(mean), (f32(1.0 / dev) if dev > 0 else f32(0))


def fields(path):
    text = open(path).read()
    out = {}
    for m in re.finditer(r"([a-z ]+?) =\s+ebs_\w+Arr size = \d+ \(([^)]*)\)", text):
        out[m.group(1).strip()] = [float(v) for v in m.group(2).replace(",", " ").split()]
    for m in re.finditer(r"^([a-z ]+?) =\s+(-?[0-9][^\s]*|true|false)$", text, re.M):
        out.setdefault(m.group(1).strip(), m.group(2))
    return out


def pixel_feature(m, img, x, y, avg, inv):
    n = int(m["patch width"]) * int(m["patch height"])
    flat = img.ravel()[y * img.shape[1] + x :][:n]
    s = f32(0)
    for i in range(n):
        v = f32(inv * f32(f32(flat[i]) - avg))
        s = f32(s + (f32(m["wgt arr"][i]) if v > f32(m["thr arr"][i]) else -f32(m["wgt arr"][i])))
    return s


def ndp_feature(m, img, x, y, avg, inv):
    n = int(m["patch width"]) * int(m["patch height"])
    hs = int(m["h size"])
    flat = img.ravel()[y * img.shape[1] + x :][:n]
    s = f32(0)
    for i in range(n):
        r = f32(f32(f32(f32(flat[i]) - avg) * inv) - f32(m["thr"])) * f32(m["fac"])
        s = f32(s + f32(m["wgt arr"][i * hs + bin_of(r, hs)]))
    return s


def logistic_feature(m, img, x, y, avg, inv):
    w, h = int(m["patch width"]), int(m["patch height"])
    d = numpy.array(m["data"], numpy.int64).reshape(h, w)
    dot = int((img[y : y + h, x : x + w].astype(numpy.int64) * d).sum()) & 0xFFFFFFFF
    v = f32(f32(f32(f32(m["ffc"]) * f32(dot)) - f32(f32(m["sum"]) * avg)) * inv) - f32(m["thr"])
    return f32(f32(m["post fac"]) * halftanh(v))


def rect_patch_form(m, img, x, y, inv):
    w, h = int(m["patch width"]), int(m["patch height"])
    S = table(img[y : y + h, x : x + w])
    row = w + 1
    rect, c = 0, f32(0)
    rej, tbl = m["rej arr"], int(m["tbl size"])
    for d, count in enumerate(m["cnt arr"]):
        s = f32(0)
        for _ in range(int(count)):
            i = [int(v) for v in m["idx arr"][4 * rect : 4 * rect + 4]]
            r = S[i[0] // row, i[0] % row] + S[i[3] // row, i[3] % row] - S[i[1] // row, i[1] % row] - S[i[2] // row, i[2] % row]
            s = f32(s + f32(m["wgt arr"][rect]) * f32(r))
            rect += 1
        c = f32(c + f32(m["act arr"][d * tbl + bin_of(f32(inv * s) - f32(m["thr arr"][d]), tbl)]))
        if c < f32(rej[d]):
            return f32(-1.0) / f32(d + 1)
    return f32(f32(c - f32(rej[-1])) / f32(len(rej)))


def compact_words(m):
    """The packed words of the conversion of a cascade with real thresholds."""
    w, tbl = int(m["patch width"]), int(m["tbl size"])
    row = w + 1
    table_ = [float(f32(v)) for v in m["act arr"]]
    prev = 0.0
    for d, t in enumerate(m["rej arr"]):
        t = float(f32(t))
        for b in range(tbl):
            table_[d * tbl + b] += -t - prev
        prev = -t
    wmax = max(abs(float(f32(v))) for v in m["wgt arr"])
    scale, C = 1.0, 16384
    if wmax > 31:
        scale, C = 31.0 / wmax, int(numpy.rint(wmax / 31.0 * 16384.0))
    amax = max(abs(v) for v in table_)
    words = [C, len(m["cnt arr"])]
    rect = 0
    for d, count in enumerate(m["cnt arr"]):
        words += [1, int(count)]
        for _ in range(int(count)):
            tl, br = int(m["idx arr"][4 * rect]), int(m["idx arr"][4 * rect + 3])
            words += [tl % row, tl // row, br % row - tl % row, br // row - tl // row,
                      int(numpy.rint(float(f32(m["wgt arr"][rect])) * scale * 1024.0))]
            rect += 1
        words.append(int(numpy.rint(float(f32(m["thr arr"][d])) * 1024.0 - 512.0)))
        words += [int(numpy.rint(v * 32000.0 / amax)) for v in table_[d * tbl : (d + 1) * tbl]]
    return words, f32(amax / 32000.0)


def compact_feature(words, adjust, tbl, S, x, y, inv):
    c = int(numpy.rint(f32(f32(words[0]) * inv)))
    c = ((c & 0xFFFF) ^ 0x8000) - 0x8000
    stages, pos, total, s = words[1], 2, 0, 0
    for k in range(1, stages + 1):
        weak = words[pos]
        pos += 1
        for _ in range(weak):
            rects = words[pos]
            pos += 1
            f = 0
            for _ in range(rects):
                rx, ry, rw, rh, wt = words[pos : pos + 5]
                pos += 5
                f += wt * int(S[y + ry, x + rx] + S[y + ry + rh, x + rx + rw] - S[y + ry, x + rx + rw] - S[y + ry + rh, x + rx])
            g = f * c - words[pos] * 16384
            pos += 1
            b = 0 if g < 0 else min(g >> 24, tbl - 1)
            s += words[pos + b]
            pos += tbl
        total += s
        if s < 0:
            return f32(-1.0) / f32(k)
    return f32(adjust * f32(total // stages))


def check_windows(models, scene, windows=None):
    img = read_pgm(scene)
    S = table(img)
    rng = numpy.random.default_rng(5)
    if windows is None:
        windows = [(int(rng.integers(0, img.shape[1] - 24)), int(rng.integers(0, img.shape[0] - 24)))
                   for _ in range(1000)]
    path = os.path.join(OUT, "windows.txt")
    with open(path, "w") as out:
        out.write("".join("%d %d\n" % w for w in windows))
    failures = 0
    cascade_model = fields(os.path.join(models, "rectcascade.txt"))
    words, adjust = compact_words(cascade_model)
    table_model = {"pw": cascade_model["patch width"], "tbl": cascade_model["tbl size"],
                   "idx": cascade_model["idx arr"], "cnt": cascade_model["cnt arr"],
                   "wgt": [f32(v) for v in cascade_model["wgt arr"]], "thr": cascade_model["thr arr"],
                   "act": cascade_model["act arr"], "rej": cascade_model["rej arr"]}
    sequence_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                 "fuzz", "corpus", "tarsel_scan_features", "sequence.txt")
    kinds = [("pixel", None), ("ndp", None), ("logistic", None), ("rectcascade", None),
             ("rectcascade", "compact"), ("sequence", None)]
    for kind, flag in kinds:
        model_path = sequence_path if kind == "sequence" else os.path.join(models, kind + ".txt")
        args = [TOOL, "satscan", "eval", model_path, scene, path] + ([flag] if flag else [])
        got = [tuple(float(v) for v in line.split()) for line in run(*args).splitlines()]
        m = fields(model_path)
        w = int(m.get("patch width", 24))
        h = int(m.get("patch height", 24))
        bad = accepted = 0
        for (x, y), (patch_form, table_form) in zip(windows, got):
            avg, inv = stats(img, x, y, w, h)
            if kind == "pixel":
                want, got_ = pixel_feature(m, img, x, y, avg, inv), patch_form
            elif kind == "ndp":
                want, got_ = ndp_feature(m, img, x, y, avg, inv), patch_form
            elif kind == "logistic":
                want, got_ = logistic_feature(m, img, x, y, avg, inv), patch_form
            elif kind == "sequence":
                # pixel + logistic with reject −1, −3, accept 2, bounded output
                a = pixel_feature(fields_pixel, img, x, y, avg, inv)
                if a < f32(-1):
                    want = f32(numpy.exp(f32(a - f32(-1)), dtype=f32) - f32(1.5))
                elif a >= f32(2):
                    want = f32(f32(1.5) - numpy.exp(f32(f32(2) - a), dtype=f32))
                else:
                    a = f32(a + logistic_feature(fields_logistic, img, x, y, avg, inv))
                    want = f32(halftanh(a) / f32(2)) if a >= f32(-3) else f32(numpy.exp(f32(a + f32(3)), dtype=f32) - f32(1.5))
                got_ = patch_form
            elif flag == "compact":
                want, got_ = compact_feature(words, adjust, int(m["tbl size"]), S, x, y, inv), table_form
            else:
                want = rect_patch_form(m, img, x, y, inv)
                table_want = cascade(table_model, S, numpy.array([x]), numpy.array([y]),
                                     numpy.array([inv], f32))[0]
                if abs(table_form - table_want) > 1e-6 * max(1, abs(table_want)):
                    bad += 1
                got_ = patch_form
            accepted += want >= 0
            if abs(got_ - want) > 1e-6 * max(1, abs(want)):
                bad += 1
        print("%s%s: %d windows, %d not rejected, %d differ" % (kind, " " + flag if flag else "", len(got), accepted, bad))
        failures += bad > 0 or len(got) != len(windows)
    return failures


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
    global fields_pixel, fields_logistic
    fields_pixel = fields(os.path.join(models, "pixel.txt"))
    fields_logistic = fields(os.path.join(models, "logistic.txt"))
    failures = check_windows(models, os.path.join(scenes, "scene_000.pgm"))
    # Upright face crops side by side: windows the cascades accept.
    crops = os.path.join(OUT, "crops")
    run("/usr/bin/python3", SYNTH, "crops", crops, "--count", "50", "--seed", "3")
    faces = sorted(f for f in os.listdir(crops) if f.startswith("face_"))
    mosaic = numpy.zeros((24 * 5, 24 * 10), numpy.uint8)
    for i, f in enumerate(faces[:50]):
        mosaic[24 * (i // 10) : 24 * (i // 10 + 1), 24 * (i % 10) : 24 * (i % 10 + 1)] = read_pgm(os.path.join(crops, f))
    mosaic_path = os.path.join(OUT, "mosaic.pgm")
    with open(mosaic_path, "wb") as out:
        out.write(b"P5\n240 120\n255\n" + mosaic.tobytes())
    failures += check_windows(models, mosaic_path, [(24 * (i % 10), 24 * (i // 10)) for i in range(50)])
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
