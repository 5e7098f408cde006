#!/usr/bin/python3
"""Checks the video processing module against numpy models of its formulas:
frames made here go through vpmtool (demo/video/vpmtool), and the frame
statistics, brightness warnings, denoised and deflickered pictures must
equal the models' exactly, the content metrics within 1e-6 of them
(relative), with and without the SIMD sums.

usage: video_processing_test.py PATH_TO_VPMTOOL
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

PROB_Q11 = [102, 205, 410, 614, 819, 1024, 1229, 1434, 1638, 1843, 1946,
            1987]


def i420_length(w, h):
    return w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)


def make_frames(w, h, count, seed, kind="texture", beat_hz=0.0):
    rng = np.random.default_rng(seed)
    base = rng.integers(0, 256, size=(h + 64, w + 64)).astype(np.float64)
    # Smooth the noise into a texture.
    k = np.ones(5) / 5
    base = np.apply_along_axis(lambda r: np.convolve(r, k, "same"), 1, base)
    base = np.apply_along_axis(lambda c: np.convolve(c, k, "same"), 0, base)
    frames = []
    for n in range(count):
        dx, dy = (2 * n) % 64, n % 64
        y = base[dy:dy + h, dx:dx + w].copy()
        if kind == "bright":
            y[:, :] = 100
            y.flat[:int(0.4 * w * h)] = 240
        elif kind == "dark":
            y = y * 0.1 + 5
        elif kind == "black":
            y[:, :] = 0
        if beat_hz:
            y = (y - y.mean()) * 0.5 + 100 + 20 * math.cos(
                2 * math.pi * beat_hz * n / 30.0)
        y8 = np.clip(np.rint(y), 0, 255).astype(np.uint8)
        chroma = rng.integers(0, 256, size=2 * ((w + 1) // 2) * ((h + 1) // 2),
                              dtype=np.uint8)
        frames.append(np.concatenate([y8.ravel(), chroma]))
    return frames


def run_tool(tool, mode, w, h, frames, extra=()):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.yuv")
        dst = os.path.join(d, "out.yuv")
        with open(src, "wb") as f:
            for fr in frames:
                f.write(fr.tobytes())
        out = subprocess.run([tool, mode, str(w), str(h), src, dst] +
                             list(extra), capture_output=True, text=True,
                             check=False, timeout=600)
        if out.returncode != 0:
            raise AssertionError("vpmtool %s: %s" % (mode, out.stderr))
        pictures = []
        if os.path.exists(dst):
            data = np.fromfile(dst, dtype=np.uint8)
            n = i420_length(w, h)
            pictures = [data[i * n:(i + 1) * n] for i in range(len(data) // n)]
        return [l.split() for l in out.stdout.splitlines()], pictures


def model_stats(y, w, h):
    pixels = w * h
    e = 3 if pixels >= 307200 else 2 if pixels >= 101376 else \
        1 if pixels > 25343 else 0
    s = 1 << e
    sampled = y.reshape(h, w)[::s, ::s].astype(np.int64)
    hist = np.bincount(sampled.ravel(), minlength=256)
    total = int(sampled.sum())
    num = pixels // (s * s)
    return total, num, total // num, e, hist


def check_stats(tool, failures):
    for (w, h) in [(640, 480), (352, 288), (176, 144), (175, 143), (160, 120)]:
        frames = make_frames(w, h, 2, w)
        lines, _ = run_tool(tool, "stats", w, h, frames)
        for fr, line in zip(frames, lines):
            total, num, mean, e, hist = model_stats(fr[:w * h], w, h)
            got = [int(v) for v in line[2:]]
            if got[:4] != [total, num, mean, e] or got[4:] != list(hist):
                failures.append("stats %dx%d: %r != %r" %
                                (w, h, got[:4], [total, num, mean, e]))


def model_brightness(frames, w, h):
    bright = dark = 0
    results = []
    for fr in frames:
        total, n, mean, _, hist = model_stats(fr[:w * h], w, h)
        prop_low = hist[:20].sum() / n
        prop_high = hist[230:].sum() / n
        if prop_high >= 0.4:
            bright += 1
            dark = 0
        elif 90 <= mean <= 170:
            bright = dark = 0
        else:
            dev = math.sqrt(sum(int(hist[i]) * (i - mean) ** 2
                                for i in range(256)) / n)
            p05, med, p95 = 0, 140, 255
            cum = 0
            for i in range(256):
                cum += int(hist[i])
                if cum < 0.05 * n:
                    p05 = i
                if cum < 0.5 * n:
                    med = i
                if cum < 0.95 * n:
                    p95 = i
            if dev < 55 and p05 < 50:
                dark = dark + 1 if (med < 60 or mean < 80 or p95 < 130 or
                                    prop_low > 0.2) else 0
            else:
                dark = 0
            if dev < 52 and p95 > 200 and med > 160:
                bright = bright + 1 if (med > 185 or mean > 185 or
                                        p05 > 140 or prop_high > 0.25) else 0
            else:
                bright = 0
        results.append(1 if dark > 2 else 2 if bright > 2 else 0)
    return results


def check_brightness(tool, failures):
    w, h = 176, 144
    for kind in ("bright", "dark", "texture"):
        frames = make_frames(w, h, 5, 3, kind)
        lines, _ = run_tool(tool, "brightness", w, h, frames)
        got = [int(l[2]) for l in lines]
        want = model_brightness(frames, w, h)
        if got != want:
            failures.append("brightness %s: %r != %r" % (kind, got, want))
    if model_brightness(make_frames(w, h, 3, 3, "bright"), w, h)[2] != 2:
        failures.append("brightness model: 40 % bright is no warning")


def model_denoise(frames, w, h):
    m1 = np.zeros(w * h, dtype=np.int64)
    m2 = np.zeros(w * h, dtype=np.int64)
    outs, counts = [], []
    for fr in frames:
        p = fr[:w * h].astype(np.int64)
        m1 = (179 * m1 + 77 * 256 * p) >> 8
        m2 = ((179 * m2 + 77 * 256 * p * p) & 0xFFFFFFFF) >> 8
        var = m2 - (((m1 * m1) & 0xFFFFFFFF) >> 8)
        dev = p * 256 - m1
        keep = (var < 19200) & (((dev * dev) >> 8) < 19200)
        y = np.where(keep, m1 >> 8, p).astype(np.uint8)
        outs.append(np.concatenate([y, fr[w * h:]]))
        counts.append(int(keep.sum()))
    return outs, counts


def check_denoise(tool, failures):
    w, h = 176, 144
    rng = np.random.default_rng(5)
    still = make_frames(w, h, 1, 9)[0]
    frames = []
    for n in range(30):
        fr = still.copy()
        noise = rng.integers(-6, 7, size=w * h)
        fr[:w * h] = np.clip(fr[:w * h].astype(int) + noise, 0, 255)
        if n == 25:
            fr[:w * h // 3] = 255 - fr[:w * h // 3]
        frames.append(fr)
    lines, pictures = run_tool(tool, "denoise", w, h, frames)
    outs, counts = model_denoise(frames, w, h)
    got = [int(l[2]) for l in lines]
    if got != counts:
        failures.append("denoise counts %r != %r" % (got, counts))
    for n, (a, b) in enumerate(zip(pictures, outs)):
        if not np.array_equal(a, b):
            failures.append("denoise picture %d differs" % n)
    if counts[24] < w * h * 0.9 or counts[25] > w * h * 0.8:
        failures.append("denoise: replaced %d still, %d after a change" %
                        (counts[24], counts[25]))


class DeflickerModel:
    def __init__(self):
        self.means = [0] * 32
        self.ts = [0] * 32
        self.rate = 0
        self.length = 0
        q = [0] + [(p * 255 + 1024) >> 11 for p in PROB_Q11] + [255]
        self.hist = [list(q) for _ in range(15)]

    def rate_over(self, frames):
        if frames > 1 and self.ts[frames - 1] != 0:
            span = (self.ts[0] - self.ts[frames - 1]) & 0xFFFFFFFF
            return 0 if span == 0 else (frames - 1) * 1440000 // span
        if self.ts[1] != 0:
            span = (self.ts[0] - self.ts[1]) & 0xFFFFFFFF
            return 0 if span == 0 else 1440000 // span
        return 0

    def detect(self):
        n = self.length
        if n < 2:
            return 2
        mean = (sum(self.means[:n]) + n // 2) // n

        def state(v):
            return (1 if v >= mean + 160 else 0) - (1 if v <= mean - 160 else 0)
        crossings = 0
        last = state(self.means[0])
        for i in range(1, n):
            s = state(self.means[i])
            if last == 0:
                last = -s
            if s != 0 and s + last == 0:
                crossings += 1
                last = s
        span = (self.ts[0] - self.ts[n - 1]) & 0xFFFFFFFF
        if span == 0 or self.rate <= 0:
            return 2
        est = crossings * 720000 // span
        if est <= 32:
            return 2
        alias, share = est, True
        while True:
            if abs(alias - 1600) <= 39 or abs(alias - 1920) <= 39:
                return 1
            if alias >= 1960:
                return 0
            alias += self.rate - 2 * est if share else 2 * est
            share = not share

    def process(self, y, w, h, ts, stats_sum, stats_num):
        self.means = [(stats_sum << 4) // stats_num] + self.means[:31]
        self.ts = [ts] + self.ts[:31]
        self.rate = self.rate_over(32)
        length = 1 if self.rate == 0 else 2 * self.rate // 32
        if length >= 32:
            self.length = 0
            return y
        self.length = length
        self.rate = self.rate_over(length)
        if self.detect() != 1:
            return y
        img = y.reshape(h, w)
        sorted_px = np.sort(img[::8, :].ravel())
        count = sorted_px.size
        quants = [0] + [int(sorted_px[(count * p) >> 11]) for p in PROB_Q11] \
            + [255]
        self.hist = [quants] + self.hist[:14]
        memory = min(max((self.rate + 32) >> 5, 1), 15)
        target = []
        for q in range(14):
            lo = min(self.hist[f][q] for f in range(memory))
            hi = max(self.hist[f][q] for f in range(memory))
            if q < 9:
                wq = 16384 + 2048 * q
                target.append((wq * hi + (32768 - wq) * lo) >> 8)
            else:
                target.append(hi << 7)
        lut = [0] * 256
        for i in range(1, 14):
            a, b = quants[i - 1], quants[i]
            rise = target[i] - target[i - 1]
            step = 0 if a == b else (rise & 0xFFFFFFFF) // (b - a)
            level = target[i - 1]
            for v in range(a, b + 1):
                lut[v] = min((level + 64) >> 7, 255)
                level += step
        return np.array(lut, dtype=np.uint8)[y]


def check_deflicker(tool, failures):
    w, h = 160, 120
    for beat, expect_change in ((10, True), (15, False)):
        frames = make_frames(w, h, 80, 11, beat_hz=beat)
        lines, pictures = run_tool(tool, "deflicker", w, h, frames)
        model = DeflickerModel()
        changed = 0
        for n, fr in enumerate(frames):
            total, num, _, _, _ = model_stats(fr[:w * h], w, h)
            y = model.process(fr[:w * h].copy(), w, h, 3000 * (n + 1), total,
                              num)
            if n >= len(pictures) or not np.array_equal(pictures[n][:w * h],
                                                        y):
                failures.append("deflicker %d Hz: picture %d differs" %
                                (beat, n))
                break
            got = [int(v) for v in lines[n][2:]]
            if got != [0, model.rate, model.length]:
                failures.append("deflicker %d Hz frame %d: %r != %r" %
                                (beat, n, got, [0, model.rate, model.length]))
                break
            changed += int(not np.array_equal(y, fr[:w * h]))
        if (changed > 30) != expect_change:
            failures.append("deflicker %d Hz: %d frames changed" %
                            (beat, changed))


def model_metrics(frames, w, h):
    skip = 4 if (w >= 1920 and h >= 1080) else 2 if (w >= 704 and h >= 576) \
        else 1
    cols = (w - 16) & ~15
    prev = None
    motion = np.float32(0)
    out = []
    for fr in frames:
        y = fr[:w * h].reshape(h, w).astype(np.int64)
        rows = np.arange(8, h - 8, skip)
        c = y[rows, 8:8 + cols]
        a = y[rows - 1, 8:8 + cols]
        b = y[rows + 1, 8:8 + cols]
        l = y[rows, 7:7 + cols]
        r = y[rows, 9:9 + cols]
        full = int(np.abs(4 * c - a - b - l - r).sum())
        hor = int(np.abs(2 * c - l - r).sum())
        ver = int(np.abs(2 * c - a - b).sum())
        luma = int(c.sum())
        if luma == 0:
            sp = [np.float32(0)] * 3
        else:
            fl = np.float32(luma)
            sp = [np.float32(full >> 2) / fl, np.float32(hor >> 1) / fl,
                  np.float32(ver >> 1) / fl]
        if prev is not None:
            pc = prev[rows, 8:8 + cols]
            diff = int(np.abs(c - pc).sum())
            count = np.float32(c.size)
            motion = np.float32(0)
            if diff != 0:
                mean = np.float32(luma) / count
                contrast = np.float32(int((c * c).sum())) / count - mean * mean
                if contrast > 0:
                    motion = (np.float32(diff) / count) / np.sqrt(contrast)
        out.append([motion] + sp)
        prev = y
    return out


def check_metrics(tool, failures):
    for (w, h) in [(176, 144), (704, 576), (175, 143)]:
        frames = make_frames(w, h, 4, 13)
        frames.append(make_frames(w, h, 1, 13, "black")[0])
        want = model_metrics(frames, w, h)
        for extra in ([], ["--plain"]):
            lines, _ = run_tool(tool, "metrics", w, h, frames, extra)
            for n, (line, m) in enumerate(zip(lines, want)):
                got = [float(v) for v in line[2:]]
                for g, e in zip(got, m):
                    if abs(g - float(e)) > 1e-6 * max(1.0, abs(float(e))):
                        failures.append("metrics %dx%d%s frame %d: %r != %r" %
                                        (w, h, " plain" if extra else "", n,
                                         got, [float(v) for v in m]))
                        break


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = []
    for check in (check_stats, check_brightness, check_denoise,
                  check_deflicker, check_metrics):
        check(sys.argv[1], failures)
    for f in failures[:20]:
        print("FAILED:", f)
    if failures:
        return 1
    print("video processing: statistics, brightness, denoiser, deflicker and "
          "metrics match the models")
    return 0


if __name__ == "__main__":
    sys.exit(main())
