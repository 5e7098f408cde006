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
degrees, back onto the drawn landmarks within 1 pixel.
"""

import math
import os
import re
import subprocess
import sys

import numpy

STEP = 1.07177


def write_pgm(path, image):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        out.write(image.astype(numpy.uint8).tobytes())


def read_pgm(path):
    with open(path, "rb") as source:
        data = source.read()
    # The header: magic, width, height, maximum; '#' lines are comments.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return numpy.frombuffer(pixels, numpy.uint8).reshape(height, width)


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
    for name in ("bitlocal.txt", "bitlocal_advanced.txt"):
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
