#!/usr/bin/python3
"""Checks `tarseltool kalman` and `tarseltool nn` against numpy.

Kalman filters: 100 random constant-velocity tracks (four states, two
position measurements per step, random initial covariance, process and
measurement noise and time steps) run through a stored est_KalmanReg and a
stored est_KalmanSRIF; every step's state and covariance must equal the
covariance-form update computed here (K = P H^T (H P H^T + R)^-1) within
1e-5 (regular) and 1e-3 (square-root), relative to the values' scale.

Perceptron: a 2-2-1 est_MlpNet whose layers are created at the first recall
from seed 4660 is trained by batch learning on 200 linearly separable 2-D
points (learn factor 1, decay 0.001); it must classify all of them, and its
weights must be within 1e-4 of the same epoch loop run here in single
precision (the 16-bit generator of the initial weights, the piecewise-linear
logistic function, one back-propagation step per sample, epochs until the
error stops falling).

Boosting: enn_MlpNode stumps boosted on a mixture of two one-dimensional
Gaussians (means -1 and 1, deviation 1, equal priors) must reach a training
error within 0.05 of the Bayes error of those parameters.

usage: tarseltool_stats.py TARSELTOOL WORKDIR
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from tarseltool_linalg import kalman_text, parse, store, vec_text  # noqa: E402

F32 = np.float32


def kalman_model(cls, p0, q, r):
    """The constant-velocity model of tarseltool_linalg.py with white
    acceleration noise q and measurement noise r."""
    n = 4
    trans = [[[1.0 if i == j else 0.0, 1.0 if j == i + 2 else 0.0, 0.0] for j in range(n)]
             for i in range(n)]
    proc = [[[0.0] * 5 for _ in range(n)] for _ in range(n)]
    for axis in (0, 1):
        p, v = axis, axis + 2
        proc[p][p] = [0, 0, 0, q / 3, 0]
        proc[p][v] = proc[v][p] = [0, 0, q / 2, 0, 0]
        proc[v][v] = [0, q, 0, 0, 0]
    return kalman_text(p0, r * np.eye(2), trans, proc, 2, 4).replace("est_KalmanSeq", cls)


def kalman_reference(p0, q, r, steps):
    n = 4
    x, p = np.zeros(n), p0.copy()
    h = np.zeros((2, n))
    h[0, 0] = h[1, 1] = 1
    out = []
    for dt, z in steps:
        f = np.eye(n)
        f[0, 2] = f[1, 3] = dt
        qm = np.zeros((n, n))
        for axis in (0, 1):
            pi, vi = axis, axis + 2
            qm[pi, pi] = q / 3 * dt ** 3
            qm[pi, vi] = qm[vi, pi] = q / 2 * dt ** 2
            qm[vi, vi] = q * dt
        x = f @ x
        p = f @ p @ f.T + qm
        s = h @ p @ h.T + r * np.eye(2)
        k = p @ h.T @ np.linalg.inv(s)
        x = x + k @ (z - h @ x)
        p = p - k @ h @ p
        out.append((x.copy(), p.copy()))
    return out


def check_kalman(tool, workdir, failures):
    rng = np.random.default_rng(4660)
    worst = {"reg": 0.0, "srif": 0.0}
    for track in range(100):
        p0 = np.diag(rng.uniform(0.5, 20, size=4))
        q, r = rng.uniform(0.05, 2), rng.uniform(0.01, 1)
        truth = np.concatenate([rng.uniform(-5, 5, size=2), rng.uniform(-2, 2, size=2)])
        steps = []
        for _ in range(20):
            dt = float(F32(rng.choice([0.0625, 0.125, 0.25, 0.5])))
            truth = truth + dt * np.array([truth[2], truth[3], 0, 0])
            steps.append((dt, np.float32(truth[:2] + rng.normal(0, math.sqrt(r), size=2))))
        steps_path = os.path.join(workdir, "track%d.txt" % track)
        with open(steps_path, "w") as f:
            for dt, z in steps:
                f.write("%r %.9g 1 0 0 0 %.9g 0 1 0 0\n" % (dt, z[0], z[1]))
        expected = kalman_reference(p0, q, r, [(dt, z.astype(np.float64)) for dt, z in steps])
        for kind, cls, tolerance in (("reg", "est_KalmanReg", 1e-5),
                                     ("srif", "est_KalmanSRIF", 1e-3)):
            model_path = os.path.join(workdir, "%s%d.txt" % (kind, track))
            store(model_path, text=kalman_model(cls, p0, q, r))
            out, code, err = tool.run(["kalman", kind, model_path, steps_path])
            if code != 0:
                failures.append("kalman %s track %d: exit %d %s" % (kind, track, code, err))
                continue
            blocks = out.split("step ")[1:]
            if len(blocks) != len(steps):
                failures.append("kalman %s track %d: %d steps" % (kind, track, len(blocks)))
                continue
            for k, block in enumerate(blocks):
                got = parse(block.split("\n", 1)[1])
                x, p = expected[k]
                scale = max(1.0, np.abs(x).max(), np.abs(p).max())
                error = max(np.abs(got["x"] - x).max(), np.abs(got["P"] - p).max()) / scale
                worst[kind] = max(worst[kind], error)
                if error > tolerance:
                    failures.append("kalman %s track %d step %d: x %s, numpy %s (error %.3g)" % (
                        kind, track, k + 1, got["x"], x, error))
                    break
    print("kalman: 100 tracks of 20 steps, largest relative error reg %.3g, srif %.3g" % (
        worst["reg"], worst["srif"]))


# The piecewise-linear logistic function of the library, in single precision.
SIGMOID = np.array([
    [4.53979e-05, 5.88967e-05], [7.48462e-05, 9.70967e-05], [0.000123395, 0.000160065],
    [0.000203427, 0.000263846], [0.00033535, 0.000434857], [0.000552779, 0.000716545],
    [0.000911051, 0.00118026], [0.00150118, 0.00194288], [0.00247262, 0.00319503],
    [0.00407014, 0.00524543], [0.00669285, 0.00858818], [0.0109869, 0.0139985],
    [0.0179862, 0.022652], [0.0293122, 0.0362273], [0.0474259, 0.0568646],
    [0.0758582, 0.0866895], [0.119203, 0.126445], [0.182426, 0.173032],
    [0.268941, 0.217199], [0.377541, 0.244919], [0.5, 0.244919],
    [0.622459, 0.217198], [0.731059, 0.173032], [0.817575, 0.126445],
    [0.880797, 0.0866896], [0.924142, 0.0568646], [0.952574, 0.0362272],
    [0.970688, 0.022652], [0.982014, 0.0139986], [0.989013, 0.00858819],
    [0.993307, 0.00524533], [0.99593, 0.00319505], [0.997527, 0.00194275],
    [0.998499, 0.00118041], [0.999089, 0.000716329], [0.999447, 0.000434995],
    [0.999665, 0.00026381], [0.999797, 0.000160098], [0.999877, 9.70364e-05],
    [0.999925, 5.88894e-05]], dtype=F32)


def sigmoid(x):
    x = F32(x)
    segment = np.rint(F32(F32(2) * x) - F32(0.49999))
    if -20 <= segment <= 19:
        k = int(segment)
        return F32(SIGMOID[k + 20, 0] + F32(SIGMOID[k + 20, 1] * F32(x - F32(F32(0.5) * F32(k)))))
    return F32(0.00001) if x < 0 else F32(0.99999)


def exact_sigmoid_check(failures):
    """The table holds the logistic function at multiples of 0.5."""
    for k in range(-20, 20):
        x = k / 2
        if abs(float(sigmoid(x)) - 1 / (1 + math.exp(-x))) > 1e-5:
            failures.append("sigmoid(%g) = %g" % (x, sigmoid(x)))


def next_random(seed):
    x = seed & 0xFFFF or 1
    for _ in range(16):
        bit = bin(x & 0x8013).count("1") & 1
        x = (bit << 15) | (x >> 1)
    return x


def randomize(weights, seed):
    for k in range(len(weights)):
        seed = next_random(seed)
        weights[k] = F32(seed - 32768) / F32(32768)
    return seed


def dot(a, b):
    return F32(sum(float(x) * float(y) for x, y in zip(a, b)))


class Mlp:
    """The 2-2-1 perceptron: each layer randomised from seed 4660 at the
    first recall, thresholds 0."""

    def __init__(self):
        self.layers = []
        for inputs, nodes in ((2, 2), (2, 1)):
            w = np.zeros((nodes, inputs), dtype=F32)
            seed = 4660
            for j in range(nodes):
                seed = randomize(w[j], seed)
            self.layers.append([w, np.zeros(nodes, dtype=F32)])

    def recall(self, x):
        self.acts = [np.asarray(x, dtype=F32)]
        for w, t in self.layers:
            self.acts.append(np.array([sigmoid(F32(dot(w[j], self.acts[-1]) - t[j]))
                                       for j in range(len(t))], dtype=F32))
        return self.acts[-1]

    def learn(self, x, target, factor, decay):
        out = self.recall(x)[0]
        bp = np.array([F32(F32(target) - out)], dtype=F32)
        for c in (1, 0):
            w, t = self.layers[c]
            inputs = self.acts[c]
            acts = self.acts[c + 1]
            new_bp = np.zeros(len(inputs), dtype=F32)
            for j in range(len(t)):
                o = acts[j]
                delta = F32(F32(o * F32(F32(1) - o)) * bp[j])
                step = F32(delta * factor)
                for k in range(len(inputs)):
                    new_bp[k] = F32(new_bp[k] + F32(delta * w[j, k]))
                    w[j, k] = F32(w[j, k] + F32(F32(step * inputs[k]) - F32(decay * w[j, k])))
                t[j] = F32(t[j] - F32(step + F32(decay * t[j])))
            bp = new_bp
        return out

    def batch_learn(self, samples, targets, learn, decay):
        n = len(targets)
        weight = F32(1) / F32(n)
        base = F32(F32(n) * F32(learn))
        factor = F32(weight * base)
        previous, epochs = F32(3.4028235e38), []
        while True:
            total = F32(0)
            for x, target in zip(samples, targets):
                out = self.learn(x, target, factor, decay)
                error = F32(F32(out - F32(target)) * F32(out - F32(target)))
                total = F32(total + F32(error * weight))
            epochs.append(total)
            if not total < previous:
                return epochs
            previous = total


def mlp_text():
    return ("enn_MlpNet 1.01\n1.01\ninnodes = 2\nlayer 0: prenatal 2 nodes \n"
            "layer 1: prenatal 1 nodes \nend_of_list\n")


def check_mlp(tool, workdir, failures):
    rng = np.random.default_rng(7)
    points, targets = [], []
    while len(points) < 200:
        p = rng.uniform(-1, 1, size=2).astype(F32)
        margin = p[0] + 0.5 * p[1] - 0.1
        if abs(margin) < 0.1:
            continue
        points.append(p)
        targets.append(1.0 if margin > 0 else 0.0)
    data_path = os.path.join(workdir, "separable.txt")
    with open(data_path, "w") as f:
        f.write("learn 1 0.001 0\n")
        for p, t in zip(points, targets):
            f.write("%r %.9g %.9g\n" % (t, p[0], p[1]))
    net_path = os.path.join(workdir, "mlp.txt")
    store(net_path, text=mlp_text())
    out_path = os.path.join(workdir, "mlp_trained.txt")
    out, code, err = tool.run(["nn", "train", net_path, data_path, out_path])
    if code != 0:
        failures.append("nn train: exit %d %s" % (code, err))
        return
    epochs = [float(line.split()[3]) for line in out.split("\n") if line.startswith("epoch ")]
    reference = Mlp()
    expected = reference.batch_learn(points, [F32(t) for t in targets], 1, F32(0.001))
    if len(epochs) != len(expected):
        failures.append("nn train: %d epochs, numpy %d" % (len(epochs), len(expected)))
    out, code, err = tool.run(["nn", "recall", out_path, data_path])
    wrong = 0
    for line, target in zip(out.split("\n"), targets):
        wrong += (float(line.split()[2]) > 0.5) != (target > 0.5)
    if code != 0 or wrong:
        failures.append("nn recall: exit %d, %d of 200 misclassified %s" % (code, wrong, err))
    stored = open(out_path).read()
    weights = []
    for w, t in reference.layers:
        for j in range(len(t)):
            weights.append((t[j], w[j]))
    node_texts = stored.split("enn_MlpNode")[1:]
    worst = 0.0
    for (threshold, w), text in zip(weights, node_texts):
        got_threshold = float(text.split("threshold =")[1].split()[0])
        got_w = [float(v) for v in text.split("(")[1].split(")")[0].split(",")]
        worst = max(worst, abs(got_threshold - threshold), *(abs(a - b) for a, b in zip(got_w, w)))
    if len(node_texts) != 3 or worst > 1e-4:
        failures.append("nn weights: %d nodes, largest difference %.3g" % (len(node_texts), worst))
    print("mlp: %d epochs (numpy %d), last error %.6g, largest weight difference %.3g, "
          "%d misclassified" % (len(epochs), len(expected), epochs[-1] if epochs else -1, worst,
                                wrong))


def check_boosting(tool, workdir, failures):
    rng = np.random.default_rng(11)
    data_path = os.path.join(workdir, "mixture.txt")
    with open(data_path, "w") as f:
        for label, mean in ((0, -1.0), (1, 1.0)):
            for v in rng.normal(mean, 1.0, size=200):
                f.write("%d %.9g\n" % (label, v))
    # Equal priors and deviations: the boundary is at 0, the error Phi(-1).
    bayes = 0.5 * math.erfc(1 / math.sqrt(2))
    param_path = os.path.join(workdir, "boost.txt")
    store(param_path, text=(
        "enn_AdaBoostParam enn_AdaBoostParam version = 1.00\nmax classifiers =  5\n"
        "min weight =       0\nseed network =     enn_MlpNode 1.01\nthreshold = 0\n"
        "weight arr = ebs_FloatArr size = 1 ( 1 )\n\nseed learn param = enn_MlpLearnParam "
        "enn_LearnParam version = 1.00 \nenn_MlpLearnParam version = 1.00 \nlearn factor = 0.05\n"
        "decay factor = 0\nmomentum factor = 0\n\n"))
    out_path = os.path.join(workdir, "boosted.txt")
    out, code, err = tool.run(["nn", "train", param_path, data_path, out_path])
    if code != 0:
        failures.append("boosting: exit %d %s" % (code, err))
        return
    error = float(out.split("training error ")[1].split()[0])
    stages = int(out.split("stages ")[1].split()[0])
    if abs(error - bayes) > 0.05 or stages < 1:
        failures.append("boosting: %d stages, training error %.4g, Bayes error %.4g" % (
            stages, error, bayes))
    print("boosting: %d stages, training error %.4g, Bayes error %.4g" % (stages, error, bayes))


def check_bad_input(tool, workdir, failures):
    other = os.path.join(workdir, "other.txt")
    store(other, text=vec_text([1, 2]))
    out, code, err = tool.run(["kalman", "srif", other, other])
    if code == 0 or "holds no object of class 'est_KalmanSRIF'" not in err:
        failures.append("a vector taken for a filter: %d %r" % (code, err))
    out, code, err = tool.run(["nn", "recall", other, other])
    if code == 0 or "holds no object of class 'enn_Net'" not in err:
        failures.append("a vector taken for a network: %d %r" % (code, err))


def main():
    tool_path, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    tool = JobTool(tool_path)
    failures = []
    exact_sigmoid_check(failures)
    check_kalman(tool, workdir, failures)
    check_mlp(tool, workdir, failures)
    check_boosting(tool, workdir, failures)
    check_bad_input(tool, workdir, failures)
    tool.close()
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
