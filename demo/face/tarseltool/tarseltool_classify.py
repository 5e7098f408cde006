#!/usr/bin/python3
"""The patch classifier and two-class modules on the synthetic attribute.

facemodel trains the binary classifier (and its multi-class and wrapping
two-class modules) on narrow against wide synthetic face crops, and the
two-class vote of a rect gender feature (a boosted rectangle cascade) and a
log-loss Gabor feature (terms fitted on drawn faces); tarseltool classify
runs them on 40 other drawn faces with their landmarks. The share of faces
whose class the binary module, the vote and each of its two features get
right must reach 90 %.

numpy recomputes from what the tool dumps and from the models' JSON twins:
- the mean window score with the stage-base penalty, from the per-window
  opinions (--windows), for four stage bases, summed in single precision;
- the logistic conf operator of the binary module from its mean score, the
  bipolar sigmoids tanh(z / 2) of the multi-class values, and the
  polynomial class-value and conf maps of those values in double;
- the log-loss sum of the Gabor feature from the jet magnitudes
  (--features), and the vote's class values (1 -+ s) / 2 from the feature
  scores.
The wrapping module must give the binary score p and 1 - p, the
multi-class values +-(2 p - 1).

  tarseltool_classify.py TARSELTOOL FACEMODEL SYNTHFACES OUTDIR
"""

import json
import math
import os
import shutil
import subprocess
import sys

import numpy as np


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


def parse(output):
    """The values, window opinions, mean scores, feature scores and jet
    magnitudes that tarseltool classify printed."""
    found = {"info": {}, "windows": {}, "raw": {}, "features": [], "magnitudes": {}}
    for line in output.splitlines():
        parts = line.split()
        key = parts[0]
        if key == "confidence":
            found["confidence"] = float(parts[1])
        elif key == "epi_CLASS_INFO":
            found["info"][int(parts[1])] = float(parts[2])
        elif key == "epi_CLASS_VALUE":
            found["value"] = float(parts[1])
        elif key == "epi_CLASS_TYPE":
            found["type"] = int(parts[1])
        elif key == "windows":
            found["windows"][int(parts[1])] = {"side": int(parts[2]), "active": int(parts[3]),
                                               "base": float(parts[4]), "list": []}
        elif key == "window":
            feature, x, y = (int(v) for v in parts[1:4])
            found["windows"][feature]["list"].append(
                {"x": x, "y": y, "activity": float(parts[4]), "stage": int(parts[5]),
                 "stages": int(parts[6]), "status": int(parts[7]), "confidence": float(parts[8])})
        elif key == "raw":
            found["raw"][(int(parts[1]), float(parts[2]))] = float(parts[3])
        elif key == "feature":
            found["features"].append((parts[2], float(parts[3])))
        elif key == "magnitudes":
            found["magnitudes"][int(parts[1])] = np.array([float(v) for v in parts[2:]])
    return found


def window_mean(windows, base):
    """The mean window score as the classifiers form it: single precision,
    a rejected window weighted by base ^ max(0, active - stage)."""
    total = np.float32(0)
    for w in windows["list"]:
        conf = np.float32(w["confidence"])
        if w["status"] == -1:
            conf = np.float32(conf * np.float32(float(base) ** max(0, windows["active"] - w["stage"])))
        total = np.float32(total + conf)
    return float(np.float32(total / np.float32(windows["side"] ** 2)))


def poly_map(spec, values):
    """The polynomial regression scalar map in double."""
    order = spec["order"]
    total = 0.0
    for i, x in enumerate(values):
        power = 1.0
        for j in range(1, order + 1):
            power *= x
            total += spec["vec"][i * order + j - 1] * power
    y = float(np.float32(np.float32(total) + np.float32(spec["map offs"])))
    if spec["use exp"]:
        y = math.exp(y)
    y -= spec["fix offs"]
    y = max(y, spec["min out"])
    return min(y, spec["max out"])


def close(a, b, tol):
    return abs(a - b) <= tol * max(1.0, abs(b))


class Checks:
    def __init__(self):
        self.rejected = 0
        self.windows = 0

    def windows_oracle(self, name, found):
        for feature, windows in found["windows"].items():
            if len(windows["list"]) != windows["side"] ** 2:
                sys.exit("%s: %d windows for side %d" % (name, len(windows["list"]), windows["side"]))
            for w in windows["list"]:
                self.windows += 1
                if w["status"] == -1 and w["stage"] < windows["active"]:
                    self.rejected += 1
            for (f, base), raw in found["raw"].items():
                if f == feature and not close(raw, window_mean(windows, base), 1e-6):
                    sys.exit("%s: mean window score %.9g with stage base %g, numpy %.9g" % (
                        name, raw, base, window_mean(windows, base)))
        return found["raw"][(0, found["windows"][0]["base"])]


def main():
    tool, facemodel, synth, out = sys.argv[1:5]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    crops = os.path.join(out, "crops")
    faces = os.path.join(out, "faces")
    run("/usr/bin/python3", synth, "crops", crops, "--count", 1500, "--seed", 5, "--attribute", "--jitter")
    run("/usr/bin/python3", synth, "attribute", crops, "--count", 600, "--seed", 8)
    run("/usr/bin/python3", synth, "attribute", faces, "--count", 40, "--seed", 6)
    models = {}
    for kind in ("binclass", "multiclass", "vclgender", "gender"):
        models[kind] = os.path.join(out, kind + ".txt")
        print(run(facemodel, "train", kind, crops, models[kind]).strip())
    twins = {kind: json.load(open(path + ".json")) for kind, path in models.items()}
    checks = Checks()
    right = {"binary": 0, "vote": 0, "rect": 0, "log-loss": 0}
    total = 0
    with open(os.path.join(faces, "attributes.txt")) as listing:
        for line in listing:
            parts = line.split()
            name, narrow = parts[0], parts[1] == "narrow"
            numbers = [float(v) for v in parts[2:]]
            points = [(numbers[2 * i], numbers[2 * i + 1]) for i in range(3)]
            graph = os.path.join(faces, name[:-4] + "_graph.txt")
            with open(graph, "w") as f:
                f.write(graph_text(points))
            image = os.path.join(faces, name)

            binary = parse(run(tool, "classify", models["binclass"], image, graph, "--windows"))
            raw = checks.windows_oracle(name, binary)
            twin = twins["binclass"]
            p = binary["confidence"]
            if not close(p, 1.0 / (1.0 + math.exp(-(twin["factor"] * raw + twin["offset"]))), 1e-6):
                sys.exit("%s: binary score %.9g, logistic of %.9g by numpy differs" % (name, p, raw))

            wrapped = parse(run(tool, "classify", models["vclgender"], image, graph))["info"]
            if abs(wrapped[1] - p) > 1e-6 or abs(wrapped[2] - (1 - p)) > 1e-6:
                sys.exit("%s: two-class values %s, binary score %g" % (name, wrapped, p))

            multi = parse(run(tool, "classify", models["multiclass"], image, graph, "--windows"))
            multiRaw = checks.windows_oracle(name, multi)
            twin = twins["multiclass"]
            mid = np.float32(twin["middle"])
            v = [float(np.float32(np.float32(multiRaw) - mid)), float(np.float32(mid - np.float32(multiRaw)))]
            values = [multi["info"][32768], multi["info"][32769]]
            for value, x in zip(values, v):
                z = twin["conf factor"] * x + twin["conf offset"]
                if abs(value - math.tanh(z / 2)) > 2e-6:
                    sys.exit("%s: multi-class value %.9g, bipolar sigmoid %.9g" % (name, value, math.tanh(z / 2)))
            bipolar = 2 * p - 1
            if abs(values[0] - bipolar) > 2e-5 or abs(values[1] + bipolar) > 2e-5:
                sys.exit("%s: multi-class values %s, binary score %g" % (name, values, p))
            winner = 32768 if values[0] >= values[1] else 32769
            if multi.get("type") != winner:
                sys.exit("%s: multi-class type %s, not %d" % (name, multi.get("type"), winner))
            for key, target in (("class val map", multi["value"]), ("conf map", multi["confidence"])):
                expected = poly_map(twin[key], values)
                if not close(target, expected, 2e-6):
                    sys.exit("%s: %s gives %.9g, numpy %.9g" % (name, key, target, expected))

            vote = parse(run(tool, "classify", models["gender"], image, graph, "--features"))
            twin = twins["gender"]
            scores = [score for _, score in vote["features"]]
            m = vote["magnitudes"][1]
            logloss = sum(w * m[a] * (1.0 if b == -1 else m[b])
                          for (a, b), w in zip(twin["pairs"], twin["pair weights"]))
            logloss *= twin["score adjust factor"]
            if not close(scores[1], logloss, 1e-5):
                sys.exit("%s: log-loss score %.9g, numpy %.9g" % (name, scores[1], logloss))
            s = sum(w * x for w, x in zip(twin["weights"], scores)) / sum(twin["weights"])
            info = vote["info"]
            if not close(info[1], (1 - s) / 2, 1e-6) or not close(info[2], (1 + s) / 2, 1e-6):
                sys.exit("%s: vote %s for feature scores %s" % (name, info, scores))

            total += 1
            right["binary"] += (p > 0.5) == narrow
            right["vote"] += (info[1] > info[2]) == narrow
            right["rect"] += (scores[0] < 0) == narrow
            right["log-loss"] += (scores[1] < 0) == narrow
    # The dumps refuse modules they do not fit, and unknown flags.
    for args, code, text in (((models["gender"], image, graph, "--windows"), 1,
                              "--windows needs a module over a patch classifier"),
                             ((models["binclass"], image, graph, "--features"), 1,
                              "--features needs a vgc_Classifier"),
                             ((models["binclass"], image, graph, "--window"), 2, "usage")):
        done = subprocess.run([tool, "classify", *args], capture_output=True, text=True)
        if done.returncode != code or text not in done.stderr + done.stdout:
            sys.exit("classify %s: exit %d, %s" % (args[-1], done.returncode, done.stderr))
    print("windows %d, rejected before the last active stage %d" % (checks.windows, checks.rejected))
    if checks.rejected == 0:
        sys.exit("no window was rejected early: the stage-base penalty went unchecked")
    failed = False
    for key, count in right.items():
        print("narrow/wide accuracy %s %d of %d (%.1f %%)" % (key, count, total, 100.0 * count / total))
        failed = failed or count < 0.9 * total
    if failed:
        sys.exit("accuracy below 90 %")


if __name__ == "__main__":
    main()
