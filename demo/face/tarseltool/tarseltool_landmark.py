#!/usr/bin/python3
"""The landmark detectors on perturbed synthetic faces.

usage: tarseltool_landmark.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR [COMMITTED]

Trains the node-scanning detector (`facemodel train localdet`) on seeded
scenes of 48-pixel faces rolled by up to 15 degrees (byte for byte the committed model COMMITTED when
given), builds the single-feature detector and the patch transform, and
draws 20 other faces. The true landmarks of each (from the scenes'
landmarks.txt) are turned by up to 5 degrees about their centre and moved
by up to 4 px, and `tarseltool landmark` runs both detectors on that graph
(the node-scanning detector on its 13-node graph placed on the moved eyes):
- the node-scanning detector: the mean distance of its nodes 0, 1, 9 and
  11 from the true eyes, nose and middle of the mouth below 1.5 px over the
  faces, every confidence in (-1, 1), the graph's 13 node ids kept;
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
COMMITTED = sys.argv[5] if len(sys.argv) > 5 else None
os.makedirs(OUT, exist_ok=True)
STEP = 1.19


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(str(a) for a in args), done.returncode, done.stderr))
    return done.stdout


def graph_text(nodes, ids=None):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for i, (x, y) in enumerate(nodes):
        lines.append("  id = %d bf = 2147483648 pos = ( %.6f, %.6f, 0 )"
                     % (i if ids is None else ids[i], x, y))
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
# Faces rolled by up to 15 degrees either way, so that the node features
# also hold on faces the detection graph does not yet turn upright.
run("/usr/bin/python3", SYNTH, "scenes", train, "--count", 30, "--faces", 3, "--size", 48, "--seed", 21,
    "--roll", -15, 15)
run("/usr/bin/python3", SYNTH, "scenes", test, "--count", 7, "--faces", 3, "--size", 48, "--seed", 77)
localdet, single, trafo = (os.path.join(OUT, n) for n in ("localdet.txt", "singlelocal.txt", "trafo.txt"))
run(FACEMODEL, "train", "localdet", train, localdet)
if COMMITTED is not None and open(localdet, "rb").read() != open(COMMITTED, "rb").read():
    sys.exit("the trained node-scanning detector differs from %s" % COMMITTED)
run(FACEMODEL, "build", "singlelocal", single)
run(FACEMODEL, "build", "trafo", trafo)

# The detector's 13-node graph (48-pixel face frame).
with open(localdet) as model:
    text = model.read()
block = text[text.index("ref graph ="):]
block = block[:block.index("end_of_nodes")]
template = {int(m.group(1)): numpy.array([float(m.group(2)), float(m.group(3))])
            for m in re.finditer(r"id =\s*(\d+) bf = \d+ pos = \( ([-\d.e+]+), ([-\d.e+]+), ", block)}
TEMPLATE_IDS = sorted(template)
assert len(TEMPLATE_IDS) == 13 and {0, 1, 9, 11} <= set(TEMPLATE_IDS), TEMPLATE_IDS


def placed_template(eyes):
    """The 13 nodes by the similarity that puts the template's eyes on |eyes|."""
    a, b = template[0], template[1]
    src, dst = complex(*(b - a)), complex(*(eyes[1] - eyes[0]))
    k = dst / src
    out = []
    for node in TEMPLATE_IDS:
        z = complex(*(template[node] - a)) * k + complex(*eyes[0])
        out.append((z.real, z.imag))
    return numpy.array(out)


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
    graph13 = os.path.join(OUT, "graph13_%02d.txt" % k)
    with open(graph13, "w") as out:
        out.write(graph_text(placed_template(moved[:2]), TEMPLATE_IDS))
    image = os.path.join(test, scene)

    trace = os.path.join(OUT, "trace_%02d.txt" % k)
    nodes, confidence = output_nodes(run(TOOL, "landmark", localdet, image, graph13, trace))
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
    if sorted(nodes) != TEMPLATE_IDS:
        failures.append("face %d: nodes %s" % (k, sorted(nodes)))
        continue
    found = numpy.array([nodes[i] for i in (0, 1, 9, 11)])
    want = numpy.array([truth[0], truth[1], truth[2], 0.5 * (truth[3] + truth[4])])
    errors.append(numpy.linalg.norm(found - want, axis=1).mean())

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
