#!/usr/bin/python3
"""Checks the feature-space commands of tarseltool against numpy.

A four-level pipeline in one text model (sub-vector, then a weighted
bijective basis projection with a translation, then a Gaussian-kernel
mixture of two projectors, then polar coordinates) maps 200 random inputs;
the outputs must agree with the formulas evaluated in double precision
within 1e-5 relative. The first three levels are compared with the mixture
in double precision (against the output's norm); the polar level, whose
angles next to ±π/2 are only as precise as the float the conversion keeps
of their sine, with the conversion of the tool's own three-level output.
The eight normers run on random score arrays; the histogram map, the
complementary projection, a concatenated spheric mixture with a bypass part
and a blend of two maps on random inputs; a cascade, a normer and the image
projector on small cases; bad models must fail with a clear error.

Usage: tarseltool_vfs.py TARSELTOOL WORKDIR
"""
import math
import os
import shutil
import subprocess
import sys

import numpy as np

TOOL, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
rng = np.random.default_rng(20261216)


def vec(values):
    return "ets_FloatVec size = %d ( %s )" % (len(values), ", ".join("%.9g" % v for v in values))


def farr(values):
    return "ebs_FloatArr size = %d ( %s )" % (len(values), ", ".join("%.9g" % v for v in values))


def rows(matrix):
    body = ", \n".join(vec(r) for r in matrix)
    return "ets_FloatVecArr version = 1.00\nsize = %d (\n%s )" % (len(matrix), body)


def objarr(objects):
    return "ebs_ObjectArr size = %d\n%s\n" % (
        len(objects), "".join("ebs_ObjectRef to %s\n" % o for o in objects))


def orthonormal(count, dim):
    q, _ = np.linalg.qr(rng.standard_normal((dim, count)))
    return np.float32(q.T)


DIM = 9
SUB_OFFSET = 1
N = DIM - SUB_OFFSET
basis = orthonormal(4, N)
diag = np.float32(rng.uniform(0.5, 2.0, 4))
shift = np.float32(rng.uniform(-0.2, 0.2, N))
proj = [orthonormal(3, N), orthonormal(3, N)]
centres = np.float32(rng.uniform(-0.5, 0.5, (2, N)))
SIGMA = 2.0

subvec = "vfs_SubVecMap 1.00 \noffset = %d\nsize =   -1\n" % SUB_OFFSET
ldp = ("vfs_LdpMap 1.03 \nvec arr =   %sdiag arr =      %s\ncomplementary = false\n"
       "vec = %s\nbijective = true\n") % (objarr([vec(b) for b in basis]), farr(diag), vec(shift))
projectors = ["vfs_Projector 1.00 \nalt = ets_FloatMat %s\n" % rows(p) for p in proj]
kernel = "est_GaussianKernel 1.00 sigma = %g\n" % SIGMA
kmap = ("vfs_KernelMap 1.00 \nvec arr =    ets_FloatVecArr %s\nkernel arr = %smap arr =  %s"
        "spheric = false\nadditive = true\nmain pre map =   ebs_ObjectRef to NULL \n"
        "weight pre map = ebs_ObjectRef to NULL \nfixed map =      ebs_ObjectRef to NULL \n"
        "fixed weight =   1\nbypass weight = 0\n") % (rows(centres), objarr([kernel]),
                                                    objarr(projectors))
polar = "vfs_PolarMap 1.00 \nto polar = true\n"
pipeline = "ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to %s" % objarr(
    [subvec, ldp, kmap, polar])
model = os.path.join(WORK, "pipeline.txt")
with open(model, "w") as f:
    f.write(pipeline)
mixture_model = os.path.join(WORK, "mixture.txt")
with open(mixture_model, "w") as f:
    f.write("ets_VectorMapArr 1.00\nmap arr ref = ebs_ObjectRef to %s" % objarr([subvec, ldp, kmap]))

TABLE = np.float32([math.exp(-j / 8.0) for j in range(80)])


def gaussian(a, b):
    u = np.float32(8.0 / (SIGMA * SIGMA) * float(np.sum((np.float64(a) - b) ** 2)))
    if not u < 79:
        return 0.0
    i = int(math.floor(u))
    frac = float(u) - i
    return float(TABLE[i]) * (1 - frac) + float(TABLE[i + 1]) * frac


def mixture(x):
    x = np.float64(x[SUB_OFFSET:])
    coeff = basis @ x
    y = x + (np.float64(diag) - 1) @ (coeff[:, None] * basis) + shift
    weights = np.array([gaussian(y, c) for c in centres])
    norm = 1.0 / weights.sum() if weights.sum() > 0 else 0.0
    return sum(w * norm * (p.T @ (p @ y)) for w, p in zip(weights, proj))


def to_polar(z):
    # The map's float input, in extended precision as the map computes: an
    # angle after a small cosine product amplifies every rounding before it.
    z = np.longdouble(np.float32(z))
    r2 = np.sum(z * z)
    out = np.zeros(len(z))
    e = np.longdouble(1)
    for i, v in enumerate(z):
        g = v * v / r2
        h = np.longdouble(np.float32(e * g)) if e * g < 1 else np.longdouble(1)  # stored as a float
        if h < 1:
            e = e if g == 0 else h / (g * (1 - h))
        else:
            e = np.longdouble(0)
        out[i] = float(np.float32((1 if v >= 0 else -1) * np.arcsin(np.sqrt(h))))
    if out[-1] < 0:
        out[-2] = math.pi - out[-2] if out[-2] >= 0 else -math.pi - out[-2]
    out[-1] = float(np.sqrt(r2))
    return out


def from_polar(p):
    out = np.zeros(len(p))
    prod = 1.0
    for i in range(len(p) - 1):
        out[i] = p[-1] * prod * math.sin(p[i])
        prod *= math.cos(p[i])
    out[-1] = p[-1] * prod
    return out


def run_jobs(lines):
    result = subprocess.run([TOOL, "--jobs"], input="".join(l + "\n" for l in lines),
                            capture_output=True, text=True, check=True)
    outputs = result.stdout.split("\nexit ")
    runs = []
    for i, part in enumerate(outputs[:-1]):
        text = part if i == 0 else part.split("\n", 1)[1]
        code = int(outputs[i + 1].split("\n", 1)[0])
        runs.append((code, text.strip()))
    return runs


inputs = np.float32(rng.uniform(-1, 1, (200, DIM)))
texts = [",".join("%.9g" % v for v in x) for x in inputs]
runs = run_jobs(["vfs\tmap\t%s\t%s" % (m, t) for t in texts for m in (mixture_model, model)])
assert len(runs) == 400, len(runs)
worst = 0.0
for k, x in enumerate(inputs):
    (code3, text3), (code4, text4) = runs[2 * k], runs[2 * k + 1]
    assert code3 == 0 and code4 == 0, (text3, text4)
    got3 = np.array([float(t) for t in text3.split(",")])
    got4 = np.array([float(t) for t in text4.split(",")])
    z = mixture(x)
    want = to_polar(got3)
    assert got3.shape == z.shape and got4.shape == want.shape, (got3, got4)
    error = max(float(np.max(np.abs(got3 - z))) / float(np.linalg.norm(z)),
                float(np.max(np.abs(got4 - want) / np.maximum(np.abs(want), 1.0))))
    worst = max(worst, error)
    assert error <= 1e-5, (error, x, got3, z, got4, want)
print("pipeline: 200 inputs, worst relative error %.3g" % worst)

# The eight normers on random score arrays against their formulas.
def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def norm_oracle(kind, s):
    s = np.asarray(s, dtype=np.float64)
    n = len(s)
    if kind == "avg":
        return (s + 1 - np.float64(np.float32(s.mean()))) * 0.5
    if kind == "maxq":
        q = n // 4
        return s if q == 0 else (s + 1 - np.sort(s)[::-1][:q].mean()) * 0.5
    if kind == "stddev":
        var = (s * s).mean() - s.mean() ** 2
        return s * (0.1 / math.sqrt(var) if var > 0 else 1)
    if kind == "l1":
        a = np.abs(s).sum()
        return s * (0.5 / a * n) if a > 0 else s
    if kind == "l2":
        q = (s * s).sum()
        return s * (math.sqrt(n / q) * 0.25) if q > 0 else s
    if kind == "dummy":
        return s
    if kind == "window":
        out = s.copy()
        inside = (s >= 0.25) & (s < 0.75)
        if inside.any():
            t = norm_oracle("stddev", (s[inside] - 0.25) / 0.5)
            out[inside] = 0.5 * t + 0.25
        return out
    if kind == "arr":
        return norm_oracle("avg", np.float32(norm_oracle("stddev", s)))
    raise ValueError(kind)


normers = {
    "avg": "vfs_AvgSimNormer 1.00 \n",
    "maxq": "vfs_MaxQSimNormer 1.00 \n",
    "stddev": "vfs_StdDevSimNormer 1.00 \nfactor = 0.1\n",
    "l1": "vfs_L1SimNormer 1.00 \nfactor = 0.5\n",
    "l2": "vfs_L2SimNormer 1.00 \nfactor = 0.25\n",
    "dummy": "vfs_DummySimNormer 1.00 \n",
    "window": "vfs_WindowSimNormer 1.00 \nmin sim =  0.25\nmax sim =  0.75\nsim normer = "
              "ebs_ObjectRef to vfs_StdDevSimNormer 1.00 \nfactor = 0.1\n",
    "arr": "vfs_SimNormerArr 1.00 \narr = %s" % objarr(["vfs_StdDevSimNormer 1.00 \nfactor = 0.1\n",
                                                      "vfs_AvgSimNormer 1.00 \n"]),
}
files = {k: write("normer_%s.txt" % k, v) for k, v in normers.items()}
arrays = [np.float32(rng.uniform(-0.2, 1.2, rng.integers(1, 40))) for _ in range(20)]
jobs = [(k, a) for k in normers for a in arrays]
runs = run_jobs(["vfs\tnorm\t%s\t%s" % (files[k], ",".join("%.9g" % v for v in a)) for k, a in jobs])
for (kind, a), (code, text) in zip(jobs, runs):
    assert code == 0, text
    got = np.array([float(t) for t in text.split(",")])
    want = norm_oracle(kind, a)
    assert np.allclose(got, want, rtol=1e-5, atol=1e-6), (kind, a, got, want)
print("normers: %d arrays" % len(jobs))

# The histogram map, the complementary basis projection and the concatenated
# spheric kernel mixture with a bypass part on random inputs.
image = rng.integers(0, 256, (7, 9))
vx, vy = np.float32(rng.uniform(-1, 1, 5)), np.float32(rng.uniform(-1, 1, 5))
hist = write("hist.txt", "vfs_Hist2DScalarMap 1.00 \nvx =         %s\nvy =         %s\n"
             "tx =         0.25\nty =         -0.25\nconf image = eim_ByteImage eim_ByteImage version = 1.01\n"
             "compression type = eim_4x4_PATCH\nwidth = 9\nheight = 7\n%s" % (
                 vec(vx), vec(vy), "".join(" ".join(str(v) for v in row) + " \n" for row in image)))
comp = write("complementary.txt", ldp.replace("complementary = false", "complementary = true"))
spheric = write("spheric.txt", kmap.replace("spheric = false", "spheric = true")
                .replace("additive = true", "additive = false")
                .replace("bypass weight = 0", "bypass weight = 0.5"))
blend = write("blend.txt", "vfs_BiMap 1.00 \nscalar map = ebs_ObjectRef to vfs_KernelScalarMap 1.00 \n"
              "kernel = ebs_ObjectRef to %svec =    %s\nmap Q =      ebs_ObjectRef to %s"
              "map R =      ebs_ObjectRef to %sweight pre map = ebs_ObjectRef to NULL \n"
              "main pre map =   ebs_ObjectRef to NULL \n" % (kernel, vec(centres[0]), projectors[0], ldp))
xs = np.float32(rng.uniform(-1, 1, (50, N)))
lines = []
for x in xs:
    t = ",".join("%.9g" % v for v in x)
    lines += ["vfs\tscore\t%s\t%s" % (hist, ",".join("%.9g" % v for v in x[:5])),
              "vfs\tmap\t%s\t%s" % (comp, t), "vfs\tmap\t%s\t%s" % (spheric, t),
              "vfs\tmap\t%s\t%s" % (blend, t)]
runs = run_jobs(lines)


def cell(p, t, count):
    u = min(max((float(np.float32(p)) - t + 1) * 0.5, 0.0), 1.0)
    return int(np.rint(np.float32((count - 1) * np.float32(u))))


def unit(v):
    r = np.linalg.norm(v)
    return v / r if r > 0 else v


for k, x in enumerate(xs):
    code, text = runs[4 * k]
    assert code == 0, text
    col = cell(np.float32(vx) @ np.float64(x[:5]), 0.25, 9)
    row = cell(np.float32(vy) @ np.float64(x[:5]), -0.25, 7)
    assert float(text.split(" = ")[1]) == image[row][col] / 256.0, (text, row, col)
    code, text = runs[4 * k + 1]
    x64 = np.float64(x)
    want = x64 - (np.float64(diag) * (basis @ x64)) @ basis + shift
    got = np.array([float(t) for t in text.split(",")])
    assert np.max(np.abs(got - want)) <= 1e-5 * max(1.0, np.linalg.norm(want)), (got, want)
    code, text = runs[4 * k + 2]
    weights = np.array([gaussian(x64, c) for c in centres])
    norm = 1.0 / (weights.sum() + 0.5)
    parts = [w * norm * unit(p.T @ (p @ x64)) for w, p in zip(weights, proj)] + [0.5 * norm * x64]
    want = unit(np.concatenate(parts))
    got = np.array([float(t) for t in text.split(",")])
    assert got.shape == want.shape and np.max(np.abs(got - want)) <= 1e-5, (got, want)
    code, text = runs[4 * k + 3]
    a = gaussian(x64, centres[0])
    coeff = basis @ x64
    r = x64 + (np.float64(diag) - 1) @ (coeff[:, None] * basis) + shift
    want = a * (proj[0].T @ (proj[0] @ x64)) + (1 - a) * r
    got = np.array([float(t) for t in text.split(",")])
    assert np.max(np.abs(got - want)) <= 1e-5 * max(1.0, np.linalg.norm(want)), (got, want)
print("histogram, complementary projection, spheric mixture, blend: %d inputs" % len(xs))

# A scalar map: a cascade of one kernel stage.
score = os.path.join(WORK, "cascade.txt")
with open(score, "w") as f:
    f.write("vfs_CascadeMap 1.00 \nmap arr = %sthr arr = %s\n" % (
        objarr(["vfs_KernelScalarMap 1.00 \nkernel = ebs_ObjectRef to est_IdentityKernel 1.00 \n"
                "vec =    %s\n" % vec([1, 0])]), farr([0.5])))
norm = os.path.join(WORK, "normer.txt")
with open(norm, "w") as f:
    f.write("vfs_MaxQSimNormer 1.00 \n")
runs = run_jobs(["vfs\tscore\t%s\t0.2,0.9" % score, "vfs\tscore\t%s\t0.9,0.2" % score,
                 "vfs\tnorm\t%s\t0.1,0.5,0.7,0.9" % norm])
assert runs[0] == (0, "score = -1"), runs[0]
assert runs[1][0] == 0 and abs(float(runs[1][1].split(" = ")[1]) - 0.2) < 1e-6, runs[1]
assert runs[2][0] == 0 and np.allclose([float(t) for t in runs[2][1].split(",")],
                                        [0.1, 0.3, 0.4, 0.5]), runs[2]

# The image projector: a zero-mean unit vector of width x height values
# whatever the image size; a uniform image gives zeros.
graph = ("egp_SpatialGraph 1.01\nraw tag = \"face\" spatial tag = \"landmarks\"\n"
         "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\nnodes: \n"
         "  id =    0 bf = 2147483649 pos = ( 20, 24, 0 )\n"
         "  id =    1 bf = 2147483650 pos = ( 44, 24, 0 )\n"
         "  id =    2 bf = 2147483650 pos = ( 32, 44, 0 )\nend_of_nodes\nedges: \nend_of_edges\n")
graph_file = os.path.join(WORK, "graph.txt")
with open(graph_file, "w") as f:
    f.write(graph)
projector = os.path.join(WORK, "projector.txt")
with open(projector, "w") as f:
    f.write("vfs_ImageProjector 1.02 \nwidth =  64\nheight = 64\ngraph =  %s\n"
            "vector map = ebs_ObjectRef to vfs_IdentityMap 1.00 \n\nnormalize landmarks = true\n"
            % graph)
for name, pixels in (("noise.pgm", rng.integers(0, 256, (70, 90))),
                     ("flat.pgm", np.full((50, 60), 77))):
    with open(os.path.join(WORK, name), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (pixels.shape[1], pixels.shape[0]))
        f.write(np.uint8(pixels).tobytes())
runs = run_jobs(["vfs\tproject\t%s\t%s\t%s" % (projector, os.path.join(WORK, name), graph_file)
                 for name in ("noise.pgm", "flat.pgm")])
fields = runs[0][1].split()
assert runs[0][0] == 0 and fields[2] == "4096", runs[0]
assert abs(float(fields[5])) < 1e-6 and abs(float(fields[8]) - 1) < 1e-5, runs[0]
assert runs[1] == (0, "size = 4096 mean = 0 norm = 0"), runs[1]

# Bad models: members that do not fit, a registered-only class.
bad = os.path.join(WORK, "bad.txt")
with open(bad, "w") as f:
    f.write("vfs_CascadeMap 1.00 \nmap arr = %sthr arr = %s\n" % (
        objarr(["vfs_KernelScalarMap 1.00 \nkernel = ebs_ObjectRef to est_IdentityKernel 1.00 \n"
                "vec =    %s\n" % vec([1])]), farr([])))
result = subprocess.run([TOOL, "vfs", "score", bad, "1"], capture_output=True, text=True)
assert result.returncode != 0 and "thr arr has 0 values for 1 stages" in result.stderr, result.stderr
with open(bad, "w") as f:
    f.write("vfs_LdcScalarMap 1.00 \n")
result = subprocess.run([TOOL, "vfs", "score", bad, "1"], capture_output=True, text=True)
assert result.returncode != 0 and "creation of class 'vfs_LdcScalarMap' is disabled" in result.stderr, \
    result.stderr
result = subprocess.run([TOOL, "vfs", "map", model, "1,x"], capture_output=True, text=True)
assert result.returncode != 0 and "no comma-separated list" in result.stderr, result.stderr
print("ok")
