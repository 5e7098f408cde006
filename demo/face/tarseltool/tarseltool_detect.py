#!/usr/bin/python3
"""tarseltool detect with the trained channel and advanced face detectors.

  tarseltool_detect.py TARSELTOOL FACEMODEL SYNTHFACES WORKDIR [MODELDIR]

Both detectors are trained (facemodel train channeldet|advdet) on seeded
upright crops, jittered by up to a half scale step and half a scan step,
and on scenes of faces of the patch size and beside it; with MODELDIR they
must equal its channeldet.txt and advdet.txt byte for byte (the committed
models the tracker and face-finder files are built over).

- scenes of 320 x 240 and 640 x 480 with one to three faces of eye
  distance 30 ... 100 pixels: with --range 30 100 every face has one
  record of positive act whose centre lies within a tenth of the face size
  of the face's centre and whose size lies within one scan step of it; at
  most STRAYS records of positive act lie off the faces over all scans;
- faces rolled by 90 degrees are found by the 90-degree channel (gdx 1,
  roll 90) once the roll range holds it;
- with --region the records are in image coordinates; with --exclude over
  a face the advanced detector no longer reports it;
- --dump-levels: the pyramid (halving and doubling), the 16.16 bilinear
  resampling, the grey or softened border and the wrapping integral images
  of every scale, recomputed with numpy from the formulas, byte for byte;
- erfscan: erf_scan's windows of positive activity cover every face, and
  with an overlap of 0.3 no two kept windows overlap more; the border
  integral image against brute-force sums;
- bad options and models are refused with a message and exit code 1 or 2.
"""

import math
import os
import re
import shutil
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm  # noqa: E402

TOOL, FACEMODEL, SYNTH, WORK = sys.argv[1:5]
MODELS = sys.argv[5] if len(sys.argv) > 5 else None
STEP = 1.1
RANGE = (30, 100)
# Records of positive act off the faces, over all scans of the scenes.
STRAYS = 3
failures = []
strays = []
worst_steps = [0.0]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def check(ok, text):
    print(("ok   " if ok else "FAIL ") + text)
    if not ok:
        failures.append(text)


def detect(model, image, *options):
    lines = run(TOOL, "detect", model, image, *[str(o) for o in options]).splitlines()
    assert lines[0].startswith("channels ")
    recs = []
    for line in lines[1:]:
        v = line.split()
        recs.append(dict(x=float(v[0]), y=float(v[1]), z=float(v[2]), act=float(v[3]),
                         roll=float(v[6]), gdx=int(v[7])))
    return int(lines[0].split()[1]), recs


def scenes(name, count, seed, width, height, sizes, extra=()):
    out = os.path.join(WORK, name)
    os.makedirs(out)
    run("/usr/bin/python3", SYNTH, "scenes", out, "--count", str(count), "--seed", str(seed),
        "--scene-size", str(width), str(height), "--size", *[str(s) for s in sizes], *extra)
    faces = {}
    with open(os.path.join(out, "scenes.txt")) as f:
        for line in f:
            v = line.split()
            faces.setdefault(v[0], []).append((int(v[1]), int(v[2]), int(v[3]), float(v[4])))
    return out, faces


def matches(rec, face):
    """Whether the record lies on the face (24 x 24 box of size/24)."""
    x, y, size = face[0], face[1], face[2]
    cx, cy = rec["x"] + 12 * rec["z"], rec["y"] + 12 * rec["z"]
    near = math.hypot(cx - (x + size / 2), cy - (y + size / 2)) <= 0.1 * size
    ratio = abs(math.log(24 * rec["z"] / size))
    return near and ratio <= math.log(STEP) + 1e-6


def found(recs, faces, what):
    for face in faces:
        hits = [r for r in recs if r["act"] > 0 and matches(r, face)]
        check(len(hits) == 1, "%s: face %s found once (%d records)" % (what, face, len(hits)))
        for r in hits:
            worst_steps[0] = max(worst_steps[0], abs(math.log(24 * r["z"] / face[2])) / math.log(STEP))
    stray = [r for r in recs if r["act"] > 0 and not any(matches(r, f) for f in faces)]
    strays.append(len(stray))


# ---- models --------------------------------------------------------------

shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
CH = os.path.join(WORK, "channeldet.txt")
ADV = os.path.join(WORK, "advdet.txt")
TRAIN = os.path.join(WORK, "training")
run("/usr/bin/python3", SYNTH, "crops", TRAIN, "--count", "600", "--seed", "11", "--jitter")
# Faces of the patch size and beside it (about 1.2 and 1.25 scan steps): the
# windows around them teach the cascades where and how large a face is.
run("/usr/bin/python3", SYNTH, "scenes", TRAIN, "--count", "20", "--seed", "3", "--faces", "4",
    "--size", "24", "28", "20", "30", "19")
trainers = [subprocess.Popen([FACEMODEL, "train", kind, TRAIN, model], stdout=subprocess.DEVNULL)
            for kind, model in [("channeldet", CH), ("advdet", ADV)]]
if any(t.wait() != 0 for t in trainers):
    sys.exit("facemodel train failed")
if MODELS is not None:
    for trained in (CH, ADV):
        committed = os.path.join(MODELS, os.path.basename(trained))
        check(open(trained, "rb").read() == open(committed, "rb").read(),
              "%s as the committed %s" % (os.path.basename(trained), committed))
# The hand-set detectors (the bench's and the fuzz seeds') still build.
for kind in ["channeldet", "advdet"]:
    run(FACEMODEL, "build", kind, os.path.join(WORK, "handset_%s.txt" % kind))

# ---- upright faces, both scene sizes, both detectors -----------------------

scan_faces = {}

for name, w, h, sizes in [("small", 320, 240, [80, 110, 150]),
                          ("large", 640, 480, [80, 120, 180, 266])]:
    out, faces = scenes(name, 4, 11, w, h, sizes, ["--faces", "3"])
    for scene in sorted(faces):
        scan_faces[os.path.join(out, scene)] = faces[scene]
        counts = len(faces[scene])
        check(1 <= counts <= 3, "%s/%s holds %d faces" % (name, scene, counts))
        for model, tag in [(CH, "channeldet"), (ADV, "advdet")]:
            channels, recs = detect(model, os.path.join(out, scene), "--range", *RANGE)
            check(channels == 1, "%s %s/%s: one upright channel" % (tag, name, scene))
            found(recs, faces[scene], "%s %s/%s" % (tag, name, scene))

# ---- faces rolled by 90 degrees --------------------------------------------

out, faces = scenes("rolled", 3, 5, 640, 480, [90, 140], ["--faces", "2", "--roll", "90", "90"])
for scene in sorted(faces):
    channels, recs = detect(CH, os.path.join(out, scene), "--range", *RANGE, "--roll", -45, 180)
    check(channels == 2, "rolled %s: both channels in the roll range" % scene)
    found(recs, faces[scene], "rolled %s" % scene)
    hits = [r for r in recs if r["act"] > 0 and any(matches(r, f) for f in faces[scene])]
    check(hits and all(r["gdx"] == 1 and abs(r["roll"] - 90) < 1e-3 for r in hits),
          "rolled %s: found in the 90-degree channel" % scene)

# ---- region and excluded rectangles ----------------------------------------

out, faces = scenes("region", 2, 7, 640, 480, [100], ["--faces", "2"])
for scene in sorted(faces):
    image = os.path.join(out, scene)
    first, second = faces[scene]
    x, y, size = first[0], first[1], first[2]
    region = (max(0, x - 30), max(0, y - 30), min(640, x + size + 30), min(480, y + size + 30))
    _, recs = detect(CH, image, "--range", *RANGE, "--region", *region)
    found(recs, [first], "region %s" % scene)
    _, whole = detect(ADV, image, "--range", *RANGE)
    found(whole, faces[scene], "advdet %s" % scene)
    _, rest = detect(ADV, image, "--range", *RANGE, "--exclude", x, y, x + size, y + size)
    check(not any(r["act"] > 0 and matches(r, first) for r in rest),
          "advdet %s: the excluded face is gone" % scene)
    found([r for r in rest if not matches(r, first)], [second], "advdet %s kept" % scene)


# ---- the scan levels against numpy -----------------------------------------

def halve(img, level):
    h, w = img.shape[0] // 2, img.shape[1] // 2
    a = img[0:2 * h:2, 0:2 * w].astype(numpy.int64)
    b = img[1:2 * h:2, 0:2 * w].astype(numpy.int64)
    if level < 0:
        return img[0:2 * h:2, 0:2 * w:2].copy()
    return ((a[:, 0::2] + a[:, 1::2] + b[:, 0::2] + b[:, 1::2] + 2) >> 2).astype(numpy.uint8)


def twice(img):
    h, w = img.shape
    src = img.astype(numpy.int64)
    out = numpy.zeros((2 * h, 2 * w), numpy.int64)
    out[0::2, 0::2] = src
    out[0::2, 1:2 * w - 1:2] = (src[:, :-1] + src[:, 1:] + 1) >> 1
    out[0::2, 2 * w - 1] = src[:, w - 1]
    out[1:2 * h - 1:2] = (out[0:2 * h - 2:2] + out[2::2] + 1) >> 1
    out[2 * h - 1] = out[2 * h - 2]
    return out.astype(numpy.uint8)


def resample(copy, scale, level, bw, bh, soft):
    factor = float(numpy.float32(scale)) / 2.0 ** level
    q = max(1, int(math.floor(factor * 65536.0 + 0.5)))
    sh, sw = copy.shape

    def scaled(n):
        full = n << 16
        return full // q - (1 if full % q == 0 else 0)

    w, h = max(0, scaled(sw)), max(0, scaled(sh))
    src = copy.astype(numpy.int64)
    ys = numpy.arange(h, dtype=numpy.int64) * q
    r, fy = ys >> 16, ys & 0xFFFF
    buf = (src[r] * (65536 - fy)[:, None] + src[numpy.minimum(r + 1, sh - 1)] * fy[:, None]) >> 10
    xs = numpy.arange(w, dtype=numpy.int64) * q
    k, fx = xs >> 16, xs & 0xFFFF
    inner = (buf[:, k] * (65536 - fx) + buf[:, numpy.minimum(k + 1, sw - 1)] * fx) >> 22
    work = numpy.full((h + 2 * bh, w + 2 * bw), 128, numpy.int64)
    work[bh:bh + h, bw:bw + w] = inner
    if soft != 0.0 and w >= 2 and h >= 2:
        s = float(numpy.float32(soft))
        a = int(math.floor(s * 65536.0 + 0.5))
        b = int(math.floor((1.0 - s) * 8388608.0 + 0.5))
        x0, x1 = bw, bw + w - 1
        for kk in range(bh):
            for row, frm in [(bh - 1 - kk, bh - kk), (bh + h + kk, bh + h + kk - 1)]:
                f = work[frm]
                work[row, x0] = min(255, max(0, (f[x0] * a + b) >> 16))
                work[row, x1] = min(255, max(0, (f[x1] * a + b) >> 16))
                work[row, x0 + 1:x1] = numpy.clip(((f[x0:x1 - 1] + f[x0 + 2:x1 + 1]) * a + 2 * b) >> 17,
                                                  0, 255)
        hh = work.shape[0]
        for kk in range(bw):
            for col, frm in [(bw - 1 - kk, bw - kk), (bw + w + kk, bw + w + kk - 1)]:
                f = work[:, frm].copy()
                work[0, col] = min(255, max(0, (f[0] * a + b) >> 16))
                work[hh - 1, col] = min(255, max(0, (f[hh - 1] * a + b) >> 16))
                work[1:hh - 1, col] = numpy.clip(((f[0:hh - 2] + f[2:hh]) * a + 2 * b) >> 17, 0, 255)
    return work.astype(numpy.uint8)


def integral(work, rows):
    part = work[:rows].astype(numpy.uint64)
    table = numpy.zeros((rows + 1, work.shape[1] + 1), numpy.uint64)
    sq = numpy.zeros_like(table)
    table[1:, 1:] = part.cumsum(0).cumsum(1)
    sq[1:, 1:] = (part * part).cumsum(0).cumsum(1)
    return table % (1 << 32), sq % (1 << 32)


def set_field(text, label, value):
    new, n = re.subn(r"(%s =\s+)\S+" % re.escape(label), r"\g<1>%s" % value, text, count=1)
    assert n == 1, label
    return new


base = open(CH).read()
out, faces = scenes("levels", 1, 3, 320, 240, [100], ["--faces", "1"])
scene = os.path.join(out, "scene_000.pgm")
image = read_pgm(scene)
variants = [
    ("plain", {}, None),
    ("soft", {"border width": 3, "border height": 2, "border softening": 0.6,
              "min default scale": 0.3, "scale step": 1.25, "section height": 40},
     (20, 10, 300, 200)),
    ("grey", {"border width": 4, "border height": 1, "min default scale": 0.7,
              "scale step": 1.3, "use border in eff max scale": "true"}, (0, 0, 131, 97)),
]
for tag, fields, region in variants:
    text = base
    for label, value in fields.items():
        text = set_field(text, label, value)
    model = os.path.join(WORK, "levels_%s.txt" % tag)
    with open(model, "w") as f:
        f.write(text)
    dump = os.path.join(WORK, "dump_" + tag)
    os.makedirs(dump)
    detect(model, scene, "--dump-levels", dump, *(("--region",) + region if region else ()))
    bw, bh = int(fields.get("border width", 0)), int(fields.get("border height", 0))
    soft = float(fields.get("border softening", 0.0))
    section = int(fields.get("section height", 0))
    x1, y1, x2, y2 = region if region else (0, 0, image.shape[1], image.shape[0])
    copy = image[y1:y2, x1:x2].copy()
    level = 0
    levels = [line.split() for line in open(os.path.join(dump, "levels.txt"))]
    check(len(levels) >= 5, "%s: %d scales dumped" % (tag, len(levels)))
    same = True
    for index, scale, lv, ww, wh, rows in levels:
        scale, lv, ww, wh, rows = float(scale), int(lv), int(ww), int(wh), int(rows)
        while level > lv:
            copy, level = twice(copy), level - 1
        while level < lv:
            copy, level = halve(copy, level), level + 1
        got_copy = read_pgm(os.path.join(dump, "copy_%s.pgm" % index))
        work = resample(copy, scale, level, bw, bh, soft)
        got_work = read_pgm(os.path.join(dump, "work_%s.pgm" % index))
        want_rows = wh if section == 0 else min(section, wh)
        table, sq = integral(work, want_rows)
        got_sum = numpy.fromfile(os.path.join(dump, "sum_%s.bin" % index), "<u4")
        got_sq = numpy.fromfile(os.path.join(dump, "sq_%s.bin" % index), "<u4")
        ok = (got_copy.shape == copy.shape and (got_copy == copy).all() and
              got_work.shape == work.shape == (wh, ww) and (got_work == work).all() and
              rows == want_rows and got_sum.size == table.size and
              (got_sum == table.ravel()).all() and (got_sq == sq.ravel()).all())
        if not ok:
            check(False, "%s: scale %s (level %d) differs from numpy" % (tag, index, lv))
        same = same and ok
    check(same, "%s: every scale's pyramid, work image and integral images as numpy's" % tag)
    check(any(int(v[2]) < 0 for v in levels) == (tag != "plain"),
          "%s: doubled levels exactly when the first scale is below 1" % tag)
    check(any(int(v[2]) > 0 for v in levels), "%s: halved levels" % tag)

# ---- the scan-feature search: erfscan and the border integral image -------

ERF = os.path.join(WORK, "erfscan.txt")
run(FACEMODEL, "build", "erfscan", ERF)


def erf_windows(scene, overlap):
    wins = []
    for line in run(TOOL, "erf", "scan", ERF, scene, str(overlap)).splitlines():
        x, y, z, act = (float(v) for v in line.split())
        wins.append(dict(x=x, y=y, z=z, act=act))
    return wins


def overlap_share(a, b):
    """The intersection of two 24 x 24 windows over the smaller area."""
    sa, sb = 24 * a["z"], 24 * b["z"]
    w = min(a["x"] + sa, b["x"] + sb) - max(a["x"], b["x"])
    h = min(a["y"] + sa, b["y"] + sb) - max(a["y"], b["y"])
    return max(0.0, w) * max(0.0, h) / min(sa * sa, sb * sb)


for scene, faces_here in sorted(scan_faces.items()):
    # Every window of positive activity: the grid over the scales covers
    # every face.
    wins = erf_windows(scene, 1)
    for face in faces_here:
        check(any(w["act"] > 0 and matches(w, face) for w in wins),
              "erfscan %s: face %s has a window" % (os.path.basename(scene), face))
    kept = erf_windows(scene, 0.3)
    check(0 < len(kept) <= len(wins) and
          all(overlap_share(a, b) <= 0.3 + 1e-4 for i, a in enumerate(kept) for b in kept[i + 1:]),
          "erfscan %s: %d of %d windows kept, none overlapping beyond 0.3"
          % (os.path.basename(scene), len(kept), len(wins)))
small = image[100:117, 200:211]
small.tofile(os.path.join(WORK, "small.raw"))
with open(os.path.join(WORK, "small.pgm"), "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (small.shape[1], small.shape[0]) + small.tobytes())
for bx, by in [(0, 0), (1, 1), (3, 2), (0, 5)]:
    out_file = os.path.join(WORK, "sat_%d_%d.bin" % (bx, by))
    run(TOOL, "erf", "sat", os.path.join(WORK, "small.pgm"), str(bx), str(by), out_file)
    h, w = small.shape[0] + 2 * by, small.shape[1] + 2 * bx
    got = numpy.fromfile(out_file, "<u4")
    want = numpy.zeros((h, w), numpy.int64)
    for y in range(h):
        for x in range(w):
            rows = numpy.clip(numpy.arange(y + 1) - by, 0, small.shape[0] - 1)
            cols = numpy.clip(numpy.arange(x + 1) - bx, 0, small.shape[1] - 1)
            want[y, x] = int(small[numpy.ix_(rows, cols)].astype(numpy.int64).sum())
    check(got.size == h * w and (got == want.ravel()).all(),
          "erf sat border %d x %d: every entry as the brute-force sum" % (bx, by))

# ---- bad input -----------------------------------------------------------

for args, code, text in [
    (["detect", CH, scene, "--range", "30"], 2, "usage"),
    (["detect", CH, scene, "--bogus"], 2, "usage"),
    (["detect", CH, scene, "--range", "x", "100"], 1, "is no number"),
    (["detect", CH, scene, "--exclude", "0", "0", "10", "10"], 1, "needs a vlf_AdvancedDetector"),
    (["detect", ADV, scene, "--dump-levels", WORK], 1, "needs a vlf_ChannelDetector"),
    (["detect", scene, scene], 1, ""),
    (["detect", CH, os.path.join(WORK, "missing.pgm")], 1, ""),
    (["erf", "sat", os.path.join(WORK, "small.pgm"), "-1", "0", os.path.join(WORK, "x.bin")], 1,
     "out of range"),
    (["erf", "scan", CH, scene, "0.3"], 1, "holds no feature"),
]:
    res = subprocess.run([TOOL] + args, capture_output=True, text=True)
    check(res.returncode == code and text in res.stderr and "Sanitizer" not in res.stderr,
          "%s: exit %d, %r" % (" ".join(args[3:]) or args[1], res.returncode, res.stderr.strip()[:80]))

print("%d records off the faces over %d scans; sizes within %.2f scan steps" %
      (sum(strays), len(strays), worst_steps[0]))
check(sum(strays) <= STRAYS, "at most %d records off the faces" % STRAYS)
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
