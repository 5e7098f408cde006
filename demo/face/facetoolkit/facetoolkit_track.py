#!/usr/bin/python3
"""The tracker modules of tarsel_legacy/models on synthetic clips.

usage: facetoolkit_track.py FACETOOLKIT SYNTHFACES MODELDIR WORKDIR

synthfaces.py draws two 150-frame clips with their truth: one face
circling and rolling by up to 15 degrees (eye distance 60 px), and two
faces of which the second enters at frame 40 (eye distance 45 px).
facetoolkit --y4m runs them through

- track_std.txt (the standard tracker) with --count-scans: every frame
  reports the face with track id 0, approved, its eye nodes within 0.12 of
  the eye distance from the true eyes; full detections happen exactly when
  the detection interval of the model (read at quality 1) has passed since
  the last one, when the frame before lost the face, or when the revision
  of this frame found no face;
- track_multi.txt (the multi-face tracker, blind regions on the tracked
  faces): the first face with id 0 from frame 0, the second with id 1 from
  the first detection after it entered (at most the model's interval and a
  frame later), each id on one face throughout, no face twice, the eyes
  within 0.12 of the eye distance;
- track_motion.txt (motion correction around the standard tracker module,
  the graph it predicts kept under epi_USER1): from the third frame on the
  predicted graph is closer to the truth than the graph of the frame
  before in at least 90 % of the frames and on average; a run stopped at
  frame 75 with --state-out and --graph-out and resumed from there with
  --state-in and --graph-in predicts frame 75 as the run through does;
- and refuses a file that is no clip and state options without motion
  correction.
"""

import math
import os
import re
import shutil
import subprocess
import sys

TOOL, SYNTH, MODELS, WORK = sys.argv[1:5]
TOLERANCE = 0.12
failures = []


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def run(*args, code=0):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300)
    if done.returncode != code:
        sys.exit("%s: exit %d (%d wanted)\n%s%s" % (" ".join(str(a) for a in args), done.returncode,
                                                     code, done.stdout[-2000:], done.stderr[-2000:]))
    return done.stdout


def clip(name, *options):
    out = os.path.join(WORK, name)
    run("/usr/bin/python3", SYNTH, "clip", out, "--seed", 1, *options)
    truth = {}
    for line in open(os.path.join(out, "clip.txt")):
        v = line.split()
        truth.setdefault(int(v[0]), {})[int(v[1])] = [float(x) for x in v[2:]]
    return os.path.join(out, "clip.y4m"), truth


def frames(text):
    """Per frame: its time, its faces (id, confidence, approval, eyes), the
    graph lines of --show and the scan line of --count-scans."""
    result = {}
    current = None
    for line in text.splitlines():
        v = line.split()
        if not v:
            continue
        if v[0] == "frame":
            current = {"t": float(v[3]), "faces": [], "show": None, "scans": None}
            result[int(v[1])] = current
        elif v[0] == "face":
            i = v.index("eyes")
            eyes = None if v[i + 1] == "none" else [float(x) for x in v[i + 1:i + 5]]
            current["faces"].append({"id": int(v[3]), "conf": float(v[5]),
                                     "approved": v[7] == "1", "eyes": eyes})
        elif v[0] == "show":
            current["show"] = None if v[3] == "none" else [float(x) for x in v[3:7]]
        elif v[0] == "scans":
            current["scans"] = {"full": int(v[2]), "box": int(v[4]),
                                "best": None if v[6] == "none" else float(v[6])}
    return result


def eye_error(eyes, face):
    """The larger eye's distance from the truth over the true eye distance."""
    distance = math.hypot(face[6] - face[4], face[7] - face[5])
    return max(math.hypot(eyes[0] - face[4], eyes[1] - face[5]),
               math.hypot(eyes[2] - face[6], eyes[3] - face[7])) / distance


def mean_eye_offset(eyes, face):
    return (math.hypot(eyes[0] - face[4], eyes[1] - face[5]) +
            math.hypot(eyes[2] - face[6], eyes[3] - face[7])) / 2


def interval(model):
    """The detection interval at quality 1 (the range's min)."""
    text = open(model).read()
    match = re.search(r"detection interval =\s+vtr_Range vtr_Range version = 1\.00\nmin = (\S+)", text)
    return float(match.group(1))


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
STD, MULTI, MOTION = (os.path.join(MODELS, n) for n in ("track_std.txt", "track_multi.txt",
                                                        "track_motion.txt"))
one_clip, one_truth = clip("one")
two_clip, two_truth = clip("two", "--faces", 2, "--enter", 40)

# ---- the standard tracker --------------------------------------------------

std = frames(run(TOOL, "--module", STD, "--y4m", one_clip, "--count-scans"))
check(sorted(std) == list(range(150)), "standard: 150 frames")
errors = []
for k, frame in sorted(std.items()):
    faces = frame["faces"]
    if len(faces) != 1 or faces[0]["id"] != 0 or not faces[0]["approved"] or faces[0]["eyes"] is None:
        check(False, "standard frame %d: one approved face with id 0 and eyes (%r)" % (k, faces))
        continue
    errors.append((eye_error(faces[0]["eyes"], one_truth[k][0]), k))
worst = max(errors)
print("standard tracker: eye error median %.3f, largest %.3f (frame %d) of the eye distance"
      % (sorted(errors)[len(errors) // 2][0], worst[0], worst[1]))
check(len(errors) == 150 and worst[0] <= TOLERANCE,
      "standard: the eyes within %.2f of the eye distance in every frame" % TOLERANCE)

every = interval(STD)
last_full = None
detections = []
for k, frame in sorted(std.items()):
    scans = frame["scans"]
    due = (last_full is None or frame["t"] - std[last_full]["t"] > every + 1e-6 or
           not std[k - 1]["faces"])
    lost = scans["box"] > 0 and (scans["best"] is None or scans["best"] <= 0)
    if scans["full"] > 0:
        detections.append(k)
        check(scans["full"] == 1 and (due or lost),
              "standard frame %d: a full detection (%d) only when due or lost" % (k, scans["full"]))
        last_full = k
    elif due:
        check(False, "standard frame %d: the detection interval passed without a detection" % k)
revisions = sum(1 for f in std.values() if f["scans"]["box"] > 0)
print("standard tracker: full detections at frames %s, %d revisions" % (detections, revisions))
check(len(detections) <= 2 + int(5 / every), "standard: %d full detections in 5 s" % len(detections))

# ---- the multi-face tracker ------------------------------------------------

multi = frames(run(TOOL, "--module", MULTI, "--y4m", two_clip, "--faces", 4))
every = interval(MULTI)
owner = {}
errors = []
enter = min(k for k in two_truth if 1 in two_truth[k])
first_two = min((k for k, f in multi.items() if len(f["faces"]) == 2), default=None)
for k, frame in sorted(multi.items()):
    ids = sorted(f["id"] for f in frame["faces"])
    want = [0] if first_two is None or k < first_two else [0, 1]
    if ids != want:
        check(False, "multi frame %d: ids %s (%s wanted)" % (k, ids, want))
    taken = set()
    for face in frame["faces"]:
        if face["eyes"] is None:
            check(False, "multi frame %d: face %d without eyes" % (k, face["id"]))
            continue
        error, which = min((eye_error(face["eyes"], t), j) for j, t in two_truth[k].items())
        errors.append((error, k, face["id"]))
        owner.setdefault(face["id"], set()).add(which)
        if which in taken:
            check(False, "multi frame %d: face %d is tracked twice" % (k, which))
        taken.add(which)
worst = max(errors)
print("multi-face tracker: second face from frame %d (enters at %d), eye error largest %.3f "
      "(frame %d, id %d)" % (first_two, enter, worst[0], worst[1], worst[2]))
check(owner == {0: {0}, 1: {1}}, "multi: id 0 on the first face, id 1 on the second (%r)" % owner)
check(first_two is not None and enter <= first_two <= enter + every * 30 + 1,
      "multi: the second face tracked within the interval of its entry")
check(worst[0] <= TOLERANCE, "multi: the eyes within %.2f of the eye distance" % TOLERANCE)

# ---- motion correction -----------------------------------------------------

def motion(*options):
    return frames(run(TOOL, "--module", MOTION, "--y4m", one_clip, "--show", "epi_USER1", *options))


whole = motion()
closer = count = 0
predicted_sum = previous_sum = 0.0
for k in range(2, 150):
    prediction, before = whole[k]["show"], whole[k - 1]["faces"]
    if prediction is None or not before:
        check(False, "motion frame %d: a prediction and a face the frame before" % k)
        continue
    p = mean_eye_offset(prediction, one_truth[k][0])
    q = mean_eye_offset(before[0]["eyes"], one_truth[k][0])
    count += 1
    closer += p < q
    predicted_sum += p
    previous_sum += q
print("motion correction: the predicted eyes %.2f px from the truth on average, the frame "
      "before's %.2f px; closer in %d of %d frames" % (predicted_sum / count, previous_sum / count,
                                                       closer, count))
check(closer >= 0.9 * count and predicted_sum < previous_sum,
      "motion: the prediction closer to the truth than the frame before")
state, graph = os.path.join(WORK, "state.txt"), os.path.join(WORK, "graph.txt")
motion("--frames", 75, "--state-out", state, "--graph-out", graph)
check(open(state).read().startswith("epi_MotionCorState"), "motion: the state is stored")
resumed = motion("--from", 75, "--frames", 10, "--state-in", state, "--graph-in", graph)
a, b = whole[75]["show"], resumed[75]["show"]
check(b is not None and max(abs(x - y) for x, y in zip(a, b)) < 0.01,
      "motion: the resumed run predicts frame 75 as the run through (%r, %r)" % (a, b))
check(max(abs(x - y) for x, y in zip(b, whole[74]["faces"][0]["eyes"])) > 1.0,
      "motion: the resumed prediction moves the graph of frame 74")

# ---- bad input ---------------------------------------------------------------

not_clip = os.path.join(WORK, "not_a_clip.y4m")
with open(not_clip, "w") as f:
    f.write("P5\n2 2\n255\n....")
for args, text in [
    (["--module", STD, "--y4m", not_clip], "is no readable 4:2:0 Y4M clip"),
    (["--module", STD, "--y4m", one_clip, "--state-in", state], "need an epi_MotionCor"),
    (["--module", MOTION, "--y4m", one_clip, "--count-scans"], "--count-scans needs a tracker module"),
]:
    out = run(TOOL, *args, code=1)
    check(text in out, "refused: %s" % text)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("tracker modules: all checks passed")
