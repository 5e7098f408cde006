#!/usr/bin/python3
"""The patch classifier modules on the synthetic attribute.

facemodel trains the binary classifier (and its multi-class and two-class
modules) on narrow against wide synthetic face crops; tarseltool classify
runs all three on 40 drawn faces with their landmarks, and the share of
faces whose class the binary module gets right must reach 90 %. The
modules must agree: entry 1 of the two-class module's "epi_CLASS_INFO" is
the binary module's logistic score p = 1 / (1 + e^-z), and the
multi-class module's values are the bipolar sigmoids tanh(+-z / 2) =
+-(2 p - 1) of the same z, its class type 32768 (narrow) exactly when p
exceeds 0.5.

  tarseltool_classify.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR
"""

import os
import shutil
import subprocess
import sys


def run(*args):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(str(a) for a in args), done.returncode, done.stderr))
    return done.stdout


def graph_text(points):
    lines = ["egp_SpatialGraph 1.01", 'raw tag = "" spatial tag = ""',
             "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", "nodes: "]
    for node, (x, y) in zip((0, 1, 45), points):
        lines.append("  id = %d bf = 2147483648 pos = ( %.6f, %.6f, 0 )" % (node, x, y))
    lines.append("end_of_nodes")
    return "\n".join(lines) + "\n"


def values(output):
    found = {}
    for line in output.splitlines():
        parts = line.split()
        if parts[0] == "confidence":
            found["confidence"] = float(parts[1])
        elif parts[0] == "epi_CLASS_INFO":
            found[int(parts[1])] = float(parts[2])
    return found


def main():
    tool, facemodel, synth, out = sys.argv[1:5]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    crops = os.path.join(out, "crops")
    faces = os.path.join(out, "faces")
    run("/usr/bin/python3", synth, "crops", crops, "--count", 1500, "--seed", 5, "--attribute", "--jitter")
    run("/usr/bin/python3", synth, "attribute", faces, "--count", 40, "--seed", 6)
    binary = os.path.join(out, "binclass.txt")
    gender = os.path.join(out, "gender.txt")
    multi = os.path.join(out, "multiclass.txt")
    run(facemodel, "train", "binclass", crops, binary)
    run(facemodel, "train", "multiclass", crops, multi)
    run(facemodel, "train", "gender", crops, gender)
    right = 0
    total = 0
    with open(os.path.join(faces, "attributes.txt")) as listing:
        for line in listing:
            parts = line.split()
            numbers = [float(v) for v in parts[2:]]
            points = [(numbers[2 * i], numbers[2 * i + 1]) for i in range(3)]
            graph = os.path.join(faces, parts[0][:-4] + "_graph.txt")
            with open(graph, "w") as f:
                f.write(graph_text(points))
            image = os.path.join(faces, parts[0])
            score = values(run(tool, "classify", binary, image, graph))["confidence"]
            info = values(run(tool, "classify", gender, image, graph))
            if abs(info[1] - score) > 1e-6 or abs(info[2] - (1 - score)) > 1e-6:
                sys.exit("%s: two-class values %s, binary score %g" % (parts[0], info, score))
            multiOut = run(tool, "classify", multi, image, graph)
            classes = values(multiOut)
            bipolar = 2 * score - 1
            if abs(classes[32768] - bipolar) > 2e-5 or abs(classes[32769] + bipolar) > 2e-5:
                sys.exit("%s: multi-class values %s, binary score %g" % (parts[0], classes, score))
            winner = 32768 if classes[32768] >= classes[32769] else 32769
            if ("epi_CLASS_TYPE %d" % winner) not in multiOut:
                sys.exit("%s: multi-class type not %d:\n%s" % (parts[0], winner, multiOut))
            total += 1
            right += (score > 0.5) == (parts[1] == "narrow")
    print("narrow/wide accuracy %d of %d (%.1f %%)" % (right, total, 100.0 * right / total))
    if right < 0.9 * total:
        sys.exit("accuracy below 90 %")


if __name__ == "__main__":
    main()
