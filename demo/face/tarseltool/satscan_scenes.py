#!/usr/bin/python3
"""The scan detector's records on synthetic scenes.

usage: satscan_scenes.py TARSELTOOL FACEMODEL SYNTHFACES TRAINED OUTDIR [--report]

Builds the hand-set scan detector (facemodel build vpf), takes the trained
one (TRAINED, from facemodel train rectcascade), draws 30 seeded 640 x 480
scenes of 0 to 3 upright faces of 24 to 120 pixels and a face-free one
(synthfaces.py), runs the full scan (tarseltool satscan) and sets the
records against the drawn faces. A face is found when a record with a
non-negative activity has its corner within 2 pixels of the face's 24 x 24
box at the record's scale (the scan's grid is one pixel of that box) and
its scale within one scan step of the face's size / 24. Every record that
finds no face is a false record. The face-free scene must give exactly one
record, with a negative activity.

The trained detector must find every face and give no false record; the
hand-set one must find at least 38 of the 40 faces with at most one false
record (what it reaches: one face is found a little over a scale step too
large, one not at all). With --report the counts are printed and nothing
is required.
"""

import math
import os
import subprocess
import sys

TOOL, FACEMODEL, SYNTH, TRAINED, OUT = sys.argv[1:6]
REPORT = "--report" in sys.argv[6:]
SCENES = 30
HAND_SET_FOUND, HAND_SET_FALSE = 38, 1


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def records(model, scene):
    lines = run(TOOL, "satscan", model, scene).split("\n")
    return [tuple(float(v) for v in line.split()[:4]) for line in lines if line]


def scale_step(model):
    for line in open(model):
        if line.startswith("scale step ="):
            return float(line.split("=")[1])
    raise SystemExit("%s: no scale step" % model)


def score(model, faces, scenes_dir, names):
    step = math.log(scale_step(model))
    found = strict = false = 0
    missed = []
    for name in names:
        recs = records(model, os.path.join(scenes_dir, name))
        used = set()
        for x, y, size in faces.get(name, []):
            hit = None
            for i, (rx, ry, rs, act) in enumerate(recs):
                if act < 0 or i in used:
                    continue
                if abs(math.log(24 * rs / size)) <= step + 1e-6 and \
                        max(abs(rx - x), abs(ry - y)) <= 2 * rs + 1e-3:
                    hit = i
                    break
            if hit is None:
                missed.append("%s %d %d %d" % (name, x, y, size))
                continue
            used.add(hit)
            found += 1
            strict += max(abs(recs[hit][0] - x), abs(recs[hit][1] - y)) <= 2 + 1e-3
        false += sum(1 for i, r in enumerate(recs) if i not in used and r[3] >= 0)
    return found, strict, false, missed


def main():
    os.makedirs(OUT, exist_ok=True)
    models = os.path.join(OUT, "models")
    os.makedirs(models, exist_ok=True)
    run(FACEMODEL, "build", "vpf", models)
    scenes = os.path.join(OUT, "scenes")
    run("/usr/bin/python3", SYNTH, "scenes", scenes, "--count", str(SCENES), "--seed", "5")
    empty = os.path.join(OUT, "empty")
    run("/usr/bin/python3", SYNTH, "scenes", empty, "--count", "1", "--seed", "9", "--faces", "0")
    faces = {}
    for line in open(os.path.join(scenes, "scenes.txt")):
        name, x, y, size, _ = line.split()
        faces.setdefault(name, []).append((int(x), int(y), int(size)))
    total = sum(len(v) for v in faces.values())
    names = ["scene_%03d.pgm" % i for i in range(SCENES)]
    failures = 0
    for label, model in (("hand-set", os.path.join(models, "satdetector.txt")), ("trained", TRAINED)):
        found, strict, false, missed = score(model, faces, scenes, names)
        blank = records(model, os.path.join(empty, "scene_000.pgm"))
        print("%s: %d/%d faces found (%d within 2 image pixels), %d false records; "
              "face-free scene: %d record(s), activity %s" %
              (label, found, total, strict, false, len(blank), " ".join("%g" % r[3] for r in blank)))
        for m in missed:
            print("  missed %s" % m)
        if len(blank) != 1 or blank[0][3] >= 0:
            failures += 1
        least, most = (total, 0) if label == "trained" else (HAND_SET_FOUND, HAND_SET_FALSE)
        if found < least or false > most:
            failures += 1
    sys.exit(1 if failures and not REPORT else 0)


if __name__ == "__main__":
    main()
