#!/usr/bin/python3
"""Checks the recognition-cue commands of tarseltool against numpy.

numpy draws 5 prototypes and 20 noisy copies of each as float cues (100
cues in shuffled order). `cues cluster` must find the 5 clusters with no
mixed cluster and assign the held-back tenth to its prototype's cluster; a
reference sow-grow written from the clusterer's steps (neighbours, sowing,
growing, dissolving singletons, then assigning) must give the same ids on a
30-cue subset, also with a size limit. The stamp variant must keep two
cues of one image apart.

The similarities below are recomputed here in single precision exactly as
the library computes them (the float cue's dot product in double, the
piecewise-linear logistic table of tarseltool_stats.py), so the tool's
printed values must equal them:
- `cues compare` of compact cues of 8, 5 and 16 bits: the object similarity
  from the stored fields and the integer correlation of the stored
  elements; the packed one from the export's fields (centre and factor
  truncated to 16.16 fixed point, inv norm to 2^-32); the cues read back
  from the exports compare exactly as the exports do.
- SivCues: the weighted sum of the sub-similarities (float dot products or
  float cue similarities) through the logistic.
- The group relator: mean, RMS, RMC (exponent 0.3333) and median of member
  similarities that may be negative, with and without neg sim handling,
  and group against group by the maximum.
- `cues clusters`: the pairs the cluster comparison relates (all pairs, or
  the pairs drawn by minimal-standard steps from 0 when there are not fewer
  than the cap) and the max, mean and RMS norms over them.
- The similarity table of `cues compare` (a probe against a gallery list);
  `cues search` must return numpy's top n of those similarities with the
  exhaustive searcher's tie rule.
Bad input must fail with a clear error.

The relators are those of `facemodel build relators`.

Usage: tarseltool_cues.py TARSELTOOL FACEMODEL WORKDIR
"""
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from tarseltool_stats import sigmoid  # noqa: E402

F32 = np.float32
TOOL, FACEMODEL, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
rng = np.random.default_rng(20261216)
CENTER, FACTOR = 0.5, 10.0
SIM_THR, MAX_SIM_THR = 0.7, 0.98
tool = JobTool(TOOL)


def run(*args, ok=True):
    out, code, err = tool.run(args)
    if ok and code != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(args), err))
    return out, code, err


def values(*args):
    """The "name = value" lines of a run."""
    out = run(*args)[0]
    return dict((k.strip(), v.strip()) for k, v in
                (line.split("=", 1) for line in out.split("\n") if "=" in line))


def floats(values):
    return ", ".join("%.9g" % v for v in values)


def cue_text(vec, center=CENTER, factor=FACTOR):
    return ("evc_FloatCue 1.02 vec = ets_FloatVec size = %d ( %s )\nformat id = 0\n"
            "fermi center = %.9g\nfermi factor = %.9g\n" % (len(vec), floats(vec), center, factor))


def list_text(texts):
    return "ebs_ObjectArr size = %d\n%s" % (len(texts), "".join("ebs_ObjectRef to " + t for t in texts))


def write_cues(name, vecs):
    return write(name, list_text([cue_text(v) for v in vecs]))


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as out:
        out.write(text)
    return path


def float_sim(a, b, centers=(CENTER, CENTER), factors=(FACTOR, FACTOR)):
    """evc_FloatCue::sim of two vectors of equal length."""
    dot = 0.0
    for x, y in zip(a, b):
        dot += float(x) * float(y)
    center = F32(0.5) * F32(F32(centers[0]) + F32(centers[1]))
    factor = F32(0.5) * F32(F32(factors[0]) + F32(factors[1]))
    return sigmoid(F32(factor * F32(F32(dot) - center)))


def sims(vecs):
    n = len(vecs)
    m = np.zeros((n, n), dtype=np.float64)
    for i in range(n):
        for j in range(i, n):
            m[i][j] = m[j][i] = float(float_sim(vecs[i], vecs[j]))
    return m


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
    lines = run("cues", "cluster", cues, relator, *extra)[0].split("\n")
    head = lines[0].split()
    return int(head[2]), int(head[5]), [int(x) for x in lines[1:] if x]


def unit(v):
    return (v / np.linalg.norm(v)).astype(np.float32)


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
plain = os.path.join(WORK, "relator.txt")
M = sims(vecs)

clusters, assigned, ids = tool_ids(cues, relator)
if clusters != 5 or assigned != 10 or min(ids) < 0:
    sys.exit("expected 5 clusters and 10 assigned, got %d, %d, %s" % (clusters, assigned, ids))
for c in range(5):
    members = {labels[i] for i in range(len(ids)) if ids[i] == c}
    if len(members) != 1:
        sys.exit("cluster %d mixes prototypes %s" % (c, sorted(members)))
print("100 cues: 5 clusters, none mixed, the held-back 10 assigned to their own")

# The reference on a 30-cue subset, without and with a size limit.
subfile = write_cues("sub.txt", vecs[:30])
for extra, limit in (((), 0), (("--max-size", "3"), 3)):
    _, _, got = tool_ids(subfile, relator, *extra)
    want = reference(M[:30, :30], limit)
    if got != want:
        sys.exit("30 cues, limit %d: tool %s, reference %s" % (limit, got, want))
print("30 cues: the reference sow-grow gives the same ids (also split at 3)")

# Stamps: two near copies from one image go to different clusters unless
# they are near duplicates.
base = protos[0]
pair = [base + 0.12 * rng.normal(size=DIM) for _ in range(4)] + [protos[1]] * 2
pair = [unit(v) for v in pair]
pairfile = write_cues("pair.txt", pair)
stamps = write("stamps.txt", "7 7 0 0 0 0\n")
_, _, plain_ids = tool_ids(pairfile, relator)
_, _, stamped = tool_ids(pairfile, relator, "--stamps", stamps)
if plain_ids[0] != plain_ids[1] or stamped[0] == stamped[1]:
    sys.exit("stamps: plain %s, stamped %s" % (plain_ids, stamped))
print("stamps keep two cues of one image apart: %s -> %s" % (plain_ids, stamped))


# Compact cues: object, packed and read-back similarities.
def compact_fields(text):
    field = lambda name: re.search(r"^%s =\s*(\S+)" % name, text, re.M).group(1)
    words = re.search(r"data arr = ebs_ShortArr size = \d+ \(([^)]*)\)", text).group(1)
    stream = 0
    for k, w in enumerate(int(x) for x in words.split(",")):
        stream |= (w & 0xFFFF) << (16 * k)
    size, bits = int(field("size")), int(field("bits"))
    elements = []
    for i in range(size):
        x = ((stream >> (i * bits)) & ((1 << bits) - 1)) << (16 - bits)
        elements.append(x - 65536 if x >= 32768 else x)
    return {"center": F32(field("fermi center")), "factor": F32(field("fermi factor")),
            "inv": F32(field("inv norm")), "elements": elements}


def exported(cue):
    """The fields as the export holds them and a cue read back from it."""
    def fixed(v):
        t = max(-2 ** 31, min(2 ** 31 - 1, math.trunc(float(v) * 65536.0)))
        return F32(t) / F32(65536)
    inv = max(0, min(2 ** 32 - 1, math.trunc(float(cue["inv"]) * 2.0 ** 32)))
    return dict(cue, center=fixed(cue["center"]), factor=fixed(cue["factor"]),
                inv=F32(inv) * F32(2.0 ** -32))


def compact_sim(a, b):
    corr = sum((x * y + 2048) >> 12 for x, y in zip(a["elements"], b["elements"]))
    r = F32(F32(F32(F32(corr) * a["inv"]) * b["inv"]) * F32(4096))
    center = F32(0.5) * F32(a["center"] + b["center"])
    factor = F32(0.5) * F32(a["factor"] + b["factor"])
    return sigmoid(F32(factor * F32(r - center)))


# Centre and factor off the export's fixed-point steps.
compact_source = write("compact_source.txt", list_text([cue_text(v, 0.4371, 9.71) for v in vecs]))
worst = 0.0
scalarmap = os.path.join(WORK, "scalarmap.txt")
same = next(j for j in range(1, len(vecs)) if labels[j] == labels[0])
apart = next(j for j in range(1, len(vecs)) if labels[j] != labels[0])
for bits, pairs in (("8", ((0, same), (0, apart), (7, 7), (3, 4))), ("5", ((0, same), (2, 9))),
                    ("16", ((0, same), (5, 60)))):
    compact = os.path.join(WORK, "compact%s.txt" % bits)
    run("cues", "compact", compact_source, bits, compact)
    with open(compact) as f:
        parts = f.read().split("ebs_ObjectRef to ")[1:]
    for a, b in pairs:
        fa = write("a.txt", parts[a])
        fb = write("b.txt", parts[b])
        got = values("cues", "compare", fa, fb, plain)
        ca, cb = compact_fields(parts[a]), compact_fields(parts[b])
        want_object = compact_sim(ca, cb)
        want_packed = min(max(compact_sim(exported(ca), exported(cb)), F32(0)), F32(1))
        if F32(got["object"]) != want_object or F32(got["packed"]) != want_packed:
            sys.exit("%s bits, cues %d, %d: tool %s, numpy object %.9g packed %.9g" % (
                bits, a, b, got, want_object, want_packed))
        if got["unpacked"] != got["packed"]:
            sys.exit("%s bits, cues %d, %d: read back %s, packed %s" % (
                bits, a, b, got["unpacked"], got["packed"]))
        worst = max(worst, abs(float(got["object"]) - float(got["packed"])))
        # The scalar-map relator halves the object similarity; its packed
        # form is the plain packed similarity.
        half = values("cues", "compare", fa, fb, scalarmap)
        if F32(half["object"]) != F32(0.5) * want_object or half["packed"] != got["packed"]:
            sys.exit("scalar-map relator: %s, object %s packed %s" % (
                half, got["object"], got["packed"]))
print("compact cues of 8, 5 and 16 bits: object and packed similarities are numpy's; the cues read"
      " back compare as their exports; stored against packed differ by up to %.3g (16.16 centre"
      " and factor, inv norm in 2^-32)" % worst)


# SivCues: weighted sub-similarities through the logistic.
def arr_text(values):
    return "ebs_FloatArr size = %d ( %s )" % (len(values), floats(values))


def siv_text(cue_id, subs, weights, center, factor):
    vec = "".join("ebs_ObjectRef to " + (cue_text(s[1]) if isinstance(s, tuple) else
                                         "ets_FloatVec size = %d ( %s )\n" % (len(s), floats(s)))
                  for s in subs)
    return ("vfr_SivCue 1.00 id = %d\nvec arr = ebs_ObjectArr size = %d\n%sthr arr = %s\n"
            "wgt arr = %s\nfermi center = %.9g\nfermi factor = %.9g\nstatus arr = %s\n" % (
                cue_id, len(subs), vec, arr_text([0.5] * len(subs)), arr_text(weights), center,
                factor, arr_text([])))


def siv_sim(subs1, subs2, weights, center, factor):
    total = F32(0)
    for s1, s2, w in zip(subs1, subs2, weights):
        if isinstance(s1, tuple):
            s = float_sim(s1[1], s2[1])
        else:
            s = F32(0)
            for x, y in zip(s1, s2):
                s = F32(s + F32(x * y))
        total = F32(total + F32(F32(w) * s))
    return sigmoid(F32(F32(total - F32(center)) * F32(factor)))


for k, (center, factor, as_cues) in enumerate(((0.3, 6.0, False), (0.8, 3.0, False),
                                              (-0.2, 9.0, False), (1.0, 4.0, True))):
    lengths = (5, 3, 8)
    if as_cues:
        subs1 = [("cue", unit(rng.normal(size=n))) for n in lengths]
        subs2 = [("cue", unit(s[1] + 0.5 * rng.normal(size=len(s[1])))) for s in subs1]
    else:
        subs1 = [rng.normal(size=n).astype(np.float32) * F32(0.5) for n in lengths]
        subs2 = [(s + rng.normal(size=len(s)) * 0.3).astype(np.float32) for s in subs1]
    weights = rng.uniform(0.2, 1.0, size=3).astype(np.float32)
    # The weights and the logistic of the first cue serve.
    fa = write("siv_a.txt", siv_text(4, subs1, weights, center, factor))
    fb = write("siv_b.txt", siv_text(4, subs2, weights[::-1], 0.0, 1.0))
    got = F32(values("cues", "compare", fa, fb, plain)["object"])
    want = siv_sim(subs1, subs2, weights, center, factor)
    if got != want:
        sys.exit("SivCue %d: tool %.9g, numpy %.9g" % (k, got, want))
mismatched = write("siv_c.txt", siv_text(5, subs2, weights, 0.0, 1.0))
_, code, err = run("cues", "compare", fa, mismatched, plain, ok=False)
if code != 1 or "cue id mismatch" not in err:
    sys.exit("SivCues of ids 4 and 5: exit %d, %s" % (code, err))
empty = write("siv_e.txt", siv_text(4, [], [], 0.5, 4.0))
if values("cues", "compare", empty, fa, plain)["object"] != "0":
    sys.exit("an empty SivCue does not compare as 0")
print("SivCues: weighted dot products and float cue similarities through the logistic are numpy's")


# The group relator over member similarities shifted by a scalar-map sub
# relator, so that some or all are negative.
def group_text(members):
    return "vfr_GroupCue 1.00 cue arr = %s" % list_text([cue_text(m) for m in members])


def group_relator(sim_type, neg, offset):
    sub = ("vfr_ScalarMapRelator 1.01 relator = ebs_ObjectRef to evc_Relator \n"
           "scl map = ebs_ObjectRef to NULL \nsim offset = %.9g\nsim factor = 1\n" % offset)
    return write("group_%s_%s.txt" % (sim_type, neg), "vfr_GroupRelator 1.01 sim type = %s\n"
                 "neg sim handling = %s\nsub relator = ebs_ObjectRef to %s" % (
                     sim_type, "true" if neg else "false", sub))


def statistic(sims, sim_type, neg):
    n = len(sims)
    if sim_type == "vfr_GS_AVG" and neg:
        used = [s for s in sims if s >= 0]
        total = F32(0)
        for s in used:
            total = F32(total + s)
        return F32(total / F32(len(used))) if used else F32(-1)
    total = F32(0)
    for s in sims:
        total = F32(total + {"vfr_GS_AVG": s, "vfr_GS_RMS": F32(s * s),
                             "vfr_GS_RMC": F32(F32(s * s) * s)}.get(sim_type, F32(0)))
    if sim_type == "vfr_GS_AVG":
        return F32(total / F32(n)) if total > 0 else F32(0)
    if sim_type == "vfr_GS_RMS":
        return np.sqrt(F32(total / F32(n))) if total > 0 else F32(0)
    if sim_type == "vfr_GS_RMC":
        return F32(math.pow(float(F32(total / F32(n))), 0.3333)) if total > 0 else F32(0)
    if sim_type == "vfr_GS_MAX":
        return max(sims)
    return sorted(sims)[math.ceil(0.5 * (n - 1))]


members = [unit(protos[0] + 0.15 * rng.normal(size=DIM)) for _ in range(5)] + \
          [unit(rng.normal(size=DIM)) for _ in range(3)]
single = unit(protos[0] + 0.1 * rng.normal(size=DIM))
group = write("group.txt", group_text(members))
one = write("one.txt", cue_text(single))
checked = 0
for offset, cases in ((-0.5, (("vfr_GS_AVG", False), ("vfr_GS_AVG", True), ("vfr_GS_RMS", False),
                               ("vfr_GS_RMC", False), ("vfr_GS_MAX", False), ("vfr_GS_MED", False))),
                      (-0.3, (("vfr_GS_RMS", False), ("vfr_GS_RMC", False), ("vfr_GS_MED", False))),
                      (-0.8, (("vfr_GS_AVG", False), ("vfr_GS_AVG", True), ("vfr_GS_RMC", False))),
                      (-1.0, (("vfr_GS_AVG", False), ("vfr_GS_AVG", True), ("vfr_GS_RMS", False),
                              ("vfr_GS_RMC", False), ("vfr_GS_MAX", True)))):
    member_sims = [F32(F32(float_sim(m, single) + F32(offset)) * F32(1)) for m in members]
    for sim_type, neg in cases:
        rel = group_relator(sim_type, neg, offset)
        for a, b in ((group, one), (one, group)):
            got = F32(values("cues", "compare", a, b, rel)["object"])
            want = statistic(member_sims, sim_type, neg)
            if got != want:
                sys.exit("%s%s, offset %g: tool %.9g, numpy %.9g over %s" % (
                    sim_type, " (neg sim handling)" if neg else "", offset, got, want,
                    member_sims))
            checked += 1
_, code, err = run("cues", "compare", group, one, group_relator("vfr_GS_MED", True, -0.5), ok=False)
if code != 1 or " neg sim handling not implemented for vfr_GS_MED" not in err:
    sys.exit("median with neg sim handling: exit %d, %s" % (code, err))
others = [unit(protos[0] + 0.2 * rng.normal(size=DIM)) for _ in range(3)]
got = F32(values("cues", "compare", group, write("group2.txt", group_text(others)),
                 group_relator("vfr_GS_MAX", False, -0.5))["object"])
want = max(F32(float_sim(m, q) + F32(-0.5)) for m in members for q in others)
if got != want:
    sys.exit("group against group: tool %.9g, numpy %.9g" % (got, want))
print("group relator: %d mean, RMS, RMC, median and maximum comparisons, negative members"
      " included, and group against group are numpy's" % checked)


# The cluster relator: the related pairs and their norms.
def sdk_relator(cap, norm, to_norm):
    with open(relator) as f:
        text = f.read()
    text = re.sub(r"(compare clusters pairs cap =\s*)\S+", r"\g<1>%d" % cap, text)
    text = re.sub(r"(compare clusters norm =\s*)\S+", r"\g<1>%s" % norm, text)
    text = re.sub(r"(compare to cluster norm =\s*)\S+", r"\g<1>%s" % to_norm, text)
    return write("sdk_%d_%s_%s.txt" % (cap, norm, to_norm), text)


def next_random(r):
    return min(max(r, 1), 0x7FFFFFFE) * 16807 % 2147483647


def related_pairs(n1, n2, cap):
    if cap == -1 or n1 * n2 < cap:
        return [(i, j) for i in range(n1) for j in range(n2)]
    pairs, r = [], 0
    for _ in range(cap):
        r = next_random(r)
        i = n1 * r // 2147483647
        r = next_random(r)
        pairs.append((i, n2 * r // 2147483647))
    return pairs


def norm_of(sims, norm):
    top, total, squares = 0.0, 0.0, 0.0
    for s in sims:
        top = max(top, s)
        total += s
        squares += s * s
    return {"vfr_SIM_NORM_MAX": F32(top), "vfr_SIM_NORM_AVG": F32(total / len(sims)),
            "vfr_SIM_NORM_RMS": F32(math.sqrt(squares / len(sims)))}[norm]


for first, second, cap, norm, to_norm in (
        (range(100), range(100), 10000, "vfr_SIM_NORM_RMS", "vfr_SIM_NORM_MAX"),
        (range(99), range(100), 10000, "vfr_SIM_NORM_RMS", "vfr_SIM_NORM_AVG"),
        (range(12), range(20, 35), 50, "vfr_SIM_NORM_AVG", "vfr_SIM_NORM_RMS"),
        (range(12), range(20, 35), 50, "vfr_SIM_NORM_MAX", "vfr_SIM_NORM_AVG"),
        (range(12), range(20, 35), -1, "vfr_SIM_NORM_RMS", "vfr_SIM_NORM_MAX")):
    a = write_cues("cluster_a.txt", [vecs[i] for i in first])
    b = write_cues("cluster_b.txt", [vecs[j] for j in second])
    out = run("cues", "clusters", a, b, sdk_relator(cap, norm, to_norm))[0].split("\n")
    got = dict(line.split(" = ") for line in out[:3])
    pairs = [tuple(int(x) for x in line.split()) for line in out[3:] if line]
    want_pairs = related_pairs(len(first), len(second), cap)
    if int(got["pairs"]) != len(pairs) or pairs != want_pairs:
        sys.exit("%d x %d, cap %d: %d pairs, the first differing at %s" % (
            len(first), len(second), cap, len(pairs),
            next((k for k, (p, q) in enumerate(zip(pairs, want_pairs)) if p != q), "the end")))
    sims_of = [float(M[first[i]][second[j]]) for i, j in pairs]
    to_cluster = [float(M[first[0]][j]) for j in second]
    if F32(got["clusters"]) != norm_of(sims_of, norm) or \
            F32(got["to cluster"]) != norm_of(to_cluster, to_norm):
        sys.exit("%d x %d, cap %d: tool %s, numpy %.9g and %.9g" % (
            len(first), len(second), cap, got, norm_of(sims_of, norm),
            norm_of(to_cluster, to_norm)))
    print("%d x %d cues, cap %d: %d pairs as numpy draws them, %s %s, to cluster %s %s" % (
        len(first), len(second), cap, len(pairs), norm, got["clusters"], to_norm,
        got["to cluster"]))

# The exhaustive search: the similarity table of a probe against a
# gallery with exact duplicates (ties) matches numpy's similarities, and
# the n best are numpy's top n of the tool's similarities with the tie rule
# (best first, an earlier cue before an equal later one, an equal cue never
# displacing the n-th).
gallery = [vecs[i] for i in (0, 1, 2, 3, 20, 1, 40, 3, 60, 61, 3, 80)]
galleryfile = write_cues("gallery.txt", gallery)
probefile = write("probe.txt", cue_text(vecs[3]))
table = [line.split() for line in run("cues", "compare", probefile, galleryfile, relator)[0].splitlines()]
if [(int(t[1]), int(t[2])) for t in table] != [(0, j) for j in range(len(gallery))]:
    sys.exit("similarity table rows: %s" % table)
toolsims = [float(t[3]) for t in table]
numpysims = sims([vecs[3]] + gallery)[0][1:]
if any(F32(a) != F32(b) for a, b in zip(toolsims, numpysims)):
    sys.exit("table %s, numpy %s" % (toolsims, list(numpysims)))
order = sorted(range(len(gallery)), key=lambda j: (-toolsims[j], j))
for size in (0, 1, 2, 4, 12, 20):
    lines = run("cues", "search", galleryfile, probefile, relator, str(size))[0].splitlines()
    want = order[:min(size, len(gallery))]
    got = [(int(line.split()[2]), float(line.split()[3])) for line in lines[1:]]
    if lines[0] != "results = %d" % len(want) or got != [(j, toolsims[j]) for j in want]:
        sys.exit("search %d: %s, numpy top %s" % (size, lines, want))
print("search: table as numpy computes it, top 0/1/2/4/12/20 as numpy orders them with ties %s" %
      [j for j in order if toolsims[j] == toolsims[order[0]]])

# Bad input fails with a clear error.
for args, text in ((("cues", "cluster", relator, relator), "holds no object of class 'ebs_ObjectArr'"),
                   (("cues", "cluster", cues, cues), "holds no object of class 'evc_Relator'"),
                   (("cues", "compare", relator, cues, relator), "holds no object of class 'evc_Cue'"),
                   (("cues", "search", galleryfile, galleryfile, relator, "2"), "holds no object of class 'evc_Cue'"),
                   (("cues", "cluster", cues, relator, "--stamps", stamps), "must hold 100 stamps"),
                   (("cues", "cluster", cues, relator, "--max-size", "x"), "is no size"),
                   (("cues", "clusters", cues, cues, plain), "carries no cluster relator")):
    _, code, err = run(*args, ok=False)
    if code != 1 or text not in err:
        sys.exit("%s: exit %d, %s" % (args, code, err))
tool.close()
print("bad input: clear errors")
