#!/usr/bin/python3
"""Checks `tarseltool gabor transform` and `gabor template` against numpy.

Every frequency-domain transform is computed here from its definition: the
spectrum of the image (numpy.fft.fft2 / N², centred), each wave vector's
DC-free Gaussian response sampled on its g × g window around the centre
frequency (shifted inside the spectrum), the window transformed back, the
carrier of the window's centre restored, and for the homogeneous kinds the
periodic upsampling to full size and the per-pixel normalisation. The
homogeneous responses are compared pixel by pixel, the pyramid responses at
their levels: magnitudes within 1 % (of a unit jet, or of the level's
largest) and phases within 300 codes (65536 a turn) wherever the magnitude
is not negligible. The pyramid and homogeneous jets at the tool's three
points must agree within the same tolerances; the spatial cue image's jets,
made with spatial kernels on an image pyramid, must point the same way
(normalised magnitudes' product at least 0.99) and agree in the phases of
their strong coefficients. Packed templates at a graph's nodes must compare
as the float jets do.

usage: tarseltool_gabortrf.py TARSELTOOL WORKDIR
"""
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tarseltool_graph import write_graph  # noqa: E402
from tarselrun import run  # noqa: E402

UNITS = 65536.0 / (2.0 * math.pi)
BANK = (5, 8, 1.5707963, 0.70710678, 6.2831853, 10.0)


def wrap(values):
    return ((np.asarray(values, dtype=np.int64) + 32768) % 65536) - 32768


def bank(levels, directions, maximum, factor, sigma, precision):
    ks = []
    for i in range(levels):
        length = maximum * factor ** i
        for j in range(directions):
            angle = j * math.pi / directions
            ks.append((float(np.float32(length * math.cos(angle))),
                       float(np.float32(length * math.sin(angle)))))
    return ks, float(np.float32(sigma)), float(np.float32(precision))


def kernel(k, sigma, precision, width):
    kx, ky = k
    k2 = kx * kx + ky * ky
    s2 = sigma * sigma
    dk = 2.0 * math.pi / width
    n = min(int(math.sqrt(2.0 * k2 / (s2 * dk * dk)) * precision) + 1, width // 8)
    g = 1
    if n >= 2:
        while g < n:
            g *= 2
    g = min(g, width)
    h = g // 2
    mx, my = int(kx / dk), int(ky / dk)
    ox, oy = mx * dk, my * dk
    z = width // 2
    left, right, top, bottom = z + mx - h, z + mx + h, z - my - h, z - my + h
    if left < 0:
        ox, left = (mx - left) * dk, 0
    elif right > width:
        ox, left = (mx - (right - width)) * dk, left - (right - width)
    if top < 0:
        oy, top = (my + top) * dk, 0
    elif bottom > width:
        oy, top = (my + (bottom - width)) * dk, top - (bottom - width)
    d = -s2 / (2.0 * k2)
    r = np.arange(g)[:, None]
    q = np.arange(g)[None, :]
    wy = oy + h * dk - r * dk
    wx = ox - h * dk + q * dk
    values = 2.0 * math.pi * (np.exp(d * ((wx - kx) ** 2 + (wy - ky) ** 2))
                              - np.exp(d * (wx * wx + wy * wy + k2)))
    return g, left, top, (float(np.float32(ox)), float(np.float32(oy))), values


def raw_responses(image, ks, sigma, precision):
    width = image.shape[0]
    spectrum = np.fft.fftshift(np.fft.fft2(image.astype(np.float64)) / (width * width))
    out = []
    for k in ks:
        g, left, top, offset, values = kernel(k, sigma, precision, width)
        window = spectrum[top:top + g, left:left + g] * values
        out.append((g * g * np.fft.ifft2(np.fft.ifftshift(window)), offset))
    return out


def phase_codes(z):
    return wrap(np.rint(np.angle(z) * 32768.0 / math.pi))


def pyramid(raw, offset, width):
    g = raw.shape[0]
    codes = phase_codes(raw)
    ox, oy = offset
    if ox != 0.0 or oy != 0.0:
        f = float(width // g)
        dc = int(wrap(round_even(f * ox * UNITS)))
        rows = np.array([round_even((g - i) * oy * f * UNITS) for i in range(g)])
        codes = wrap(codes + rows[:, None] + np.arange(g)[None, :] * dc)
    return np.abs(raw), codes


def round_even(x):
    return int(np.rint(x))


def upsample(raw, offset, width):
    g = raw.shape[0]
    mag = np.abs(raw)
    ph = phase_codes(raw)
    ratio = width // g
    e = 1
    if ratio - 1 > 2:
        e = 2
        while (1 << e) < ratio - 1:
            e += 1
    s = 1 << e
    t = np.float32(1.0 / s)
    ox, oy = offset
    sc = round_even(ox * s * UNITS)
    c1 = round_even(ox * UNITS)
    m = np.arange(width)
    u = m >> e
    phi = m & (ratio - 1)
    nxt = (u + 1) % g
    w = (phi * t)[:, None]
    bmag = w * mag[nxt] + (1.0 - w) * mag[u]
    bph = wrap(ph[u] + (wrap(ph[nxt] - ph[u]) >> e) * phi[:, None])
    rows = np.array([round_even((width - mm) * oy * UNITS) for mm in m])
    x = np.arange(width)
    j = x >> e
    kk = x & (s - 1)
    j1 = (j + 1) % g
    omag = bmag[:, j] + kk * t * (bmag[:, j1] - bmag[:, j])
    oph = wrap(bph[:, j] + rows[:, None] + j * sc
               + kk * ((wrap(bph[:, j1] - bph[:, j]) >> e) + c1))
    return omag, oph


def read_pgm16(path):
    data = open(path, "rb").read()
    header, rest = data.split(b"\n", 1)
    size, rest = rest.split(b"\n", 1)
    maxval, pixels = rest.split(b"\n", 1)
    assert header == b"P5" and maxval == b"65535", path
    w, h = (int(v) for v in size.split())
    return np.frombuffer(pixels, dtype=">u2").astype(np.int64).reshape(h, w)


def read_output(text):
    scales, jets = {}, {}
    for line in text.splitlines():
        f = line.split()
        if f[0] == "image":
            scales[int(f[1])] = float(f[4])
        elif f[0] == "jet":
            jet = jets.setdefault((float(f[1]), float(f[2])), {})
            jet[int(f[3])] = (float(f[4]), int(f[5]) if len(f) > 5 else None)
    return scales, jets


def ours(outdir, scales, index, phases):
    mag = read_pgm16(os.path.join(outdir, "mag%d.pgm" % index)) / 65535.0 * scales[index]
    ph = read_pgm16(os.path.join(outdir, "phs%d.pgm" % index)) - 32768 if phases else None
    return mag, ph


def compare(label, mag, ph, emag, eph, scale):
    error = np.max(np.abs(mag - emag))
    if error > 0.01 * scale:
        sys.exit("%s: magnitudes differ by %g (scale %g)" % (label, error, scale))
    worst = 0
    if ph is not None:
        strong = emag > 0.05 * scale
        if np.any(strong):
            worst = int(np.max(np.abs(wrap(ph - eph))[strong]))
        if worst > 300:
            sys.exit("%s: phases differ by %d codes" % (label, worst))
    return error / scale, worst


def make_image(width):
    rng = np.random.default_rng(11)
    noise = rng.normal(size=(width, width))
    fy = np.fft.fftfreq(width)[:, None]
    fx = np.fft.fftfreq(width)[None, :]
    smooth = np.real(np.fft.ifft2(np.fft.fft2(noise) * np.exp(-(fx ** 2 + fy ** 2) / (2 * 0.06 ** 2))))
    smooth = (smooth - smooth.mean()) / smooth.std()
    y, x = np.mgrid[0:width, 0:width]
    image = 128 + 25 * smooth + 30 * np.cos(0.9 * x - 0.4 * y) + 20 * np.cos(0.3 * x + 1.1 * y)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def check_transforms(tool, work, width):
    image = make_image(width)
    src = os.path.join(work, "image%d.pgm" % width)
    with open(src, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, width) + image.tobytes())
    ks, sigma, precision = bank(*BANK)
    raws = raw_responses(image, ks, sigma, precision)
    outputs = {}
    for kind in ("aphhom", "abshom", "aphpyr", "abspyr", "spc"):
        outdir = os.path.join(work, "%s%d" % (kind, width))
        os.makedirs(outdir, exist_ok=True)
        outputs[kind] = read_output(run(tool, "gabor", "transform", src, kind, *BANK, outdir))
        outputs[kind] += (outdir,)
    # Homogeneous: upsampled and normalised per pixel.
    ups = [upsample(raw, offset, width) for raw, offset in raws]
    norm = np.sqrt(sum(m ** 2 for m, _ in ups))
    norm[norm == 0] = 1.0
    figures = {}
    for kind in ("aphhom", "abshom"):
        scales, _, outdir = outputs[kind]
        worst = (0.0, 0)
        for i, (m, p) in enumerate(ups):
            mag, ph = ours(outdir, scales, i, kind == "aphhom")
            got = compare("%s %d coefficient %d" % (kind, width, i), mag, ph, m / norm,
                          p, 1.0)
            worst = (max(worst[0], got[0]), max(worst[1], got[1]))
        figures[kind] = worst
    for kind in ("aphpyr", "abspyr"):
        scales, _, outdir = outputs[kind]
        worst = (0.0, 0)
        for i, (raw, offset) in enumerate(raws):
            emag, eph = pyramid(raw, offset, width)
            mag, ph = ours(outdir, scales, i, kind == "aphpyr")
            got = compare("%s %d level image %d" % (kind, width, i), mag, ph, emag, eph,
                          float(np.max(emag)))
            worst = (max(worst[0], got[0]), max(worst[1], got[1]))
        figures[kind] = worst
    for kind, (mag_error, phase_error) in sorted(figures.items()):
        print("%s %d: magnitudes within %.4f %%, phases within %d codes"
              % (kind, width, 100 * mag_error, phase_error))
    # The same point in every cue image.
    hom = outputs["aphhom"][1]
    for point, jet in sorted(hom.items()):
        hmag = np.array([jet[i][0] for i in range(len(ks))])
        hph = np.array([jet[i][1] for i in range(len(ks))])
        for kind in ("aphpyr", "abshom", "abspyr", "spc"):
            other = outputs[kind][1][point]
            omag = np.array([other[i][0] for i in range(len(ks))])
            if kind == "spc":
                omag_n = omag / np.linalg.norm(omag)
                dot = float(omag_n @ hmag)
                strong = hmag > 0.3
                worst = int(np.max(np.abs(wrap(np.array([other[i][1] for i in range(len(ks))])
                                                - hph))[strong])) if np.any(strong) else 0
                interior = all(8 <= c < width - 8 for c in point)
                print("spc vs aphhom at %s: magnitude product %.4f, largest magnitude "
                      "difference %.4f, strong phases within %d codes"
                      % (point, dot, float(np.max(np.abs(omag_n - hmag))), worst))
                if interior and (dot < 0.99 or worst > 600):
                    sys.exit("spatial jets at %s disagree" % (point,))
                continue
            error = float(np.max(np.abs(omag - hmag)))
            if error > 0.01:
                sys.exit("%s vs aphhom at %s: magnitudes differ by %g" % (kind, point, error))
            if other[0][1] is not None:
                worst = int(np.max(np.abs(wrap(np.array([other[i][1] for i in range(len(ks))])
                                                - hph))[hmag > 0.05]))
                if worst > 300:
                    sys.exit("%s vs aphhom at %s: phases differ by %d" % (kind, point, worst))
    return src


def check_template(tool, work, src, width):
    graph = os.path.join(work, "graph.txt")
    nodes = [(12 + 7 * i % (width - 24), 10 + 11 * i % (width - 20)) for i in range(10)]
    write_graph(graph, range(len(nodes)), [(x, y, 0) for x, y in nodes])
    out = os.path.join(work, "template")
    sims = {}
    for line in run(tool, "gabor", "template", src, graph, 8, 8, out).splitlines():
        f = line.split()
        sims[(f[0], f[1])] = float(f[2])
    print("template: " + ", ".join("%s %s %.4f" % (a, b, v) for (a, b), v in sorted(sims.items())))
    words = open(out + ".compact", "rb").read()
    header = struct.unpack("<12I", words[:48])
    if header[0] * 4 != len(words) or header[1] != 0x16020 or header[11] != 2 * 40 * len(nodes):
        sys.exit("compact template header %s" % (header[:12],))
    words = open(out + ".reduced", "rb").read()
    header = struct.unpack("<11I", words[:44])
    if header[1] != 0x16022 or header[10] != (16 * 40 * len(nodes) + 31) // 32:
        sys.exit("reduced template header %s" % (header,))
    if abs(sims[("compact", "abs")] - sims[("float", "abs")]) > 0.005:
        sys.exit("compact magnitude similarity differs from the float one")
    if abs(sims[("reduced", "abs")] - sims[("float", "abs")]) > 0.02:
        sys.exit("reduced magnitude similarity differs from the float one")
    for form in ("compact", "reduced"):
        if abs(sims[(form, "disp")] - sims[("float", "disp")]) > 0.05:
            sys.exit("%s displacement similarity differs from the float one" % form)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    src = check_transforms(tool, work, 64)
    check_transforms(tool, work, 128)
    check_template(tool, work, src, 64)
    print("tarseltool gabor transforms and templates agree with numpy")


if __name__ == "__main__":
    main()
