#!/usr/bin/python3
"""The recognition feature vectors, the quality filter and the liveness check
recomputed with numpy from their definitions, on synthetic identities of
synthfaces.py.

`tarseltool creator run` runs a feature-vector creator of `facemodel build
recognition` (and variants of it edited here) on a rendering and prints its
vector and working state; `facetoolkit --state` writes the quality filter's
and the liveness check's state after each frame. Taking the normalised face
and the reference nodes as the creator left them (the warps, the landmark
fit and the Gabor jets are other code's), this script recomputes:

  pixel creator: the normalised reference graph (eye distance, centre), the
    pixel vector less its mean at unit length, row by row and with the
    symmetric halves (left halves of the rows, then the right halves read
    from the right edge);
  high-resolution creator: the work image size and reference placement,
    the ring count, each node's patch (edges repeated, faded to its mean,
    standardised), its spectrum magnitudes by numpy's FFT, the radius-
    weighted ring values at unit length per node, the radial profile and
    the confidence;
  gradient-phase creator: the circle points, the predicted phase change of
    each kernel's wave, the 16-bit wrapped differences of the jet phases
    (read at those points by `tarseltool creator jets`), mirrored nodes and
    triangle edges, in the vector's layout (exactly);
  quality filter: the band mask, the histogram of the face hull and its
    grey-level and range bits, the grey extremes, the scaled reference, the
    node contrast, the saturated count, the band ratio by numpy's FFT, the
    quality and the saturation of each node (integers exactly);
  liveness check: the ring buffers row by row, the spreads, the zero
    confidence before the buffers are full and the logistic after, over a
    still and a flickering clip with "reset" before frame 16.

usage: facetoolkit_recognition_oracles.py FACETOOLKIT TARSELTOOL FACEMODEL SYNTHFACES WORKDIR
"""
import math
import os
import re
import shutil
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from facetoolkit_recognition_check import NODES, run, write_graph  # noqa: E402
from pgmfile import read_pgm  # noqa: E402
from job_lines import JobTool  # noqa: E402

# 2 pi / 65536 and its inverse, and 1 / pi, as the definitions give them.
RADIANS_PER_UNIT = np.float32(9.587379924285257e-05)
UNITS_PER_RADIAN = 10430.37835047045
INV_PI = 0.3183098861837907
TWO_PI = 6.283185307179586


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, text):
        if not ok:
            self.items.append(text)
            print("FAIL " + text)
        return ok


FAIL = Failures()


def read_image(path):
    return read_pgm(path).astype(np.int64)


def graph_points(numbers):
    """The node positions as the library reads them (floats)."""
    return np.array([[np.float32("%.4f" % numbers[2 * i]), np.float32("%.4f" % numbers[2 * i + 1])]
                     for i in range(len(NODES))], np.float64)


def edited(text, changes):
    """|text| with each (pattern, replacement) applied once."""
    for pattern, replacement in changes:
        text, n = re.subn(pattern, replacement, text, count=1, flags=re.M)
        if n != 1:
            sys.exit("no match for %r" % pattern)
    return text


def field(text, label):
    """The value of the first field |label| that starts a line (or, for the
    first field of an object written after its owner's label, follows a
    version number)."""
    found = re.search(r"(?:^|\d\.\d\d )%s =\s*(\S+)" % re.escape(label), text, flags=re.M)
    if not found:
        sys.exit("no field %r" % label)
    return found.group(1)


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def parse_state(text):
    """The lines "NAME values ..." of the tools: vectors as float arrays,
    graphs as lists of (id, x, y, groups)."""
    out = {"stored": [], "reference": []}
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "class":
            out["class"] = words[1:]
            continue
        # The name is the words before the first number.
        n = next((k for k, w in enumerate(words) if is_number(w)), len(words))
        key = " ".join(words[:n])
        parts = [key] + words[n:]
        if key in ("stored", "reference"):
            out[key].append((int(parts[1]), float(parts[2]), float(parts[3]),
                             int(parts[4]) if len(parts) > 4 else 0))
        elif key in ("vector", "profile", "feature"):
            out[key] = np.array([float(v) for v in parts[2:]], np.float64)
            if len(out[key]) != int(parts[1]):
                sys.exit("%s: %d values for %s" % (key, len(out[key]), parts[1]))
        elif key in ("row1", "row2"):
            out.setdefault(key, {})[int(parts[1])] = np.array([float(v) for v in parts[3:]], np.float64)
        else:
            out[key] = parts[1:]
    return out


def normalised_reference(stored, eye_distance):
    """The stored reference scaled about its centre to the eye distance."""
    pos = np.array([[x, y] for _, x, y, _ in stored])
    ids = [i for i, _, _, _ in stored]
    d = np.linalg.norm(pos[ids.index(0)] - pos[ids.index(1)])
    centre = pos.mean(axis=0)
    return (pos - centre) * (eye_distance / d) + centre


def check_positions(name, got, expected, tolerance=2e-3):
    worst = float(np.abs(np.asarray(got) - expected).max())
    FAIL.check(worst <= tolerance, "%s: reference nodes off by %.3g" % (name, worst))


def unit(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def selected(graph, bit):
    return [k for k, (_, _, _, groups) in enumerate(graph) if bit == -1 or groups >> bit & 1]


# The pixel creator.

def check_direct(name, creator, state, work):
    width = int(field(creator, "image width"))
    halves = field(creator, "separate symmetric halves") == "true"
    if FAIL.check(work.shape == (width, width), "%s: work image %s" % (name, work.shape)):
        ref = normalised_reference(state["stored"], float(field(creator, "eye distance")))
        ref += width // 2 - ref.mean(axis=0)
        check_positions(name, [(x, y) for _, x, y, _ in state["reference"]], ref)
    if halves:
        half = width // 2
        values = np.concatenate([work[:, :half].ravel(), work[:, ::-1][:, :half].ravel()])
    else:
        values = work.ravel()
    values = values.astype(np.float64) - values.mean()
    if field(creator, "normalize vector") == "true":
        values = unit(values)
    got = state["vector"]
    worst = float(np.abs(got - values).max()) if got.shape == values.shape else math.inf
    FAIL.check(worst <= 1e-6, "%s: pixel vector off by %.3g" % (name, worst))
    return worst


# The high-resolution creator.

def ring_geometry(pw, f_min, f_max):
    h = pw // 2
    rows, cols = np.mgrid[0:h, 0:pw]
    rho = np.sqrt((h - cols) ** 2 + (h - rows) ** 2)
    low = h * float(np.float32(f_min)) * INV_PI
    high = h * float(np.float32(f_max)) * INV_PI
    return rho, (low <= rho) & (rho < high)


def ring_count(pw, f_min, f_max):
    """The pairs (X, Y), Y = 1 .. h, X = h - pw + 1 .. h, inside the ring."""
    h = pw // 2
    low = h * float(np.float32(f_min)) * INV_PI
    high = h * float(np.float32(f_max)) * INV_PI
    return sum(1 for y in range(1, h + 1) for x in range(h - pw + 1, h + 1)
               if low <= math.hypot(x, y) < high)


def prepared_patch(work, x, y, pw):
    """The section around (x, y), edges repeated, faded to its mean and
    standardised."""
    h = pw // 2
    rows = np.clip(np.arange(y - h, y + h), 0, work.shape[0] - 1)
    cols = np.clip(np.arange(x - h, x + h), 0, work.shape[1] - 1)
    patch = work[np.ix_(rows, cols)].astype(np.float64)
    f = pw // 2
    yy, xx = np.mgrid[0:pw, 0:pw]
    weight = 1.0 / (1.0 + np.exp(8.0 / f * (np.hypot(xx - f, yy - f) - (f - f // 4))))
    patch = weight * patch + (1 - weight) * patch.mean()
    deviation = patch.std()
    return (patch - patch.mean()) / deviation if deviation > 0 else np.zeros_like(patch)


def check_highres(name, creator, state, work, report):
    pw = int(field(creator, "patch width"))
    bit = int(field(creator, "patch bit"))
    f_min, f_max = float(field(creator, "f min")), float(field(creator, "f max"))
    warp = field(creator, "warp image") == "true"
    profile_ref = np.array([float(v) for v in re.search(
        r"^frq profile vec =\s*ets_FloatVec size = \d+ \(([^)]*)\)", creator, re.M).group(1).replace(
            ",", " ").split()], np.float64)
    fermi = float(np.float32(field(creator, "conf fermi factor")))
    # The work image's size and the nodes' placement.
    ref = normalised_reference(state["stored"], float(field(creator, "eye distance")))
    chosen = selected(state["stored"], bit)
    box = ref[chosen].max(axis=0) - ref[chosen].min(axis=0)
    extra = 0 if warp else pw // 2
    sizes = [{int(b - 1e-4) + pw + extra, int(b + 1e-4) + pw + extra} for b in box]
    FAIL.check(work.shape[1] in sizes[0] and work.shape[0] in sizes[1],
               "%s: work image %d x %d, box %s" % (name, work.shape[1], work.shape[0], box))
    if warp:
        ref += np.array([work.shape[1] // 2, work.shape[0] // 2]) - ref.mean(axis=0)
        check_positions(name, [(x, y) for _, x, y, _ in state["reference"]], ref)
    # The ring and each node's part.
    count = ring_count(pw, f_min, f_max)
    rho, ring = ring_geometry(pw, f_min, f_max)
    FAIL.check(count == int(ring.sum()), "%s: ring count %d, mask %d" % (name, count, ring.sum()))
    nodes = [state["reference"][k] for k in selected(state["reference"], bit)]
    FAIL.check(len(state["vector"]) == len(nodes) * count,
               "%s: %d values for %d nodes of ring count %d" % (name, len(state["vector"]), len(nodes),
                                                               count))
    n = len(profile_ref)
    h = pw // 2
    bins = np.minimum(np.rint(rho * n / h).astype(np.int64), n - 1) if n else None
    sums, counts = np.zeros(n), np.zeros(n)
    parts = []
    fft_worst = 0.0
    for _, x, y, _ in nodes:
        patch = prepared_patch(work, int(np.rint(x)), int(np.rint(y)), pw)
        spectrum = np.abs(np.fft.fft2(patch)) / (pw * pw)
        weighted = rho * spectrum[:h, :]
        parts.append(unit(weighted[ring]))
        if n:
            np.add.at(sums, bins.ravel(), weighted.ravel())
            np.add.at(counts, bins.ravel(), 1)
        # Magnitudes also from the direct sum over the patch, as a check
        # of the FFT itself at a few frequencies.
        for ky, kx in ((0, 1), (3, 5), (h - 1, pw - 2)):
            yy, xx = np.mgrid[0:pw, 0:pw]
            direct = abs((patch * np.exp(-2j * np.pi * (kx * xx + ky * yy) / pw)).sum()) / (pw * pw)
            fft_worst = max(fft_worst, abs(direct - spectrum[ky, kx]))
    FAIL.check(fft_worst < 1e-9, "%s: numpy FFT against the direct sum %.3g" % (name, fft_worst))
    expected = np.concatenate(parts) if parts else np.zeros(0)
    if field(creator, "normalize vector") == "true":
        expected = unit(expected)
    got = state["vector"]
    worst = float(np.abs(got - expected).max()) if got.shape == expected.shape and len(got) else 0.0
    if got.shape != expected.shape:
        worst = math.inf
    FAIL.check(worst <= 2e-5, "%s: ring vector off by %.3g" % (name, worst))
    confidence = float(state["confidence"][0])
    if n:
        profile = unit(np.where(counts >= 1, sums / np.maximum(counts, 1), 0.0))
        profile_worst = float(np.abs(state["profile"] - profile).max())
        FAIL.check(profile_worst <= 2e-5, "%s: radial profile off by %.3g" % (name, profile_worst))
        s = profile @ profile_ref / np.linalg.norm(profile_ref)
        expected_conf = 1.0 / (1.0 + math.exp(-fermi * s))
    else:
        FAIL.check(len(state["profile"]) == 0, "%s: a profile without a stored one" % name)
        expected_conf = 1.0
    FAIL.check(abs(confidence - expected_conf) <= 2e-6,
               "%s: confidence %.9g, expected %.9g" % (name, confidence, expected_conf))
    report.append("%s: %d nodes x ring %d, vector within %.2g, confidence %.6f (expected %.6f)"
                  % (name, len(nodes), count, worst, confidence, expected_conf))


# The gradient-phase creator.

def wrap16(value):
    return (value + 32768) % 65536 - 32768


def gradphase_points(creator, state):
    """Per level, per selected node: the level's frequency and the circle
    points p0 .. pD as the definition places them (float arithmetic)."""
    f32 = np.float32
    levels, directions = int(field(creator, "levels")), int(field(creator, "directions"))
    maximum, factor = float(f32(field(creator, "maximum"))), float(f32(field(creator, "factor")))
    radius = float(f32(field(creator, "radius")))
    d = int(field(creator, "displacements"))
    filter_bit, mirror_bit = int(field(creator, "filter bit")), int(field(creator, "mirror bit"))
    nodes = [state["reference"][k] for k in selected(state["reference"], filter_bit)]
    out = []
    for i in range(levels):
        k = maximum * factor ** i
        r = f32(radius * TWO_PI / k)
        per_node = []
        for _, x, y, groups in nodes:
            mirrored = mirror_bit != -1 and bool(groups >> mirror_bit & 1)
            points = [(f32(x), f32(y))]
            for j in range(1, d + 1):
                a = (j - 1) * TWO_PI / d
                c = f32(float(r) * math.cos(a))
                points.append((f32(x) + (-c if mirrored else c), f32(y) + f32(float(r) * math.sin(a))))
            per_node.append((mirrored, points))
        out.append((k, per_node))
    return out, directions


def check_gradphase(name, creator, state, work_file, tool, report):
    points, directions = gradphase_points(creator, state)
    triangles = field(creator, "triangles") == "true"
    d = int(field(creator, "displacements"))
    levels = len(points)
    point_file = work_file + ".points"
    with open(point_file, "w") as f:
        for k, per_node in points:
            for _, pts in per_node:
                for px, py in pts:
                    f.write("%r %.9g %.9g\n" % (k, px, py))
    sigma = float(np.float32(field(creator, "sigma")))
    precision = float(np.float32(field(creator, "precision")))
    out, status, err = tool.run(["creator", "jets", work_file, point_file, directions, repr(sigma),
                                 repr(precision)])
    if not FAIL.check(status == 0, "%s: creator jets: %s" % (name, err)):
        return
    phases = iter([[int(v) for v in line.split()[4:]] for line in out.splitlines()])
    edges = 2 if triangles else 1
    nodes = len(points[0][1]) if points else 0
    expected = np.zeros(nodes * levels * d * directions * edges, np.int64)
    negate = np.zeros(expected.shape, bool)
    wraps = 0
    for i, (k, per_node) in enumerate(points):
        angles = np.arange(directions) * 3.141592653589793 / directions
        waves = [(np.float32(k * math.cos(t)), np.float32(k * math.sin(t))) for t in angles]
        for s, (mirrored, pts) in enumerate(per_node):
            phi = [next(phases) for _ in pts]
            at = (s * levels + i) * d * directions * edges

            def edge(to, frm):
                nonlocal at, wraps
                dx = pts[to][0] - pts[frm][0]
                dy = pts[to][1] - pts[frm][1]
                for t in range(directions):
                    u = directions - t if mirrored and t > 0 else t
                    wx, wy = waves[u]
                    e = int(np.rint(UNITS_PER_RADIAN * (float(wx) * float(dx) - float(wy) * float(dy))))
                    raw = phi[to][u] - e - phi[frm][u]
                    wraps += raw != wrap16(raw)
                    expected[at] = wrap16(raw)
                    negate[at] = mirrored and t == 0
                    at += 1

            for j in range(1, d + 1):
                edge(j, 0)
                if triangles:
                    edge(j, d if j == 1 else j - 1)
    values = expected.astype(np.float32) * RADIANS_PER_UNIT
    values = np.where(negate, -values, values)
    got = state["vector"].astype(np.float32)
    same = got.shape == values.shape and bool((got == values).all())
    mismatched = int((got != values).sum()) if got.shape == values.shape else -1
    FAIL.check(same, "%s: %s of %d phase differences differ" % (name, mismatched, len(values)))
    report.append("%s: %d values (%d nodes, %d levels, %d points%s), %d wrapped, %d mirrored nodes, "
                  "all equal: %s" % (name, len(values), nodes, levels, d, ", triangles" if triangles else "",
                                     wraps, sum(m for m, _ in points[0][1]) if points else 0, same))


# The quality filter.

def hull(points):
    """The convex hull, counter-clockwise in image coordinates."""
    pts = sorted(set(map(tuple, points)))

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return np.array(lower[:-1] + upper[:-1])


def inside(poly, width, height, tolerance=3e-5):
    """Pixels (x, y) inside the polygon, and those within |tolerance| of its
    edge (either side)."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
    distance = np.full((height, width), np.inf)
    for a, b in zip(poly, np.roll(poly, -1, axis=0)):
        edge = b - a
        side = (edge[0] * (yy - a[1]) - edge[1] * (xx - a[0])) / np.hypot(*edge)
        distance = np.minimum(distance, side)
    return distance > tolerance, np.abs(distance) <= tolerance


def bit_length(value):
    return int(value).bit_length() if value > 0 else 0


def check_quality(name, image, graph, state, mask, work, report):
    w = int(state["work width"][0])
    low, middle, high = (int(v) for v in state["bands"])
    sat_range, sat_intensity, sat_area = (int(v) for v in state["saturation"])
    # Band mask.
    j, i = np.mgrid[0:w, 0:w]
    r = np.sqrt((i - w // 2) ** 2 + (j - w // 2) ** 2)
    expected_mask = np.where((low < r) & (r < middle), 0, np.where((middle < r) & (r < high), 1, 2))
    FAIL.check(mask.shape == (w, w) and (mask == expected_mask).all(), "%s: band mask differs" % name)
    # Histogram of the face hull of the image.
    face, edge = inside(hull(graph), image.shape[1], image.shape[0])
    low_hist = np.bincount(image[face], minlength=256)
    high_hist = np.bincount(image[face | edge], minlength=256)
    hist = np.array([int(v) for v in state["histogram"][1:]])
    FAIL.check(((low_hist <= hist) & (hist <= high_hist)).all(),
               "%s: histogram differs (%d pixels on the hull's edge)" % (name, edge.sum()))
    levels = int((hist[:255] > 10).sum())
    present = np.nonzero(hist)[0]
    min_grey, max_grey = (int(present[0]), int(present[-1])) if len(present) else (255, 0)
    got = {k: int(state[k][0]) for k in ("grey level bits", "grey range bits", "saturated count")}
    got_min, got_max = (int(v) for v in state["grey"])
    FAIL.check((got_min, got_max) == (min_grey, max_grey),
               "%s: grey %d %d, expected %d %d" % (name, got_min, got_max, min_grey, max_grey))
    FAIL.check(got["grey level bits"] == bit_length(levels),
               "%s: grey level bits %d for %d levels" % (name, got["grey level bits"], levels))
    FAIL.check(got["grey range bits"] == bit_length(max_grey - min_grey),
               "%s: grey range bits %d for range %d" % (name, got["grey range bits"], max_grey - min_grey))
    # The scaled reference (its positions decide the truncated contrast
    # pixels, so the filter's own floats are used after this check).
    stored = np.array([[x, y] for _, x, y, _ in state["stored"]])
    factor = float(state["scale factor"][0])
    scaled = (stored - stored.mean(axis=0)) * factor + stored.mean(axis=0)
    ref = np.array([[x, y] for _, x, y, _ in state["reference"]])
    check_positions(name, ref, scaled, 1e-4)
    # Node contrast.
    on = [int(v) for v in state["feature nodes"][1:]]
    pixels = []
    for k, (x, y) in enumerate(ref):
        if k < len(on) and on[k] == 1:
            cx, cy = int(x), int(y)
            pixels += [work[py, px] for py in range(cy - 1, cy + 2) for px in range(cx - 1, cx + 2)
                       if 0 <= px < w and 0 <= py < w]
    pixels = np.array(pixels, np.float64)
    variance = (pixels ** 2).mean() - pixels.mean() ** 2
    node_variance = 1.0 / variance
    # Face pixels of the work image, the saturated count and the spectrum.
    face_w, edge_w = inside(hull(ref), w, w)
    values = work[face_w].astype(np.float64)
    low_sat = int((values >= max_grey - sat_range).sum())
    high_sat = low_sat + int((work[edge_w] >= max_grey - sat_range).sum())
    FAIL.check(low_sat <= got["saturated count"] <= high_sat,
               "%s: saturated count %d, expected %d" % (name, got["saturated count"], low_sat))
    spectrum_in = np.where(face_w, work - values.mean(), 0.0)
    magnitude = np.abs(np.fft.fft2(spectrum_in)) / (w * w)
    sums = [magnitude[expected_mask == c].sum() for c in range(3)]
    band_ratio = sums[1] / (sums[2] + sums[0])
    quality = band_ratio * 100 / node_variance
    tol = 1e-5 if not edge_w.any() else 1e-3
    for label, expected in (("node mean", pixels.mean()), ("node variance", node_variance),
                            ("band ratio", band_ratio), ("quality", quality)):
        value = float(state[label][0])
        FAIL.check(abs(value - expected) <= tol * abs(expected),
                   "%s: %s %.9g, expected %.9g" % (name, label, value, expected))
    # Saturation of each landmark.
    saturated = got["saturated count"] > sat_area and max_grey > sat_intensity
    FAIL.check(int(state["saturated"][0]) == saturated, "%s: saturated %s" % (name, state["saturated"]))
    ok = []
    for x, y in graph:
        cx, cy = int(x), int(y)
        around = [image[py, px] for py in range(cy - 1, cy + 2) for px in range(cx - 1, cx + 2)
                  if 0 <= px < image.shape[1] and 0 <= py < image.shape[0]]
        ok.append(0 if saturated and max(around) > max_grey - sat_range else 1)
    FAIL.check([int(v) for v in state["node ok"][1:]] == ok, "%s: node ok %s, expected %s" % (
        name, state["node ok"][1:], ok))
    report.append("%s: grey %d-%d, %d levels (%d bits), saturated %d (%d pixels), nodes ok %d/%d, "
                  "band ratio %.6g, quality %.6g, hull-edge pixels %d" % (
                      name, min_grey, max_grey, levels, bit_length(levels), saturated,
                      got["saturated count"], sum(ok), len(ok), band_ratio, quality,
                      edge.sum() + edge_w.sum()))


# The liveness check.

def check_live(name, facetoolkit, live_model, clip_line, work, report):
    parts = clip_line.split()
    clip, frames, width, height = parts[0], int(parts[1]), parts[2], parts[3]
    graph = os.path.join(work, name + "_graph.txt")
    write_graph(graph, [float(v) for v in parts[4:]])
    state_dir = os.path.join(work, name + "_state")
    os.makedirs(state_dir)
    reset_at = 16
    out = run(facetoolkit, "--module", live_model, "--frames", frames, "--grey", width, height,
              os.path.join(work, "faces", clip), "--graph", graph, "--command-at", reset_at, "reset",
              "--state", state_dir)
    confidences = {int(m.group(1)): float(m.group(2))
                   for m in re.finditer(r"^frame (\d+): confidence = (\S+)$", out, flags=re.M)}
    count = 0
    rows1, rows2 = {}, {}
    spreads, worst = [], 0.0
    for frame in range(1, frames + 1):
        if frame == reset_at:
            count = 0
        with open(os.path.join(state_dir, "live_%d.txt" % frame)) as f:
            state = parse_state(f.read())
        n = int(state["buf size"][0])
        fermi = float(state["fermi factor"][0])
        feature = state["feature"]
        FAIL.check(abs(np.linalg.norm(feature) - 1) < 1e-6, "%s %d: feature norm" % (name, frame))
        rows1[count % n] = feature
        rows2[count % n] = feature[:1]
        for label, ours, theirs in (("row1", rows1, state["row1"]), ("row2", rows2, state["row2"])):
            FAIL.check(all(np.array_equal(ours[k], theirs[k]) for k in ours) and
                       all(len(theirs[k]) == 0 for k in theirs if k not in ours),
                       "%s %d: %s rows differ" % (name, frame, label))
        if count >= n - 1:
            s = []
            for rows in (rows1, rows2):
                table = np.array([rows[k] for k in range(n)])
                s.append(((table - table.mean(axis=0)) ** 2).sum() / (n - 1))
            expected = 1.0 / (1.0 + math.exp(-fermi * (s[0] - s[1])))
            got_s = [float(v) for v in state["spreads"]]
            FAIL.check(all(abs(a - b) <= 1e-6 * b + 1e-12 for a, b in zip(got_s, s)),
                       "%s %d: spreads %s, expected %s" % (name, frame, got_s, s))
            spreads.append((frame, s[0], s[1], expected))
        else:
            FAIL.check("spreads" not in state, "%s %d: spreads before the buffers are full" % (name, frame))
            expected = 0.0
        worst = max(worst, abs(confidences[frame] - expected))
        FAIL.check(abs(confidences[frame] - expected) <= 1e-6,
                   "%s %d: confidence %.9g, expected %.9g" % (name, frame, confidences[frame], expected))
        count += 1
        if count >= 2 * n:
            count -= n
        FAIL.check(int(state["frame count"][0]) == count, "%s %d: frame count %s, expected %d" % (
            name, frame, state["frame count"][0], count))
    first = [f for f, _, _, _ in spreads]
    report.append("%s: 0 for frames %s, probabilities from frames %s within %.2g; spreads %s" % (
        name, [f for f in range(1, frames + 1) if f not in first], first, worst,
        " ".join("%d: %.4g/%.4g->%.4f" % t for t in spreads[:3])))


def main():
    facetoolkit, tarseltool, facemodel, synth, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    faces = os.path.join(work, "faces")
    models = os.path.join(work, "models")
    os.makedirs(models)
    run("/usr/bin/python3", synth, "identities", faces, "--identities", 3, "--renderings", 2,
        "--seed", 5)
    run(facemodel, "build", "recognition", models)

    def model(name):
        with open(os.path.join(models, name)) as f:
            return f.read()

    # The creators of the recognition converters and variants: symmetric
    # halves; no warp, every node (the face's edge reaches outside the
    # work image) and a radial profile; mirrored right-hand nodes (group
    # bit 2), four points and triangles.
    right = [(r"(id =\s+%d bf = )2147483650" % i, r"\g<1>2147483654") for i in (1, 4, 6)]
    creators = {
        "direct": model("conv_direct.txt"),
        "direct_halves": edited(model("conv_direct.txt"),
                                [(r"^(separate symmetric halves =\s*)false", r"\g<1>true")]),
        "highres": model("conv_highres.txt"),
        "highres_profile": edited(model("conv_highres.txt"), [
            (r"^(warp image =\s*)true", r"\g<1>false"), (r"^(patch bit =\s*)1", r"\g<1>-1"),
            (r"^(frq profile vec =\s*)ets_FloatVec size = 0 \(  \)",
             r"\g<1>ets_FloatVec size = 12 ( 0.1, 0.5, 0.9, 1, 0.8, 0.6, 0.45, 0.3, 0.2, 0.1, 0.05, 0.02 )"),
            (r"^(conf fermi factor =\s*)1", r"\g<1>4")]),
        "gradphase": model("conv_gradphase.txt"),
        "gradphase_mirrored": edited(model("conv_gradphase.txt"), right + [
            (r"^(mirror bit =\s*)-1", r"\g<1>2"), (r"^(displacements =\s*)6", r"\g<1>4"),
            (r"^(radius =\s*)4", r"\g<1>1.5"), (r"^(triangles =\s*)false", r"\g<1>true")]),
    }
    for key, text in creators.items():
        with open(os.path.join(models, key + ".txt"), "w") as f:
            f.write(text)

    tool = JobTool(tarseltool)
    report = []
    worst = {"direct": 0.0}
    renderings = []
    with open(os.path.join(faces, "identities.txt")) as listing:
        for line in listing:
            parts = line.split()
            numbers = [float(v) for v in parts[3:]]
            renderings.append((parts[0][:-4], graph_points(numbers)))
            write_graph(os.path.join(work, parts[0][:-4] + "_graph.txt"), numbers)
    for stem, points in renderings:
        graph = os.path.join(work, stem + "_graph.txt")
        image = os.path.join(faces, stem + ".pgm")
        for key, text in creators.items():
            work_file = os.path.join(work, "%s_%s_work.pgm" % (stem, key))
            out, status, err = tool.run(["creator", "run", os.path.join(models, key + ".txt"), image,
                                         graph, work_file])
            if not FAIL.check(status == 0, "%s %s: %s" % (stem, key, err)):
                continue
            state = parse_state(out)
            name = "%s %s" % (stem, key)
            if key.startswith("direct"):
                worst["direct"] = max(worst["direct"], check_direct(name, text, state, read_image(work_file)))
            elif key.startswith("highres"):
                check_highres(name, text, state, read_image(work_file), report)
            else:
                check_gradphase(name, text, state, work_file, tool, report)
    tool.close()
    report.append("pixel creator (rows and symmetric halves): vectors within %.2g" % worst["direct"])

    # The quality filter on each rendering and on a brightened copy of the
    # first (saturated near its landmarks).
    quality_model = os.path.join(models, "quality.txt")
    state_dir = os.path.join(work, "quality_state")
    for k, (stem, points) in enumerate(renderings):
        image = read_image(os.path.join(faces, stem + ".pgm"))
        cases = [(stem, image)]
        if k == 0:
            cases.append((stem + "_bright", np.clip(image + 100, 0, 255)))
        graph = os.path.join(work, stem + "_graph.txt")
        for name, pixels in cases:
            raw = os.path.join(work, name + ".raw")
            pixels.astype(np.uint8).tofile(raw)
            case_dir = os.path.join(state_dir, name)
            os.makedirs(case_dir)
            run(facetoolkit, "--module", quality_model, "--grey", pixels.shape[1], pixels.shape[0], raw,
                "--graph", graph, "--state", case_dir)
            with open(os.path.join(case_dir, "quality_1.txt")) as f:
                state = parse_state(f.read())
            check_quality(name, pixels, points, state,
                          read_image(os.path.join(case_dir, "quality_1_mask.pgm")),
                          read_image(os.path.join(case_dir, "quality_1_work.pgm")), report)

    with open(os.path.join(faces, "clips.txt")) as listing:
        for line in listing:
            check_live(line.split()[0][:-4], facetoolkit, os.path.join(models, "live.txt"), line, work,
                       report)

    print("\n".join(report))
    if FAIL.items:
        sys.exit("FAIL: %d checks" % len(FAIL.items))


if __name__ == "__main__":
    main()
