#!/usr/bin/python3
"""The cascade-feature library against numpy on synthetic faces.

usage: tarseltool_erf.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Builds the hand-set models (facemodel build erf), draws synthetic crops and
scenes (synthfaces.py) and checks:
- the box-pair set and the centipede on 1,000 random windows per
  orientation (and the windows at the image's corner) against the box means
  of numpy.cumsum integral images by the stored corner rule: equal;
- the two-level tree by the margin walk and the 3-stage cascade of node
  features by the cascade rule with its stage scale, on the same windows;
- the cascade of node features: every upright face accepted, at least 95 %
  of the background windows of the scenes rejected;
- the slant detector on 20 faces rolled -45 ... 45 degrees: within one angle
  class.
"""

import math
import os
import re
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402

TOOL, FACEMODEL, SYNTH, OUT = sys.argv[1:5]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def array_field(text, label):
    match = re.search(r"(?<!raw )" + re.escape(label) + r"\s*=\s*ebs_\w+Arr size = \d+ \(([^)]*)\)", text)
    return [float(v) for v in match.group(1).replace(",", " ").split()]


def lround(value):
    return int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)


def oriented_box(box, flags, w, h, scale):
    x0, y0, x1, y1 = box
    if flags & 1:
        x0, x1 = w - 1 - box[2], w - 1 - box[0]
    if flags & 2:
        y0, y1 = h - 1 - box[3], h - 1 - box[1]
    left, top, right, bottom = x0, y0, x1, y1
    if flags & 4:
        left, top, right, bottom = y0, x0, y1, x1
    s = numpy.float32(scale)
    return [lround(float(s * numpy.float32(v))) for v in (left, top, right, bottom)]


def read_corner(integral, x, y):
    if x < 0 or y < 0:
        return 0
    return int(integral[min(y, integral.shape[0] - 1), min(x, integral.shape[1] - 1)])


def dbf_activity(model, integral, x, y, scale, flags):
    rct, ffc, w, h, uth, lth = model
    total = numpy.float32(0)
    for i in range(len(ffc)):
        means = []
        for b in range(2):
            left, top, right, bottom = oriented_box(rct[8 * i + 4 * b: 8 * i + 4 * b + 4],
                                                    flags, w, h, scale)
            area = (right - left) * (bottom - top)
            inv = 0xFFFFFF // area if area > 0 else 0
            s = (read_corner(integral, x + right, y + bottom) +
                 read_corner(integral, x + left, y + top) -
                 read_corner(integral, x + left, y + bottom) -
                 read_corner(integral, x + right, y + top)) % (1 << 32)
            means.append(((s * inv) % (1 << 32)) >> 24)
        vote = numpy.float32(ffc[i]) if means[0] > means[1] else (
            -numpy.float32(ffc[i]) if means[0] < means[1] else numpy.float32(0))
        total = numpy.float32(total + vote)
        if uth is not None:
            if total > numpy.float32(uth[i]):
                return float(total - numpy.float32(uth[i]) + numpy.float32(0.5))
            if total < numpy.float32(lth[i]):
                return float(total - numpy.float32(lth[i]) - numpy.float32(0.5))
    return float(total * numpy.float32(0.5)) if uth is not None else float(total)


def load_dbf(path, corridors):
    text = open(path).read()
    w = int(re.search(r"patch width =\s*(\d+)", text).group(1))
    h = int(re.search(r"patch height =\s*(\d+)", text).group(1))
    rct = [int(v) for v in array_field(text, "rct arr")]
    ffc = array_field(text, "ffc arr")
    if corridors:
        return rct, ffc, w, h, array_field(text, "uth arr"), array_field(text, "lth arr")
    return rct, ffc, w, h, None, None


def all_arrays(text, label):
    return [[float(v) for v in m.replace(",", " ").split()] for m in
            re.findall(r"(?<!raw )" + re.escape(label) + r"\s*=\s*ebs_\w+Arr size = \d+ \(([^)]*)\)", text)]


def f32(value):
    return numpy.float32(value)


def margin_walk(nodes, first, activity):
    """The margin walk over nodes (threshold, upper, lower) from |first|."""
    total, count, index = f32(0), f32(1), first
    while True:
        threshold, upper, lower = nodes[index]
        d = f32(activity(index)) - f32(threshold)
        if d >= 0:
            total = f32(total + d)
            if upper is None:
                result = f32(total / count)
                return float(max(result, f32(-1)))
            count, index = f32(count + 1), upper
        else:
            if lower is None:
                return float(max(d, f32(-1)))
            count, index = f32(count + 1), lower


def cascade_rule(margins_of, thresholds):
    n = len(thresholds)
    if n == 0:
        return 1.0
    scale = f32(1) / f32(n)
    acc = f32(-n)
    for i in range(n):
        m = f32(margins_of(i)) - f32(thresholds[i])
        acc = f32(acc + m)
        if m < 0:
            return float(acc * scale * f32(0.5))
    return float(f32(acc + f32(n)) * scale * f32(0.5))


def integral_of(image):
    return numpy.cumsum(numpy.cumsum(image.astype(numpy.int64), axis=0), axis=1) % (1 << 32)


def main():
    os.makedirs(OUT, exist_ok=True)
    models = os.path.join(OUT, "models")
    os.makedirs(models, exist_ok=True)
    run(FACEMODEL, "build", "erf", models)
    faces = os.path.join(OUT, "faces")
    rolled = os.path.join(OUT, "rolled")
    scenes = os.path.join(OUT, "scenes")
    run("/usr/bin/python3", SYNTH, "crops", faces, "--count", "20", "--seed", "3")
    run("/usr/bin/python3", SYNTH, "crops", rolled, "--count", "20", "--seed", "4",
        "--roll", "-45", "45", "--even")
    run("/usr/bin/python3", SYNTH, "scenes", scenes, "--count", "3", "--seed", "5")

    # Box-pair sets against numpy in all eight orientations.
    scene = os.path.join(scenes, "scene_000.pgm")
    integral = integral_of(read_pgm(scene))
    rng = numpy.random.default_rng(7)
    windows = []
    for flags in range(8):
        windows.append((0, 0, 1.0, flags))
        windows.append((0, 0, 2.0, flags))
        for _ in range(1000):
            scale = float(rng.choice([1.0, 1.25, 1.5625, 2.0, 2.5]))
            size = lround(24 * scale)
            windows.append((int(rng.integers(0, 640 - size)), int(rng.integers(0, 480 - size)),
                            scale, flags))
    window_file = os.path.join(OUT, "windows.txt")
    with open(window_file, "w") as out:
        out.write("".join("%d %d %r %d\n" % w for w in windows))
    for name, corridors in (("dbfset.txt", False), ("centipede.txt", True)):
        model = load_dbf(os.path.join(models, name), corridors)
        got = [float(v) for v in run(TOOL, "erf", "evalfile", os.path.join(models, name), scene,
                                     window_file).split()]
        assert len(got) == len(windows), (name, len(got))
        bad = [(w, g, dbf_activity(model, integral, *w)) for w, g in zip(windows, got)
               if abs(g - dbf_activity(model, integral, *w)) > 1e-5]
        assert not bad, (name, bad[:5])
        print("%s: %d windows in 8 orientations agree" % (name, len(windows)))

    # The tree's margin walk and the cascade rule over node features.
    text = open(os.path.join(models, "tree.txt")).read()
    rcts, ffcs = all_arrays(text, "rct arr"), all_arrays(text, "ffc arr")
    thresholds = [float(v) for v in re.findall(r"threshold =\s*(\S+)", text)]
    sets = [([int(v) for v in rcts[k]], ffcs[k], 24, 24, None, None) for k in range(2)]
    sets.append(([int(v) for v in rcts[2]], ffcs[2], 24, 24, array_field(text, "uth arr"),
                 array_field(text, "lth arr")))
    nodes = [(thresholds[0], 1, 2), (thresholds[1], None, None), (thresholds[2], None, None)]
    got = [float(v) for v in run(TOOL, "erf", "evalfile", os.path.join(models, "tree.txt"),
                                 scene, window_file).split()]
    bad = [w for w, g in zip(windows, got)
           if abs(g - margin_walk(nodes, 0, lambda k: dbf_activity(sets[k], integral, *w))) > 1e-5]
    assert not bad, ("tree", bad[:5])
    print("tree.txt: %d windows agree with the margin walk" % len(windows))
    text = open(os.path.join(models, "cascade.txt")).read()
    rcts, ffcs = all_arrays(text, "rct arr"), all_arrays(text, "ffc arr")
    node_thresholds = [float(v) for v in re.findall(r"threshold =\s*(\S+)", text)]
    stage_thresholds = array_field(text, "thr arr")
    sets = [([int(v) for v in rcts[k]], ffcs[k], 24, 24, None, None) for k in range(3)]
    got = [float(v) for v in run(TOOL, "erf", "evalfile", os.path.join(models, "cascade.txt"),
                                 scene, window_file).split()]

    def cascade_oracle(w):
        return cascade_rule(lambda k: margin_walk(
            [(node_thresholds[k], None, None)], 0,
            lambda _: dbf_activity(sets[k], integral, *w)), stage_thresholds)
    bad = [w for w, g in zip(windows, got) if abs(g - cascade_oracle(w)) > 1e-5]
    assert not bad, ("cascade", bad[:5])
    print("cascade.txt: %d windows agree with the cascade rule" % len(windows))

    # The cascade accepts the upright faces and rejects the background.
    cascade = os.path.join(models, "cascade.txt")
    accepted = 0
    for i in range(20):
        crop = read_pgm(os.path.join(faces, "face_%03d.pgm" % i))
        padded = os.path.join(OUT, "padded_%03d.pgm" % i)
        write_pgm(padded, numpy.pad(crop, ((0, 1), (0, 1)), mode="edge"))
        a = float(run(TOOL, "erf", "eval", cascade, padded, "0", "0", "1", "-1").split()[2])
        accepted += a > 0
    print("cascade: %d of 20 faces accepted" % accepted)
    assert accepted == 20
    boxes = {}
    for line in open(os.path.join(scenes, "scenes.txt")):
        name, x, y, size, _ = line.split()
        boxes.setdefault(name, []).append((int(x), int(y), int(size)))
    total = rejected = 0
    for i in range(3):
        name = "scene_%03d.pgm" % i
        grid = []
        for scale in (1.0, 1.5625, 2.44140625):
            size = lround(24 * scale)
            step = max(1, lround(0.25 * scale * 9))
            for y in range(0, 480 - size - 1, step * 2):
                for x in range(0, 640 - size - 1, step * 2):
                    if any(x < bx + bs and bx < x + size and y < by + bs and by < y + size
                           for bx, by, bs in boxes.get(name, [])):
                        continue
                    grid.append((x, y, scale, -1))
        with open(window_file, "w") as out:
            out.write("".join("%d %d %r %d\n" % w for w in grid))
        got = [float(v) for v in run(TOOL, "erf", "evalfile", cascade,
                                     os.path.join(scenes, name), window_file).split()]
        total += len(got)
        rejected += sum(1 for v in got if v <= 0)
    print("cascade: %d of %d background windows rejected (%.2f %%)" %
          (rejected, total, 100.0 * rejected / total))
    assert rejected >= 0.95 * total

    # The slant detector within one angle class (-45, -15, 15, 45 degrees).
    classes = [-45.0, -15.0, 15.0, 45.0]
    within = 0
    for line in open(os.path.join(rolled, "crops.txt")):
        name, roll, mirror = line.split()
        # The drawn face is symmetric: a mirrored one has the same roll.
        roll = float(roll)
        crop = read_pgm(os.path.join(rolled, name))
        padded = os.path.join(OUT, "rolled_" + name)
        write_pgm(padded, numpy.pad(crop, ((0, 1), (0, 1)), mode="edge"))
        out = run(TOOL, "erf", "slant", os.path.join(models, "slant.txt"), padded, "0", "0", "1")
        estimate = math.degrees(float(out.split()[2]))
        truth = min(range(4), key=lambda k: abs(classes[k] - roll))
        found = min(range(4), key=lambda k: abs(classes[k] - estimate))
        within += abs(truth - found) <= 1
    print("slant: %d of 20 rolled faces within one angle class" % within)
    assert within == 20


main()
