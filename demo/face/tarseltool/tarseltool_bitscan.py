#!/usr/bin/python3
"""The bit-feature scan and landmark detectors on a synthetic scene.

  tarseltool_bitscan.py TARSELTOOL FACEMODEL OUTDIR

The synthetic face (`facemodel build bitcascade`, face.pgm) is drawn at
twice its size into a 320 x 240 noise image at (100, 60). Both scan
detectors (vbf and vpf) must find it within 2 pixels and one scale step,
with and without pre-scan stride 2, and their verification must confirm the
window; a face-free noise image gives the single entry of a near miss
(activity 0 or less). The landmark detectors (`facemodel build bitlocal`)
must bring the face graph, displaced by (3, -2) pixels and rotated by 5
degrees, back onto the drawn landmarks within 1 pixel. A numpy full scan of
the first feature of the bitcascade model (halvings, the 16.16 resampling,
the bit image, the row words, the pattern distance and the one-stage
cascade rule, all in the C++ integer and float32 order) lists the windows
that pass it; the tool's list (--first-stage) must be the same. The local
detector with a two-component shape model from numpy's SVD of varied face
shapes must keep the landmarks within 1 pixel as well.
"""

import math
import os
import re
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from tarseltool_bitimage import bit_image  # noqa: E402
from pgmfile import read_pgm, write_pgm  # noqa: E402

STEP = 1.07177
F32 = numpy.float32
POPCOUNT8 = numpy.array([bin(i).count("1") for i in range(256)], numpy.int64)


def halve(image):
    h, w = image.shape[0] // 2, image.shape[1] // 2
    a = image[0:2 * h:2, 0:2 * w:2].astype(numpy.int64) + image[0:2 * h:2, 1:2 * w:2]
    a = a + image[1:2 * h:2, 0:2 * w:2] + image[1:2 * h:2, 1:2 * w:2]
    return ((a + 2) >> 2).astype(numpy.uint8)


def resample(work, step):
    """The work image at a 16.16 step: rows blended to 64 times the grey
    value, then the columns; the last sample keeps a pixel after it."""
    h0, w0 = work.shape
    n, m = (w0 << 16) // step, (h0 << 16) // step
    n -= 1 if n > 0 and n * step >= (w0 << 16) else 0
    m -= 1 if m > 0 and m * step >= (h0 << 16) else 0
    pos = numpy.arange(m, dtype=numpy.int64) * step
    frac, row = pos & 0xFFFF, pos >> 16
    w = work.astype(numpy.int64)
    blend = (w[row] * (65536 - frac)[:, None] + w[row + 1] * frac[:, None]) >> 10
    u = numpy.arange(n, dtype=numpy.int64) * step
    q, g = u >> 16, u & 0xFFFF
    return (((blend[:, q + 1] * g + blend[:, q] * (65536 - g)) >> 22) & 0xFF).astype(numpy.uint8)


def first_stage(scene, model):
    """The windows that the bitcascade model's first feature passes."""
    data = [int(v) & 0xFFFFFFFF for v in re.search(r"data arr = +ebs_IntArr size = 24 \(([^)]*)\)", model)
                                   .group(1).split(",")]
    factor = F32(re.search(r"activity factor = (\S+)", model).group(1))
    thr = F32(re.search(r"thr arr = +ebs_FloatArr size = 1 \( (\S+) \)", model).group(1))
    bw, bh, pw, ph = 6, 8, 24, 24
    height, width = scene.shape
    eff_max = min(F32(width) / F32(pw + 1), F32(height) / F32(ph + 1))
    scale, level, work = F32(1.0), 0, scene
    found = []
    while True:
        while 2.0 ** (level + 1) < scale:
            work, level = halve(work), level + 1
        step = int(math.ldexp(float(scale), -level) * 65536.0)
        bits = bit_image(resample(work, step), 1, 0, bw, bh) // 255
        big_h, big_w = bits.shape
        if big_w - pw <= 0 or big_h - ph <= 0:
            break
        padded = numpy.zeros((big_h + 32, big_w), numpy.uint64)
        padded[:big_h] = bits
        words = numpy.zeros((big_h, big_w), numpy.uint64)
        for r in range(32):
            words |= padded[r:r + big_h] << numpy.uint64(r)
        count = numpy.zeros((big_h - ph, big_w - pw), numpy.int64)
        for c in range(pw):
            x = words[:big_h - ph, c:c + big_w - pw] ^ numpy.uint64(data[c])
            for shift in (0, 8, 16, 24):
                count += POPCOUNT8[((x >> numpy.uint64(shift)) & numpy.uint64(0xFF)).astype(numpy.int64)]
        a = factor * count.astype(F32)
        margin = (a - thr).astype(F32)
        total = (F32(-1.0) + margin).astype(F32)
        act = numpy.where(margin < 0, total * F32(0.5), (F32(1.0) + total) * F32(0.5)).astype(F32)
        for y, x in zip(*numpy.nonzero(act > 0)):
            found.append("%.9g %.9g %.9g" % (F32(int(x) - bw) * scale, F32(int(y) - bh) * scale, scale))
        nxt = F32(F32(STEP) * scale)
        if not nxt < eff_max:
            break
        scale = nxt
    return found


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def windows(text):
    return [tuple(float(v) for v in line.split()) for line in text.splitlines() if line.strip()]


def main():
    tool, facemodel, outdir = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)
    run(facemodel, "build", "bitcascade", outdir)
    run(facemodel, "build", "bitlocal", outdir)
    rng = numpy.random.default_rng(110)
    face = read_pgm(os.path.join(outdir, "face.pgm"))
    scene = rng.integers(0, 256, (240, 320)).astype(numpy.uint8)
    scene[60:108, 100:148] = numpy.kron(face, numpy.ones((2, 2), numpy.uint8))
    scene_path = os.path.join(outdir, "scene.pgm")
    write_pgm(scene_path, scene)
    empty_path = os.path.join(outdir, "empty.pgm")
    write_pgm(empty_path, rng.integers(0, 256, (240, 320)).astype(numpy.uint8))

    failures = []
    for name in ("bitcascade.txt", "bitcascade_vpf.txt"):
        with open(os.path.join(outdir, name)) as source:
            model = source.read()
        for stride in (1, 2):
            path = os.path.join(outdir, "stride%d_%s" % (stride, name))
            with open(path, "w") as out:
                out.write(re.sub(r"pre scan stride = +\d+", "pre scan stride = %d" % stride, model))
            found = windows(run(tool, "bitscan", path, scene_path))
            hits = [w for w in found if w[3] > 0 and abs(w[0] - 100) <= 2 and abs(w[1] - 60) <= 2
                    and abs(math.log(w[2] / 2.0)) <= math.log(STEP) + 1e-6]
            if not hits:
                failures.append("%s stride %d: no window at the face: %s" % (name, stride, found[:5]))
                continue
            uls = os.path.join(outdir, "uls_%d_%s" % (stride, name))
            with open(uls, "w") as out:
                out.write("%.9g %.9g %.9g\n" % hits[0][:3])
            verified = windows(run(tool, "bitscan", path, scene_path, "--verify", uls))
            if len(verified) != 1 or verified[0][3] <= 0 or verified[0][:3] != hits[0][:3]:
                failures.append("%s stride %d: verification %s of %s" % (name, stride, verified, hits[0]))
            empty = windows(run(tool, "bitscan", path, empty_path))
            if len(empty) != 1 or empty[0][3] > 0:
                failures.append("%s stride %d: face-free image gives %s" % (name, stride, empty[:5]))
            print("%s stride %d: %s, verified %s, face-free %s" % (name, stride, hits[0], verified, empty))

    # The model, and the model with a first threshold that many noise
    # windows pass.
    with open(os.path.join(outdir, "bitcascade.txt")) as source:
        model = source.read()
    loose = os.path.join(outdir, "bitcascade_loose.txt")
    with open(loose, "w") as out:
        out.write(model.replace("thr arr =     ebs_FloatArr size = 1 ( -0.3 )",
                                "thr arr =     ebs_FloatArr size = 1 ( -0.49 )", 1))
    for path in (os.path.join(outdir, "bitcascade.txt"), loose):
        with open(path) as source:
            expected = first_stage(scene, source.read())
        listed = [" ".join(line.split()[:3]) for line in
                  run(tool, "bitscan", path, scene_path, "--first-stage").splitlines()]
        print("first stage of %s: %d windows, numpy %d" % (os.path.basename(path), len(listed), len(expected)))
        if listed != expected or not expected:
            failures.append("first stage of %s: tool %s, numpy %s" % (path, listed[:5], expected[:5]))

    # Landmarks: the graph in image pixels, rotated about the face centre and
    # moved.
    with open(os.path.join(outdir, "face_graph.txt")) as source:
        graph_text = source.read()
    pattern = re.compile(r"id = +(\d+) bf = (\d+) pos = \( ([-\d.e]+), ([-\d.e]+), ([-\d.e]+) \)")
    truth = {int(m.group(1)): (float(m.group(3)) + 100, float(m.group(4)) + 60)
             for m in pattern.finditer(graph_text)}
    angle = math.radians(5.0)

    def moved(match):
        x, y = truth[int(match.group(1))]
        cx, cy = 124.0, 84.0
        rx = cx + (x - cx) * math.cos(angle) - (y - cy) * math.sin(angle) + 3
        ry = cy + (x - cx) * math.sin(angle) + (y - cy) * math.cos(angle) - 2
        return "id = %4s bf = %s pos = ( %.6g, %.6g, 0 )" % (match.group(1), match.group(2), rx, ry)

    in_graph = os.path.join(outdir, "in_graph.txt")
    with open(in_graph, "w") as out:
        out.write(pattern.sub(moved, graph_text))
    # The shape model: two components from numpy's SVD of shapes that vary
    # the mouth's height and the eyes' spacing around the drawn landmarks.
    with open(os.path.join(outdir, "bitlocal_pca.txt")) as source:
        pca = source.read()
    mean = numpy.array([float(v) for v in re.search(r"id = 516\nebs_ObjectRef to ets_FloatVec size = 10 \(([^)]*)\)",
                                                    pca).group(1).split(",")])
    mouth = numpy.zeros(10)
    mouth[9] = 1.0
    eyes = numpy.array([-1, 0, 1, 0, -1, 0, 1, 0, 0, 0], float)
    shapes = mean + rng.normal(0, 2, (40, 1)) * mouth + rng.normal(0, 1.5, (40, 1)) * eyes
    shapes += rng.normal(0, 0.05, shapes.shape)
    components = numpy.linalg.svd(shapes - shapes.mean(0), full_matrices=False)[2][:2]
    rows = iter(components)
    pca = re.sub(r"ets_FloatVec size = 10 \([^)]*\)(?=, \n|\s\))",
                 lambda _: "ets_FloatVec size = 10 ( %s )" % ", ".join("%.9g" % v for v in next(rows)), pca, count=2)
    with open(os.path.join(outdir, "bitlocal.txt")) as source:
        local = source.read()
    with open(os.path.join(outdir, "bitlocal_shape.txt"), "w") as out:
        out.write(local.replace("pca map =           ebs_ObjectRef to NULL \n",
                                "pca map =           ebs_ObjectRef to " + pca + "\n")
                  .replace("dim pca sub space = 0", "dim pca sub space = 2"))
    for name in ("bitlocal.txt", "bitlocal_advanced.txt", "bitlocal_shape.txt"):
        lines = run(tool, "bitlandmark", os.path.join(outdir, name), scene_path, in_graph).splitlines()
        nodes = {int(f[0]): (float(f[1]), float(f[2])) for f in (line.split() for line in lines[:-1])}
        worst = max(math.hypot(nodes[i][0] - truth[i][0], nodes[i][1] - truth[i][1]) for i in truth)
        print("%s: worst landmark %.3f px, %s" % (name, worst, lines[-1]))
        if set(nodes) != set(truth) or worst > 1.0:
            failures.append("%s: landmarks %s, drawn %s" % (name, nodes, truth))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
