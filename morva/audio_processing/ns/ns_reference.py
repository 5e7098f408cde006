#!/usr/bin/env python3
"""Reference model of the noise suppressor, in numpy single precision.

Written from the suppressor's definition alone (window, start-up model,
quantile noise estimate, features, threshold learning, speech probability,
gains, gain map and high band), not from the C++ code. The transform is
numpy's, repacked: the forward transform gives R0, R(n/2) and then Rk, Ik
with Ik = sum x[j] sin(2 pi j k / n); the backward one returns n/2 times
the signal. It prints the values that ns_core_unittest.cc pins:

    python3 ns_reference.py
"""

import math

import numpy as np

f32 = np.float32
EPS = f32(0.0001)


def seq_sum(values):
    """Sum in single precision, in order (as a plain loop adds)."""
    total = f32(0)
    for v in np.asarray(values, dtype=np.float32):
        total = f32(total + v)
    return total


def to_int16(values):
    return np.trunc(np.clip(np.asarray(values, dtype=np.float32), -32768, 32767)).astype(np.int16)


def forward(x):
    n = len(x)
    spectrum = np.fft.rfft(np.asarray(x, dtype=np.float64))
    out = np.empty(n, dtype=np.float32)
    out[0] = spectrum[0].real
    out[1] = spectrum[n // 2].real
    out[2::2] = spectrum[1:n // 2].real
    out[3::2] = -spectrum[1:n // 2].imag
    return out


def backward(a):
    n = len(a)
    spectrum = np.empty(n // 2 + 1, dtype=np.complex128)
    spectrum[0] = a[0]
    spectrum[n // 2] = a[1]
    spectrum[1:n // 2] = a[2::2].astype(np.float64) - 1j * a[3::2].astype(np.float64)
    return (np.fft.irfft(spectrum, n) * (n / 2)).astype(np.float32)


def window(n):
    overlap = n - (80 if n == 128 else 160)
    w = np.zeros(n, dtype=np.float32)
    for i in range(n):
        if i <= overlap:
            w[i] = math.sin(math.pi * i / (2 * overlap))
        elif i <= n - overlap:
            w[i] = 1.0
        else:
            w[i] = w[n - i]
    return w


POLICY = {0: (1.0, 0.5, 0), 1: (1.0, 0.25, 1), 2: (1.1, 0.125, 1), 3: (1.25, 0.09, 1)}


class Ns:
    def __init__(self, fs, mode):
        self.fs = fs
        self.block = 80 if fs == 8000 else 160
        self.n = 128 if fs == 8000 else 256
        self.m = self.n // 2 + 1
        m = self.m
        self.w = window(self.n)
        self.ana = np.zeros(self.n, np.float32)
        self.synt = np.zeros(self.n, np.float32)
        self.hb = np.zeros(self.n, np.float32)
        self.density = np.full((3, m), 0.3, np.float32)
        self.lq = np.full((3, m), 8.0, np.float32)
        self.quantile = np.zeros(m, np.float32)
        self.counter = [66, 133, 200]
        self.updates = 0
        self.smooth = np.ones(m, np.float32)
        self.overdrive, self.floor = f32(POLICY[mode][0]), f32(POLICY[mode][1])
        self.gainmap = POLICY[mode][2]
        self.block_index = -1
        self.update_mode, self.window_length, self.frames_left = 2, 500, 500
        self.lrt_thr, self.flat_thr, self.flat_sign, self.diff_thr = f32(0.5), f32(0.5), f32(1.0), f32(0.5)
        self.weights = [f32(1.0), f32(0.0), f32(0.0)]
        self.noise_prev = np.zeros(m, np.float32)
        self.magn_prev = np.zeros(m, np.float32)
        self.log_lrt = np.full(m, 0.5, np.float32)
        self.prior_speech = f32(0.5)
        self.flatness, self.avg_lrt, self.difference = f32(0.5), f32(0.5), f32(0.5)
        self.normaliser, self.window_energy = f32(0), f32(0)
        self.pause = np.zeros(m, np.float32)
        self.signal_energy = f32(0)
        self.sum_magn = f32(0)
        self.white = f32(0)
        self.init_magn = np.zeros(m, np.float32)
        self.pink_num, self.pink_exp = f32(0), f32(0)
        self.hist_lrt = np.zeros(1000, np.int64)
        self.hist_flat = np.zeros(1000, np.int64)
        self.hist_diff = np.zeros(1000, np.int64)

    # -- noise estimate
    def estimate_noise(self, magn):
        if self.updates < 200:
            self.updates += 1
        lmagn = np.log(magn).astype(np.float32)
        for s in range(3):
            c = f32(self.counter[s])
            for k in range(self.m):
                d = self.density[s, k]
                delta = f32(40) / d if d > 1 else f32(40)
                if lmagn[k] > self.lq[s, k]:
                    self.lq[s, k] = f32(self.lq[s, k] + f32(0.25) * delta / (c + f32(1)))
                else:
                    self.lq[s, k] = f32(self.lq[s, k] - f32(0.75) * delta / (c + f32(1)))
                if abs(f32(lmagn[k] - self.lq[s, k])) < f32(0.01):
                    self.density[s, k] = f32((c * d + f32(50)) / (c + f32(1)))
            if self.counter[s] >= 200:
                self.counter[s] = 0
                if self.updates >= 200:
                    self.quantile = np.exp(self.lq[s]).astype(np.float32)
            self.counter[s] += 1
        if self.updates < 200:
            self.quantile = np.exp(self.lq[2]).astype(np.float32)
        return self.quantile.copy()

    # -- threshold learning
    @staticmethod
    def peak(hist, bin_size, spacing):
        max1 = max2 = 0
        pos1 = pos2 = f32(0)
        for i in range(1000):
            mid = f32((f32(i) + f32(0.5)) * f32(bin_size))
            if hist[i] > max1:
                max2, pos2 = max1, pos1
                max1, pos1 = int(hist[i]), mid
            elif hist[i] > max2:
                max2, pos2 = int(hist[i]), mid
        if abs(pos2 - pos1) < f32(spacing) and max2 > 0.5 * max1:
            max1 += max2
            pos1 = f32(f32(0.5) * (pos1 + pos2))
        return pos1, max1

    def learn(self, flag):
        if flag == 0:
            for hist, value, size in ((self.hist_lrt, self.avg_lrt, 0.1),
                                      (self.hist_flat, self.flatness, 0.05),
                                      (self.hist_diff, self.difference, 0.1)):
                if 0 <= value < f32(1000 * f32(size)):
                    hist[int(value / f32(size))] += 1
            return
        s1 = s2 = s3 = f32(0)
        count = 0
        for i in range(1000):
            mid = f32((f32(i) + f32(0.5)) * f32(0.1))
            c = f32(self.hist_lrt[i])
            if mid <= 1.0:
                s1 = f32(s1 + c * mid)
                count += int(self.hist_lrt[i])
            s2 = f32(s2 + c * mid * mid)
            s3 = f32(s3 + c * mid)
        mean = f32(s1 / f32(count)) if count > 0 else f32(0)
        fluct = f32(s2 / f32(500) - mean * f32(s3 / f32(500)))
        if fluct < f32(0.05):
            self.lrt_thr = f32(1.0)
        else:
            self.lrt_thr = f32(min(max(f32(1.2) * mean, f32(0.2)), f32(1.0)))
        pos, weight = self.peak(self.hist_flat, 0.05, 0.1)
        use_flat = 0 if (weight < 150 or pos < f32(0.6)) else 1
        if use_flat:
            self.flat_thr = f32(min(max(f32(0.9) * pos, f32(0.1)), f32(0.95)))
        pos, weight = self.peak(self.hist_diff, 0.1, 0.2)
        self.diff_thr = f32(min(max(f32(1.2) * pos, f32(0.16)), f32(1.0)))
        use_diff = 0 if (weight < 150 or fluct < f32(0.05)) else 1
        n = f32(1 + use_flat + use_diff)
        self.weights = [f32(1) / n, f32(use_flat) / n, f32(use_diff) / n]
        if self.update_mode >= 1:
            self.hist_lrt[:] = 0
            self.hist_flat[:] = 0
            self.hist_diff[:] = 0

    # -- speech probability
    def speech_probability(self, prior_snr, post_snr):
        a = (f32(1) + f32(2) * prior_snr).astype(np.float32)
        b = (f32(2) * prior_snr / (a + EPS)).astype(np.float32)
        self.log_lrt = (self.log_lrt + f32(0.5) * ((post_snr + f32(1)) * b - np.log(a) - self.log_lrt)).astype(np.float32)
        self.avg_lrt = f32(seq_sum(self.log_lrt) / f32(self.m))

        def indicator(width, arg):
            return f32(f32(0.5) * (f32(np.tanh(f32(width) * arg)) + f32(1)))

        ind_lrt = indicator(8 if self.avg_lrt < self.lrt_thr else 4, f32(self.avg_lrt - self.lrt_thr))
        sign = int(self.flat_sign)
        wide = (sign == 1 and self.flatness > self.flat_thr) or (sign == -1 and self.flatness < self.flat_thr)
        ind_flat = indicator(8 if wide else 4, f32(f32(sign) * f32(self.flat_thr - self.flatness)))
        ind_diff = indicator(8 if self.difference < self.diff_thr else 4, f32(self.difference - self.diff_thr))
        prior = f32(f32(self.weights[0] * ind_lrt) + f32(self.weights[1] * ind_flat) + f32(self.weights[2] * ind_diff))
        self.prior_speech = f32(self.prior_speech + f32(0.1) * f32(prior - self.prior_speech))
        self.prior_speech = f32(min(max(self.prior_speech, f32(0.01)), f32(1)))
        gain_prior = f32(f32(1) - self.prior_speech) / f32(self.prior_speech + EPS)
        return (f32(1) / (f32(1) + gain_prior * np.exp(-self.log_lrt))).astype(np.float32)

    # -- one frame
    def process(self, low, high=None):
        n, m, L = self.n, self.m, self.block
        update_mode = self.update_mode
        self.ana = np.concatenate([self.ana[L:], np.asarray(low, np.float32)])
        if self.fs == 32000:
            self.hb = np.concatenate([self.hb[L:], np.asarray(high, np.float32)])
        x = (self.w * self.ana).astype(np.float32)
        e1 = seq_sum(x * x)
        if e1 == 0:
            out = to_int16(self.synt[:L])
            self.synt = np.concatenate([self.synt[L:], np.zeros(L, np.float32)])
            return out, (to_int16(self.hb[:L]) if self.fs == 32000 else None)
        self.block_index += 1
        bi = self.block_index
        spectrum = forward(x)
        re = np.concatenate([[spectrum[0]], spectrum[2::2], [spectrum[1]]]).astype(np.float32)
        im = np.concatenate([[0], spectrum[3::2], [0]]).astype(np.float32)
        power = (re * re + im * im).astype(np.float32)
        magn = (np.sqrt(power) + f32(1)).astype(np.float32)
        magn[0] = abs(re[0]) + f32(1)
        magn[m - 1] = abs(re[m - 1]) + f32(1)
        self.signal_energy = f32(seq_sum(power) / f32(m))
        self.sum_magn = seq_sum(magn)
        if bi < 50:
            self.init_magn = (self.init_magn + magn).astype(np.float32)
            ks = np.arange(5, m)
            logk = np.log(ks.astype(np.float32)).astype(np.float32)
            logm = np.log(magn[5:]).astype(np.float32)
            S1, S2 = seq_sum(logk), seq_sum(logk * logk)
            S3, S4 = seq_sum(logm), seq_sum(logk * logm)
        # flatness
        geo = f32(np.exp(f32(seq_sum(np.log(magn[1:]).astype(np.float32)) / f32(m))))
        arith = f32(f32(self.sum_magn - magn[0]) / f32(m))
        self.flatness = f32(self.flatness + f32(0.3) * f32(geo / arith - self.flatness))
        noise = self.estimate_noise(magn)
        if bi < 50:
            self.white = f32(self.white + f32(self.sum_magn / f32(m)) * self.overdrive)
            cnt = f32(m - 5)
            D = f32(cnt * S2 - S1 * S1)
            num = f32(f32(S2 * S3 - S1 * S4) / D)
            self.pink_num = f32(self.pink_num + max(num, f32(0)))
            ex = f32(f32(S1 * S3 - cnt * S4) / D)
            self.pink_exp = f32(self.pink_exp + min(max(ex, f32(0)), f32(1)))
            t = f32(bi + 1)
            if self.pink_exp == 0:
                param = np.full(m, self.white, np.float32)
            else:
                amp = f32(np.exp(f32(self.pink_num / t)) * t)
                ex = f32(self.pink_exp / t)
                bins = np.maximum(np.arange(m), 5).astype(np.float32)
                param = (amp / np.power(bins, ex)).astype(np.float32)
            g0 = ((self.init_magn - self.overdrive * param) / (self.init_magn + EPS)).astype(np.float32)
            noise = ((noise * f32(bi) + f32(50 - bi) * param / t) / f32(50)).astype(np.float32)
        if bi < 200:
            self.normaliser = f32(f32(self.normaliser * f32(bi) + self.signal_energy) / f32(bi + 1))
        post = np.where(magn > noise, magn / (noise + EPS) - f32(1), f32(0)).astype(np.float32)
        prev_est = (self.magn_prev / (self.noise_prev + EPS) * self.smooth).astype(np.float32)
        prior = (f32(0.98) * prev_est + f32(f32(1) - f32(0.98)) * post).astype(np.float32)
        # spectral difference
        avg_pause = f32(seq_sum(self.pause) / f32(m))
        avg_magn = f32(self.sum_magn / f32(m))
        dm = (magn - avg_magn).astype(np.float32)
        dp = (self.pause - avg_pause).astype(np.float32)
        cov = f32(seq_sum(dm * dp) / f32(m))
        var_p = f32(seq_sum(dp * dp) / f32(m))
        var_m = f32(seq_sum(dm * dm) / f32(m))
        self.window_energy = f32(self.window_energy + self.signal_energy)
        diff = f32(f32(var_m - f32(cov * cov) / f32(var_p + EPS)) / f32(self.normaliser + EPS))
        self.difference = f32(self.difference + f32(0.3) * f32(diff - self.difference))
        if update_mode >= 1:
            self.frames_left -= 1
            if self.frames_left > 0:
                self.learn(0)
            else:
                self.learn(1)
                self.frames_left = self.window_length
                if update_mode == 1:
                    self.update_mode = 0
                else:
                    self.normaliser = f32(f32(0.5) * f32(self.window_energy / f32(500) + self.normaliser))
                    self.window_energy = f32(0)
        p = self.speech_probability(prior, post)
        gamma = f32(0.9)
        for k in range(m):
            blended = f32(p[k] * self.noise_prev[k] + f32(f32(1) - p[k]) * magn[k])
            cand = f32(gamma * self.noise_prev[k] + f32(f32(1) - gamma) * blended)
            old = gamma
            gamma = f32(0.99) if p[k] > f32(0.2) else f32(0.9)
            if p[k] < f32(0.2):
                self.pause[k] = f32(self.pause[k] + f32(0.05) * f32(magn[k] - self.pause[k]))
            if gamma == old:
                noise[k] = cand
            else:
                noise[k] = f32(gamma * self.noise_prev[k] + f32(f32(1) - gamma) * blended)
                if cand < noise[k]:
                    noise[k] = cand
        cur = np.where(magn > noise, magn / (noise + EPS) - f32(1), f32(0)).astype(np.float32)
        snr = (f32(0.98) * prev_est + f32(f32(1) - f32(0.98)) * cur).astype(np.float32)
        gain = np.clip(snr / (self.overdrive + snr), self.floor, f32(1)).astype(np.float32)
        if bi < 50:
            g0c = np.clip(g0, self.floor, f32(1)).astype(np.float32)
            gain = ((gain * f32(bi) + g0c * f32(50 - bi)) / f32(50)).astype(np.float32)
        self.smooth = gain
        re, im = (re * gain).astype(np.float32), (im * gain).astype(np.float32)
        self.noise_prev, self.magn_prev = noise.copy(), magn.copy()
        packed = np.empty(n, np.float32)
        packed[0], packed[1] = re[0], re[m - 1]
        packed[2::2], packed[3::2] = re[1:m - 1], im[1:m - 1]
        y = (backward(packed) * f32(2.0 / n)).astype(np.float32)
        factor = f32(1)
        if self.gainmap == 1 and bi > 200:
            e2 = seq_sum(y * y)
            g = f32(np.sqrt(f32(e2 / f32(e1 + f32(1)))))
            f1 = f2 = f32(1)
            if g > f32(0.5):
                f1 = f32(f32(1) + f32(1.3) * f32(g - f32(0.5)))
                if f32(g * f1) > f32(1):
                    f1 = f32(f32(1) / g)
            if g < f32(0.5):
                f2 = f32(f32(1) - f32(0.3) * f32(f32(0.5) - max(g, self.floor)))
            factor = f32(self.prior_speech * f1 + f32(f32(1) - self.prior_speech) * f2)
        self.synt = (self.synt + factor * self.w * y).astype(np.float32)
        out = to_int16(self.synt[:L])
        self.synt = np.concatenate([self.synt[L:], np.zeros(L, np.float32)])
        out_hb = None
        if self.fs == 32000:
            bins = m // 4
            P = f32(seq_sum(p[m - bins - 1:m - 1]) / f32(bins))
            G = f32(seq_sum(self.smooth[m - bins - 1:m - 1]) / f32(bins))
            mod = f32(f32(0.5) * f32(f32(1) + f32(np.tanh(f32(f32(2) * P - f32(1))))))
            if P >= f32(0.5):
                ghb = f32(f32(0.25) * mod + f32(0.75) * G)
            else:
                ghb = f32(f32(0.5) * mod + f32(0.5) * G)
            ghb = f32(min(max(ghb, self.floor), f32(1)))
            out_hb = to_int16(self.hb[:L] * ghb)
        return out, out_hb


def pattern(count, seed, lo, hi):
    """The tests' 32-bit linear congruential sequence mapped to [lo, hi]."""
    out, state = [], seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(lo + (state >> 8) % (hi - lo + 1))
    return out


def burst(i, rate):
    """True in the first 300 ms of every second."""
    return i % rate < rate * 3 // 10


def test_signal(frames, fs):
    """The low band: uniform noise of +-2000 with, in the first 300 ms of
    every second, a chord of 500 Hz and 1.3 kHz at 6000 each (1500 each in
    odd seconds); at 32 kHz also the high band: uniform noise of +-1500 with
    a 2 kHz tone at 3000 in the same bursts (the same in the C++ test)."""
    block = 80 if fs == 8000 else 160
    rate = 8000 if fs == 8000 else 16000
    count = frames * block
    noise, noise_hb = pattern(count, 9, -2000, 2000), pattern(count, 10, -1500, 1500)
    low, high = [], []
    for i in range(count):
        t = i / rate
        v, h = noise[i], noise_hb[i]
        if burst(i, rate):
            a = 6000 if (i // rate) % 2 == 0 else 1500
            v += a * math.sin(2 * math.pi * 500 * t) + a * math.sin(2 * math.pi * 1300 * t)
            h += 3000 * math.sin(2 * math.pi * 2000 * t)
        low.append(int(max(-32768, min(32767, math.trunc(v)))))
        high.append(int(max(-32768, min(32767, math.trunc(h)))))
    return low, high


# (rate, mode, frames): what the C++ test runs.
CASES = ((16000, 2, 1000), (8000, 1, 600), (32000, 3, 600), (16000, 0, 600))
# Output energies are pinned over these frame ranges: the start-up model,
# the normaliser's learning, the gain map before the first thresholds,
# after them.
PHASES = ((0, 50), (50, 200), (200, 500), (500, 600))


def main():
    for fs, mode, frames in CASES:
        ns = Ns(fs, mode)
        low, high = test_signal(frames, fs)
        L = ns.block
        out, out_hb = [], []
        learned = []
        for f in range(frames):
            o, h = ns.process(low[f * L:(f + 1) * L], high[f * L:(f + 1) * L])
            out += list(o)
            out_hb += list(h) if h is not None else []
            if f in (499, 999):
                learned.append((ns.lrt_thr, ns.flat_thr, ns.diff_thr, *ns.weights))
        print(f"rate {fs} mode {mode} frames {frames}")
        for thresholds in learned:
            print("  thresholds and weights:", ", ".join(f"{v:.9g}f" for v in thresholds))
        for name, y in (("low", out), ("high", out_hb)):
            if y:
                e = [sum(float(v) ** 2 for v in y[a * L:b * L]) for a, b in PHASES]
                print(f"  {name} energies:", ", ".join(f"{v:.6e}" for v in e))


if __name__ == "__main__":
    main()
