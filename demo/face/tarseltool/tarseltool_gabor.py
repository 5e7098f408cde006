#!/usr/bin/python3
"""Checks `tarseltool gabor` against numpy.

The forward FFT of random square images of side 8 to 512 must match
numpy.fft.fft2 / N², and the reverse transform of that spectrum, centred,
must give the image back. Jets of the spatial cue image at integer and
sub-pixel points of random images are computed here from the kernel
definitions: each wave vector doubled up to the pyramid level where its
wave stays about four pixels long, the complex kernel of that level with
its mean removed, correlated directly with the level image (the tool's
`image pyramid` levels) around the point, turned by the phase factors of the
point inside a level pixel and by the sub-pixel phase; the magnitudes must
agree within 1 % and the phases within 200 codes (65536 a turn) wherever
the magnitude is not negligible. An image of one grating per wave vector of the
bank must give, between the jets at a point and at a point shifted by a
known amount, that shift to 0.1 pixel.

usage: tarseltool_gabor.py TARSELTOOL WORKDIR
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from pgmfile import read_pgm, write_pgm  # noqa: E402


def run(tool, *args):
    out, status, err = tool.run(args)
    if status != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(str(a) for a in args), err))
    return out


def read_spectrum(path):
    with open(path) as f:
        n = int(f.readline())
        values = np.array([float(v) for v in f.read().split()], dtype=np.float64)
    pairs = values.reshape(n, n, 2)
    return pairs[:, :, 0] + 1j * pairs[:, :, 1]


def check_fft(tool, work, rng):
    for n in (8, 16, 32, 64, 128, 256, 512):
        image = rng.integers(0, 256, size=(n, n))
        src = os.path.join(work, "fft%d.pgm" % n)
        write_pgm(src, image)
        out = os.path.join(work, "fft%d.txt" % n)
        back = os.path.join(work, "back%d.txt" % n)
        run(tool, "gabor", "fft", src, out, back)
        expected = np.fft.fft2(image.astype(np.float64)) / (n * n)
        error = np.max(np.abs(read_spectrum(out) - expected))
        if error > 1e-3:
            sys.exit("fft %d: largest difference %g from numpy" % (n, error))
        rebuilt = read_spectrum(back)
        error = np.max(np.abs(rebuilt - image))
        if error > 2e-2:
            sys.exit("fft %d: the reverse transform is %g off the image" % (n, error))
    print("fft: 8 to 512 agree with numpy.fft.fft2 and come back")


def bank(levels, dirs, maximum, factor):
    ks = []
    for i in range(levels):
        length = maximum * factor ** i
        for j in range(dirs):
            angle = j * math.pi / dirs
            ks.append((np.float32(length * math.cos(angle)), np.float32(length * math.sin(angle))))
    return ks


def phase_code(angle):
    return ((int(round(angle * 32768 / math.pi)) + 32768) % 65536) - 32768


def expected_jet(levels_img, width, ks, sigma, prec, x, y, max_level=3):
    xi, yi = int(round(x)), int(round(y))
    dx, dy = x - xi, y - yi
    mags, phases = [], []
    for kx, ky in ks:
        kx, ky = float(kx), float(ky)
        px, py, level = kx, ky, 0
        while level < max_level and 4 * (px * px + py * py) <= 2.4676478403823667:
            px, py, level = 2 * px, 2 * py, level + 1
        p2, s2 = px * px + py * py, sigma * sigma
        u = 1 + math.floor(0.77 * prec * math.sqrt(2 * s2 / p2))
        wl = width >> level
        if u >= wl:
            u = wl - 1
        v = u if u % 2 == 1 else u + 1
        h = v // 2
        r = np.arange(v)
        ddy = (r - h)[:, None]
        ddx = (h - r)[None, :]
        kernel = (p2 / s2) * np.exp(-p2 * (ddx ** 2 + ddy ** 2) / (2 * s2)) * \
            np.exp(1j * (ddx * px + ddy * py))
        kernel = kernel - kernel.mean()
        img = levels_img[level].astype(np.float64)
        hl, wl2 = img.shape
        gx = ((xi >> level) - h) % wl2
        gy = ((yi >> level) - h) % hl
        rows = (gy + np.arange(v)) % hl
        cols = (gx + np.arange(v)) % wl2
        section = img[np.ix_(rows, cols)]
        raw = np.sum(section * kernel)
        n = 1 << level
        z0 = (n - 1) / 2
        mx, my = xi & (n - 1), yi & (n - 1)
        z = raw * np.exp(1j * (mx - z0) * kx) * np.exp(-1j * (my - z0) * ky)
        mags.append(abs(z))
        code = phase_code(math.atan2(z.imag, z.real))
        if dx != 0 or dy != 0:
            code = ((code + phase_code(dx * kx - dy * ky) + 32768) % 65536) - 32768
        phases.append(code)
    mags = np.array(mags)
    norm = math.sqrt(float(np.sum(mags ** 2)))
    return (mags / norm if norm > 0 else mags), phases


def check_jets(tool, work, rng):
    width = 64
    params = [(5, 8, 1.5708, 0.7071, 6.2832, 1.0), (3, 4, 1.2, 0.5, 3.0, 2.0)]
    points = [(20, 33), (0, 0), (63, 5), (40.3, 17.6), (10.5, 50.25)]
    checked = 0
    for case in range(3):
        smooth = rng.integers(0, 256, size=(width, width)).astype(np.float64)
        smooth = (smooth + np.roll(smooth, 1, 0) + np.roll(smooth, 1, 1)) / 3
        image = np.clip(smooth, 0, 255).astype(np.uint8)
        src = os.path.join(work, "jet%d.pgm" % case)
        write_pgm(src, image)
        pyr = os.path.join(work, "pyr%d" % case)
        os.makedirs(pyr, exist_ok=True)
        run(tool, "image", "pyramid", src, 4, pyr)
        levels_img = [read_pgm(os.path.join(pyr, "level%d.pgm" % i), exact=True).astype(np.int64)
                      for i in range(4)]
        for levels, dirs, maximum, factor, sigma, prec in params:
            ks = bank(levels, dirs, maximum, factor)
            for x, y in points:
                out = run(tool, "gabor", "jet", src, x, y, levels, dirs, maximum, factor, sigma,
                          prec)
                got = [line.split() for line in out.splitlines()]
                mags, phases = expected_jet(levels_img, width, ks, sigma, prec, x, y)
                if len(got) != len(ks):
                    sys.exit("jet at (%s, %s): %d coefficients, expected %d" %
                             (x, y, len(got), len(ks)))
                for i, (_, mag, phase) in enumerate(got):
                    mag, phase = float(mag), int(phase)
                    if mags[i] < 0.02:
                        if abs(mag - mags[i]) > 2e-4:
                            sys.exit("jet %d at (%s, %s): magnitude %g, expected %g" %
                                     (i, x, y, mag, mags[i]))
                        continue
                    if abs(mag - mags[i]) > 0.01 * mags[i]:
                        sys.exit("jet %d at (%s, %s): magnitude %g, expected %g" %
                                 (i, x, y, mag, mags[i]))
                    diff = ((phase - phases[i] + 32768) % 65536) - 32768
                    if abs(diff) > 200:
                        sys.exit("jet %d at (%s, %s): phase %d, expected %d" %
                                 (i, x, y, phase, phases[i]))
                    checked += 1
    print("jets: %d coefficients agree with the numpy correlations" % checked)


def check_shift(tool, work, rng):
    # One grating per wave vector of the tool's bank, random phases, so that
    # every kernel meets its own frequency.
    n = 128
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float64)
    image = np.full((n, n), 128.0)
    for kx, ky in bank(5, 8, 1.5707963, 0.70710678):
        image += 3 * np.cos(float(kx) * xx - float(ky) * yy + rng.uniform(0, 2 * math.pi))
    src = os.path.join(work, "grating.pgm")
    write_pgm(src, np.clip(np.round(image), 0, 255))
    for sx, sy in ((1.3, -0.7), (-2.0, 0.5), (0.4, 1.6)):
        out = run(tool, "gabor", "disp", src, 64, 60, sx, sy).split()
        dx, dy, sim = float(out[1]), float(out[2]), float(out[4])
        # phase1 - phase2 = kx·dx - ky·dy, and the phases grow with kx·x -
        # ky·y: the second point lies at -disp.
        if abs(dx + sx) > 0.1 or abs(dy + sy) > 0.1:
            sys.exit("shift (%g, %g): disp (%g, %g)" % (sx, sy, dx, dy))
        if sim < 0.8:
            sys.exit("shift (%g, %g): similarity %g" % (sx, sy, sim))
    print("disp: three grating shifts recovered within 0.1 pixel")


def main():
    tool, work = JobTool(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(9)
    check_fft(tool, work, rng)
    check_jets(tool, work, rng)
    check_shift(tool, work, rng)


if __name__ == "__main__":
    main()
