#!/usr/bin/python3
"""The patch transform against numpy.

usage: tarseltool_trafo.py TARSELTOOL OUTDIR [RECTFEATURE]

Writes a textured scene, a five-node landmark graph of a face in it (the
model turned, scaled and moved, with noise) and a rigid patch transform
(no depth fit), runs `tarseltool trafo` and checks:
- the patch's graph against the least-squares similarity (with or without
  a mirror image, whichever fits better) of the landmarks onto the model
  placed at the output centre, within 0.01 px;
- the patch's pixels against the scene read bilinearly through the inverse
  of that similarity, within 4 grey levels over the inner patch (the warp
  first averages 2 x 2 blocks for this shrink by 4; the scene is smooth);
- with "enforce positive pan" and a negative pan, the ids of the left and
  right nodes exchanged;
- with RECTFEATURE (a stored rectangle cascade), `tarseltool landmark` of a
  single-feature detector at one scale, stride 2, over the patch of the
  transform: the output graph has all five nodes and "confidence = " is
  printed (the placement itself is checked by the unit tests).
"""

import math
import os
import re
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402

TOOL, OUT = sys.argv[1:3]
RECT = sys.argv[3] if len(sys.argv) > 3 else None
os.makedirs(OUT, exist_ok=True)

MODEL = [(0, -20.0, -15.0), (1, 20.0, -15.0), (2, 0.0, 5.0), (3, -14.0, 20.0), (4, 14.0, 20.0)]
W = H = 32
OFFSET = (1.5, -1.0)
DISTANCE = 16.0


def graph_text(nodes, principal="( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )"):
    lines = ['egp_SpatialGraph 1.01', 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat " + principal, "nodes: "]
    for i, x, y in nodes:
        lines.append("  id = %d bf = 2147483648 pos = ( %.6f, %.6f, 0 )" % (i, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def trafo_text(enforce):
    return ("vlf_PatchImageTrafo 1.03 ref graph = ebs_ObjectRef to " + graph_text(MODEL) +
            "node id map = ebs_ObjectRef to ebs_IntArr size = 4 ( 0, 1, 3, 4 )\n"
            "enforce positive pan = %s\ndepth fit = false\nfull warp = false\n"
            "width = %d\nheight = %d\n"
            "ref distance = vde_RefDistance 1.00 id1 = 0 id2 = 1 value = %g\n"
            "offset = ( %g, %g )\nhist equalization = false\n"
            % ("true" if enforce else "false", W, H, DISTANCE, OFFSET[0], OFFSET[1]))


def similarity(src, dst):
    """Least-squares x' = M x + t, M = [[a, -b], [b, a]] or its mirror."""
    best = None
    for mirror in (False, True):
        rows, rhs = [], []
        for (x, y), (u, v) in zip(src, dst):
            ys = -y if mirror else y
            rows.append([x, -ys, 1, 0]); rhs.append(u)
            rows.append([ys, x, 0, 1]); rhs.append(v)
        sol, res, _, _ = numpy.linalg.lstsq(numpy.array(rows), numpy.array(rhs), rcond=None)
        a, b, tx, ty = sol
        m = numpy.array([[a, -b], [b, a]])
        if mirror:
            m = m @ numpy.array([[1, 0], [0, -1]])
        err = float(numpy.sum((numpy.array(src) @ m.T + [tx, ty] - numpy.array(dst)) ** 2))
        if best is None or err < best[0] - 1e-9:
            best = (err, m, numpy.array([tx, ty]))
    return best[1], best[2]


def run(scene_path, graph_nodes, enforce, principal=None):
    gpath = os.path.join(OUT, "graph.txt")
    mpath = os.path.join(OUT, "trafo.txt")
    ppath = os.path.join(OUT, "patch.pgm")
    with open(gpath, "w") as f:
        f.write(graph_text(graph_nodes, principal) if principal else graph_text(graph_nodes))
    with open(mpath, "w") as f:
        f.write(trafo_text(enforce))
    out = subprocess.run([TOOL, "trafo", mpath, scene_path, gpath, ppath], capture_output=True,
                         text=True)
    if out.returncode != 0:
        sys.exit("tarseltool trafo failed: " + out.stderr)
    nodes = {}
    for m in re.finditer(r"id =\s*(-?\d+) bf = \d+ pos = \( ([^,]+), ([^,]+), ([^)]+) \)",
                         out.stdout):
        nodes.setdefault(int(m.group(1)), (float(m.group(2)), float(m.group(3))))
    return nodes, read_pgm(ppath)


def check_landmark(scene_path, face):
    feature = open(RECT).read()
    model = ("vlf_SingleLocalDetector 1.00 image trafo = ebs_ObjectRef to " +
             trafo_text(False) + "feature = ebs_ObjectRef to " + feature +
             "\nstage base = 1\nmin scale = 1\nmax scale = 1.1\nscale step = 1.19\n"
             "stride = 2\ndense stage drop = -1\nref graph = ebs_ObjectRef to " +
             graph_text([(0, 0.0, 0.0), (1, 24.0, 24.0)] + [(i, 12.0, 12.0) for i in (2, 3, 4)]) +
             "graph merger = ebs_ObjectRef to NULL\nconf map = ebs_ObjectRef to NULL\n")
    mpath = os.path.join(OUT, "single.txt")
    gpath = os.path.join(OUT, "graph.txt")
    with open(mpath, "w") as f:
        f.write(model)
    with open(gpath, "w") as f:
        f.write(graph_text(face))
    out = subprocess.run([TOOL, "landmark", mpath, scene_path, gpath], capture_output=True,
                         text=True)
    if out.returncode != 0:
        return ["tarseltool landmark failed: " + out.stderr + out.stdout[:400]]
    m = re.search(r"confidence = (\S+)", out.stdout)
    ids = set(int(x) for x in re.findall(r"id =\s*(-?\d+) bf", out.stdout))
    if not m or ids != {0, 1, 2, 3, 4}:
        return ["landmark output: " + out.stdout[-400:]]
    return []


def main():
    rng = numpy.random.default_rng(7)
    yy, xx = numpy.mgrid[0:160, 0:200]
    scene = (128 + 60 * numpy.sin(xx / 15.0) * numpy.cos(yy / 17.0) + 0.4 * xx - 0.2 * yy)
    scene = numpy.clip(numpy.round(scene), 0, 255)
    scene_path = os.path.join(OUT, "scene.pgm")
    write_pgm(scene_path, scene)

    angle, scale, cx, cy = math.radians(12.0), 1.6, 96.0, 78.0
    c, s = math.cos(angle), math.sin(angle)
    face = [(i, cx + scale * (c * x - s * y) + rng.normal(0, 0.8),
             cy + scale * (s * x + c * y) + rng.normal(0, 0.8)) for i, x, y in MODEL]
    nodes, patch = run(scene_path, face, False)

    # The model centred, scaled to the reference distance, at the centre.
    model = numpy.array([(x, y) for _, x, y in MODEL])
    model -= model.mean(axis=0)
    model *= DISTANCE / numpy.linalg.norm(model[1] - model[0])
    model += [W * 0.5 + OFFSET[0], H * 0.5 + OFFSET[1]]
    src = [(x, y) for _, x, y in face]
    m, t = similarity(src, model)
    failures = []
    for (i, x, y) in face:
        want = m @ [x, y] + t
        got = numpy.array(nodes[i])
        if numpy.max(numpy.abs(got - want)) > 0.01:
            failures.append("node %d at %s, want %s" % (i, got, want))
    inv = numpy.linalg.inv(m)
    worst = 0.0
    for py in range(4, H - 4):
        for px in range(4, W - 4):
            sx, sy = inv @ (numpy.array([px, py]) - t)
            x0, y0 = int(math.floor(sx)), int(math.floor(sy))
            fx, fy = sx - x0, sy - y0
            v = ((1 - fx) * (1 - fy) * scene[y0, x0] + fx * (1 - fy) * scene[y0, x0 + 1] +
                 (1 - fx) * fy * scene[y0 + 1, x0] + fx * fy * scene[y0 + 1, x0 + 1])
            worst = max(worst, abs(float(patch[py, px]) - v))
    if worst > 4.0:
        failures.append("pixel off by %.2f" % worst)

    # Pan -20 (roll-tilt-pan convention: a turn about y) with the mirror
    # enforced: left and right exchange their ids.
    pan = math.radians(-20.0)
    principal = "( ( %.6f, 0, %.6f ), ( 0, 1, 0 ), ( %.6f, 0, %.6f ) )" % (
        math.cos(pan), -math.sin(pan), math.sin(pan), math.cos(pan))
    flipped, _ = run(scene_path, face, True, principal)
    plain, _ = run(scene_path, face, False, principal)
    # The mirrored patch shows the input's left eye (now id 1) on the right.
    if not flipped[1][0] > flipped[0][0] + 10 or abs(flipped[1][0] - (W - plain[0][0])) > 4:
        failures.append("ids not exchanged: %s vs %s" % (flipped, plain))
    if RECT:
        failures += check_landmark(scene_path, face)
    print("similarity nodes checked: %d, worst pixel difference %.2f" % (len(face), worst))
    if failures:
        sys.exit("\n".join(failures))
    print("tarseltool trafo: all checks passed")


main()
