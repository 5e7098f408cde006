#!/usr/bin/python3
"""The bit-image face codes of `tarseltool facecode` against numpy.

  tarseltool_facecodeimg.py TARSELTOOL OUTDIR

Binarisation: synthetic grey images (noise, blobs, flat areas, odd sizes)
with several box radii; every bit of the written vfh_BitImgCue must equal
the bit recomputed here: set where the box sum of numpy.cumsum over the
image padded with black is below the pixel times (2a+1)^2, unused high bits
of each row's last word 0.

Relators: a synthetic image of blobs, the same image shifted by (3, -2)
and an unrelated one, binarised; `tarseltool facecode relate` with the
landmark-grid relator (4 x 3 points, 32-pixel patches, search 48) and the
rigid 32-pixel block relator (6 x 6 blocks). Every displacement must equal
numpy's brute-force block matching (Hamming counts over all searched
starts; ties to the first row, then column, respectively to the first dx,
then dy), every score the python labelling and run score exactly; the
shifted copy moves by (3, -2) everywhere and scores above 0.8, the
unrelated image below 0.3.

Converter: `tarseltool facecode convert` with bit-image converters whose
reference layout is the face's own (both the rigid and the warping path)
writes an id cue of a bit-image cue that must equal numpy's binarisation of
the rectangle between the corner nodes, bit for bit.

Twin codes and the cascade: random twin cues of float codes (some without
a second code) scored by `tarseltool facecode relate` with the single-code
relators (s1, s2) and the two-stage twin relator, and by `facecode gallery`
with the twin array relator; each score must be the four-case mapping of
s1 and s2 recomputed here in float32, every case being met. A random
cascade of three linear stages must give the stage rule's score for random
inputs (`facecode map`).
"""

import os
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import write_pgm  # noqa: E402
from tarseltool_bitimage import box_sums  # noqa: E402


def run(tool, *args):
    done = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s %s failed (%d):\n%s%s" % (tool, " ".join(map(str, args)), done.returncode,
                                               done.stdout, done.stderr))
    return done.stdout


def binarise(image, radius):
    """The bits, and the row words they pack into (bit x mod 32 of word x div 32)."""
    side = 2 * radius + 1
    bits = box_sums(image, radius) < image.astype(numpy.int64) * side * side
    height, width = image.shape
    wpr = (width + 31) // 32
    padded = numpy.zeros((height, 32 * wpr), numpy.uint64)
    padded[:, :width] = bits
    weights = numpy.uint64(1) << numpy.arange(32, dtype=numpy.uint64)
    words = (padded.reshape(height, wpr, 32) * weights).sum(axis=2).astype(numpy.uint32)
    return bits, words


def read_cue(path):
    """(width, words) of a vfh_BitImgCue in text form."""
    with open(path) as source:
        text = source.read()
    head, _, rest = text.partition("image = ")
    width = int(head.split("width = ")[1].split()[0])
    fields = rest.split()
    wpr = int(fields[fields.index("width") + 2])
    height = int(fields[fields.index("height") + 2])
    start = fields.index("height") + 3
    values = numpy.array([int(v) for v in fields[start:start + wpr * height]], numpy.int64)
    return width, (values & 0xFFFFFFFF).astype(numpy.uint32).reshape(height, wpr)


def bits_of(words, width):
    """The bit array (rows x pixels) of row words."""
    shifts = numpy.arange(32, dtype=numpy.uint32)
    bits = (words[:, :, None] >> shifts) & 1
    return bits.reshape(words.shape[0], -1)[:, :width].astype(bool)


def hamming_windows(bits, patch, x0, y0, w, h):
    """Errors of |patch| against every window starting in the w x h starts."""
    side = patch.shape[0]
    region = bits[y0:y0 + h + side - 1, x0:x0 + w + side - 1]
    windows = numpy.lib.stride_tricks.sliding_window_view(region, (side, side))
    return (windows != patch).sum(axis=(2, 3))


def coherence(disps, rows, cols, max_dev):
    """The labelling of two passes and the run score, as float32."""
    labels = [0] * (rows * cols)
    next_label = [1]

    def join(a, b):
        da, db = disps[a], disps[b]
        if (da[0] - db[0]) ** 2 + (da[1] - db[1]) ** 2 >= max_dev * max_dev:
            return
        if labels[a] and labels[b]:
            old = labels[b]
            for i, label in enumerate(labels):
                if label == old:
                    labels[i] = labels[a]
        elif labels[a]:
            labels[b] = labels[a]
        elif labels[b]:
            labels[a] = labels[b]
        else:
            labels[a] = labels[b] = next_label[0]
            next_label[0] += 1

    for r in range(rows):
        for c in range(cols - 1):
            join(r * cols + c, r * cols + c + 1)
    for r in range(rows - 1):
        for c in range(cols):
            join(r * cols + c, (r + 1) * cols + c)
    total = 0
    for label in set(labels) - {0}:
        k = labels.count(label)
        if k >= 3:
            total += k - 2
    return min(numpy.float32(total) / numpy.float32(rows * cols), numpy.float32(1))


def parse_relate(output):
    score = float(output.split("score = ")[1].split()[0])
    points = []
    for line in output.splitlines():
        if line.startswith("point "):
            f = line.split()
            points.append(((int(f[3]), int(f[4])), (int(f[6]), int(f[7]))))
    return output.split("score = ")[1].split()[0], score, points


def graph_text(nodes):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node, x, y, groups in nodes:
        lines.append("  id = %d bf = %d pos = ( %.6f, %.6f, 0 )" % (node, 2147483648 | groups, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def check_score(name, text, score, disps, rows, cols):
    """The printed score against the python labelling of the grid."""
    if len(disps) != rows * cols:
        sys.exit("%s: %d points for a %d x %d grid" % (name, len(disps), rows, cols))
    want = "%.9g" % coherence(disps, rows, cols, MAX_DEV)
    if text != want:
        sys.exit("%s: score %s, python %s" % (name, text, want))
    return score, disps


GRID_COLS, GRID_ROWS, PATCH, SEARCH, MAX_DEV = 4, 3, 32, 48, 1


def grid_nodes():
    nodes = [(0, 80.5, 60.5, 0), (1, 140.5, 60.5, 0)]
    for r in range(GRID_ROWS):
        for c in range(GRID_COLS):
            nodes.append((100 + r * GRID_COLS + c, 70.5 + 30 * c, 80.5 + 35 * r, 1 << 12))
    return nodes


def check_grid(name, output, bits1, bits2):
    text, score, points = parse_relate(output)
    nodes = [n for n in grid_nodes() if n[3]]
    reach = (SEARCH + PATCH) >> 1
    height, width = bits1.shape
    disps = []
    for (node, (place, move)) in zip(nodes, points):
        x = max(min(int(node[1]), width - reach - 1), reach + 1)
        y = max(min(int(node[2]), height - reach - 1), reach + 1)
        if place != (x, y):
            sys.exit("%s: point at %s, expected %s" % (name, place, (x, y)))
        px, py = x - PATCH // 2, y - PATCH // 2
        sx, sy = px - SEARCH // 2, py - SEARCH // 2
        w = min(SEARCH, 32 * ((width + 31) // 32) - sx - PATCH)
        h = min(SEARCH, height - sy - PATCH)
        errors = hamming_windows(bits2, bits1[py:py + PATCH, px:px + PATCH], sx, sy, w, h)
        by, bx = numpy.unravel_index(numpy.argmin(errors), errors.shape)
        want = (int(sx + bx - px), int(sy + by - py))
        if move != want:
            sys.exit("%s: point %s moves %s, numpy %s" % (name, place, move, want))
        disps.append(want)
    return check_score(name, text, score, disps, GRID_ROWS, GRID_COLS)


RIGID_XB, RIGID_YB, RIGID_COLS, RIGID_ROWS = 1, 1, 6, 6


def check_rigid(name, output, bits1, bits2):
    text, score, points = parse_relate(output)
    disps = []
    for (place, move) in points:
        b, t = place
        ref = bits1[32 * t:32 * t + 32, 32 * b:32 * b + 32]
        errors = hamming_windows(bits2, ref, 32 * b - 32, 32 * t - 32, 65, 65).T
        dx, dy = numpy.unravel_index(numpy.argmin(errors), errors.shape)
        want = (int(dx) - 32, int(dy) - 32)
        if move != want:
            sys.exit("%s: block %s moves %s, numpy %s" % (name, place, move, want))
        disps.append(want)
    return check_score(name, text, score, disps, RIGID_ROWS, RIGID_COLS)


def blob_canvas(rng, side):
    y, x = numpy.mgrid[0:side, 0:side]
    canvas = numpy.full((side, side), 128.0) + rng.normal(0, 12, (side, side))
    for _ in range(90):
        cx, cy, r = rng.uniform(0, side), rng.uniform(0, side), rng.uniform(2, 10)
        canvas += rng.uniform(-80, 80) * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r * r))
    return numpy.clip(canvas, 0, 255).astype(numpy.uint8)


def check_relators(tool, outdir, rng):
    canvas = blob_canvas(rng, 272)
    images = {"face": canvas[8:264, 8:264], "shifted": canvas[10:266, 5:261],
              "other": blob_canvas(rng, 256)}
    graph = os.path.join(outdir, "grid.txt")
    with open(graph, "w") as out:
        out.write(graph_text(grid_nodes()))
    cues, bits = {}, {}
    for name, image in images.items():
        pgm = os.path.join(outdir, name + ".pgm")
        write_pgm(pgm, image)
        cues[name] = os.path.join(outdir, name + "_cue.txt")
        run(tool, "facecode", "binarize", pgm, 3, cues[name], *([graph] if name == "face" else []))
        width, words = read_cue(cues[name])
        bits[name] = bits_of(words, width)
    grid_relator = os.path.join(outdir, "grid_relator.txt")
    with open(grid_relator, "w") as out:
        out.write("vfh_BitImgRelator 1.00 patch width = %d\nsearch width = %d\nmax dev = %d\n"
                  "ref graph = ebs_ObjectRef to %spatch bit = 12\ncols = %d\n" %
                  (PATCH, SEARCH, MAX_DEV, graph_text(grid_nodes()), GRID_COLS))
    rigid_relator = os.path.join(outdir, "rigid_relator.txt")
    with open(rigid_relator, "w") as out:
        out.write("vfh_BitImgRigid32Relator 1.01 xb = %d\nyb = %d\ncols = %d\nrows = %d\nmax dev = %d\n"
                  "symmetric = false\n" % (RIGID_XB, RIGID_YB, RIGID_COLS, RIGID_ROWS, MAX_DEV))
    figures = []
    for relator, check in ((grid_relator, check_grid), (rigid_relator, check_rigid)):
        kind = os.path.basename(relator).split("_")[0]
        for other in ("shifted", "other"):
            output = run(tool, "facecode", "relate", relator, cues["face"], cues[other])
            score, disps = check(kind + "/" + other, output, bits["face"], bits[other])
            if other == "shifted":
                if any(d != (3, -2) for d in disps) or score <= 0.8:
                    sys.exit("%s: the shifted copy scores %g with %s" % (kind, score, disps))
            elif score >= 0.3:
                sys.exit("%s: the unrelated image scores %g" % (kind, score))
            figures.append("%s %s %.4f" % (kind, other, score))
    print("relators: displacements and scores as numpy and python: " + ", ".join(figures))


def float_cue_text(vec):
    return ("evc_FloatCue 1.02 vec = ets_FloatVec size = %d ( %s )\nformat id = 0\nfermi center = 0.5\n"
            "fermi factor = 4\n" % (len(vec), ", ".join("%.9g" % v for v in vec)))


def ref_text(text):
    return "ebs_ObjectRef to " + text if text else "ebs_ObjectRef to NULL \n"


def twin_text(code1, code2):
    return ("vfh_TwinCue 1.00 cue 1 ref = %scue 2 ref = %s" %
            (ref_text(float_cue_text(code1)), ref_text(float_cue_text(code2) if code2 is not None else "")))


MAPPING_NAMES = ["ls 1 bound", "us 1 bound", "ls 2 bound", "us 2 bound", "ls 1 thr", "us 1 thr",
                 "min sim", "lth sim", "uth sim", "max sim", "wgt 1", "wgt 2"]


def mapping_text(values):
    return "".join("%s = %.9g\n" % (name, values[name]) for name in MAPPING_NAMES)


def twin_score(m, s1, s2):
    """The four cases in float32; (score, case)."""
    f = numpy.float32
    s1 = f(s1)

    def linear(t, lo, hi, low, high):
        if hi == lo:
            return low
        return f(low + f(f(t - lo) / f(hi - lo)) * f(high - low))

    if s1 < m["ls 1 thr"]:
        return linear(max(s1, m["ls 1 bound"]), m["ls 1 bound"], m["ls 1 thr"], m["min sim"], m["lth sim"]), 1
    if s1 > m["us 1 thr"]:
        return linear(min(s1, m["us 1 bound"]), m["us 1 thr"], m["us 1 bound"], m["uth sim"], m["max sim"]), 2
    if s2 is not None and s2 >= 0:
        g = f(f(m["wgt 1"] * s1) + f(m["wgt 2"] * f(s2)))
        lo = f(f(m["wgt 1"] * m["ls 1 thr"]) + f(m["wgt 2"] * m["ls 2 bound"]))
        hi = f(f(m["wgt 1"] * m["us 1 thr"]) + f(m["wgt 2"] * m["us 2 bound"]))
        return linear(max(lo, min(g, hi)), lo, hi, m["lth sim"], m["uth sim"]), 3
    return linear(s1, m["ls 1 thr"], m["us 1 thr"], m["lth sim"], m["uth sim"]), 4


def score_of(output):
    return float(output.split("score = ")[1].split()[0])


FACE_NODES = [(0, 44, 50, 0), (1, 84, 50, 0), (2, 64, 70, 0), (3, 52, 90, 0), (4, 76, 90, 0)]


def converter_text(warp_image, radius):
    graph = graph_text(FACE_NODES + [(10, 20, 24, 0), (11, 100, 110, 0)])
    return ("vfh_BitImgConverter \nepi_Module version = 2.01\nmodule id = 0\nprocess approved only = true\n1.02\n"
            "lm ref = ebs_ObjectRef to NULL \nref graph = ebs_ObjectRef to %seye distance = 40\n"
            "warp image = %s\nwarp graph = false\nulc id = 10\nllc id = 11\nfilter radius = %d\n"
            "store graph = true\nmin eye distance = -1\nmin confidence = -1\n" %
            (graph, "true" if warp_image else "false", radius))


def check_converter(tool, outdir, rng):
    image = blob_canvas(rng, 128)
    pgm = os.path.join(outdir, "face128.pgm")
    write_pgm(pgm, image)
    graph = os.path.join(outdir, "face128_graph.txt")
    with open(graph, "w") as out:
        out.write(graph_text(FACE_NODES))
    for warp_image in (False, True):
        for radius in (2, 4):
            converter = os.path.join(outdir, "bitimg_converter_%d_%d.txt" % (warp_image, radius))
            with open(converter, "w") as out:
                out.write(converter_text(warp_image, radius))
            cue = os.path.join(outdir, "bitimg_converted_%d_%d.txt" % (warp_image, radius))
            run(tool, "facecode", "convert", converter, pgm, graph, cue)
            with open(cue) as source:
                if not source.read().startswith("evc_IdCue"):
                    sys.exit("convert did not write an id cue")
            width, words = read_cue(cue)
            _, expected = binarise(image[24:110, 20:100], radius)
            if width != 80 or words.shape != expected.shape:
                sys.exit("converter: %d wide, %s words; expected 80, %s" % (width, words.shape, expected.shape))
            wrong = numpy.count_nonzero(words != expected)
            if wrong:
                sys.exit("converter (warp image %s, radius %d): %d of %d words differ from numpy" %
                         (warp_image, radius, wrong, words.size))
    print("converter: the coded rectangle of both paths bit for bit as numpy")


def check_twins(tool, outdir, rng):
    folder = os.path.join(outdir, "gallery")
    os.makedirs(folder, exist_ok=True)
    probe_codes = [rng.normal(0, 1, 4) for _ in range(2)]
    probe_codes = [c / numpy.linalg.norm(c) for c in probe_codes]
    probe = os.path.join(outdir, "probe_twin.txt")
    with open(probe, "w") as out:
        out.write(twin_text(*probe_codes))
    gallery = []
    for i in range(16):
        codes = [p + rng.normal(0, 0.2 + 0.1 * i, 4) for p in probe_codes]
        codes = [c / numpy.linalg.norm(c) for c in codes]
        path = os.path.join(folder, "twin%02d.txt" % i)
        with open(path, "w") as out:
            out.write(twin_text(codes[0], codes[1] if i % 3 else None))
        gallery.append(path)
    relators = {}
    for name in ("vfh_TwinCue1Relator", "vfh_TwinCue2Relator"):
        relators[name] = os.path.join(outdir, name + ".txt")
        with open(relators[name], "w") as out:
            out.write("%s 1.00 relator = ebs_ObjectRef to NULL \n" % name)
    s1 = [score_of(run(tool, "facecode", "relate", relators["vfh_TwinCue1Relator"], probe, g)) for g in gallery]
    s2 = [score_of(run(tool, "facecode", "relate", relators["vfh_TwinCue2Relator"], probe, g)) for g in gallery]
    low, high = numpy.percentile(s1, [30, 75])
    m = {name: numpy.float32(0) for name in MAPPING_NAMES}
    m.update({"ls 1 bound": numpy.float32(min(s1) + 0.01), "us 1 bound": numpy.float32(max(s1) - 0.01),
              "ls 2 bound": numpy.float32(0.1), "us 2 bound": numpy.float32(0.95),
              "ls 1 thr": numpy.float32(low), "us 1 thr": numpy.float32(high), "min sim": numpy.float32(0),
              "lth sim": numpy.float32(0.35), "uth sim": numpy.float32(0.75), "max sim": numpy.float32(1),
              "wgt 1": numpy.float32(0.6), "wgt 2": numpy.float32(0.4)})
    twin_relator = os.path.join(outdir, "twin_relator.txt")
    with open(twin_relator, "w") as out:
        out.write("vfh_TwinRelator 1.00 rel 1 ref = ebs_ObjectRef to NULL \nrel 2 ref = ebs_ObjectRef to NULL \n" +
                  mapping_text(m))
    arr_relator = os.path.join(outdir, "twin_arr_relator.txt")
    with open(arr_relator, "w") as out:
        out.write("vfh_TwinArrRelator 1.00 \n1.00\nrel 1 ref = ebs_ObjectRef to "
                  "vfh_TwinCue1Relator 1.00 relator = ebs_ObjectRef to NULL \nsim normer 1 ref = ebs_ObjectRef to "
                  "NULL \nrel 2 ref = ebs_ObjectRef to vfh_TwinCue2Relator 1.00 relator = ebs_ObjectRef to NULL \n"
                  "sim normer 2 ref = ebs_ObjectRef to NULL \n" + mapping_text(m))
    lines = run(tool, "facecode", "gallery", arr_relator, probe, folder).split("\n")
    listed = {line.split()[0]: float(line.split()[1]) for line in lines if line.strip()}
    cases = set()
    for g, a, b in zip(gallery, s1, s2):
        want, case = twin_score(m, a, b)
        cases.add(case)
        got = score_of(run(tool, "facecode", "relate", twin_relator, probe, g))
        listed_score = listed[os.path.basename(g)]
        for kind, value in (("twin relator", got), ("gallery relator", listed_score)):
            if abs(value - float(want)) > 1e-6:
                sys.exit("%s on %s: %r, the mapping of s1 %r, s2 %r gives %r (case %d)" %
                         (kind, g, value, a, b, float(want), case))
    if cases != {1, 2, 3, 4}:
        sys.exit("twin mapping: only the cases %s were met" % sorted(cases))
    print("twins: %d scores of both relators as the mapping of s1, s2 (all four cases)" % len(gallery))


def check_cascade(tool, outdir, rng):
    stages = [rng.normal(0, 1, 5).astype(numpy.float32) for _ in range(3)]
    lows = rng.uniform(-2.0, -0.5, 3).astype(numpy.float32)
    highs = (lows + rng.uniform(1.5, 3.5, 3)).astype(numpy.float32)
    path = os.path.join(outdir, "cascade.txt")
    with open(path, "w") as out:
        out.write("vfh_ClassifierCascade 1.00 cl arr = ebs_ObjectArr size = 3\n")
        for stage in stages:
            out.write("ebs_ObjectRef to ets_FloatVec size = 5 ( %s )\n" % ", ".join("%.9g" % v for v in stage))
        out.write("ut arr = ebs_FloatArr size = 3 ( %s )\n" % ", ".join("%.9g" % v for v in highs))
        out.write("lt arr = ebs_FloatArr size = 3 ( %s )\n" % ", ".join("%.9g" % v for v in lows))
    kinds = set()
    for _ in range(60):
        x = rng.normal(0, 0.8, 5).astype(numpy.float32)
        got = score_of(run(tool, "facecode", "map", path, ",".join("%.9g" % v for v in x)))
        total, want, kind = numpy.float32(0), None, "undecided"
        for stage, lo, hi in zip(stages, lows, highs):
            a = numpy.float32(0)
            for w, v in zip(stage, x):
                a = numpy.float32(a + numpy.float32(w * v))
            if a < lo:
                want, kind = numpy.float32((a - lo) * numpy.float32(0.25) - numpy.float32(0.5)), "rejected"
                break
            if a > hi:
                want, kind = numpy.float32((a - hi) * numpy.float32(0.25) + numpy.float32(0.5)), "accepted"
                break
            total = numpy.float32(total + numpy.float32((a - lo) / (hi - lo)))
        if want is None:
            want = numpy.float32(total / numpy.float32(3) - numpy.float32(0.5))
        kinds.add(kind)
        if abs(got - float(want)) > 1e-5:
            sys.exit("cascade: %r for %s, the rule gives %r" % (got, x, float(want)))
        if (kind == "rejected" and got > -0.5) or (kind == "accepted" and got <= 0.5) or \
                (kind == "undecided" and not -0.5 <= got <= 0.5):
            sys.exit("cascade: %r outside the range of a %s input" % (got, kind))
    print("cascade: 60 random inputs as the stage rule (%s)" % ", ".join(sorted(kinds)))


def scenes(rng):
    yield "noise", rng.integers(0, 256, (37, 45)), [0, 1, 2, 4, 9]
    y, x = numpy.mgrid[0:64, 0:70]
    blobs = numpy.full((64, 70), 120.0)
    for _ in range(12):
        cx, cy, r = rng.uniform(0, 70), rng.uniform(0, 64), rng.uniform(2, 9)
        blobs += rng.uniform(-90, 90) * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r * r))
    yield "blobs", numpy.clip(blobs, 0, 255).astype(numpy.uint8), [1, 3, 4]
    flat = numpy.full((20, 33), 77)
    flat[5:9, 10:30] = 200
    yield "flat", flat, [0, 2, 5]
    yield "wide", rng.integers(0, 4, (9, 256)) * 60, [4]
    yield "tall", rng.integers(0, 256, (300, 7)), [4, 30]


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    rng = numpy.random.default_rng(1301)
    checked = 0
    for name, image, radii in scenes(rng):
        image = numpy.asarray(image, numpy.uint8)
        pgm = os.path.join(outdir, name + ".pgm")
        write_pgm(pgm, image)
        for radius in radii:
            out = os.path.join(outdir, "%s_%d.txt" % (name, radius))
            run(tool, "facecode", "binarize", pgm, radius, out)
            width, words = read_cue(out)
            bits, expected = binarise(image, radius)
            if width != image.shape[1] or words.shape != expected.shape:
                sys.exit("%s radius %d: %d wide, %s words; expected %d, %s" %
                         (name, radius, width, words.shape, image.shape[1], expected.shape))
            wrong = numpy.count_nonzero(words != expected)
            if wrong:
                sys.exit("%s radius %d: %d of %d words differ from numpy" % (name, radius, wrong, words.size))
            if radius == 0 and bits.any():
                sys.exit("%s: radius 0 set bits" % name)
            checked += bits.size
    print("binarisation: %d pixels of %d images bit for bit as numpy" % (checked, 5))
    check_relators(tool, outdir, rng)
    check_converter(tool, outdir, rng)
    check_twins(tool, outdir, rng)
    check_cascade(tool, outdir, rng)


if __name__ == "__main__":
    main()
