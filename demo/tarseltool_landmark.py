#!/usr/bin/python3
"""The landmark detectors on perturbed synthetic faces.

usage: tarseltool_landmark.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR

Trains the node-scanning detector (`facemodel train localdet`) on seeded
scenes of 48-pixel faces, builds the single-feature detector and the patch
transform, and draws 20 other faces. The true landmarks of each (from the
scenes' landmarks.txt) are turned by up to 5 degrees about their centre and
moved by up to 4 px, and `tarseltool landmark` runs both detectors on that
graph:
- the node-scanning detector: the mean distance of the output nodes from
  the true landmarks below 1.5 px over the faces, every confidence in
  (-1, 1);
- the single-feature detector: the output graph's eye distance within one
  scale step (1.19) of the drawn one for every face;
- the score trace of the node-scanning detector: every node's weight and
  found position recomputed from the scores of its tested positions (the
  score-weighted mean of the patch corners plus half the 12 x 12 patch);
- `tarseltool trafo` writes the 48 x 48 patch of every face;
- the roll channel model reads back with its two channels.
"""

import math
import os
import re
import subprocess
import sys

import numpy

TOOL, FACEMODEL, SYNTH, OUT = sys.argv[1:5]
os.makedirs(OUT, exist_ok=True)
STEP = 1.19


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(str(a) for a in args), done.returncode, done.stderr))
    return done.stdout


def graph_text(nodes):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for i, (x, y) in enumerate(nodes):
        lines.append("  id = %d bf = 2147483648 pos = ( %.6f, %.6f, 0 )" % (i, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def read_marks(directory):
    faces = []
    with open(os.path.join(directory, "landmarks.txt")) as marks:
        for line in marks:
            parts = line.split()
            values = [float(v) for v in parts[1:]]
            faces.append((parts[0], numpy.array(values).reshape(5, 2)))
    return faces


def output_nodes(text):
    nodes = {}
    for match in re.finditer(r"id =\s*(-?\d+) bf = \d+ pos = \( ([-\d.e+]+), ([-\d.e+]+), ", text):
        nodes[int(match.group(1))] = (float(match.group(2)), float(match.group(3)))
    confidence = float(re.search(r"confidence = ([-\d.e+]+|nan|-?inf)", text).group(1))
    return nodes, confidence


train, test = os.path.join(OUT, "train"), os.path.join(OUT, "test")
run("/usr/bin/python3", SYNTH, "scenes", train, "--count", 30, "--faces", 3, "--size", 48, "--seed", 21)
run("/usr/bin/python3", SYNTH, "scenes", test, "--count", 7, "--faces", 3, "--size", 48, "--seed", 77)
localdet, single, trafo = (os.path.join(OUT, n) for n in ("localdet.txt", "singlelocal.txt", "trafo.txt"))
run(FACEMODEL, "train", "localdet", train, localdet)
run(FACEMODEL, "build", "singlelocal", single)
run(FACEMODEL, "build", "trafo", trafo)

faces = read_marks(test)[:20]
assert len(faces) == 20, len(faces)
rng = numpy.random.default_rng(5)
errors, failures = [], []
for k, (scene, truth) in enumerate(faces):
    angle = math.radians(rng.uniform(-5, 5))
    radius, direction = rng.uniform(0, 4), rng.uniform(0, 2 * math.pi)
    shift = radius * numpy.array([math.cos(direction), math.sin(direction)])
    rot = numpy.array([[math.cos(angle), -math.sin(angle)], [math.sin(angle), math.cos(angle)]])
    centre = truth.mean(axis=0)
    moved = (truth - centre) @ rot.T + centre + shift
    graph = os.path.join(OUT, "graph_%02d.txt" % k)
    with open(graph, "w") as out:
        out.write(graph_text(moved))
    image = os.path.join(test, scene)

    trace = os.path.join(OUT, "trace_%02d.txt" % k)
    nodes, confidence = output_nodes(run(TOOL, "landmark", localdet, image, graph, trace))
    scores, found = {}, {}
    with open(trace) as lines:
        for line in lines:
            parts = line.split()
            if parts[0] == "score":
                scores.setdefault(int(parts[1]), []).append([float(v) for v in parts[2:5]])
            else:
                found[int(parts[1])] = [float(v) for v in parts[2:5]]
    for node, (fx, fy, weight) in found.items():
        s = numpy.array(scores.get(node, [[0, 0, 0]]))
        total = s[:, 2].sum()
        if abs(total - weight) > 1e-4 * max(1.0, abs(total)):
            failures.append("face %d node %d: weight %g, scores sum to %g" % (k, node, weight, total))
        if total > 1e-10:
            mx, my = (s[:, :2] * s[:, 2:3]).sum(axis=0) / total + 6
            if abs(mx - fx) > 1e-3 or abs(my - fy) > 1e-3:
                failures.append("face %d node %d: found (%g, %g), scores give (%g, %g)"
                                % (k, node, fx, fy, mx, my))
    if not -1 < confidence < 1:
        failures.append("face %d: confidence %g" % (k, confidence))
    if sorted(nodes) != [0, 1, 2, 3, 4]:
        failures.append("face %d: nodes %s" % (k, sorted(nodes)))
        continue
    found = numpy.array([nodes[i] for i in range(5)])
    errors.append(numpy.linalg.norm(found - truth, axis=1).mean())

    nodes, confidence = output_nodes(run(TOOL, "landmark", single, image, graph))
    drawn = numpy.linalg.norm(truth[1] - truth[0])
    placed = math.hypot(nodes[1][0] - nodes[0][0], nodes[1][1] - nodes[0][1])
    if not drawn / STEP <= placed <= drawn * STEP:
        failures.append("face %d: single-feature eye distance %.2f, drawn %.2f" % (k, placed, drawn))

    patch = os.path.join(OUT, "patch_%02d.pgm" % k)
    run(TOOL, "trafo", trafo, image, graph, patch)
    with open(patch, "rb") as pgm:
        header = re.sub(rb"#[^\n]*\n", b"", pgm.read(64)).split()[:3]
        if header != [b"P5", b"48", b"48"]:
            failures.append("face %d: patch is no 48 x 48 PGM (%r)" % (k, header))

channels = os.path.join(OUT, "channels.txt")
run(FACEMODEL, "build", "channels", channels)
dump = run(TOOL, "dump", channels)
if not dump.startswith("vlf_ChannelArr") or dump.count("vlf_CompactRectFeature") != 2:
    failures.append("channel model: %s" % dump[:200])

mean = float(numpy.mean(errors)) if errors else float("inf")
print("node-scanning detector: mean node error %.3f px over %d faces (per face max %.3f)"
      % (mean, len(errors), max(errors) if errors else float("inf")))
if mean >= 1.5:
    failures.append("mean node error %.3f px" % mean)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("landmark detectors: all checks passed")
