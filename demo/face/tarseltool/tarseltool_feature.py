#!/usr/bin/python3
"""The local-feature classifiers against numpy.

usage: tarseltool_feature.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Builds the hand-set models (facemodel build ...), lays 1,000 random patches
(some flat) and 1,000 synthetic face and background crops side by side in
one image, and computes from the JSON twins of the models, straight from
the pixels, every atom response and each feature's opinion:
- rectangle responses, indices, activations, stage counts and statuses
  exactly; float responses within 1e-5 relative, activities and
  confidences within 1e-5 (windows whose quad or wave argument lies within
  1e-4 of a rounding step are left out, at most 1 %);
- then the hand-set 3-stage rectangle model, and the one boosted by
  facemodel train rect on 600 crops and 8 scenes, on a new scene of three
  drawn faces: each face found within 2 px, at least 99 % of the
  background windows (more than 4 px from a face) rejected.
"""

import json
import math
import os
import re
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402

TOOL, FACEMODEL, SYNTH, OUT = sys.argv[1:5]
F32 = numpy.float32
FAILURES = []


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def check(ok, text):
    if not ok:
        FAILURES.append(text)


def tables(image):
    pixels = image.astype(numpy.int64)
    s = numpy.zeros((image.shape[0] + 1, image.shape[1] + 1), numpy.int64)
    q = numpy.zeros_like(s)
    s[1:, 1:] = pixels.cumsum(0).cumsum(1)
    q[1:, 1:] = (pixels * pixels).cumsum(0).cumsum(1)
    return s, q


def i32(value):
    value = int(value) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


SHAPES = [(2, 1, [1, -1]), (3, 1, [1, -2, 1]), (4, 1, [1, -1, -1, 1]), (1, 2, [1, -1]),
          (1, 3, [1, -2, 1]), (1, 4, [1, -1, -1, 1]), (3, 3, [1, 1, 1, 1, -8, 1, 1, 1, 1]),
          (2, 2, [1, -1, -1, 1]), (2, 2, [1, -3, 1, 1]), (2, 2, [1, 1, 1, -3]),
          (2, 2, [1, 1, -3, 1]), (2, 2, [-3, 1, 1, 1]), (3, 2, [1, -5, 1, 1, 1, 1]),
          (3, 2, [1, 1, 1, 1, -5, 1]), (2, 3, [1, 1, 1, -5, 1, 1]), (2, 3, [1, 1, -5, 1, 1, 1]),
          (3, 2, [1, -1, 1, -1, 1, -1]), (2, 3, [1, -1, -1, 1, 1, -1]), (1, 1, [1])]
SINE = [math.sin(2 * math.pi * k / 256) for k in range(256)]
WINDOW = [math.exp(-9 * ((k - 128) / 128) ** 2) for k in range(256)]


class Patch:
    """A window at (x, y) of the mosaic: its box sums from the pixels."""

    def __init__(self, pixels, x, y):
        self.pixels = pixels  # 64-bit samples, shared by every window
        self.x, self.y = x, y

    def box(self, x, y, w, h, square=False):
        region = self.pixels[self.y + y:self.y + y + h, self.x + x:self.x + x + w]
        return int((region * region).sum() if square else region.sum())


def rect_response(a, p):
    cols, rows, weights = SHAPES[a["type"]]
    total = sum(weights[r * cols + c] * p.box(a["x"] + c * a["w"], a["y"] + r * a["h"], a["w"], a["h"])
                for r in range(rows) for c in range(cols))
    return i32(a["argWeight"] * total)


def spread(p, x, y, w, h, min_var):
    s, q = p.box(x, y, w, h), p.box(x, y, w, h, True)
    area = float(w * h)
    f = area * q - float(s) * s
    return f, not (area * area * float(F32(min_var)) < f), s


def quad_response(a, p, min_var):
    f, flat, _ = spread(p, a["x"], a["y"], 4 * a["w"], 4 * a["h"], min_var)
    if flat:
        return F32(0)
    total = sum((1 if (a["sig"] >> (r * 4 + c)) & 1 else -1) *
                p.box(a["x"] + c * a["w"], a["y"] + r * a["h"], a["w"], a["h"])
                for r in range(4) for c in range(4))
    return F32(i32(total) / math.sqrt(f))


def wave_response(a, p, n, min_var):
    f, flat, s = spread(p, a["x"], a["y"], n * a["w"], n * a["h"], min_var)
    if flat:
        return F32(0)
    mean = float(s) * float(F32(1.0) / F32(n * n))
    kx, ky = a["kx"], a["ky"]
    even = n % 2 == 0
    phx = (-kx * (n // 2) + ((kx >> 1) if even else 0)) & 255
    phy = (-ky * (n // 2) + ((ky >> 1) if even else 0)) & 255
    sn = cs = 0.0
    for i in range(n):
        for j in range(n):
            wt = 1.0
            if a["gaussStep"]:
                wt = WINDOW[a["gaussStart"] + i * a["gaussStep"]] * WINDOW[a["gaussStart"] + j * a["gaussStep"]]
            d = p.box(a["x"] + j * a["w"], a["y"] + i * a["h"], a["w"], a["h"]) - mean
            ph = (phx + phy + j * kx + i * ky) & 255
            sn += wt * d * SINE[ph]
            cs += wt * d * SINE[(ph + 64) & 255]
    return F32((sn * sn + cs * cs) / f)


def activation(a, index):
    return i32(a["actArr"][index] << (a["actShift"] & 31))


def threshold_index(thr, v):
    k = 8 if v >= thr[7] else 0
    k += 4 if v >= thr[k + 3] else 0
    k += 2 if v >= thr[k + 1] else 0
    k += 1 if v >= thr[k] else 0
    return k


class Ambiguous(Exception):
    pass


def float_arg(r, a):
    x = (F32(r) + F32(a["argOffset"])) * F32(a["argWeight"])
    # A zero response (a flat region) is exact on both sides.
    if r != 0 and abs(abs(float(x) - math.floor(float(x))) - 0.5) < 1e-4:
        raise Ambiguous()
    return int(numpy.rint(x))


def rect_norm(m, p, raise_to_min=False):
    s = p.box(0, 0, m["patchWidth"], m["patchHeight"])
    q = p.box(0, 0, m["patchWidth"], m["patchHeight"], True)
    inv = F32(m["invArea"])
    mean = F32(s) * inv
    var = F32(q) * inv - mean * mean
    if raise_to_min:
        var = max(var, F32(m["minVariance"]))
    return var


def stage_adder(m, p, norm):
    """The function adding stage k's activations to the activity h."""
    if m["kind"] == "rect":
        def add(first, size, h):
            total = 0
            for a in m["atoms"][first:first + size]:
                v = i32(norm * rect_response(a, p) + a["argOffset"])
                total += activation(a, min(max(v >> 24, 0), 15))
            return F32(h + F32(i32(total)) / F32(65536))
        return add

    def add(first, size, h):
        for a in m["atoms"][first:first + size]:
            if m["kind"] == "quad":
                r = quad_response(a, p, m["minVariance"])
            else:
                r = wave_response(a, p, m["cols"], m["minVariance"])
            v = float_arg(r, a)
            h = F32(h + F32(activation(a, threshold_index(a["thrArr"], v))) / F32(65536))
        return h
    return add


def cascade(m, p, op):
    """Evaluates a compact feature on opinion op (a dict)."""
    if m["kind"] == "rect":
        var = rect_norm(m, p)
        if not (var >= F32(m["minVariance"])) or var <= 0:
            op["status"] = -1
            return -1
        norm = int(numpy.rint(F32(16384) / numpy.sqrt(var)))
        count = max(0, m["activeStages"])
    else:
        norm = None
        count = max(0, min(m["activeStages"], len(m["stageSizes"])))
    add = stage_adder(m, p, norm)
    acc = m.get("accThr")
    h, g = F32(op["activity"]), F32(op["confidence"])
    op["stages"] += count
    status, passed, first = 0, count, 0
    for k in range(count):
        h = add(first, m["stageSizes"][k], h)
        first += m["stageSizes"][k]
        if h < F32(m["rejThr"][k]):
            status, passed = -1, k
            break
        g = F32(g + F32(h - F32(m["rejThr"][k])))
        if acc is not None and F32(acc[k]) < h:
            status, passed = 1, k
            break
    op.update(stage=op["stage"] + passed, activity=h, confidence=g, status=status)
    return status


def activity(m, p):
    if m["kind"] in ("rect", "quad", "wave"):
        if m["kind"] == "rect":
            var = rect_norm(m, p, True)
            if not var > 0:
                return F32(0)
            norm = int(numpy.rint(F32(16384) / numpy.sqrt(var)))
            count = len(m["stageSizes"]) if m["activeStages"] < 0 else min(m["activeStages"], len(m["stageSizes"]))
        else:
            norm = None
            count = max(0, min(m["activeStages"], len(m["stageSizes"])))
        add, h, first = stage_adder(m, p, norm), F32(0), 0
        for k in range(count):
            h = add(first, m["stageSizes"][k], h)
            first += m["stageSizes"][k]
        return h
    if m["kind"] == "branch":
        op = fresh()
        evaluate(m, p, op)
        return op["activity"]
    raise ValueError(m["kind"])


def fresh():
    return dict(activity=F32(0), stage=0, stages=0, status=0, confidence=F32(0))


def evaluate(m, p, op):
    if m["kind"] in ("rect", "quad", "wave"):
        return cascade(m, p, op)
    if m["kind"] == "tree":
        return evaluate(m["root"], p, op) if m["root"] else 0
    if m["kind"] == "branch":
        if m["eval"] is None:
            return op["status"]
        s = F32(op["activity"] + activity(m["eval"], p))
        op["activity"] = op["confidence"] = s
        below = s < F32(m["thr"])
        op["status"] = -1 if below else 0
        nxt = m["neg"] if below else m["pos"]
        return evaluate(nxt, p, op) if nxt else op["status"]
    if m["kind"] == "sequence":
        for member in m["members"][:max(0, min(m["activeSize"], len(m["members"])))]:
            if evaluate(member, p, op) != 0:
                break
        return op["status"]
    raise ValueError(m["kind"])


def close(a, b, rel=1e-5, eps=1e-6):
    return abs(a - b) <= rel * max(abs(a), abs(b)) + eps


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = numpy.random.default_rng(20261216)
    synth = os.path.join(OUT, "synth")
    run("/usr/bin/python3", SYNTH, "crops", synth, "--count", "500", "--seed", "5", "--roll", "-10", "10")
    patches = []
    for i in range(1000):
        kind = i % 10
        if kind == 0:
            patches.append(numpy.full((24, 24), rng.integers(0, 256)))  # flat
        elif kind == 1:
            patches.append(rng.integers(100, 103, (24, 24)))  # nearly flat
        else:
            patches.append(rng.integers(0, 256, (24, 24)))
    for i in range(500):
        patches.append(read_pgm(os.path.join(synth, "face_%03d.pgm" % i)))
        patches.append(read_pgm(os.path.join(synth, "back_%03d.pgm" % i)))
    cols = 50
    mosaic = numpy.zeros((24 * (len(patches) // cols), 24 * cols), numpy.uint8)
    windows = []
    for k, patch in enumerate(patches):
        y, x = 24 * (k // cols), 24 * (k % cols)
        mosaic[y:y + 24, x:x + 24] = patch
        windows.append((x, y))
    mosaic_path = os.path.join(OUT, "mosaic.pgm")
    write_pgm(mosaic_path, mosaic)
    windows_path = os.path.join(OUT, "windows.txt")
    with open(windows_path, "w") as out:
        out.write("".join("%d %d\n" % w for w in windows))
    samples = mosaic.astype(numpy.int64)
    views = [Patch(samples, x, y) for x, y in windows]

    for kind in ("rect3", "quad3", "wave3", "shapes", "tree", "sequence"):
        model_path = os.path.join(OUT, kind + ".txt")
        run(FACEMODEL, "build", kind, model_path)
        model = json.load(open(os.path.join(OUT, kind + ".json")))
        if model["kind"] in ("rect", "quad", "wave"):
            lines = run(TOOL, "feature", "atoms", model_path, mosaic_path, windows_path).splitlines()
            check(len(lines) == len(views), "%s: %d atom lines" % (kind, len(lines)))
            bad = 0
            for line, p in zip(lines, views):
                got = line.split()
                for a, text in zip(model["atoms"], got):
                    if model["kind"] == "rect":
                        bad += int(text) != rect_response(a, p)
                    elif model["kind"] == "quad":
                        bad += not close(float(text), float(quad_response(a, p, model["minVariance"])))
                    else:
                        bad += not close(float(text), float(wave_response(a, p, model["cols"], model["minVariance"])))
            check(bad == 0, "%s: %d atom responses differ" % (kind, bad))
        lines = run(TOOL, "feature", "evalfile", model_path, mosaic_path, windows_path).splitlines()
        bad = ambiguous = 0
        statuses = {}
        for line, p in zip(lines, views):
            got = dict(re.findall(r"(\w+) = (\S+)", line))
            op = fresh()
            try:
                evaluate(model, p, op)
            except Ambiguous:
                ambiguous += 1
                continue
            statuses[op["status"]] = statuses.get(op["status"], 0) + 1
            same = (int(got["stage"]) == op["stage"] and int(got["stages"]) == op["stages"] and
                    int(got["status"]) == op["status"] and
                    close(float(got["activity"]), float(op["activity"])) and
                    close(float(got["confidence"]), float(op["confidence"])))
            if not same and bad < 3:
                print("%s differs at %s: %s / %s" % (kind, (p.x, p.y), line, op))
            bad += not same
        check(bad == 0, "%s: %d opinions differ" % (kind, bad))
        check(ambiguous <= len(views) // 100, "%s: %d windows on a rounding step" % (kind, ambiguous))
        print("%s: %d windows, statuses %s, %d on a rounding step" %
              (kind, len(lines), dict(sorted(statuses.items())), ambiguous))

    # The hand-set and the boosted rectangle cascades on a scene of three
    # 24-pixel faces.
    train = os.path.join(OUT, "train")
    run("/usr/bin/python3", SYNTH, "crops", train, "--count", "600", "--seed", "11", "--roll", "-5", "5")
    run("/usr/bin/python3", SYNTH, "scenes", train, "--count", "8", "--faces", "3", "--size", "24", "--seed", "12")
    trained = os.path.join(OUT, "trained_rect.txt")
    run(FACEMODEL, "train", "rect", train, trained)
    scenes = os.path.join(OUT, "scenes")
    run("/usr/bin/python3", SYNTH, "scenes", scenes, "--count", "1", "--faces", "3", "--size", "24", "--seed", "3")
    faces = [tuple(int(v) for v in line.split()[1:3]) for line in open(os.path.join(scenes, "scenes.txt"))]
    for name, model in (("hand-set rect3", os.path.join(OUT, "rect3.txt")), ("trained rect", trained)):
        rows = run(TOOL, "feature", "scan", model, os.path.join(scenes, "scene_000.pgm"), "1").splitlines()
        hits = [tuple(int(v) for v in row.split()[:2]) for row in rows[:-1]]
        for fx, fy in faces:
            check(any(abs(x - fx) <= 2 and abs(y - fy) <= 2 for x, y in hits),
                  "%s: face at %d %d not found" % (name, fx, fy))
        total = int(re.search(r"windows = (\d+)", rows[-1]).group(1))
        background = [h for h in hits if all(abs(h[0] - fx) > 4 or abs(h[1] - fy) > 4 for fx, fy in faces)]
        print("%s scan: %s; %d background windows passed" % (name, rows[-1], len(background)))
        check(len(background) <= total // 100, "%s: %d background windows passed" % (name, len(background)))

    if FAILURES:
        print("\n".join(FAILURES))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
