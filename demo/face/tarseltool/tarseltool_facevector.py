#!/usr/bin/python3
"""Checks of the vector maps, the Fourier magnitude maps, the fixed-point
Gabor kernel and the pose-normalised Gabor creator, run through tarseltool
and recomputed with numpy:

- basic maps (scale, bias, window, pair and phase averages, unit length,
  projection out of and into a sub-space, a chain) and the monomial
  expansions on random vectors;
- vop_Fd2AbsVecMap on 50 random patches against numpy.fft.fft2 magnitudes
  (scaled by 1/N², in the transform's natural order) and the same window and
  band (1e-4 relative);
- vop_Fourier32ImgVecMap on 50 random 32 x 32 patches: bit for bit against
  an integer model of its steps (window table, mean, bit reversal, the
  radix-4 pair, three radix-2 stages with the Q15 table, transpose, second
  pass), and within 1 % of a double DFT of the windowed patch;
- the Gabor tables exactly (round half even) and 50 responses within 2 % of
  a double sum g·Σ(v − v̄)·envelope·e^(−ik·d) over the same circular window;
- vfv_AdvancedFvc on a drawn face with a known 3D graph: the face turned 20
  degrees in-plane and shifted gives a vector of cosine similarity >= 0.98,
  the mirrored face (landmark ids of the two sides exchanged) swaps each
  cue's half with its mirror's.

usage: tarseltool_facevector.py TARSELTOOL WORKDIR
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import write_pgm  # noqa: E402
from tarselrun import run, write  # noqa: E402


def numbers(text):
    text = text.strip()
    return np.array([float(v) for v in text.split(",")] if text else [], dtype=np.float64)


def csv(values):
    return ",".join("%.9g" % v for v in values)


def float_vec(values):
    return "ets_FloatVec size = %d ( %s )" % (len(values), ", ".join("%.9g" % v for v in values))


def float_mat(rows):
    return "ets_FloatMat ets_FloatVecArr version = 1.00\nsize = %d (\n%s )" % (
        len(rows), ", \n".join(float_vec(r) for r in rows))


def vecmap(tool, work, name, model, vector):
    path = write(os.path.join(work, name + ".txt"), model)
    return numbers(run(tool, "vecmap", path, csv(vector)))


def expect_close(name, got, want, tolerance):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    if got.shape != want.shape:
        sys.exit("%s: %d values, numpy %d" % (name, got.size, want.size))
    scale = max(1.0, float(np.max(np.abs(want)))) if want.size else 1.0
    error = float(np.max(np.abs(got - want))) / scale if want.size else 0.0
    if error > tolerance:
        sys.exit("%s: largest difference %g (relative) from numpy" % (name, error))
    return error


def check_maps(tool, work, rng):
    worst = 0.0
    for trial in range(10):
        n = int(rng.integers(4, 12))
        x = rng.normal(0, 2, n).astype(np.float32).astype(np.float64)
        factor, offs = float(np.float32(rng.normal())), int(rng.integers(1, n // 2 + 1))
        bias = rng.normal(0, 1, n).astype(np.float32)
        worst = max(worst, expect_close("scale", vecmap(tool, work, "scale",
                    "vop_ScaleVecMap 1.00\nfactor = %.9g\n" % factor, x), x * factor, 1e-6))
        worst = max(worst, expect_close("add", vecmap(tool, work, "add",
                    "vqc_AddVecMap 1.00\nvec = %s\n" % float_vec(bias), x), x + bias, 1e-6))
        worst = max(worst, expect_close("sub", vecmap(tool, work, "sub",
                    "vop_SubVecMap 1.00\noffs = %d\nsize = -1\n" % offs, x), x[offs:], 1e-7))
        half = n >> 1
        pairs = [(2 * offs * b + j, 2 * offs * b + j + offs) for b in range(n) for j in range(offs)]
        pairs = [p for p in pairs if p[1] < n][:half]
        worst = max(worst, expect_close("pair average", vecmap(tool, work, "pair",
                    "vop_PairAvgVecMap 1.01\noffs = %d\nphs avg = false\n" % offs, x),
                    [(x[a] + x[b]) / 2 for a, b in pairs], 1e-6))
        phases = rng.uniform(-math.pi, math.pi, 2 * half).astype(np.float32)
        average = []
        for a, b in zip(phases[:half], phases[half:]):
            mean = np.float32((a + b) * np.float32(0.5))
            if abs(float(b) - float(a)) > math.pi:
                mean = mean + np.float32(math.pi) if mean < 0 else mean - np.float32(math.pi)
            average.append(mean)
        got = vecmap(tool, work, "phase", "vqc_PairAvgVecMap 1.01\noffs = -1\nphs avg = true\n",
                     phases)
        worst = max(worst, expect_close("phase average", got, average, 1e-6))
        worst = max(worst, expect_close("unit length", vecmap(tool, work, "l2",
                    "vop_L2NormVecMap 1.00\n", x), x / np.linalg.norm(x), 1e-6))
        small = x[:5]
        squares = [1.0]
        cubes = [1.0]
        for i in range(len(small)):
            squares.append(small[i])
            squares.extend(small[i] * small[j] for j in range(i, len(small)))
            cubes.append(small[i])
            for j in range(i, len(small)):
                cubes.append(small[i] * small[j])
                cubes.extend(small[i] * small[j] * small[k] for k in range(j, len(small)))
        worst = max(worst, expect_close("squares", vecmap(tool, work, "squ", "vop_SquVecMap 1.00\n",
                                                          small), squares, 1e-5))
        worst = max(worst, expect_close("cubes", vecmap(tool, work, "cub", "vop_CubVecMap 1.00\n",
                                                        small), cubes, 1e-5))
        rows, _ = np.linalg.qr(rng.normal(size=(n, 3)))
        rows = rows.T.astype(np.float32).astype(np.float64)
        adjust = rng.normal(0, 1, 3).astype(np.float32)
        model = "vop_PrjVecMap 1.01\nsub space = ebs_ObjectRef to %s\ninto sub space = %s\nadj vec = %s\n"
        worst = max(worst, expect_close("projection out", vecmap(tool, work, "prj",
                    model % (float_mat(rows), "false", float_vec([])), x),
                    x - rows.T @ (rows @ x), 1e-5))
        worst = max(worst, expect_close("projection into", vecmap(tool, work, "prj",
                    model % (float_mat(rows), "true", float_vec(adjust)), x),
                    rows @ x + adjust, 1e-5))
        chain = ("vop_VecMapArrChnVecMap 1.00\nvop_SubVecMap 1.00\noffs = %d\nsize = -1\n"
                 "vop_ScaleVecMap 1.00\nfactor = %.9g\nvop_L2NormVecMap 1.00\nend_of_list\n"
                 % (offs, factor))
        tail = x[offs:] * factor
        worst = max(worst, expect_close("chain", vecmap(tool, work, "chain", chain, x),
                                        tail / np.linalg.norm(tail), 1e-6))
    print("maps: scale, bias, window, pair and phase averages, unit length, expansions, "
          "projections and chain agree with numpy (largest relative difference %.2g)" % worst)


def fd2abs_expected(x, width, f_min, f_max):
    n = x.size
    w = width if width != -1 else int(round(math.sqrt(n)))
    h = n // w
    patch = x.reshape(h, w).astype(np.float32)
    mean = float(np.sum(patch.astype(np.float64))) / n
    d = w >> 1
    r0 = d - (d >> 2)
    i, j = np.mgrid[0:h, 0:w]
    r = np.sqrt((d - j) ** 2.0 + ((h >> 1) - i) ** 2.0)
    g = 1.0 / (1.0 + np.exp(8.0 * (r - r0) / d))
    patch = (mean * (1.0 - g) + g * patch).astype(np.float32)
    spectrum = np.abs(np.fft.fft2(patch.astype(np.float64))) / (w * h)
    lo = float(np.float32(f_min)) * d * 0.3183098861837907
    hi = float(np.float32(f_max)) * d * 0.3183098861837907
    out = []
    for row in range(h >> 1):
        for col in range(w):
            radius = math.sqrt((d - col) ** 2 + ((h >> 1) - row) ** 2)
            if lo <= radius < hi:
                out.append(radius * spectrum[row, col])
    out = np.array(out)
    norm = math.sqrt(float(np.sum(out.astype(np.float32).astype(np.float64) ** 2)))
    return out / norm if norm > 0 else out


def check_fd2abs(tool, work, rng):
    worst = 0.0
    for trial in range(50):
        side = [8, 16, 32][trial % 3]
        f_min = float(np.float32(rng.uniform(0, 1.2)))
        f_max = float(np.float32(rng.uniform(1.5, math.pi)))
        width = -1 if trial % 2 == 0 else side
        x = rng.uniform(0, 255, side * side).astype(np.float32)
        model = "vqc_Fd2AbsVecMap 1.00\n%sf min = %.9g\nf max = %.9g\n" % (
            "" if width == -1 else "width = %d\n" % width, f_min, f_max)
        got = vecmap(tool, work, "fd2abs", model, x)
        want = fd2abs_expected(x.astype(np.float64), width, f_min, f_max)
        worst = max(worst, expect_close("fd2abs %d" % trial, got, want, 1e-4))
    print("Fd2Abs: 50 patches of 8 to 32 pixels agree with numpy.fft.fft2 magnitudes "
          "(largest relative difference %.2g)" % worst)


SIN_Q15 = [0, 6393, 12540, 18205, 23170, 27246, 30274, 32138,
           32768, 32138, 30274, 27246, 23170, 18205, 12540, 6393,
           0, -6393, -12540, -18205, -23170, -27246, -30274, -32138]
REVERSE_PAIRS = [(1, 16), (2, 8), (3, 24), (5, 20), (6, 12), (7, 28), (9, 18), (11, 26),
                 (13, 22), (15, 30), (19, 25), (23, 29)]


def store16(value):
    return ((value + 32768) & 0xFFFF) - 32768


def transform32(re, im):
    for a, b in REVERSE_PAIRS:
        re[a], re[b] = re[b], re[a]
        im[a], im[b] = im[b], im[a]
    for g in range(0, 32, 4):
        p = (re[g] + re[g + 1], im[g] + im[g + 1])
        q = (re[g] - re[g + 1], im[g] - im[g + 1])
        s = (re[g + 2] + re[g + 3], im[g + 2] + im[g + 3])
        t = (re[g + 2] - re[g + 3], im[g + 2] - im[g + 3])
        values = [(p[0] + s[0], p[1] + s[1]), (q[0] + t[1], q[1] - t[0]),
                  (p[0] - s[0], p[1] - s[1]), (q[0] - t[1], q[1] + t[0])]
        for k, (vr, vi) in enumerate(values):
            re[g + k] = store16((vr + 2) >> 2)
            im[g + k] = store16((vi + 2) >> 2)
    for span in (4, 8, 16):
        step = 16 // span
        for start in range(0, 32, 2 * span):
            for k in range(span):
                s, c = SIN_Q15[k * step], SIN_Q15[k * step + 8]
                a, b = start + k, start + k + span
                tr = re[b] * c + im[b] * s
                ti = im[b] * c - re[b] * s
                ar, ai = 32768 * re[a], 32768 * im[a]
                re[a], im[a] = store16((ar + tr + 32768) >> 16), store16((ai + ti + 32768) >> 16)
                re[b], im[b] = store16((ar - tr + 32768) >> 16), store16((ai - ti + 32768) >> 16)


def fourier32_model(image, f_min, f_max):
    window = []
    for i in range(32):
        for j in range(32):
            r = math.sqrt((16 - j) ** 2 + (16 - i) ** 2)
            window.append(round(float(np.float32(16384.0 / (1.0 + math.exp((r - 12.0) * 0.5))))))
    lo = round((float(np.float32(f_min)) / math.pi * 64.0) ** 2)
    hi = round((float(np.float32(f_max)) / math.pi * 64.0) ** 2)
    points = []
    for vy in range(16, 0, -1):
        t = 16 - vy
        for c in range(32):
            vx = 16 - c
            g = 16 * (vx * vx + vy * vy)
            if lo <= g < hi:
                points.append((c, t, g) if c < 16 else (32 - c, 32 - t, g))
    pixels = [int(v) for v in image.reshape(-1)]
    mean = sum(pixels) * 256 // 1024
    windowed = [store16((((16384 - w) * mean + 8192) >> 14) + ((w * p + 32) >> 6) - 32768)
                for w, p in zip(window, pixels)]
    re = [windowed[32 * r:32 * r + 32] for r in range(32)]
    im = [[0] * 32 for _ in range(32)]
    for r in range(32):
        transform32(re[r], im[r])
    re = [list(col) for col in zip(*re)]
    im = [list(col) for col in zip(*im)]
    rows = sorted({u for u, _, _ in points})
    for r in range(min(rows), max(rows) + 1) if rows else []:
        transform32(re[r], im[r])
    exact = np.array([np.float32(math.sqrt((re[u][v] ** 2 + im[u][v] ** 2) * g)) for u, v, g in points])
    spectrum = np.fft.fft2(np.array(windowed, dtype=np.float64).reshape(32, 32)) / 1024.0
    double = np.array([abs(spectrum[v % 32, u]) * math.sqrt(g) for u, v, g in points])
    return exact, double


def check_fourier32(tool, work, rng):
    worst = 0.0
    for trial in range(50):
        f_min = float(np.float32(rng.uniform(0, 1.0)))
        f_max = float(np.float32(rng.uniform(1.5, math.pi)))
        image = rng.integers(0, 256, (32, 32))
        if trial % 5 == 0:
            # Half the contrast on a ramp.
            ramp = np.add.outer(np.arange(32), np.arange(32)) * rng.uniform(0.5, 2.0)
            image = np.clip(image // 2 + ramp, 0, 255).astype(int)
        path = write_pgm(os.path.join(work, "patch32.pgm"), image)
        model = write(os.path.join(work, "fourier32.txt"),
                      "vop_Fourier32ImgVecMap 1.00\nf min = %.9g\nf max = %.9g\nnormalize = false\n"
                      % (f_min, f_max))
        got = numbers(run(tool, "vecmap", model, path))
        exact, double = fourier32_model(image, f_min, f_max)
        if got.size != exact.size or not np.array_equal(got.astype(np.float32), exact):
            sys.exit("fourier32 %d: differs from the integer model (%d values, model %d)"
                     % (trial, got.size, exact.size))
        error = float(np.linalg.norm(got - double) / max(np.linalg.norm(double), 1e-9))
        if error > 0.01:
            sys.exit("fourier32 %d: %.3g off the double DFT of the windowed patch" % (trial, error))
        worst = max(worst, error)
    print("Fourier32: 50 patches bit for bit equal to the integer model, within %.2g %% of the "
          "double DFT" % (100 * worst))


def gabor_reference(image, px, py, kx, ky, sigma, ln_p):
    g = (kx * kx + ky * ky) / (sigma * sigma)
    r = math.sqrt(2.0 * ln_p / g)
    height, width = image.shape
    x0, y0 = max(0, round(px - r)), max(0, round(py - r))
    x1, y1 = min(width, round(px + r)), min(height, round(py + r))
    radius2 = round(r * r * 4096.0)
    cx0 = round((x0 - px + 0.5) * 64.0)
    cy = round((y0 - py + 0.5) * 64.0)
    values, waves = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            cx = cx0 + 64 * (x - x0)
            if cx * cx >= radius2 - cy * cy:
                continue
            dx, dy = x + 0.5 - px, y + 0.5 - py
            envelope = math.exp(-g * (dx * dx + dy * dy) / 2.0)
            waves.append(envelope * complex(math.cos(kx * dx + ky * dy), -math.sin(kx * dx + ky * dy)))
            values.append(float(image[y, x]))
        cy += 64
    values, waves = np.array(values), np.array(waves)
    return complex(np.sum((values - values.mean()) * waves) * g)


def check_gabor(tool, work, rng):
    sin_table, gauss_table = run(tool, "facevector", "tables").split("\n")[:2]
    want_sin = np.rint(1024 * np.sin(np.arange(256) * np.pi / 128)).astype(int)
    want_gauss = np.rint(1024 * np.exp(-((np.arange(1024) - 512) / 128.0) ** 2)).astype(int)
    if list(map(int, sin_table.split(","))) != list(want_sin):
        sys.exit("gabor: the sine table differs")
    if list(map(int, gauss_table.split(","))) != list(want_gauss):
        sys.exit("gabor: the Gauss table differs")
    worst = 0.0
    y, x = np.mgrid[0:48, 0:48]
    for trial in range(50):
        # A wave vector near the texture's own, so that the response is strong.
        angle = rng.uniform(0, 2 * math.pi)
        k = rng.uniform(0.3, 1.6)
        fx, fy = k * math.cos(angle), k * math.sin(angle)
        image = np.clip(128 + 50 * np.sin(x * fx + y * fy) + rng.normal(0, 20, (48, 48)),
                        0, 255).astype(np.uint8)
        path = write_pgm(os.path.join(work, "gabor.pgm"), image)
        px, py = (float(np.float32(v)) for v in rng.uniform(2, 46, 2))
        kx, ky = (float(np.float32(v * rng.uniform(0.85, 1.15))) for v in (fx, fy))
        sigma = float(np.float32(rng.uniform(1.5, 3.0)))
        ln_p = float(np.float32(math.log(rng.uniform(5, 100))))
        re, im = map(float, run(tool, "facevector", "gabor", path, "%.9g" % px, "%.9g" % py,
                                "%.9g" % kx, "%.9g" % ky, "%.9g" % sigma, "%.9g" % ln_p).split())
        want = gabor_reference(image, px, py, kx, ky, sigma, ln_p)
        error = abs(complex(re, im) - want) / max(abs(want), 1e-9)
        if error > 0.02:
            sys.exit("gabor %d: response %.4g%+.4gi, double sum %.4g%+.4gi (%.3g off)"
                     % (trial, re, im, want.real, want.imag, error))
        worst = max(worst, error)
    print("gabor: tables exact, 50 responses within %.2g %% of the double sum" % (100 * worst))


# The reference face, centred on the mean of its nodes, eyes 40 units apart:
# ids 0, 1 eyes, 2 nose tip, 3, 4 mouth corners, 5, 6 brows, 7 chin.
REFERENCE = {0: (-20.0, -14.0, 0.0), 1: (20.0, -14.0, 0.0), 2: (0.0, 6.0, -14.0),
             3: (-13.0, 22.0, -3.0), 4: (13.0, 22.0, -3.0), 5: (-21.0, -25.0, -2.0),
             6: (21.0, -25.0, -2.0), 7: (0.0, 34.0, -4.0)}
MIRROR_IDS = {0: 1, 1: 0, 2: 2, 3: 4, 4: 3, 5: 6, 6: 5, 7: 7}
CUES = [(-20.0, -14.0, 0.0), (-12.0, -6.0, -3.0), (-8.0, 10.0, -8.0), (-13.0, 22.0, -3.0),
        (-24.0, 4.0, -2.0), (-6.0, -24.0, -2.0)]


def reference_graph():
    centre = np.mean(np.array(list(REFERENCE.values())), axis=0)
    return {i: tuple(np.array(p) - centre) for i, p in REFERENCE.items()}


def face_texture(u, v):
    """Grey values of the face at face coordinates (u, v): asymmetric blobs
    and a ripple on a smooth background."""
    value = 120 + 25 * np.sin(0.21 * u + 0.05 * v) + 15 * np.cos(0.13 * v - 0.07 * u)
    for (cu, cv, _), depth in zip(REFERENCE.values(), (70, 65, 40, 45, 50, 35, 35, 30)):
        value = value - depth * np.exp(-((u - cu) ** 2 + (v - cv) ** 2) / 30.0)
    value = value + 30 * np.exp(-((u + 9) ** 2 + (v + 2) ** 2) / 40.0)
    return np.clip(value, 0, 255)


def draw_face(size, angle, shift, mirrored):
    """The face in a size x size image, turned by |angle| about the image
    centre and shifted; its landmark graph (positions projected, depth kept)."""
    centre = np.array([size / 2.0 + shift[0], size / 2.0 + shift[1]])
    c, s = math.cos(angle), math.sin(angle)
    y, x = np.mgrid[0:size, 0:size]
    px, py = x + 0.5 - centre[0], y + 0.5 - centre[1]
    u, v = c * px + s * py, -s * px + c * py
    if mirrored:
        u = -u
    image = face_texture(u, v)
    nodes = {}
    for node_id, (nu, nv, nz) in reference_graph().items():
        if mirrored:
            nu = -nu
            node_id = MIRROR_IDS[node_id]
        nodes[node_id] = (centre[0] + c * nu - s * nv, centre[1] + s * nu + c * nv, 0.0)
    return image, nodes


def graph_text(nodes, with_depth=None):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "face" spatial tag = "landmarks"',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node_id in sorted(nodes):
        x, y, z = nodes[node_id]
        lines.append("  id = %4d bf = 2147483648 pos = ( %.9g, %.9g, %.9g )" % (node_id, x, y, z))
    lines += ["end_of_nodes", "edges: ", "end_of_edges", ""]
    return "\n".join(lines)


def creator_text():
    cues = []
    for x, y, z in CUES:
        normal = np.array([x * 0.01, y * 0.005, -1.0])
        normal /= np.linalg.norm(normal)
        cues.append("ebs_ObjectRef to vfv_CueInfo 1.03 score=1.000 pos=(%+.2f,%+.2f,%+.2f) "
                    "surface=(%+.3f,%+.3f,%+.3f) k=0.900 factor=0.650 sigma=2.500 ang= 10.0 "
                    "axp=0.000 prec= 30.0 levels=2 spin=6" % (x, y, z, *normal))
    reference = "\n".join(graph_text({i: p for i, p in reference_graph().items()}).split("\n"))
    return ("vfv_AdvancedFvc 1.00\n"
            "ref graph = ebs_ObjectRef to %s\n"
            "eye distance = 40\nborder = 20\n"
            "cue model = ebs_ObjectRef to vfv_CueInfoList 1.00\nlist = ebs_ObjectList\n%s\nend_of_list\n\n"
            "hist equalization = false\nmax gabor depth angle = 200\nweight exp = 1\n"
            "vector map = ebs_ObjectRef to NULL\n" % (reference, "\n".join(cues)))


def face_vector(tool, work, name, image, nodes):
    image_path = write_pgm(os.path.join(work, name + ".pgm"), image)
    graph_path = write(os.path.join(work, name + "_graph.txt"), graph_text(nodes))
    creator_path = os.path.join(work, "creator.txt")
    out = run(tool, "facevector", creator_path, image_path, graph_path, "all").split("\n")
    values = numbers(out[1][len("first = "):])
    if "length = %d" % values.size not in out[0]:
        sys.exit("facevector: the printed length differs from the values (%s)" % out[0])
    return values


def cosine(a, b):
    return float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b)))


def check_creator(tool, work):
    write(os.path.join(work, "creator.txt"), creator_text())
    upright = face_vector(tool, work, "upright", *draw_face(200, 0.0, (0.0, 0.0), False))
    per_cue = 2 * 2 * 6
    if upright.size != len(CUES) * per_cue:
        sys.exit("creator: %d values, expected %d" % (upright.size, len(CUES) * per_cue))
    turned = face_vector(tool, work, "turned", *draw_face(200, math.radians(20), (7.3, -4.6), False))
    similarity = cosine(upright, turned)
    if similarity < 0.98:
        sys.exit("creator: the face turned by 20 degrees and shifted has cosine %.4f" % similarity)
    mirrored = face_vector(tool, work, "mirrored", *draw_face(200, 0.0, (0.0, 0.0), True))
    half = per_cue // 2
    swapped = np.concatenate([np.concatenate([upright[j * per_cue + half:(j + 1) * per_cue],
                                              upright[j * per_cue:j * per_cue + half]])
                              for j in range(len(CUES))])
    mirror_similarity = cosine(mirrored, swapped)
    plain_similarity = cosine(mirrored, upright)
    if mirror_similarity < 0.98 or mirror_similarity <= plain_similarity:
        sys.exit("creator: the mirrored face has cosine %.4f with the swapped halves, %.4f with "
                 "the upright vector" % (mirror_similarity, plain_similarity))
    print("creator: turned 20 degrees and shifted cosine %.4f; mirrored face against swapped "
          "halves %.4f (unswapped %.4f)" % (similarity, mirror_similarity, plain_similarity))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(121)
    check_maps(tool, work, rng)
    check_fd2abs(tool, work, rng)
    check_fourier32(tool, work, rng)
    check_gabor(tool, work, rng)
    check_creator(tool, work)


if __name__ == "__main__":
    main()
