#!/usr/bin/python3
"""Checks of the face-code converter and the bit-vector array relator, run
through tarseltool and recomputed with numpy:

- the converter's per-landmark float vectors (rigid alignment onto a
  reference graph of the face's own layout, so that each patch is the
  image square about its landmark) against the steps done in numpy: the
  soft circular mask h = 1 / (1 + exp(8 / f · (r − (f − f / 4)))), variance
  normalisation, numpy.fft.fft2 magnitudes scaled by 1 / N² in natural
  order, the band d · |F| for lo <= d / half · π < hi over the upper rows,
  zero average and unit length (1e-4 relative); the 1-bit codes bit for bit
  where the component is not within 1e-5 of 0; the landmark weights
  (0.5 − e)² / (e (1 − e)) of the eers (1 for eer 0), normalised to sum 1;
- the export of the bit-vector array code word by word (length, class id,
  sizes, fermi words · 65636, weights · 2^30, data, all words summing to
  2^32 − 1);
- the relator: the face against itself shifted by 2 pixels with its graph
  moved alike scores above 0.9, against a different pattern below 0.6, both
  equal to evc_sigmoid((Σ w_k · bit similarity_k − c) · f) recomputed from
  the words.

usage: tarseltool_facecode.py TARSELTOOL WORKDIR
"""
import math
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import write_pgm  # noqa: E402
from tarselrun import run, write  # noqa: E402

# Landmarks of the drawn face: eyes 0 and 1 (20 pixels apart), then brows,
# nose, mouth corners, chin.
NODES = [(0, 70, 70), (1, 90, 70), (2, 66, 58), (3, 94, 58), (4, 80, 84),
         (5, 71, 96), (6, 89, 96), (7, 80, 110)]
SIDE = 180
PATCH = 16


def graph_text(nodes):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node_id, x, y in nodes:
        lines.append("  id = %4d bf = 2147483648 pos = ( %.9g, %.9g, 0 )" % (node_id, x, y))
    lines += ["end_of_nodes", "edges: ", "end_of_edges", ""]
    return "\n".join(lines)


def ref(text):
    return "ebs_ObjectRef to " + (text if text else "NULL ")


def converter_text(cue_bits, zero_avg, f_min=None, f_max=None, bit_vec_arr=False,
                   fermi_center=0.5, fermi_factor=4.0, eer=None):
    fields = [
        ("lm ref =", ref(None)), ("ref graph =", ref(graph_text(NODES))), ("eye distance =", "20"),
        ("patch width =", str(PATCH)), ("patch bit =", "-1"), ("warp image =", "false"),
        ("f min =", ref(f_min)), ("f max =", ref(f_max)), ("uni map =", ref(None)),
        ("vector map arr =", ref(None)), ("eer =", ref(eer)), ("thr =", ref(None)),
        ("region analyzer =", ref(None)), ("sub dim =", "-1"), ("cue vectors =", "-1"),
        ("zero avg =", "true" if zero_avg else "false"), ("normalize =", "true"),
        ("cue bits =", str(cue_bits)), ("cue format id =", "0"),
        ("fermi center =", "%.9g" % fermi_center), ("fermi factor =", "%.9g" % fermi_factor),
        ("min eye distance =", "-1"), ("min confidence =", "-1"),
        ("create bit vec arr cue =", "true" if bit_vec_arr else "false")]
    lines = ["vfh_Converter ", "epi_Module version =    2.01", "module id =             0",
             "process approved only = true", "1.08"]
    lines += ["%s %s" % (label, value) for label, value in fields]
    return "\n".join(lines) + "\n"


def face(seed, dx=0.0, blobs=NODES):
    """A grey face: a smooth texture with seed-dependent frequencies and dark
    blobs at the landmarks, everything moved by (dx, 0)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float64)
    x = x - dx
    image = np.full((SIDE, SIDE), 128.0)
    for _ in range(6):
        fx, fy = rng.uniform(0.08, 0.5, 2)
        phase = rng.uniform(0, 2 * math.pi)
        image += rng.uniform(8, 18) * np.sin(fx * x + fy * y + phase)
    for _, bx, by in blobs:
        image -= 60.0 * np.exp(-((x - bx) ** 2 + (y - by) ** 2) / 18.0)
    return np.clip(np.rint(image), 0, 255)


def pattern(seed):
    """A different pattern: grey noise, coarse blocks of 2 x 2 pixels."""
    rng = np.random.default_rng(seed)
    cells = rng.integers(40, 216, (SIDE // 2, SIDE // 2))
    return np.kron(cells, np.ones((2, 2)))


def landmark_vector(image, x, y, lo, hi, zero_avg):
    half = PATCH // 2
    patch = image[y - half:y + half, x - half:x + half].astype(np.float64)
    f = PATCH // 2
    r0 = f - f // 4
    yy, xx = np.mgrid[0:PATCH, 0:PATCH]
    r = np.hypot(xx - f, yy - PATCH // 2)
    h = 1.0 / (1.0 + np.exp(8.0 / f * (r - r0)))
    mean = patch.mean()
    patch = mean * (1.0 - h) + h * patch
    patch = patch - patch.mean()
    deviation = math.sqrt((patch ** 2).mean())
    patch = patch / deviation if deviation > 0 else patch * 0
    spectrum = np.abs(np.fft.fft2(patch)) / (PATCH * PATCH)
    values = []
    for j in range(half):
        for c in range(PATCH):
            d = math.sqrt((half - c) ** 2 + (half - j) ** 2)
            fr = d / half * math.pi
            if lo <= fr < hi:
                values.append(d * spectrum[j, c])
    vec = np.array(values)
    if zero_avg:
        vec = vec - vec.mean()
    norm = np.linalg.norm(vec)
    return vec / norm if norm > 0 else vec


def parse_code(text):
    vecs, bits = {}, {}
    for line in text.splitlines():
        parts = line.split(" = ")
        head = parts[0].split()
        if head[0] == "weights":
            vecs["weights"] = np.array([float(v) for v in parts[1].split(",")])
        elif head[0] == "vec":
            vecs[int(head[1])] = np.array([float(v) for v in parts[1].split(",")])
        elif head[0] == "bits":
            bits[int(head[1])] = [int(w, 16) for w in parts[1].split()]
    return vecs, bits


def sigmoid(x):
    """The logistic function interpolated linearly between its values at
    multiples of 0.5 (0.00001 and 0.99999 beyond ±10)."""
    if x < -10:
        return 0.00001
    if x >= 10:
        return 0.99999
    k = math.floor(2 * x)
    x0 = k / 2
    a = 1 / (1 + math.exp(-x0))
    b = 1 / (1 + math.exp(-(x0 + 0.5)))
    return a + (b - a) * (x - x0) * 2


def read_words(path):
    with open(path) as source:
        return [int(line, 16) for line in source]


def relator_score(a, b):
    size, sub, block = a[3], a[4], a[5]
    center, factor = a[6] / 65536.0, a[7] / 65536.0
    data = 8 + size
    total = 0.0
    for k in range(size):
        diff = 0
        for w in range((sub + 31) // 32):
            diff += bin(a[data + k * block + w] ^ b[data + k * block + w]).count("1")
        weight = a[8 + k] - (1 << 32) if a[8 + k] >= (1 << 31) else a[8 + k]
        total += (sub - diff) / sub * weight
    return sigmoid((total / (1 << 30) - center) * factor)


def check_vectors(tool, work, image_path, graph_path, image, failures):
    worst = 0.0
    cases = [("full", None, None, False, 0.0, 2 * math.pi),
             ("band", "ebs_FloatObj 0.8", "ebs_FloatArr size = 8 ( 2, 2, 2, 2, 3, 3, 3, 3 )", True, 0.8, None)]
    for name, f_min, f_max, zero_avg, lo, hi in cases:
        model = write(os.path.join(work, "conv_%s.txt" % name),
                      converter_text(32, zero_avg, f_min, f_max))
        vecs, _ = parse_code(run(tool, "facecode", "convert", model, image_path, graph_path,
                                 os.path.join(work, "code_%s.txt" % name)))
        vecs.pop("weights", None)
        if len(vecs) != len(NODES):
            failures.append("%s: %d vectors, not %d" % (name, len(vecs), len(NODES)))
            continue
        for k, (_, x, y) in enumerate(NODES):
            band_hi = hi if hi is not None else (2.0 if k < 4 else 3.0)
            want = landmark_vector(image, x, y, lo, band_hi, zero_avg)
            got = vecs[k]
            if got.shape != want.shape:
                failures.append("%s landmark %d: %d values, numpy %d" % (name, k, got.size, want.size))
                continue
            error = np.max(np.abs(got - want)) / np.max(np.abs(want))
            worst = max(worst, error)
            if error > 1e-4:
                failures.append("%s landmark %d: relative difference %.3g" % (name, k, error))
    print("float vectors: %d landmarks x 2 bands, largest relative difference to numpy %.3g"
          % (len(NODES), worst))


def check_bits(tool, work, image_path, graph_path, image, failures):
    eers = [0.1, 0.2, 0.05, 0.3, 0.0, 0.15, 0.25, 0.4]
    model = write(os.path.join(work, "conv_bits.txt"),
                  converter_text(1, True, eer="ebs_FloatArr size = 8 ( %s )" % ", ".join("%g" % e for e in eers)))
    found, bits = parse_code(run(tool, "facecode", "convert", model, image_path, graph_path,
                                 os.path.join(work, "code_bits.txt")))
    weights = np.array([(0.5 - e) ** 2 / (e * (1 - e)) if e > 0 else 1.0 for e in eers])
    weights /= weights.sum()
    if "weights" not in found or np.max(np.abs(found["weights"] - weights)) > 1e-6:
        failures.append("weights %s, numpy %s" % (found.get("weights"), weights))
    checked = 0
    for k, (_, x, y) in enumerate(NODES):
        want = landmark_vector(image, x, y, 0.0, 2 * math.pi, True)
        words = bits.get(k, [])
        if len(words) != (want.size + 31) // 32:
            failures.append("bits landmark %d: %d words" % (k, len(words)))
            continue
        for j, value in enumerate(want):
            if abs(value) < 1e-5:
                continue
            checked += 1
            if ((words[j // 32] >> (j % 32)) & 1) != (value > 0):
                failures.append("bits landmark %d: bit %d differs from numpy" % (k, j))
    print("bit codes: %d bits equal to the signs of the numpy vectors; weights of the eers as numpy's"
          % checked)


def check_arrays(tool, work, graph_path, failures):
    model = write(os.path.join(work, "conv_arr.txt"),
                  converter_text(1, True, bit_vec_arr=True, fermi_center=0.75, fermi_factor=10.0))
    relator = write(os.path.join(work, "relator.txt"), "vfh_BitVecArrCueRelator 1.00\n")
    shifted_nodes = [(i, x + 2, y) for i, x, y in NODES]
    shifted_graph = write(os.path.join(work, "shifted.graph"), graph_text(shifted_nodes))
    faces = {"a": (face(1), graph_path), "shifted": (face(1, 2.0), shifted_graph),
             "other": (pattern(7), graph_path)}
    words = {}
    for name, (image, graph) in faces.items():
        image_path = write_pgm(os.path.join(work, "%s.pgm" % name), image)
        out = os.path.join(work, "%s.code" % name)
        run(tool, "facecode", "convert", model, image_path, graph, out)
        words[name] = out + ".words"
    a = read_words(words["a"])
    n = len(NODES)
    sub = PATCH * PATCH // 2
    block = (sub + 31) // 32
    expect = [4 * len(a), 0x41501d, 0, n, sub, block, int(0.75 * 65636), int(10.0 * 65636)]
    if a[:8] != expect:
        failures.append("export header %s, expected %s" % (a[:8], expect))
    if len(a) != n + n * block + 9:
        failures.append("export of %d words" % len(a))
    if sum(a) % (1 << 32) != (1 << 32) - 1:
        failures.append("export words sum to %#x" % (sum(a) % (1 << 32)))
    if any(abs(w / (1 << 30) - 1.0 / n) > 1e-6 for w in a[8:8 + n]):
        failures.append("weights %s" % a[8:8 + n])
    scores = {}
    for name in ("shifted", "other"):
        text = run(tool, "facecode", "compare", relator, words["a"], words[name])
        scores[name] = float(text.split("=")[1])
        want = relator_score(a, read_words(words[name]))
        if abs(scores[name] - want) > 1e-5:
            failures.append("%s: relator %.6g, recomputed %.6g" % (name, scores[name], want))
    if not scores["shifted"] > 0.9:
        failures.append("shifted face scores %.4g" % scores["shifted"])
    if not scores["other"] < 0.6:
        failures.append("different pattern scores %.4g" % scores["other"])
    print("relator: shifted face %.4g, different pattern %.4g (recomputed from the words)"
          % (scores["shifted"], scores["other"]))
    # A truncated template is refused, not read past its end.
    truncated = write(os.path.join(work, "truncated.words"),
                      "".join("%08x\n" % w for w in a[:-2]))
    done = subprocess.run([tool, "facecode", "compare", relator, words["a"], truncated],
                          capture_output=True, text=True)
    if done.returncode == 0 or "inconsistent cue data" not in done.stderr:
        failures.append("truncated template: %r" % done.stderr)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []
    image = face(1)
    image_path = write_pgm(os.path.join(work, "face.pgm"), image)
    graph_path = write(os.path.join(work, "face.graph"), graph_text(NODES))
    check_vectors(tool, work, image_path, graph_path, image, failures)
    check_bits(tool, work, image_path, graph_path, image, failures)
    check_arrays(tool, work, graph_path, failures)
    for failure in failures[:20]:
        print("FAIL", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
