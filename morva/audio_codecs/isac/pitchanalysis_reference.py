#!/usr/bin/python3
"""Reference model of two steps of the iSAC pitch analysis, in numpy.

Written from the analysis's definition, not from the C++ code: the Newton
step on the four pitch gains (gradient and Hessian of the weighted output
energy, the gain-fluctuation and spectral penalties, the step solved with
numpy's general solver in place of the in-place factorisation, the limits
0 and 0.45) and the weighting filter (windowed autocorrelation per 60-sample
sub-frame, the linear-prediction polynomial from the Toeplitz normal
equations in place of the recursion, bandwidth expansion by 0.9, and the
filters A(z)/A(z/0.9) and A(z/0.9)). It prints the figures that
pitchanalysis_unittest.cc pins:

    /usr/bin/python3 pitchanalysis_reference.py
"""

import math

import numpy as np

SAMPLES = 264  # a frame and its lookahead

FLUCTUATION = np.array([
    [0.29714285714286, -0.30857142857143, -0.05714285714286, 0.05142857142857,
     0.01714285714286],
    [-0.30857142857143, 0.67428571428571, -0.27142857142857, -0.14571428571429,
     0.05142857142857],
    [-0.05714285714286, -0.27142857142857, 0.65714285714286, -0.27142857142857,
     -0.05714285714286],
    [0.05142857142857, -0.14571428571429, -0.27142857142857, 0.67428571428571,
     -0.30857142857143],
    [0.01714285714286, 0.05142857142857, -0.05714285714286, -0.30857142857143,
     0.29714285714286],
])


def pattern(count, seed, lo, hi):
    """The tests' 32-bit linear congruential sequence mapped to [lo, hi]."""
    out = []
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) % (1 << 32)
        out.append(lo + (state >> 8) % (hi - lo + 1))
    return out


# ---- the Newton step on the gains ----

def step_inputs(alphas):
    """A pre-filter output o and derivatives d: d[k] is -alpha[k] times o over
    sub-frame k and the 24 samples after it, plus a small pattern of its own
    everywhere."""
    o = np.array(pattern(SAMPLES, 1, -3000, 3000), dtype=float)
    d = np.zeros((4, SAMPLES))
    for k in range(4):
        noise = pattern(SAMPLES, 11 + k, -300, 300)
        for n in range(SAMPLES):
            d[k][n] = noise[n]
            if 60 * k <= n < 60 * k + 84:
                d[k][n] += -alphas[k] * o[n]
    return o, d


def gain_step(o, d, wn, old_gain, g):
    g = np.array(g, dtype=float)
    grad = wn * (d @ o)
    h = wn * (d @ d.T)
    grad += 3.0 * (FLUCTUATION[1:, 0] * old_gain + FLUCTUATION[1:, 1:] @ g)
    h += 3.0 * FLUCTUATION[1:, 1:]
    for k in range(4):
        t = 1.0 / (1.0 - g[k])
        w = 1.33 if k == 3 else 1.0
        grad[k] += w * 0.005 * t * t
        h[k][k] += 2.0 * w * t * 0.005 * t * t
    g = g + np.linalg.solve(h, -grad)
    return np.clip(g, 0.0, 0.45), g


STEP_CASES = [
    # (alphas, wn as a multiple of 1/energy(o), old gain, gains before)
    ([0.6, 0.6, 0.6, 0.6], 0.25, 0.0, [0.0, 0.45, 0.2, 0.1]),  # all inside
    ([3.0, -6.0, 0.8, 2.5], 1.0, 0.3, [0.27, 0.05, 0.27, 0.40]),  # both limits
    ([0.8, 0.5, 0.9, 0.3], 1.0, 0.1, [0.27, 0.27, 0.27, 0.27]),  # all above
]


# ---- the weighting filter ----

def window():
    out = []
    for i in range(240):
        t = i + 0.5
        s = math.sin(3.14159265 * (0.7 * t * t / 57600 + 0.3 * t / 240))
        out.append(s * s)
    return np.array(out)


def lpc(r):
    """A(z) of order 6 from the normal equations."""
    big_r = np.array([[r[abs(i - j)] for j in range(6)] for i in range(6)])
    return np.concatenate(([1.0], np.linalg.solve(big_r, -np.array(r[1:7]))))


def weighting_frames(frames):
    win = window()
    previous = np.zeros(240)
    weighted_history = [0.0] * 6
    results = []
    for frame in frames:
        b = np.concatenate((previous, frame))
        previous = np.array(frame)
        weighted, whitened = [], []
        for n in range(4):
            seg = b[60 + 60 * n:300 + 60 * n] * win
            r = [float(np.dot(seg[:240 - lag], seg[lag:])) for lag in range(7)]
            r[0] = 1.01 * r[0] + 1.0
            a = lpc(r)
            ar = a * 0.9 ** np.arange(7)
            for m in range(240 + 60 * n, 300 + 60 * n):
                past = b[m - 6:m + 1][::-1]  # x[m], x[m-1], ..., x[m-6]
                y = float(np.dot(a, past))
                out = weighted_history + weighted
                w = y - sum(ar[j] * out[-j] for j in range(1, 7))
                weighted.append(w)
                whitened.append(float(np.dot(ar, past)))
        weighted_history = weighted[-6:]
        results.append((weighted, whitened))
    return results


def weighting_input():
    noise = pattern(480, 2, -2000, 2000)
    return [[noise[240 * f + i] + 100 * ((7 * (240 * f + i)) % 40 - 20)
             for i in range(240)] for f in range(2)]


PICKS = list(range(0, 240, 30)) + [239]


def main():
    np.set_printoptions(precision=17)
    o, _ = step_inputs([0, 0, 0, 0])
    energy = float(o @ o)
    print("// gain steps: clamped gains, then the unclamped ones")
    for alphas, wn_factor, old_gain, g in STEP_CASES:
        o, d = step_inputs(alphas)
        clamped, raw = gain_step(o, d, wn_factor / energy, old_gain, g)
        print("{" + ", ".join(repr(v) for v in clamped) + "},  // " +
              ", ".join("%.6f" % v for v in raw))
    print("// weighting filter, samples", PICKS)
    for f, (weighted, whitened) in enumerate(weighting_frames(weighting_input())):
        print("// frame", f)
        print("{" + ", ".join(repr(weighted[i]) for i in PICKS) + "},")
        print("{" + ", ".join(repr(whitened[i]) for i in PICKS) + "},")


if __name__ == "__main__":
    main()
