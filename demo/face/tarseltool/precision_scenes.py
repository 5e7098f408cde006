#!/usr/bin/python3
"""The colour precision detector on synthetic colour scenes.

  precision_scenes.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Trains `facemodel train precision` on seeded colour crops (faces off the
scan grid by up to a scale step and half a scan step, rolls about -30, 0
and 30 degrees) and on scenes of faces of the patch size and one scale
step beside it, then runs `tarseltool detect` with the effects' settings
on 30 seeded 640 x 480 colour scenes of 0 to 3 faces rolled by -40 ... 40
degrees (some mirrored) whose eye distances (80 to 120 pixel faces) lie in
the effects' range, and on a scene without faces. Checks that every call
gives well-formed records, that a scene without faces gives the single
fallback record with act -1, that every face is found within one scan
step and one scale step with the right roll channel, and that at most
SPURIOUS records match no face.

The training images and the trained model stay in OUTDIR with the digest
of what made them (the trainer binary, synthfaces.py and their arguments)
and are made again only when that changes.
"""

import hashlib
import math
import os
import subprocess
import sys

SPURIOUS = 3
CHANNELS = [("-30", -45, -15), ("0", -15, 15), ("30", 15, 45)]


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def digest(files, args):
    h = hashlib.sha256()
    for name in files:
        with open(name, "rb") as f:
            h.update(f.read())
    h.update(repr(args).encode())
    return h.hexdigest()


def cached(out, key, make):
    """Runs |make| unless OUTDIR holds what it made for |key|."""
    stamp = os.path.join(out, "stamp")
    if os.path.exists(stamp) and open(stamp).read() == key:
        return
    if os.path.exists(stamp):
        os.remove(stamp)
    make()
    with open(stamp, "w") as f:
        f.write(key)


def train(py, synth, facemodel, out, model):
    def steps():
        for k, (roll, low, high) in enumerate(CHANNELS):
            yield [py, synth, "crops", os.path.join(out, "roll" + roll), "--count", "450", "--seed", "11",
                   "--roll", str(low), str(high), "--colour", "--jitter"]
            # Faces of the patch size and a scale step beside it in textured
            # scenes: the windows around them are the background samples that
            # teach the channels where and how large a face is.
            yield [py, synth, "scenes", os.path.join(out, "roll" + roll), "--count", "12", "--seed",
                   str(13 + k), "--faces", "4", "--size", "24", "30", "19", "--roll", str(low), str(high),
                   "--colour"]
        yield [facemodel, "train", "precision", out, model]

    def make():
        for step in steps():
            run(step)

    cached(out, digest([facemodel, synth], [s[1:] for s in steps()]), make)


def scenes(py, synth, out):
    def steps():
        yield [py, synth, "scenes", os.path.join(out, "scenes"), "--count", "30", "--seed", "21", "--roll",
               "-40", "40", "--colour", "--min-size", "80"]
        yield [py, synth, "scenes", os.path.join(out, "empty"), "--count", "1", "--seed", "5", "--faces", "0",
               "--colour"]

    def make():
        for step in steps():
            run(step)

    cached(out, digest([synth], [s[1:] for s in steps()]), make)


def main():
    tool, facemodel, synth, out = sys.argv[1:5]
    py = sys.executable
    model = os.path.join(out, "training", "trained.txt")
    os.makedirs(os.path.join(out, "training"), exist_ok=True)
    train(py, synth, facemodel, os.path.join(out, "training"), model)
    os.makedirs(os.path.join(out, "test"), exist_ok=True)
    scenes(py, synth, os.path.join(out, "test"))
    scene_dir = os.path.join(out, "test", "scenes")
    faces = {}
    with open(os.path.join(scene_dir, "scenes.txt")) as f:
        for line in f:
            name, x, y, size, roll, mirror = line.split()
            faces.setdefault(name, []).append((float(x), float(y), float(size) / 24, float(roll)))
    found = placed = total = spurious = 0
    missed = []
    step, scale_step = 3.0, 1.15
    for i in range(30):
        name = "scene_%03d.pgm" % i
        lines = run([tool, "detect", model, os.path.join(scene_dir, name),
                     os.path.join(scene_dir, name[:-4] + "_uv.pgm")]).splitlines()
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
            else:
                missed.append("%s face at (%g, %g) scale %.2f roll %.1f" % (name, fx, fy, fs, froll))
        spurious += len(records) - len(matched)
    empty = run([tool, "detect", model, os.path.join(out, "test", "empty", "scene_000.pgm"),
                 os.path.join(out, "test", "empty", "scene_000_uv.pgm")]).split()
    if len(empty) != 9 or float(empty[6]) != -1:
        sys.exit("face-free scene: %s, expected the single record with act -1" % empty)
    print("precision_scenes: %d of %d faces found with the right roll channel, %d within a scan and a scale "
          "step at any roll; %d records matched no face" % (found, total, placed, spurious))
    for m in missed:
        print("  missed: " + m)
    if found < total or spurious > SPURIOUS:
        sys.exit("expected every face found and at most %d records matching no face" % SPURIOUS)


if __name__ == "__main__":
    main()
