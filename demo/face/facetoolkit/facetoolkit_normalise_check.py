#!/usr/bin/python3
"""Checks demo/face/facetoolkit with the normalising module list of the face
library's tests (processing/testdata/normalise.txt: copy, crop-resize,
histogram equalisation, background suppression, the transform onto a
reference graph, the pose and the visual cue) on a drawn face whose 13
landmarks go into the carrier as its graph. The region of interest, the
mapped graph and the face box are recomputed with numpy from the
converters' arithmetic; the copied image must be the frame itself, the
normalised image 128 x 128, and the visual cue must carry the image id.

usage: facetoolkit_normalise_check.py FACETOOLKIT SOURCEDIR WORKDIR
"""
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm  # noqa: E402

W, H = 320, 240


def master_nodes(pose_file):
    nodes = []
    for line in open(pose_file):
        m = re.match(r"\s*id =\s*(\d+) bf = \d+ pos = \( ([-\d.e]+), ([-\d.e]+), ([-\d.e]+) \)", line)
        if m:
            nodes.append((int(m.group(1)), float(m.group(2)), float(m.group(3))))
    return nodes


def draw_face(landmarks):
    """An ellipse face with dark eyes, brows, nose and a mouth bar."""
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    image = 60 + 40 * xx / W + 20 * np.sin(yy / 7.0)
    cx, cy = landmarks[4]
    face = ((xx - cx) / 62.0) ** 2 + ((yy - cy + 8) / 80.0) ** 2 <= 1
    image[face] = 175
    for node, radius, tone in ((0, 6, 40), (1, 6, 40), (4, 4, 120), (11, 5, 70)):
        x, y = landmarks[node]
        image[(xx - x) ** 2 + (yy - y) ** 2 <= radius ** 2] = tone
    for node in (2, 3):
        x, y = landmarks[node]
        image[(abs(xx - x) <= 10) & (abs(yy - y) <= 2)] = 55
    x, y = landmarks[11]
    image[(abs(xx - x) <= 18) & (abs(yy - y) <= 3)] = 50
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def graph_text(landmarks):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )",
             "nodes: "]
    for node, (x, y) in landmarks.items():
        lines.append("  id = %4i bf = 2147483648 pos = ( %.6f, %.6f, 0 )" % (node, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def rigid_fit(src, dst):
    """The library's rigid fit: the rotation best aligning the centred
    points, the scale of the spreads."""
    cs, ct = src.mean(axis=0), dst.mean(axis=0)
    p, q = src - cs, dst - ct
    a = np.sum(p[:, 0] * q[:, 0] + p[:, 1] * q[:, 1])
    b = np.sum(p[:, 0] * q[:, 1] - p[:, 1] * q[:, 0])
    theta = math.atan2(b, a)
    scale = math.sqrt(np.sum(q * q) / np.sum(p * p))
    rot = scale * np.array([[math.cos(theta), -math.sin(theta)],
                            [math.sin(theta), math.cos(theta)]])
    return rot, ct - rot @ cs


def main():
    tool, source, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    testdata = os.path.join(source, "tarsel_legacy/modules/processing/testdata")
    master = master_nodes(os.path.join(testdata, "pose13.txt"))
    rng = np.random.default_rng(5)
    roll = math.radians(8)
    landmarks = {}
    for node, x, y in master:
        lx = 24 * (math.cos(roll) * x - math.sin(roll) * y) + 150 + rng.uniform(-1, 1)
        ly = 24 * (math.sin(roll) * x + math.cos(roll) * y) + 118 + rng.uniform(-1, 1)
        landmarks[node] = (lx, ly)
    frame = draw_face(landmarks)
    frame.tofile(os.path.join(work, "frame.raw"))
    with open(os.path.join(work, "face.txt"), "w") as out:
        out.write(graph_text(landmarks))
    env = dict(os.environ, QMX_PATH=testdata)
    run = subprocess.run(
        [tool, "--module", "normalise.txt", "--grey", str(W), str(H),
         os.path.join(work, "frame.raw"), "--graph", os.path.join(work, "face.txt"), "--items",
         "--dump", "epi_MAIN_BYTE_IMAGE", os.path.join(work, "out.pgm"),
         "--dump", "epi_TEMP_IMAGE", os.path.join(work, "copy.pgm")],
        capture_output=True, text=True, env=env, check=False)
    print(run.stdout)
    assert run.returncode == 0, run.stdout + run.stderr
    values = {}
    for line in run.stdout.splitlines():
        if " = " in line:
            key, value = line.split(" = ", 1)
            values[key] = value
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    # Crop-resize: the graph's node box enlarged by 1 / 0.7 about its
    # centre, then made square.
    pts = np.array([landmarks[n] for n, _, _ in master], dtype=np.float64)
    x1, y1 = pts.min(axis=0)
    x2, y2 = pts.max(axis=0)
    c = np.array([(x1 + x2) / 2, (y1 + y2) / 2])
    w, h = (x2 - x1) / 0.7, (y2 - y1) / 0.7
    side = max(w, h)
    roi = np.array([c[0] - side / 2, c[1] - side / 2, c[0] + side / 2, c[1] + side / 2])
    got_roi = np.array([float(v) for v in values["roi"].split()])
    expect(np.allclose(got_roi, roi, atol=2e-3), "roi %s, numpy %s" % (got_roi, roi))
    m = np.trunc(roi)
    mapped = np.column_stack([(pts[:, 0] - m[0]) * 128 / (m[2] - m[0]),
                              (pts[:, 1] - m[1]) * 128 / (m[3] - m[1])])
    # The transform onto the reference layout 64 + 20 x, 60 + 20 y.
    ref = np.array([(64 + 20 * x, 60 + 20 * y) for _, x, y in master])
    rot, shift = rigid_fit(mapped, ref)
    final = mapped @ rot.T + shift
    for (node, _, _), want in zip(master, final):
        got = np.array([float(v) for v in values["main node %d" % node].split()])
        expect(np.allclose(got[:2], want, atol=0.02) and abs(got[2]) < 1e-4,
               "node %d at %s, numpy %s" % (node, got, want))
    box = np.array([float(v) for v in values["info box"].split()])
    want_box = np.concatenate([final.min(axis=0), final.max(axis=0)])
    expect(np.allclose(box, want_box, atol=0.02), "face box %s, numpy %s" % (box, want_box))
    expect(np.all((want_box[:2] > 0) & (want_box[2:] < 128)), "face box inside the image")
    out = read_pgm(os.path.join(work, "out.pgm"), exact=True)
    expect(out.shape == (128, 128), "normalised image %s" % (out.shape,))
    copy = read_pgm(os.path.join(work, "copy.pgm"), exact=True)
    expect(copy.shape == frame.shape and np.array_equal(copy, frame), "copied frame differs")
    expect(values.get("visual cue id") == "1", "visual cue id %s" % values.get("visual cue id"))
    expect(values.get("pose", "none") != "none", "no pose")
    if failures:
        print("\n".join(failures))
        return 1
    print("facetoolkit normalise: OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
