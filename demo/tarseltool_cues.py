#!/usr/bin/python3
"""Checks the recognition-cue commands of tarseltool against numpy.

numpy draws 5 prototypes and 20 noisy copies of each as float cues (100
cues in shuffled order). `cues cluster` must find the 5 clusters with no
mixed cluster and assign the held-back tenth to its prototype's cluster; a
reference sow-grow written from the clusterer's steps (neighbours, sowing,
growing, dissolving singletons, then assigning) must give the same ids on a
30-cue subset, also with a size limit. The stamp variant must keep two
cues of one image apart. `cues compare` must give object and packed similarities that agree
(to the packed form's fixed-point precision) for compact cues made from the float cues, and bad input must
fail with a clear error. The similarity table of `cues compare` (a probe
against a gallery list) must match numpy, and `cues search` must return
numpy's top n of those similarities with the exhaustive searcher's tie rule.

The relators are those of `facemodel build relators`.

Usage: tarseltool_cues.py TARSELTOOL FACEMODEL WORKDIR
"""
import math
import os
import shutil
import subprocess
import sys

import numpy as np

TOOL, FACEMODEL, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
rng = np.random.default_rng(20261216)
CENTER, FACTOR = 0.5, 10.0
SIM_THR, MAX_SIM_THR = 0.7, 0.98


def run(*args, ok=True):
    proc = subprocess.run([TOOL, *args], capture_output=True, text=True)
    if ok and proc.returncode != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(args), proc.stderr))
    return proc


def cue_text(vec):
    return ("evc_FloatCue 1.02 vec = ets_FloatVec size = %d ( %s )\nformat id = 0\n"
            "fermi center = %.9g\nfermi factor = %.9g\n" % (
                len(vec), ", ".join("%.9g" % v for v in vec), CENTER, FACTOR))


def write_cues(name, vecs):
    path = os.path.join(WORK, name)
    with open(path, "w") as out:
        out.write("ebs_ObjectArr size = %d\n" % len(vecs))
        for v in vecs:
            out.write("ebs_ObjectRef to %s" % cue_text(v))
    return path


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as out:
        out.write(text)
    return path


def sigmoid(x):
    k = round(2.0 * x - 0.49999)
    if k < -20 or k > 19:
        return 0.00001 if x < 0 else 0.99999
    lo = 1.0 / (1.0 + math.exp(-k / 2.0))
    hi = 1.0 / (1.0 + math.exp(-(k + 1) / 2.0))
    return lo + 2.0 * (hi - lo) * (x - k / 2.0)


def sims(vecs):
    v = np.asarray(vecs, dtype=np.float32).astype(np.float64)
    dots = v @ v.T
    return np.vectorize(lambda d: sigmoid((d - CENTER) * FACTOR))(dots)


def contribution(s, t):
    w = max(1.0 - s, 0.01) if s > MAX_SIM_THR else 1.0
    return w * max(s - t, 0.0)


def neighbours(m, ids, t):
    n = len(ids)
    nbr = [[] for _ in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            if (ids[i] == -1 or ids[j] == -1) and m[i][j] > t:
                nbr[i].append((j, m[i][j]))
                nbr[j].append((i, m[i][j]))
    return nbr


def grow(nbr, ids, t):
    n = len(ids)
    link = [-1] * n
    best = [-3.4028235e38] * n
    for u in range(n):
        if ids[u] < 0:
            for x, s in nbr[u]:
                if ids[x] >= 0 and s > best[u]:
                    link[u], best[u] = x, s
    open_ = [u for u in range(n) if ids[u] < 0]
    while True:
        pick, top = -1, t
        for u in open_:
            if best[u] > top:
                pick, top = u, best[u]
        if pick < 0:
            return
        open_.remove(pick)
        ids[pick] = ids[link[pick]]
        for x, s in nbr[pick]:
            if ids[x] < 0 and s > best[x]:
                link[x], best[x] = pick, s


def reference_create(m, t, max_size):
    n = len(m)
    ids = [-1] * n
    nbr = neighbours(m, ids, t)
    score = [sum(contribution(s, t) for _, s in nbr[i]) if nbr[i] else -1.0 for i in range(n)]
    seeds = 0
    while n:
        seed = int(np.argmax(score))
        if not score[seed] > 9.99999975e-05:
            break
        ids[seed] = seeds
        seeds += 1
        for x, _ in nbr[seed]:
            if score[x] >= 0:
                for y, s in nbr[x]:
                    score[y] -= contribution(s, t)
        score[seed] = -1.0
        for x, _ in nbr[seed]:
            score[x] = -1.0
    if seeds == 0:
        return ids
    grow(nbr, ids, t)
    for r in range(max(ids), -1, -1):
        if ids.count(r) > 1:
            continue
        for i in range(n):
            if ids[i] > r:
                ids[i] -= 1
            elif ids[i] == r:
                new, top = -1, t
                for x, s in nbr[i]:
                    if ids[x] != -1 and s > top:
                        new, top = ids[x], s
                ids[i] = new
    if max_size > 0:
        for i in range(max(ids) + 1, -1, -1):
            members = ids.count(i)
            if members <= max_size:
                continue
            p = -(-members // max_size)
            q = 0
            for k in range(n):
                if ids[k] > i:
                    ids[k] += p - 1
                elif ids[k] == i:
                    ids[k] = i + q
                    q = (q + 1) % p
    return ids


def reference(m, max_size):
    n = len(m)
    head = n - n // 10
    ids = reference_create(m[:head, :head], SIM_THR, max_size) + [-1] * (n - head)
    if max(ids) >= 0:
        grow(neighbours(m, ids, SIM_THR), ids, SIM_THR)
    return ids


def tool_ids(cues, relator, *extra):
    lines = run("cues", "cluster", cues, relator, *extra).stdout.split("\n")
    head = lines[0].split()
    return int(head[2]), int(head[5]), [int(x) for x in lines[1:] if x]


# 5 prototypes x 20 noisy copies, unit length, shuffled.
DIM = 32
protos = rng.normal(size=(5, DIM))
protos /= np.linalg.norm(protos, axis=1, keepdims=True)
labels, vecs = [], []
for p in range(5):
    for _ in range(20):
        v = protos[p] + 0.08 * rng.normal(size=DIM)
        vecs.append(v / np.linalg.norm(v))
        labels.append(p)
order = rng.permutation(len(vecs))
vecs = [vecs[i].astype(np.float32) for i in order]
labels = [labels[i] for i in order]
cues = write_cues("cues.txt", vecs)
subprocess.run([FACEMODEL, "build", "relators", WORK], check=True)
relator = os.path.join(WORK, "sdk.txt")

clusters, assigned, ids = tool_ids(cues, relator)
if clusters != 5 or assigned != 10 or min(ids) < 0:
    sys.exit("expected 5 clusters and 10 assigned, got %d, %d, %s" % (clusters, assigned, ids))
for c in range(5):
    members = {labels[i] for i in range(len(ids)) if ids[i] == c}
    if len(members) != 1:
        sys.exit("cluster %d mixes prototypes %s" % (c, sorted(members)))
print("100 cues: 5 clusters, none mixed, the held-back 10 assigned to their own")

# The reference on a 30-cue subset, without and with a size limit.
sub = vecs[:30]
subfile = write_cues("sub.txt", sub)
m = sims(sub)
for extra, limit in (((), 0), (("--max-size", "3"), 3)):
    _, _, got = tool_ids(subfile, relator, *extra)
    want = reference(m, limit)
    if got != want:
        sys.exit("30 cues, limit %d: tool %s, reference %s" % (limit, got, want))
print("30 cues: the reference sow-grow gives the same ids (also split at 3)")

# Stamps: two near copies from one image go to different clusters unless
# they are near duplicates.
base = protos[0]
pair = [base + 0.12 * rng.normal(size=DIM) for _ in range(4)] + [protos[1]] * 2
pair = [(v / np.linalg.norm(v)).astype(np.float32) for v in pair]
pairfile = write_cues("pair.txt", pair)
stamps = write("stamps.txt", "7 7 0 0 0 0\n")
_, _, plain = tool_ids(pairfile, relator)
_, _, stamped = tool_ids(pairfile, relator, "--stamps", stamps)
if plain[0] != plain[1] or stamped[0] == stamped[1]:
    sys.exit("stamps: plain %s, stamped %s" % (plain, stamped))
print("stamps keep two cues of one image apart: %s -> %s" % (plain, stamped))

# Object and packed similarities of compact cues agree.
run("cues", "compact", cues, "8", os.path.join(WORK, "compact.txt"))
with open(os.path.join(WORK, "compact.txt")) as f:
    text = f.read()
parts = text.split("ebs_ObjectRef to ")[1:]
for k, (a, b) in enumerate(((0, 1), (0, 50), (7, 7))):
    fa = write("a%d.txt" % k, parts[a])
    fb = write("b%d.txt" % k, parts[b])
    out = run("cues", "compare", fa, fb, relator).stdout.split()
    obj, packed = float(out[2]), float(out[5])
    half = run("cues", "compare", fa, fb, os.path.join(WORK, "scalarmap.txt")).stdout.split()
    if abs(float(half[2]) - 0.5 * obj) > 1e-7:
        sys.exit("scalar-map relator: %s, not half of %s" % (half[2], obj))
    # The packed form holds the centre, factor and norm in 16.16 fixed
    # point: the two agree to that precision.
    if abs(obj - packed) > 1e-5:
        sys.exit("compare %d %d: object %s, packed %s" % (a, b, obj, packed))
print("compact cues: object and packed similarities agree within 1e-5")

# The exhaustive search: the similarity table of a probe against a
# gallery with exact duplicates (ties) matches numpy's similarities, and
# the n best are numpy's top n of the tool's similarities with the tie rule
# (best first, an earlier cue before an equal later one, an equal cue never
# displacing the n-th).
gallery = [vecs[i] for i in (0, 1, 2, 3, 20, 1, 40, 3, 60, 61, 3, 80)]
galleryfile = write_cues("gallery.txt", gallery)
probefile = write("probe.txt", cue_text(vecs[3]))
table = [line.split() for line in run("cues", "compare", probefile, galleryfile, relator).stdout.splitlines()]
if [(int(t[1]), int(t[2])) for t in table] != [(0, j) for j in range(len(gallery))]:
    sys.exit("similarity table rows: %s" % table)
toolsims = [float(t[3]) for t in table]
numpysims = sims([vecs[3]] + gallery)[0][1:]
if max(abs(a - b) for a, b in zip(toolsims, numpysims)) > 1e-6:
    sys.exit("table %s, numpy %s" % (toolsims, list(numpysims)))
order = sorted(range(len(gallery)), key=lambda j: (-toolsims[j], j))
for size in (0, 1, 2, 4, 12, 20):
    lines = run("cues", "search", galleryfile, probefile, relator, str(size)).stdout.splitlines()
    want = order[:min(size, len(gallery))]
    got = [(int(line.split()[2]), float(line.split()[3])) for line in lines[1:]]
    if lines[0] != "results = %d" % len(want) or got != [(j, toolsims[j]) for j in want]:
        sys.exit("search %d: %s, numpy top %s" % (size, lines, want))
print("search: table within 1e-6 of numpy, top 0/1/2/4/12/20 as numpy orders them with ties %s" %
      [j for j in order if toolsims[j] == toolsims[order[0]]])

# Bad input fails with a clear error.
for args, text in ((("cues", "cluster", relator, relator), "holds no object of class 'ebs_ObjectArr'"),
                   (("cues", "cluster", cues, cues), "holds no object of class 'evc_Relator'"),
                   (("cues", "compare", relator, cues, relator), "holds no object of class 'evc_Cue'"),
                   (("cues", "search", galleryfile, galleryfile, relator, "2"), "holds no object of class 'evc_Cue'"),
                   (("cues", "cluster", cues, relator, "--stamps", stamps), "must hold 100 stamps"),
                   (("cues", "cluster", cues, relator, "--max-size", "x"), "is no size")):
    proc = run(*args, ok=False)
    if proc.returncode != 1 or text not in proc.stderr:
        sys.exit("%s: exit %d, %s" % (args, proc.returncode, proc.stderr))
print("bad input: clear errors")
