#!/usr/bin/python3
"""Checks of the quantised face codes and the pre-templates on synthetic
faces, run through tarseltool and recomputed with numpy:

- a quantiser whose 4-bit thresholds are numpy quantiles of the feature
  vectors of 500 synthetic faces: the exported code of a face holds, word by
  word, the levels numpy.searchsorted(thresholds, x, side='right') packed
  eight to a word, lowest bits first;
- the relator's score against numpy (the weights raised to a power and
  rescaled to their old mean, the last words grouped to one weight each,
  Σ u·(a − 7.5)(b − 7.5) over the nibbles, and the early-termination ladder
  W >> (c − t)) to 1e-6 relative;
- the same face shifted by 2 pixels scores above a different face;
- a pre-template of a 200 x 240 crop restores an image within 30 dB PSNR
  of the crop numpy cuts out, the graph within the graph coder's step, and
  the converter in mode in on the pre-template gives the code that mode off
  gives on the restored image and graph.

usage: tarseltool_quantcode.py TARSELTOOL WORKDIR
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402
from tarselrun import run, write  # noqa: E402

RNG = np.random.default_rng(1234)
# Eyes (ids 0 and 1) 2 apart, nose, mouth corners; in eye-distance units.
MODEL = {0: (-1.0, 0.0), 1: (1.0, 0.0), 2: (0.0, 1.0), 3: (-0.7, 1.8), 4: (0.7, 1.8)}


def read_words(path):
    with open(path, "rb") as f:
        data = f.read()
    return np.array(struct.unpack("<%dI" % (len(data) // 4), data), dtype=np.uint64)


def graph_text(nodes, z=None):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node_id in sorted(nodes):
        x, y = nodes[node_id]
        lines.append("  id = %4d bf = 2147483648 pos = ( %.9g, %.9g, %.9g )" %
                     (node_id, x, y, 0.0 if z is None else z[node_id]))
    lines += ["end_of_nodes", "edges: ", "end_of_edges", ""]
    return "\n".join(lines)


def read_graph(path):
    nodes = {}
    for line in open(path):
        line = line.strip()
        if line.startswith("id ="):
            node_id = int(line.split()[2])
            pos = line[line.index("pos = (") + 7:line.index(")")].split(",")
            nodes[node_id] = (float(pos[0]), float(pos[1]))
    return nodes


def identity():
    """The random traits of one synthetic person."""
    return {"depth": RNG.uniform(40, 90, size=5), "spread": RNG.uniform(20, 45, size=5),
            "freq": RNG.uniform(0.08, 0.25, size=2), "phase": RNG.uniform(0, 6.3, size=2),
            "cheek": RNG.uniform(-25, 25), "brow": RNG.uniform(0.5, 1.2)}


def draw(person, width, height, cx, cy, scale):
    """The face with eyes 2 · scale apart, their middle at (cx, cy)."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    u, v = (x - cx) / scale, (y - cy) / scale
    image = 110 + 30 * np.sin(person["freq"][0] * x * 30 / scale + person["phase"][0]) * \
        np.cos(person["freq"][1] * y * 30 / scale + person["phase"][1])
    image += 60 * np.exp(-(u ** 2 / 4.0 + (v - 0.9) ** 2 / 6.0))
    for node_id, (mu, mv) in MODEL.items():
        image -= person["depth"][node_id] * np.exp(-((u - mu) ** 2 + (v - mv) ** 2) * person["spread"][node_id])
    image += person["cheek"] * np.exp(-((u - 1.3) ** 2 + (v - 1.1) ** 2) * 3)
    image -= 40 * np.exp(-((v + person["brow"]) ** 2) * 8) * (np.abs(u) < 1.6)
    nodes = {i: (cx + scale * mu, cy + scale * mv) for i, (mu, mv) in MODEL.items()}
    return np.clip(image, 0, 255), nodes


def floats(values):
    return ", ".join("%.9g" % v for v in values)


def relator_text(weights, q, unbias=1.0, fraction=0.0, ladder=()):
    return ("vqc_Relator 1.02\n"
            "data =           ebs_ObjectRef to ebs_ObjectSet id = 0\n"
            "ebs_ObjectRef to ebs_FloatArr size = %d ( %s )\nid = 1\nebs_ObjectRef to ebs_IntObj %d\n"
            "end_of_list\n\n"
            "trm thr arr =    ebs_FloatArr size = %d ( %s )\n"
            "unbias exp =     %.9g\ngroup fraction = %.9g\napply internal delta = false\n"
            "sim factor =     1\nsim delta =      0\nlogistic map =   false\n"
            "image stamp factor = 1\nimage stamp thr = 0.98\ncue format id =  5\n" %
            (len(weights), floats(weights), q, len(ladder), floats(ladder), unbias, fraction))


def numpy_score(words_a, words_b, weights, unbias, fraction, ladder):
    # The relator keeps its weights as floats: power, mean-keeping factor
    # and word means rounded to single precision as it does.
    w = np.asarray(weights, dtype=np.float32).astype(np.float64)
    m0 = w.mean()
    w = np.power(w, np.float64(np.float32(unbias))).astype(np.float32).astype(np.float64)
    w = (w * np.float64(np.float32(m0 / w.mean()))).astype(np.float32).astype(np.float64)
    n_words = len(w) // 8
    e = int((1.0 - np.float32(fraction)) * np.float32(n_words))
    value_w = w[:8 * e]
    word_w = np.array([np.float32(w[8 * k:8 * k + 8].mean()) for k in range(e, n_words)], dtype=np.float64)
    nib = lambda words: np.array([(int(wd) >> (4 * i)) & 15 for wd in words for i in range(8)], dtype=np.float64)
    a, b = nib(words_a[:n_words]), nib(words_b[:n_words])
    d = (2 * a - 15) * (2 * b - 15)
    s = float(np.sum(value_w * d[:8 * e]))
    word_d = d[8 * e:].reshape(-1, 8).sum(axis=1)
    pos = e
    c = len(ladder)
    for t in range(c):
        end = n_words >> (c - t)
        while pos < end:
            s += word_w[pos - e] * word_d[pos - e]
            pos += 1
        if s < ladder[t]:
            return s * 0.25
    while pos < n_words:
        s += word_w[pos - e] * word_d[pos - e]
        pos += 1
    return s * 0.25


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    p = lambda name: os.path.join(work, name)
    reference = {i: (mu, mv) for i, (mu, mv) in MODEL.items()}
    creator = write(p("creator.txt"),
                    "vfr_DirectFeatureVectorCreator 1.01 ref graph = ebs_ObjectRef to " + graph_text(reference) +
                    "\neye distance = 12\nimage width = 32\nnormalize landmarks = false\n"
                    "separate symmetric halves = false\nnormalize vector = true\n"
                    "vector map = ebs_ObjectRef to NULL\n")

    # 500 synthetic faces: their vectors give the thresholds.
    jobs = []
    for k in range(500):
        image, nodes = draw(identity(), 96, 96, 48 + RNG.uniform(-3, 3), 40 + RNG.uniform(-3, 3), RNG.uniform(11, 14))
        jobs.append("facevector\t%s\t%s\t%s\tall" % (creator, write_pgm(p("train%03d.pgm" % k), image, clip=True),
                                                     write(p("train%03d.graph" % k), graph_text(nodes))))
    out = run(tool, "--jobs", stdin="\n".join(jobs) + "\n")
    vectors = np.array([[float(v) for v in line[len("first = "):].split(",")]
                        for line in out.splitlines() if line.startswith("first = ")])
    assert vectors.shape == (500, 1024), vectors.shape
    idx = np.arange(0, 1024, 4)
    thresholds = np.quantile(vectors[:, idx], np.arange(1, 16) / 16.0, axis=0).T.astype(np.float32)
    quantizer = ("vqc_Quantizer 1.00\nvec map = ebs_ObjectRef to NULL \nqtm exp = 4\n"
                 "idx arr = ebs_IntArr size = %d ( %s )\nthr arr = ebs_FloatArr size = %d ( %s )\n" %
                 (len(idx), ", ".join(str(i) for i in idx), thresholds.size, floats(thresholds.ravel())))
    converter = write(p("converter.txt"),
                      "vqc_Converter \nepi_Module version =    2.01\nmodule id =             0\n"
                      "process approved only = true\n1.02\nlm ref =                     ebs_ObjectRef to NULL \n"
                      "feature vector creator ref = ebs_ObjectRef to " + open(creator).read() +
                      "qtz ref =                    ebs_ObjectRef to " + quantizer +
                      "cue format id =              5\nnorm relator ref =           ebs_ObjectRef to NULL \n"
                      "set confidence =             false\npre cue mode =               0\n"
                      "pre cue creator =            ebs_ObjectRef to NULL \n")

    # A probe, the same face 2 pixels off, and other people.
    person = identity()
    faces = {"probe": draw(person, 96, 96, 48, 40, 12.5), "shifted": draw(person, 96, 96, 50, 42, 12.5)}
    for k in range(5):
        faces["other%d" % k] = draw(identity(), 96, 96, 48, 40, 12.5)
    words = {}
    for name, (image, nodes) in faces.items():
        img = write_pgm(p(name + ".pgm"), image, clip=True)
        grf = write(p(name + ".graph"), graph_text(nodes))
        run(tool, "facecode", "enrol", converter, img, grf, p(name + ".words"))
        words[name] = read_words(p(name + ".words"))
        vec = np.array([float(v) for v in run(tool, "facevector", creator, img, grf, "all")
                        .splitlines()[1][len("first = "):].split(",")])
        levels = np.array([np.searchsorted(thresholds[j], np.float32(vec[i]), side="right")
                           for j, i in enumerate(idx)], dtype=np.uint64)
        packed = [int(sum(int(levels[8 * k + i]) << (4 * i) for i in range(8))) for k in range(len(idx) // 8)]
        exported = words[name]
        assert exported[0] == 4 * len(exported) and exported[1] == 0x423002 and exported[3] == 5, exported[:11]
        assert int(exported.sum()) & 0xFFFFFFFF == 0xFFFFFFFF
        assert [int(w) for w in exported[11:]] == packed, (name, [hex(int(w)) for w in exported[11:15]], packed[:4])
    print("levels and packing of %d codes agree with numpy" % len(words))

    worst = 0.0
    relators = [(np.ones(256), 1.0, 0.0, ()), (RNG.uniform(0.2, 2.0, 256), 0.5, 0.5, ()),
                (RNG.uniform(0.2, 2.0, 256), 2.0, 1.0, (-50.0, 0.0, 500.0))]
    for r, (weights, unbias, fraction, ladder) in enumerate(relators):
        relator = write(p("relator%d.txt" % r), relator_text(weights, 4, unbias, fraction, ladder))
        for a in ("probe", "shifted", "other0", "other1"):
            for b in ("probe", "other2"):
                got = float(run(tool, "facecode", "match", relator, p(a + ".words"), p(b + ".words")))
                want = numpy_score(words[a][11:], words[b][11:], weights, unbias, fraction, ladder)
                rel = abs(got - want) / max(1.0, abs(want))
                worst = max(worst, rel)
                assert rel < 1e-6, (r, a, b, got, want)
    print("relator scores agree with numpy (worst relative difference %.2g)" % worst)

    plain = p("relator0.txt")
    shifted = float(run(tool, "facecode", "match", plain, p("probe.words"), p("shifted.words")))
    others = [float(run(tool, "facecode", "match", plain, p("probe.words"), p("other%d.words" % k)))
              for k in range(5)]
    assert shifted > max(others), (shifted, others)
    print("shifted face %.6g, other faces at most %.6g" % (shifted, max(others)))

    # Pre-templates: the face at the reference's scale, so that the crop
    # is the image cut around the crop centre.
    z = {0: 0.0, 1: 0.0, 2: 0.6, 3: 0.1, 4: 0.1}
    write(p("reference3d.graph"), graph_text(reference, z))
    pre_creator = write(p("precreator.txt"),
                        "vpt_JpvPreCueCreator 1.01\nref graph =     ebs_ObjectRef to " + graph_text(reference) +
                        "\nupright =       false\nallow color =   true\n"
                        "ref distance =  vde_RefDistance 1.00 id1 =  0\nid2 =  1\nvalue = 60\n\n"
                        "ref center =    ( 0, -24, 12 )\nref width =     200\nref height =    240\n"
                        "uv scale =  1\ny param =   vpt_JpvParam 1.00\nfloor =  10\nfactor = 7\nbase =   40\n"
                        "radius = 100\nout down exp = 0\n\nuv param =  vpt_JpvParam 1.00\nfloor =  10\n"
                        "factor = 7\nbase =   40\nradius = 100\nout down exp = 0\n\ny ref contrast = -1\n")
    # Node mean at (160, 158): the crop centre (160, 134) on a pixel.
    image, nodes = draw(identity(), 320, 320, 160, 130.4, 30)
    img = write_pgm(p("big.pgm"), image, clip=True)
    grf = write(p("big.graph"), graph_text(nodes))
    run(tool, "pretemplate", "make", pre_creator, img, grf, p("face.pre"))
    run(tool, "pretemplate", "restore", p("face.pre"), p("restored.pgm"), p("restored.graph"))
    restored = read_pgm(p("restored.pgm"))
    assert restored.shape == (240, 200), restored.shape
    mean = np.mean(np.array(list(nodes.values())), axis=0)
    left, top = mean[0] - 100, mean[1] - 24 - 120
    assert abs(left - round(left)) < 1e-6 and abs(top - round(top)) < 1e-6, (left, top)
    left, top = int(round(left)), int(round(top))
    crop = np.clip(np.rint(image), 0, 255)[top:top + 240, left:left + 200]
    mse = np.mean((restored.astype(np.float64) - crop) ** 2)
    psnr = 10 * np.log10(255.0 ** 2 / mse)
    assert psnr >= 30.0, psnr
    back = read_graph(p("restored.graph"))
    graph_error = max(abs(back[i][0] - (nodes[i][0] - left)) + abs(back[i][1] - (nodes[i][1] - top)) for i in nodes)
    assert graph_error < 0.02, graph_error
    print("pre-template: 200 x 240, PSNR %.2f dB against the numpy crop, graph within %.3g" % (psnr, graph_error))

    run(tool, "facecode", "enrol", converter, p("face.pre"), "-", p("in.words"))
    run(tool, "facecode", "enrol", converter, p("restored.pgm"), p("restored.graph"), p("off.words"))
    assert list(read_words(p("in.words"))) == list(read_words(p("off.words")))
    print("mode in on the pre-template gives the code of the restored image and graph")


if __name__ == "__main__":
    main()
