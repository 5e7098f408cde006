#!/usr/bin/python3
"""The effects' face finder and landmarker model files on drawn faces.

  facetoolkit_effects.py FACETOOLKIT TARSELTOOL FACEMODEL SYNTHFACES MODELDIR WORKDIR

- 200 scenes (seeds other than the training's), 100 of 320 x 240 with a
  face of eye distance 30 to 80 pixels and 100 of 640 x 480 with one of 30
  to 100, rolled within +-30 degrees: through both modules as the effects
  run them ("set range" 30 100, "set roll" 45), a face is found when the
  road approves it with a confidence above 0.2 and its eye nodes lie within
  half an eye distance of the true eyes. At least 95 % of the faces are
  found; the eye nodes of the found faces lie within 0.08 eye distances of
  the truth on average (95th percentile 0.15) and the pose's roll within 5
  degrees of the face's (95th percentile); the face finder's approved
  records off the faces, over up to six outs, are at most one per 20
  scenes.
- The stored detector test MODELDIR/effects_test.txt: its truth list is
  what `facemodel build effectstest` makes of the 40 seeded PPM scenes it
  names, and `tarseltool test` passes it and prints its six lines.
- A PGM shorter than its header says is refused with a message and exit
  code 1.
"""

import math
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TOOLKIT, TARSELTOOL, FACEMODEL, SYNTH, MODELS, WORK = sys.argv[1:7]
FINDER = os.path.join(MODELS, "SFTprec_120.emd")
LANDMARKER = os.path.join(MODELS, "LMprec_508.emd")
COMMANDS = ["--command", "set range", "30", "100", "--command", "set roll", "45"]
NODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45]
failures = []


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def synth(*args):
    subprocess.run(["/usr/bin/python3", SYNTH] + [str(a) for a in args], check=True,
                   stdout=subprocess.DEVNULL)


def toolkit(*args):
    run = subprocess.run([TOOLKIT] + list(args), capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("facetoolkit %s: %s" % (" ".join(args), run.stderr))
    return run.stdout


def results(text):
    """Per image of a --pgm run: the carriers facetoolkit prints for it
    (approval, confidence, nodes, pose), the road's last."""
    images = []
    for line in text.splitlines():
        if line.startswith("image "):
            images.append([])
        elif images and line.startswith("approved ="):
            images[-1].append({"approved": line.endswith("true"), "nodes": {}})
        elif images and images[-1] and line.startswith("confidence ="):
            images[-1][-1]["confidence"] = float(line.split()[2])
        elif images and images[-1] and line.startswith("pose ="):
            images[-1][-1]["pose"] = [float(v) for v in line.split()[2:5]]
        else:
            m = re.match(r"node (\d+) = (\S+) (\S+)", line)
            if images and images[-1] and m:
                images[-1][-1]["nodes"][int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
    return images


def truth(folder):
    faces = {}
    with open(os.path.join(folder, "nodes.txt")) as f:
        for line in f:
            v = line.split()
            faces.setdefault(v[0], []).append(
                {n: (float(v[1 + 2 * i]), float(v[2 + 2 * i])) for i, n in enumerate(NODES)})
    return faces


def percentile(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))]


def scenes():
    folders = []
    for name, seed, size, sizes in (("small", 501, (320, 240), range(80, 214, 4)),
                                    ("large", 502, (640, 480), range(80, 267, 4))):
        folders.append(os.path.join(WORK, name))
        synth("scenes", folders[-1], "--count", 100, "--seed", seed, "--faces", 1,
              "--scene-size", *size, "--roll", -30, 30, "--size", *sizes)
    jobs = []
    for folder in folders:
        faces = truth(folder)
        for scene in sorted(faces):
            jobs.append((os.path.join(folder, scene), faces[scene][0]))

    def run(batch):
        pgms = [a for scene, _ in batch for a in ("--pgm", scene)]
        road = results(toolkit("--module", FINDER, "--module", LANDMARKER, *COMMANDS, *pgms))
        finder = results(toolkit("--module", FINDER, *COMMANDS, *pgms, "--outs", "5"))
        if len(road) != len(batch) or len(finder) != len(batch):
            raise RuntimeError("facetoolkit answered %d and %d of %d images" %
                               (len(road), len(finder), len(batch)))
        return [(r[-1], f) for r, f in zip(road, finder)]

    batches = [jobs[k:k + 25] for k in range(0, len(jobs), 25)]
    with ThreadPoolExecutor(4) as pool:
        runs = [r for batch in pool.map(run, batches) for r in batch]
    found, eye_errors, roll_errors, strays = 0, [], [], 0
    for (scene, face), (road, finder) in zip(jobs, runs):
        eyes = math.dist(face[0], face[1])
        roll = math.degrees(math.atan2(face[1][1] - face[0][1], face[1][0] - face[0][0]))
        errors = [math.dist(road["nodes"][n], face[n]) / eyes for n in (0, 1)
                  if n in road["nodes"]]
        if (road["approved"] and road.get("confidence", 0) > 0.2 and len(errors) == 2 and
                max(errors) < 0.5):
            found += 1
            eye_errors += errors
            roll_errors.append(abs((road["pose"][2] - roll + 180) % 360 - 180))
        else:
            print("     %s: not found (confidence %s, eye errors %s)" %
                  (scene, road.get("confidence"), ["%.2f" % e for e in errors]))
        for record in finder:
            if not record["approved"]:
                break
            if 0 in record["nodes"] and math.dist(record["nodes"][0], face[0]) >= 0.5 * eyes:
                strays += 1
    count = len(jobs)
    check(count == 200, "%d scenes" % count)
    check(found >= 0.95 * count, "%d of %d faces found (%.1f %%)" % (found, count, 100.0 * found / count))
    if eye_errors:
        mean = sum(eye_errors) / len(eye_errors)
        p95 = percentile(eye_errors, 0.95)
        check(mean <= 0.08 and p95 <= 0.15,
              "eye nodes off by %.4f eye distances on average, 95th percentile %.4f, worst %.4f" %
              (mean, p95, max(eye_errors)))
        rp95 = percentile(roll_errors, 0.95)
        check(rp95 <= 5.0, "roll off by %.2f degrees on average, 95th percentile %.2f, worst %.2f" %
              (sum(roll_errors) / len(roll_errors), rp95, max(roll_errors)))
    check(strays * 20 <= count, "%d face finder records off the faces in %d scenes" % (strays, count))


def detector_test():
    folder = os.path.join(WORK, "dettest")
    synth("scenes", folder, "--count", 40, "--seed", 40, "--roll", -30, 30, "--size",
          *range(80, 267, 4), "--ppm")
    built = os.path.join(WORK, "effects_test.txt")
    subprocess.run([FACEMODEL, "build", "effectstest", folder, built], check=True)
    with open(built, "rb") as a, open(os.path.join(MODELS, "effects_test.txt"), "rb") as b:
        check(a.read() == b.read(), "effects_test.txt holds the truth of the 40 scenes it names")
    run = subprocess.run([TARSELTOOL, "test", os.path.join(MODELS, "effects_test.txt")],
                         capture_output=True, text=True, env=dict(os.environ, QMX_PATH=folder))
    print(run.stdout.rstrip())
    labels = ["images  = 40", "pixels  = ", "objects = ", "FPR     = ", "FNR     = ", "Time    = "]
    lines = run.stdout.splitlines()
    check(len(lines) == 7 and all(l.startswith(p) for l, p in zip(lines, labels)) and
          lines[6] == "passed" and run.returncode == 0,
          "the detector test passes and prints its six lines%s" %
          ("" if run.returncode == 0 else ": " + run.stderr.strip()))


def bad_input():
    bad = os.path.join(WORK, "bad.pgm")
    with open(bad, "wb") as f:
        f.write(b"P5\n4 4\n255\nabc")
    run = subprocess.run([TOOLKIT, "--module", FINDER, "--pgm", bad], capture_output=True, text=True)
    check(run.returncode == 1 and "more than the stream holds" in run.stdout,
          "a PGM shorter than its header says is refused (%d: %s)" %
          (run.returncode, run.stdout.strip().splitlines()[-1:]))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    scenes()
    detector_test()
    bad_input()
    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("PASS")


if __name__ == "__main__":
    main()
