#!/usr/bin/python3
"""The face-finder and landmarker modules of tarsel_legacy/models on synthetic
scenes (scripts/synthfaces.py), through demo/face/facetoolkit --pgm.

usage: facetoolkit_finders.py FACETOOLKIT SYNTHFACES MODELDIR WORKDIR

- vdefacefinder_slant.txt (vfr_VdeFaceFinder over the trained scan
  detector, which refuses the roll range) with "set range" 30 100 and "set
  roll" 45 (5 slant steps, -45 ... 45): faces rolled by 0, +-20 and +-40
  degrees are found with their window's centre within a tenth of the face
  size, its size within one scan step and the roll within one slant step;
  numpy maps every slant step's records on its turned image back through
  the inverse of the turn (the turned image's size and offset recomputed
  from the image's corners) and suppresses overlaps as the module does:
  the module's detections are those, every window within 1 px;
- vdefacefinder.txt (the same module over the trained channel detector,
  which takes the roll range itself: no slant step) finds every upright
  face, and its graph list holds a graph per positive face;
- multipose.txt (vfr_MultiPoseFaceDetector): numpy weights the frontal
  channel records (tilt and pan 0) by the file's factor, orders them by
  activity and merges the overlapping 28 x 28 windows: the module keeps
  those, and every face comes out once, approved, its eyes within 0.12 of
  the eye distance;
- vdefacefinder.txt and vdelandmarker.txt (the node-scanning detector and
  the linear pose estimator over the 13-node pose model): on faces rolled
  within 10 degrees all 13 toolkit nodes, the eyes within 0.12 of the eye
  distance, the pose's pan within 10 and its roll within 5 degrees;
- vbffacefinder.txt, facefinder.txt and vbflandmarker.txt run, and what they
  find is printed;
- on 200 scenes (320 x 240 and 640 x 480, eye distance 30 to 100 px, roll
  within 30 degrees) both finders followed by vdelandmarker.txt: the share
  of faces approved, the faces approved where there is none, the eye error
  (mean and 95th percentile) and the share of rolls within 5 degrees are
  printed (no goal).
"""

import math
import os
import re
import shutil
import subprocess
import sys

import numpy

TOOL, SYNTH, MODELS, WORK = sys.argv[1:5]
failures = []
NODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45]


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(str(a) for a in args[:6]), done.returncode,
                                        done.stdout[-2000:], done.stderr[-2000:]))
    return done.stdout


def model(name):
    return os.path.join(MODELS, name)


def model_number(name, label):
    match = re.search(r"^%s\s*=\s*(\S+)" % re.escape(label), open(model(name)).read(), re.M)
    return float(match.group(1))


def scenes(name, seed, count, faces, sizes, roll=None, size=(640, 480)):
    """The scene files and their faces: x, y, size, roll, eyes (left and
    right on the drawn face, mirrored faces swapped back)."""
    out = os.path.join(WORK, name)
    args = ["scenes", out, "--count", count, "--seed", seed, "--faces", faces,
            "--scene-size", size[0], size[1], "--size", *sizes]
    if roll is not None:
        args += ["--roll", roll[0], roll[1]]
    run("/usr/bin/python3", SYNTH, *args)
    lines = [l.split() for l in open(os.path.join(out, "scenes.txt"))]
    marks = [l.split() for l in open(os.path.join(out, "landmarks.txt"))]
    result = {}
    for v, m in zip(lines, marks):
        mirror = len(v) > 5 and v[5] == "1"
        p = [float(x) for x in m[1:]]
        eyes = (p[2:4], p[0:2]) if mirror else (p[0:2], p[2:4])
        result.setdefault(os.path.join(out, v[0]), []).append(
            {"x": float(v[1]), "y": float(v[2]), "size": float(v[3]), "roll": float(v[4]),
             "eyes": eyes})
    return result


def faces_of(text):
    """Per image: the faces (the first out and every further one; "found"
    is the first module's approval, "approved" the last one's) and the
    records of --records."""
    images = {}
    current = face = None
    for line in text.splitlines():
        v = line.split()
        if not v:
            continue
        if v[0] == "image":
            current = {"faces": [], "steps": [], "kept": [], "records": [], "patch": None}
            images[v[1].rstrip(":")] = current
            face = found = None
        elif current is None:
            continue
        elif v[0] in ("run", "out") and found is None:
            # The first module's approval of this face.
            found = v[-1] == "true"
        elif v[0] == "approved":
            face = {"approved": v[2] == "true", "found": found, "nodes": {}, "pose": None,
                    "box": None}
            current["faces"].append(face)
            found = None
        elif v[0] == "confidence":
            face["conf"] = float(v[2])
        elif v[0] == "node" and v[3] != "none":
            face["nodes"][int(v[1])] = (float(v[3]), float(v[4]))
        elif v[0] == "pose" and v[2] != "none":
            face["pose"] = [float(x) for x in v[2:5]]
        elif v[0] == "box":
            face["box"] = [float(x) for x in v[2:6]]
        elif v[0] == "graph" and v[1] == "list":
            face["graphs"] = int(v[3])
        elif v[0] == "patch":
            current["patch"] = (int(v[1]), int(v[2]))
        elif v[0] == "step":
            current["steps"].append({"angle": float(v[3]), "records": []})
        elif v[0] in ("canvas", "kept", "record"):
            r = [float(x) for x in v[1:8]] + [int(v[8])]
            if v[0] == "canvas":
                current["steps"][-1]["records"].append(r)
            else:
                current["kept" if v[0] == "kept" else "records"].append(r)
    return images


def on_face(face_out, truth, step):
    """Whether an out's box lies on the face: centre within a tenth of the
    size, size within one scan step."""
    x0, y0, x1, y1 = face_out["box"]
    near = math.hypot((x0 + x1) / 2 - truth["x"] - truth["size"] / 2,
                      (y0 + y1) / 2 - truth["y"] - truth["size"] / 2) <= 0.1 * truth["size"]
    return near and abs(math.log((x1 - x0) / truth["size"])) <= math.log(step) + 1e-4


def eye_error(face_out, truth):
    if 0 not in face_out["nodes"] or 1 not in face_out["nodes"]:
        return float("inf")
    (lx, ly), (rx, ry) = truth["eyes"]
    distance = math.hypot(rx - lx, ry - ly)
    return (math.hypot(face_out["nodes"][0][0] - lx, face_out["nodes"][0][1] - ly) +
            math.hypot(face_out["nodes"][1][0] - rx, face_out["nodes"][1][1] - ry)) / 2 / distance


def overlaps(a, b, pw, ph, threshold):
    """The windows' intersection above |threshold| of the smaller one."""
    ax1, ay1, bx1, by1 = a[0] + pw * a[2], a[1] + ph * a[2], b[0] + pw * b[2], b[1] + ph * b[2]
    w = max(min(ax1, bx1), max(a[0], b[0])) - max(a[0], b[0])
    h = max(min(ay1, by1), max(a[1], b[1])) - max(a[1], b[1])
    return w * h > threshold * min((ax1 - a[0]) * (ay1 - a[1]), (bx1 - b[0]) * (by1 - b[1]))


def suppress(records, pw, ph, threshold):
    """Best activity first; later overlapping records are dropped, the last
    one taking the dropped one's place."""
    recs = [list(r) for r in records]
    n, j = len(recs), 0
    while n - j > 1:
        best = max(range(j, n), key=lambda i: (recs[i][3], -i))
        recs[best], recs[j] = recs[j], recs[best]
        for k in range(n - 1, j, -1):
            if overlaps(recs[j], recs[k], pw, ph, threshold):
                recs[k] = recs[n - 1]
                n -= 1
        j += 1
    return recs[:n]


def turn_back(width, height, angle):
    """The inverse of the turn of a slant step: the image turned by |angle|
    about (W / 2, H / 2) (whole halves), moved so that its corners' box
    starts at the origin."""
    c, s = math.cos(angle), math.sin(angle)
    m = numpy.array([[c, -s], [s, c]])
    centre = numpy.array([width // 2, height // 2], float)
    t = centre - m @ centre
    corners = numpy.array([[0, 0], [width, 0], [0, height], [width, height]], float) @ m.T + t
    t = t - corners.min(axis=0)
    inverse = numpy.linalg.inv(m)
    return lambda p: inverse @ (numpy.asarray(p) - t)


# ---- models and scenes -------------------------------------------------------

shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
RANGE = ["--command", "set range", 30, 100]
ROLL = ["--command", "set roll", 45]
SLANT_STEP = model_number("vdefacefinder_slant.txt", "slant step angle deg")
SCAN_STEP = model_number("vdefacefinder_slant.txt", "scale step")
CHANNEL_STEP = model_number("vdefacefinder.txt", "scale step")

# ---- module-side slant steps: rolled faces and the windows mapped back -------

rolled = {}
for i, roll in enumerate([0, 20, -20, 40, -40]):
    rolled.update(scenes("rolled%d" % i, 40 + i, 2, 2, [100, 140], (roll, roll)))
out = faces_of(run(TOOL, "--module", model("vdefacefinder_slant.txt"),
                   *[a for f in sorted(rolled) for a in ("--pgm", f)], *RANGE, *ROLL,
                   "--records", "--outs", 3))
worst_map = 0.0
for image, truths in sorted(rolled.items()):
    got = out[image]
    pw, ph = got["patch"]
    check(len(got["steps"]) == 5 and abs(got["steps"][0]["angle"] + math.pi / 4) < 1e-6,
          "%s: 5 slant steps from -45 degrees" % os.path.basename(image))
    mapped = []
    for step in got["steps"]:
        back = turn_back(640, 480, step["angle"]) if abs(step["angle"]) >= 0.0001 else (lambda p: p)
        for r in step["records"]:
            cx, cy = r[0] + r[2] * (pw // 2), r[1] + r[2] * (ph // 2)
            bx, by = back((cx, cy))
            mapped.append([bx - r[2] * (pw // 2), by - r[2] * (ph // 2), r[2], r[3], r[4], r[5],
                           -math.degrees(step["angle"]), r[7]])
    want = suppress(mapped, pw, ph, 0.25)
    same = len(want) == len(got["kept"])
    for a, b in zip(want, got["kept"]):
        worst_map = max(worst_map, abs(a[0] - b[0]), abs(a[1] - b[1]))
        same = same and abs(a[0] - b[0]) <= 1 and abs(a[1] - b[1]) <= 1 and a[2] == b[2] and \
            a[3] == b[3] and abs(a[6] - b[6]) < 1e-3
    check(same, "%s: the %d detections are numpy's mapping of the %d step records" %
          (os.path.basename(image), len(got["kept"]), len(mapped)))
    for truth in truths:
        hits = [f for f in got["faces"] if f["approved"] and on_face(f, truth, SCAN_STEP)]
        check(len(hits) >= 1 and abs(hits[0]["pose"][2] - truth["roll"]) <= SLANT_STEP + 1e-3,
              "%s: the face rolled by %g found, roll %s" %
              (os.path.basename(image), truth["roll"], [h["pose"][2] for h in hits]))
print("slant steps: windows mapped back within %.4f px of numpy's" % worst_map)

# ---- the channel detector takes the roll range itself -----------------------

upright = scenes("upright", 50, 4, 2, [100, 140])
out = faces_of(run(TOOL, "--module", model("vdefacefinder.txt"),
                   *[a for f in sorted(upright) for a in ("--pgm", f)], *RANGE, *ROLL,
                   "--records", "--outs", 2))
for image, truths in sorted(upright.items()):
    got = out[image]
    positive = [r for r in got["kept"] if r[3] > 0]
    check(not got["steps"] and got["faces"][0].get("graphs") == len(positive),
          "%s: no slant step, a graph per positive face (%s)" %
          (os.path.basename(image), got["faces"][0].get("graphs")))
    for truth in truths:
        check(any(f["approved"] and on_face(f, truth, CHANNEL_STEP) for f in got["faces"]),
              "%s: face at (%g, %g) found" % (os.path.basename(image), truth["x"], truth["y"]))

# ---- the multi-pose module: frontal weighting and the merge ----------------

factor = model_number("multipose.txt", "frontal adjust factor")
overlap = model_number("multipose.txt", "overlap threshold")
take_over = re.search(r"^frontal take over =\s*true", open(model("multipose.txt")).read(), re.M)
out = faces_of(run(TOOL, "--module", model("multipose.txt"),
                   *[a for f in sorted(upright) for a in ("--pgm", f)], *RANGE, "--records",
                   "--outs", 3))
for image, truths in sorted(upright.items()):
    got = out[image]
    recs = [list(r) for r in got["records"]]
    for r in recs:
        if r[4] == 0 and r[5] == 0:
            r[3] *= factor
    kept = []
    for r in sorted(recs, key=lambda r: -r[3]):
        match = next((k for k in range(len(kept)) if overlaps(kept[k], r, 28, 28, overlap)), None)
        if match is None:
            kept.append(r)
        elif take_over and kept[match][5] != 0 and r[5] == 0 and r[3] > 0:
            kept[match] = r
    same = len(kept) == len(got["kept"]) and all(
        abs(a[0] - b[0]) < 1e-3 and abs(a[1] - b[1]) < 1e-3 and a[2] == b[2] and
        abs(a[3] - b[3]) <= 1e-6 * abs(a[3]) for a, b in zip(kept, got["kept"]))
    check(same, "%s: the %d kept of %d channel records as numpy's weighting and merge" %
          (os.path.basename(image), len(got["kept"]), len(recs)))
    approved = [f for f in got["faces"] if f["approved"]]
    for truth in truths:
        hits = [f for f in approved if eye_error(f, truth) <= 0.12]
        check(len(hits) == 1, "%s: face at (%g, %g) out once with its eyes (%d)" %
              (os.path.basename(image), truth["x"], truth["y"], len(hits)))
    check(len(approved) == len(truths), "%s: %d approved faces" % (os.path.basename(image),
                                                                  len(approved)))

# ---- the landmarker chain ----------------------------------------------------

near_upright = scenes("landmark", 60, 4, 2, [100, 140], (-10, 10))
out = faces_of(run(TOOL, "--module", model("vdefacefinder.txt"), "--module",
                   model("vdelandmarker.txt"),
                   *[a for f in sorted(near_upright) for a in ("--pgm", f)], *RANGE, "--outs", 2))
for image, truths in sorted(near_upright.items()):
    got = out[image]
    for truth in truths:
        hits = [f for f in got["faces"] if eye_error(f, truth) <= 0.12]
        if not hits:
            check(False, "%s: face at (%g, %g) landmarked" % (os.path.basename(image), truth["x"],
                                                              truth["y"]))
            continue
        f = hits[0]
        check(sorted(f["nodes"]) == NODES and f["pose"] is not None and abs(f["pose"][1]) <= 10 and
              abs(f["pose"][2] - truth["roll"]) <= 5,
              "%s: roll %.1f face: 13 nodes, pose %s" % (os.path.basename(image), truth["roll"],
                                                         f["pose"]))

# ---- the bit-feature and scan-feature modules run ----------------------------

for modules in (["vbffacefinder.txt"], ["facefinder.txt"], ["vbffacefinder.txt", "vbflandmarker.txt"]):
    args = [a for m in modules for a in ("--module", model(m))]
    out = faces_of(run(TOOL, *args, *[a for f in sorted(upright) for a in ("--pgm", f)], *RANGE,
                       *ROLL, "--outs", 2))
    found = sum(1 for image, truths in upright.items() for t in truths
                if any(f["approved"] and on_face(f, t, 1.25) for f in out[image]["faces"]))
    approved = sum(1 for image in upright for f in out[image]["faces"] if f["approved"])
    print("%s: %d outs, %d approved, on %d of %d faces" %
          (" + ".join(modules), sum(len(out[i]["faces"]) for i in upright), approved, found,
           sum(len(t) for t in upright.values())))

# ---- 200 scenes through the landmarker chain (a figure, no goal) -------------

test = {}
test.update(scenes("test_small", 70, 100, 1, [80, 100, 120, 150], (-30, 30), (320, 240)))
test.update(scenes("test_large", 71, 100, 2, [80, 100, 130, 170, 220, 266], (-30, 30)))
faces_total = sum(len(t) for t in test.values())
for finder in ("vdefacefinder.txt", "vdefacefinder_slant.txt"):
    out = faces_of(run(TOOL, "--module", model(finder), "--module", model("vdelandmarker.txt"),
                       *[a for f in sorted(test) for a in ("--pgm", f)], *RANGE, *ROLL,
                       "--outs", 3))
    approved = false = 0
    errors, rolls = [], []
    for image, truths in test.items():
        for f in out[image]["faces"]:
            if f["found"] and min(eye_error(f, t) for t in truths) > 0.5:
                false += 1
        for truth in truths:
            hits = [f for f in out[image]["faces"] if f["found"] and eye_error(f, truth) <= 0.5]
            if hits:
                approved += 1
                errors.append(eye_error(hits[0], truth))
                if hits[0]["pose"] is not None:
                    rolls.append(abs(hits[0]["pose"][2] - truth["roll"]))
    errors.sort()
    print("200 scenes, %s + vdelandmarker.txt: %d of %d faces approved (%.1f %%), %.2f faces "
          "where there is none per 20 scenes, eye error mean %.3f and 95th percentile %.3f of the "
          "eye distance, roll within 5 degrees in %.1f %%" %
          (finder, approved, faces_total, 100.0 * approved / faces_total, false * 20.0 / len(test),
           float(numpy.mean(errors)) if errors else float("nan"),
           errors[int(0.95 * (len(errors) - 1))] if errors else float("nan"),
           100.0 * sum(r <= 5 for r in rolls) / max(1, len(rolls))))
    check(len(out) == len(test), "200 scenes through %s" % finder)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("face-finder and landmarker modules: all checks passed")
