#!/usr/bin/python3
"""The recognition converters, quality filter and liveness check on the
synthetic identities of synthfaces.py.

facetoolkit runs a chain of the quality filter and the converters of
`facemodel build recognition` (advanced converters over the Gabor jet,
pixel, gradient-phase and high-resolution creators, the Gabor jet
converter, and a fused converter of the Gabor jet and pixel ones) on every
rendering of 20 identities with its true landmarks, and writes each
converter's epi_MAIN_VISUAL_CUE; `tarseltool cues compare` gives each
converter's similarity table of all renderings. For the Gabor creator and
the fused cue every identity's mean same-identity similarity must exceed
its mean different-identity similarity, and at least 90 % of the
same-identity pairs must score above the median different-identity pair
(the other converters' figures are printed). The quality filter must rate
every rendering above its blurred copy. The liveness check, fed a still and
a flickering-texture clip of 25 frames with "reset" before frame 16, must
report 0 for the nine frames after each start and a probability from the
tenth; the flickering clip must score above the still one.

usage: facetoolkit_recognition_check.py FACETOOLKIT TARSELTOOL FACEMODEL SYNTHFACES WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm  # noqa: E402

NODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45]
CONVERTERS = ["conv_gabor", "conv_direct", "conv_gradphase", "conv_highres", "conv_jets",
              "conv_fused"]
CHECKED = {"conv_gabor", "conv_fused"}


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(str(a) for a in args), done.returncode,
                                             done.stdout, done.stderr))
    return done.stdout


def graph_text(points):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node, (x, y) in zip(NODES, points):
        lines.append("  id = %d bf = 2147483648 pos = ( %.6f, %.6f, 0 )" % (node, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def points_of(numbers):
    return [(numbers[2 * i], numbers[2 * i + 1]) for i in range(len(NODES))]


def write_graph(path, numbers):
    with open(path, "w") as f:
        f.write(graph_text(points_of(numbers)))


def quality_of(output):
    found = re.search(r"quality \S+: quality = (\S+)", output)
    if not found:
        sys.exit("no quality line in:\n" + output)
    return float(found.group(1))


def split_cues(path):
    """The elements (evc_IdCue texts) of an ebs_ObjectArr that facetoolkit
    wrote."""
    with open(path) as f:
        text = f.read()
    parts = re.split(r"^ebs_ObjectRef to (?=evc_IdCue)", text, flags=re.M)
    return parts[1:]


def table(tool, cues, relator, work, name):
    path = os.path.join(work, name + "_cues.txt")
    with open(path, "w") as f:
        f.write("ebs_ObjectArr size = %d\n" % len(cues))
        for cue in cues:
            f.write("ebs_ObjectRef to " + cue)
    n = len(cues)
    sims = np.full((n, n), np.nan)
    for line in run(tool, "cues", "compare", path, path, relator).splitlines():
        _, i, j, s = line.split()
        sims[int(i), int(j)] = float(s)
    if np.isnan(sims).any():
        sys.exit("%s: incomplete similarity table" % name)
    return sims


def identity_figures(sims, ids):
    n = len(ids)
    same = [(i, j) for i in range(n) for j in range(n) if i < j and ids[i] == ids[j]]
    diff = [(i, j) for i in range(n) for j in range(n) if i < j and ids[i] != ids[j]]
    median = float(np.median([sims[i, j] for i, j in diff]))
    above = sum(1 for i, j in same if sims[i, j] > median) / len(same)
    per = {}
    for k in sorted(set(ids)):
        s = [sims[i, j] for i, j in same if ids[i] == k]
        d = [sims[i, j] for i, j in diff if ids[i] == k or ids[j] == k]
        per[k] = (float(np.mean(s)), float(np.mean(d)))
    return per, median, above


def liveness(facetoolkit, models, work, line):
    parts = line.split()
    name, frames, width, height = parts[0], int(parts[1]), int(parts[2]), int(parts[3])
    graph = os.path.join(work, name + "_graph.txt")
    write_graph(graph, [float(v) for v in parts[4:]])
    out = run(facetoolkit, "--module", os.path.join(models, "live.txt"), "--frames", frames,
              "--grey", width, height, os.path.join(work, "identities", name), "--graph", graph,
              "--command-at", 16, "reset")
    if "command reset: module" not in out:
        sys.exit("%s: reset not taken:\n%s" % (name, out))
    conf = {}
    for m in re.finditer(r"^frame (\d+): confidence = (\S+)$", out, flags=re.M):
        conf[int(m.group(1))] = float(m.group(2))
    if sorted(conf) != list(range(1, frames + 1)):
        sys.exit("%s: frames %s" % (name, sorted(conf)))
    for start in (1, 16):
        zeros = [conf[k] for k in range(start, start + 9)]
        if any(v != 0.0 for v in zeros):
            sys.exit("%s: frames %d to %d after a start report %s" % (name, start, start + 8, zeros))
    probs = [conf[k] for k in list(range(10, 16)) + list(range(25, frames + 1))]
    if not all(0.0 < p <= 1.0 for p in probs):
        sys.exit("%s: frames 10-15 and 25- report %s, not probabilities" % (name, probs))
    return probs


def main():
    facetoolkit, tool, facemodel, synth, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    faces = os.path.join(work, "identities")
    models = os.path.join(work, "models")
    os.makedirs(models)
    run("/usr/bin/python3", synth, "identities", faces, "--seed", 3)
    run(facemodel, "build", "recognition", models)
    run(facemodel, "build", "relators", models)

    ids = []
    cues = {c: [] for c in CONVERTERS}
    sharp_blurred = []
    chain = []
    for c in ["quality"] + CONVERTERS:
        chain += ["--module", os.path.join(models, c + ".txt")]
    with open(os.path.join(faces, "identities.txt")) as listing:
        for line in listing:
            parts = line.split()
            name, ident = parts[0], int(parts[1])
            graph = os.path.join(work, name[:-4] + "_graph.txt")
            write_graph(graph, [float(v) for v in parts[3:]])
            qualities = []
            for suffix in ("", "_blur"):
                image = read_pgm(os.path.join(faces, name[:-4] + suffix + ".pgm"))
                raw = os.path.join(work, name[:-4] + suffix + ".raw")
                image.tofile(raw)
                if suffix:
                    out = run(facetoolkit, "--module", os.path.join(models, "quality.txt"), "--grey",
                              image.shape[1], image.shape[0], raw, "--graph", graph)
                else:
                    cuefile = os.path.join(work, name[:-4] + "_cues.txt")
                    out = run(facetoolkit, *chain, "--grey", image.shape[1], image.shape[0], raw,
                              "--graph", graph, "--cues", cuefile)
                    elements = split_cues(cuefile)
                    if len(elements) != len(CONVERTERS):
                        sys.exit("%s: %d cues for %d converters" % (name, len(elements), len(CONVERTERS)))
                    for c, cue in zip(CONVERTERS, elements):
                        cues[c].append(cue)
                qualities.append(quality_of(out))
            sharp_blurred.append((name, qualities[0], qualities[1]))
            ids.append(ident)

    failed = []
    print("%d renderings of %d identities" % (len(ids), len(set(ids))))
    for c in CONVERTERS:
        relator = os.path.join(models, "fused.txt" if c == "conv_fused" else "relator.txt")
        sims = table(tool, cues[c], relator, work, c)
        per, median, above = identity_figures(sims, ids)
        worse = [k for k, (s, d) in per.items() if not s > d]
        gap = min(s - d for s, d in per.values())
        print("%-15s same %.4f different %.4f (means), median different %.4f, same pairs above it "
              "%.1f %%, identities with same <= different %s, smallest gap %.4f" % (
                  c, np.mean([s for s, _ in per.values()]), np.mean([d for _, d in per.values()]),
                  median, 100 * above, worse, gap))
        if c in CHECKED and (worse or above < 0.9):
            failed.append(c)
    worst = min(sharp_blurred, key=lambda t: t[1] / t[2])
    print("quality: sharp over blurred from %.3g (%s: %.6g over %.6g)" % (worst[1] / worst[2], *worst))
    below = [t for t in sharp_blurred if not t[1] > t[2]]
    if below:
        failed.append("quality %s" % below)
    probs = {}
    with open(os.path.join(faces, "clips.txt")) as listing:
        for line in listing:
            probs[line.split()[0]] = liveness(facetoolkit, models, work, line)
    # A clip shorter than its frames, and a command after the last frame.
    clip = os.path.join(faces, "clip_still.raw")
    for extra, code, text in ((("--frames", 26), 1, "the frames need 425984"),
                              (("--frames", 25, "--command-at", 26, "reset"), 2, "usage")):
        done = subprocess.run([facetoolkit, "--module", os.path.join(models, "live.txt"), "--grey",
                               "128", "128", clip] + [str(v) for v in extra],
                              capture_output=True, text=True)
        if done.returncode != code or text not in done.stderr:
            sys.exit("facetoolkit %s: exit %d, %s" % (extra, done.returncode, done.stderr))
    still, flicker = probs["clip_still.raw"], probs["clip_flicker.raw"]
    print("liveness: 0 for frames 1-9 and 16-24 (reset before 16); still %s, flicker %s" % (
        " ".join("%.4g" % p for p in still), " ".join("%.4g" % p for p in flicker)))
    if not min(flicker) > max(still):
        failed.append("liveness: flicker %s not above still %s" % (flicker, still))
    if failed:
        sys.exit("FAIL: %s" % failed)


if __name__ == "__main__":
    main()
