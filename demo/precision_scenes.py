#!/usr/bin/python3
"""The colour precision detector on synthetic colour scenes.

  precision_scenes.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Trains `facemodel train precision` on seeded colour crops and scenes of
patch-sized faces (rolls about -30, 0 and 30 degrees), then runs `tarseltool detect` with the effects'
settings on 30 seeded 640 x 480 colour scenes of 0 to 3 faces rolled by
-40 ... 40 degrees (some mirrored) whose eye distances (80 to 120 pixel
faces) lie in the effects' range and on a scene without faces. Checks
that every call gives well-formed records, that a scene without faces
gives the single fallback record with act -1, and reports how many faces
were found within one scan step and one scale step with the right roll
channel, and how many records matched no face.
"""

import math
import os
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main():
    tool, facemodel, synth, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    py = sys.executable
    for roll, low, high in [("-30", -45, -15), ("0", -15, 15), ("30", 15, 45)]:
        run([py, synth, "crops", os.path.join(out, "roll" + roll), "--count", "300", "--seed", "11",
             "--roll", str(low), str(high), "--colour"])
        # Patch-sized faces in textured scenes: the windows beside them are
        # the background samples that teach the channels where a face is.
        run([py, synth, "scenes", os.path.join(out, "roll" + roll), "--count", "6", "--seed", "13", "--faces", "3",
             "--size", "24", "--roll", str(low), str(high), "--colour"])
    model = os.path.join(out, "trained.txt")
    run([facemodel, "train", "precision", out, model])
    scenes = os.path.join(out, "scenes")
    run([py, synth, "scenes", scenes, "--count", "30", "--seed", "21", "--roll", "-40", "40", "--colour",
         "--min-size", "80"])
    run([py, synth, "scenes", os.path.join(out, "empty"), "--count", "1", "--seed", "5", "--faces", "0",
         "--colour"])
    faces = {}
    with open(os.path.join(scenes, "scenes.txt")) as f:
        for line in f:
            name, x, y, size, roll, mirror = line.split()
            faces.setdefault(name, []).append((float(x), float(y), float(size) / 24, float(roll)))
    found = placed = total = spurious = 0
    step, scale_step = 3.0, 1.15
    for i in range(30):
        name = "scene_%03d.pgm" % i
        lines = run([tool, "detect", model, os.path.join(scenes, name),
                     os.path.join(scenes, name[:-4] + "_uv.pgm")]).splitlines()
        records = [[float(v) for v in l.split()] for l in lines]
        if not records or any(len(r) != 9 for r in records):
            sys.exit("%s: malformed records %s" % (name, lines))
        if len(records) == 1 and records[0][6] == -1:
            records = []
        matched = set()
        for fx, fy, fs, froll in faces.get(name, []):
            total += 1
            nears = [k for k, (x, y, s, tilt, pan, roll, act, gdx, hit) in enumerate(records)
                     if abs(x + 12 * s - (fx + 12 * fs)) <= step * s and abs(y + 12 * s - (fy + 12 * fs)) <= step * s
                     and abs(math.log(s / fs)) <= math.log(scale_step)]
            placed += 1 if nears else 0
            for k in nears:
                if abs(records[k][5] - froll) <= 15:
                    found += 1
                    matched.add(k)
                    break
        spurious += len(records) - len(matched)
    empty = run([tool, "detect", model, os.path.join(out, "empty", "scene_000.pgm"),
                 os.path.join(out, "empty", "scene_000_uv.pgm")]).split()
    if len(empty) != 9 or float(empty[6]) != -1:
        sys.exit("face-free scene: %s, expected the single record with act -1" % empty)
    print("precision_scenes: %d of %d faces found with the right roll channel, %d within a scan and a scale "
          "step at any roll; %d records matched no face" % (found, total, placed, spurious))


if __name__ == "__main__":
    main()
