#!/usr/bin/python3
"""Seeded synthetic faces for the face-analysis tests, demos and benches.

An ellipse face (dark eyes and brows, a mouth bar, lighter cheeks) drawn
with a scale, roll, mirror and contrast against a texture (noise, gradient,
stripes, checkers, blobs). Writes binary PGM files:

  synthfaces.py crops OUTDIR [--count N] [--seed S] [--roll MIN MAX] [--jitter]
      OUTDIR/face_NNN.pgm (24 x 24 crops) and OUTDIR/back_NNN.pgm (textures
      only), with OUTDIR/crops.txt: "file roll_degrees mirror" per face;
      --jitter scales the faces by 0.93 to 1.07 about the centre and moves
      them by up to 1.5 pixels (--jitter-scale LO HI and --jitter-shift PX
      set other bounds).
  synthfaces.py scenes OUTDIR [--count N] [--seed S] [--faces K] [--size S]
                [--scene-size W H]
      OUTDIR/scene_NNN.pgm (640 x 480 unless --scene-size) with OUTDIR/scenes.txt:
      "file x y size roll_degrees" per drawn face (the face's 24 x 24 box
      scaled by size / 24, top-left corner at x, y); --size fixes the size
      (or, given several, picks one of them per face), --min-size raises
      the smallest random one.
      With --roll MIN MAX the faces are rolled (and some mirrored): the
      lines end "roll_degrees mirror".
      OUTDIR/landmarks.txt has a line per drawn face, in the same order:
      "file x0 y0 x1 y1 x2 y2 x3 y3 x4 y4", the true positions of the eyes
      (0 at box x 7.5, 1 at 16.5), the nose and the mouth corners (3, 4) in
      image coordinates (pixel (i, j) covers i ... i + 1, j ... j + 1).

  synthfaces.py clip OUTDIR [--frames N] [--seed S] [--faces 1|2] [--enter K]
                [--scene-size W H] [--eye-distance D] [--radius R]
                [--period P] [--roll-amplitude A] [--roll-period Q]
      OUTDIR/clip.y4m, a 30 frames-per-second 4:2:0 clip (grey: chroma 128)
      of drawn faces over a still background with fresh noise in every
      frame, and OUTDIR/clip.txt with a line per frame and visible face:
      "frame face x y size roll_degrees" and the five landmarks (x y each,
      as in landmarks.txt). The first face circles the picture's middle
      (radius R, default 80 px, period P seconds, default 4) and rolls
      (A degrees, default 15, period Q, default 3 s); a second face (with
      --faces 2) circles the other way on the right from frame K (default
      40) on, the first one then on the left. Eye distance D (default 60
      px, 45 with two faces).
  synthfaces.py crops OUTDIR --attribute ...
      the synthetic attribute's training crops: face_NNN.pgm narrow faces
      (face ellipse half width 8 of 24), back_NNN.pgm wide ones (11).
  synthfaces.py attribute OUTDIR [--count N] [--seed S]
      OUTDIR/attr_NNN.pgm (96 x 96, one upright face of 44 to 56 pixels,
      narrow or wide) with OUTDIR/attributes.txt: "file class x0 y0 x1 y1
      x45 y45", the class ("narrow" or "wide"), the eyes and the middle of
      the mouth in image coordinates.

  synthfaces.py identities OUTDIR [--identities N] [--renderings R] [--seed S]
      faces of N (20) synthetic identities, each fixed by its eye spacing,
      eye size, brow slope, nose length, mouth width and face aspect, in R
      (4) renderings (roll within +-10 degrees, size 80 to 96 pixels,
      place, contrast, noise, background) of 128 x 128: OUTDIR/id_II_RR.pgm
      and its blurred copy id_II_RR_blur.pgm (Gaussian, sigma 2 pixels),
      with OUTDIR/identities.txt: "file identity rendering" and the x y
      image positions of the nodes IDENTITY_NODES in that order. Two clips
      of 25 frames of identity 0 (raw grey frames back to back):
      clip_still.raw (the same frame again and again) and
      clip_flicker.raw (the face's texture flickers from frame to frame),
      with OUTDIR/clips.txt: "file frames width height" and the nodes as
      above.

  synthfaces.py crops|scenes ... --supersample K: everything (texture,
      face, noise) drawn K times as large, then each K x K block's mean,
      as a camera picture shrunk by the scan looks.
  synthfaces.py scenes ... also write OUTDIR/nodes.txt: a line per drawn
      face, "file" and the x y of the 13 face points FACE_NODES in their
      order; with --ppm each scene also as NAME.ppm (grey in R, G and B).
  synthfaces.py clip ... [--tail T] [--ramp] [--frame-code] [--json]
      T more frames without a face after the faces' frames; a grey ramp
      (dark at the top left) as the background in place of a texture; each
      frame's number in 16 blocks of 8 x 8 at the top left (white 1, most
      significant first); OUTDIR/clip.json with an entry a frame in the
      face-position fixture's form: "frame", and for the first face
      "approved", "confidence", "nodes" (the 13 FACE_NODES by id) and
      "pose" (tilt 0, pan 0, roll).

With --colour every image NAME.pgm also gets NAME_uv.pgm: the chroma
plane at full resolution with U and V interleaved (width 2 W): a coloured
background (a tint, a blend of two tints or tinted blobs, now and then
near the skin's) and the face's skin (U about 110, V about 150). The
chroma has its own random sequence, so the luminance planes are the same
with and without --colour.
"""

import argparse
import json
import math
import os
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo",
                                "common"))
from pgmfile import write_pgm  # noqa: E402


def write_ppm(path, image):
    """The grey |image| as a colour PPM (R = G = B)."""
    image = numpy.clip(numpy.rint(image), 0, 255).astype(numpy.uint8)
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        out.write(numpy.repeat(image[:, :, None], 3, axis=2).tobytes())


def shrink(image, k):
    """The means of |image|'s k x k blocks (the image itself for k = 1)."""
    if k == 1:
        return image
    h, w = image.shape[0] // k, image.shape[1] // k
    return image[:h * k, :w * k].reshape(h, k, w, k).mean(axis=(1, 3))


def texture(rng, height, width):
    kind = rng.integers(0, 5)
    yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    if kind == 0:
        return rng.uniform(40, 220) + rng.normal(0, 25, (height, width))
    if kind == 1:
        angle = rng.uniform(0, 2 * math.pi)
        ramp = xx * math.cos(angle) + yy * math.sin(angle)
        ramp = (ramp - ramp.min()) / max(1e-9, ramp.max() - ramp.min())
        return 40 + 180 * ramp
    if kind == 2:
        period = rng.uniform(3, 20)
        return 128 + 80 * numpy.sign(numpy.sin((xx + yy * rng.uniform(-1, 1)) / period * math.pi))
    if kind == 3:
        cell = int(rng.integers(2, 16))
        return numpy.where(((xx // cell) + (yy // cell)) % 2 == 0, 60.0, 190.0)
    image = numpy.full((height, width), rng.uniform(60, 200))
    for _ in range(int(rng.integers(3, 12))):
        cy, cx = rng.uniform(0, height), rng.uniform(0, width)
        radius = rng.uniform(2, max(3, min(height, width) / 4))
        image[(yy - cy) ** 2 + (xx - cx) ** 2 < radius ** 2] = rng.uniform(0, 255)
    return image


def face_mask(shape, x0, y0, size, roll_deg, mirror):
    """The face ellipse's pixels (as draw_face places it)."""
    canvas = numpy.zeros(shape)
    draw_face(canvas, x0, y0, size, roll_deg, mirror, 1.0)
    return canvas != 0


def chroma_texture(rng, height, width):
    """U and V planes of a coloured background."""
    def tint():
        # Now and then a tint close to the skin's.
        if rng.uniform() < 0.15:
            return 110 + rng.uniform(-8, 8), 150 + rng.uniform(-8, 8)
        return rng.uniform(90, 166), rng.uniform(90, 166)

    yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    kind = rng.integers(0, 3)
    (u0, v0) = tint()
    u = numpy.full((height, width), u0)
    v = numpy.full((height, width), v0)
    if kind == 1:
        (u1, v1) = tint()
        angle = rng.uniform(0, 2 * math.pi)
        ramp = xx * math.cos(angle) + yy * math.sin(angle)
        ramp = (ramp - ramp.min()) / max(1e-9, ramp.max() - ramp.min())
        u += (u1 - u0) * ramp
        v += (v1 - v0) * ramp
    if kind == 2:
        for _ in range(int(rng.integers(2, 8))):
            cy, cx = rng.uniform(0, height), rng.uniform(0, width)
            radius = rng.uniform(2, max(3, min(height, width) / 3))
            inside = (yy - cy) ** 2 + (xx - cx) ** 2 < radius ** 2
            (ub, vb) = tint()
            u[inside] = ub
            v[inside] = vb
    return u + rng.normal(0, 2, u.shape), v + rng.normal(0, 2, v.shape)


def skin(rng, u, v, mask):
    """Tints the face pixels |mask| of the chroma planes with a skin tone."""
    u[mask] = 110 + rng.uniform(-5, 5)
    v[mask] = 150 + rng.uniform(-5, 5)


def write_uv(path, u, v):
    """The interleaved chroma of the planes |u| and |v|."""
    uv = numpy.empty((u.shape[0], 2 * u.shape[1]))
    uv[:, 0::2] = u
    uv[:, 1::2] = v
    write_pgm(path, uv, clip=True)


# The landmarks in the face's 24 x 24 box: eyes, nose, mouth corners.
LANDMARKS = [(7.5, 9.5), (16.5, 9.5), (12.0, 14.0), (7.5, 18.5), (16.5, 18.5)]


def landmarks(x0, y0, size, roll_deg, mirror, points=LANDMARKS):
    """The image positions of the box |points| (LANDMARKS) for a face drawn
    as draw_face does."""
    s = size / 24.0
    cx, cy = x0 + 12 * s, y0 + 12 * s
    a = math.radians(roll_deg)
    out = []
    for fx, fy in points:
        u, v = fx - 12, fy - 12
        if mirror:
            u = -u
        out.append((cx + s * (math.cos(a) * u - math.sin(a) * v),
                    cy + s * (math.sin(a) * u + math.cos(a) * v)))
    return out


# The 13 face points the effects read, by landmark node id, in the face's
# 24 x 24 box (the drawn face is symmetric: "left" is the image's left):
# the eye centres 0, 1; the ends of the left brow 2, 3 and of the right brow
# 4, 5; the nose root 6 (between the eyes) and tip 9 (between the cheeks);
# the upper and lower edge of the mouth bar 10, 11; its left and right ends
# 12, 13 and its middle 45.
FACE_NODES = [(0, 7.5, 9.5), (1, 16.5, 9.5), (2, 4.5, 6.5), (3, 10.5, 6.5), (4, 13.5, 6.5),
              (5, 19.5, 6.5), (6, 12.0, 9.5), (9, 12.0, 14.0), (10, 12.0, 17.5),
              (11, 12.0, 19.5), (12, 7.5, 18.5), (13, 16.5, 18.5), (45, 12.0, 18.5)]


def face_nodes(x0, y0, size, roll_deg):
    """The image positions of FACE_NODES for a face drawn as draw_face does
    (mirrored or not: the face is the same)."""
    return landmarks(x0, y0, size, roll_deg, 0, [(fx, fy) for _, fx, fy in FACE_NODES])


def box_coords(shape, x0, y0, size, roll_deg, mirror=False, origin=(0, 0)):
    """The face coordinates (24 x 24 box) of each canvas pixel's centre, for
    the box with its top-left corner at (x0, y0); the pixels of a window of
    |shape| whose top-left pixel is |origin| (row, column) on the canvas."""
    s = size / 24.0
    height, width = shape
    yy, xx = numpy.mgrid[origin[0]:origin[0] + height,
                         origin[1]:origin[1] + width].astype(numpy.float64)
    cx, cy = x0 + 12 * s, y0 + 12 * s
    a = math.radians(roll_deg)
    dx, dy = (xx + 0.5 - cx) / s, (yy + 0.5 - cy) / s
    u = math.cos(a) * dx + math.sin(a) * dy
    v = -math.sin(a) * dx + math.cos(a) * dy
    if mirror:
        u = -u
    return u + 12, v + 12


def draw_face(canvas, x0, y0, size, roll_deg, mirror, contrast, half_width=9.5):
    """Draws the face whose 24 x 24 box has its top-left corner at (x0, y0);
    |half_width| is the face ellipse's horizontal radius in box units."""
    # Every part lies within 12.2 box units of the box's middle: only the
    # pixels within 18 of them are looked at (the same values as over the
    # whole canvas, computed from the canvas coordinates).
    s = size / 24.0
    height, width = canvas.shape
    cx, cy = x0 + 12 * s, y0 + 12 * s
    reach = 18 * s
    xa, xb = max(0, int(math.floor(cx - reach))), min(width, int(math.ceil(cx + reach)) + 1)
    ya, yb = max(0, int(math.floor(cy - reach))), min(height, int(math.ceil(cy + reach)) + 1)
    if xa >= xb or ya >= yb:
        return
    canvas = canvas[ya:yb, xa:xb]
    fx, fy = box_coords(canvas.shape, x0, y0, size, roll_deg, mirror, (ya, xa))

    def ellipse(ex, ey, rx, ry):
        return ((fx - ex) / rx) ** 2 + ((fy - ey) / ry) ** 2 <= 1

    mid = 128.0
    def tone(value):
        return mid + (value - mid) * contrast

    face = ellipse(12, 12.5, half_width, 11.5)
    canvas[face] = tone(165)
    canvas[ellipse(7, 15, 3, 2.5) & face] = tone(200)
    canvas[ellipse(17, 15, 3, 2.5) & face] = tone(200)
    canvas[ellipse(7.5, 6.5, 3, 1) & face] = tone(60)
    canvas[ellipse(16.5, 6.5, 3, 1) & face] = tone(60)
    canvas[ellipse(7.5, 9.5, 2.2, 1.6)] = tone(30)
    canvas[ellipse(16.5, 9.5, 2.2, 1.6)] = tone(30)
    canvas[(abs(fy - 18.5) <= 1) & (abs(fx - 12) <= 4.5)] = tone(50)


def chroma_rng(args):
    return numpy.random.default_rng([args.seed, 7])


def crops(args):
    rng = numpy.random.default_rng(args.seed)
    crng = chroma_rng(args)
    jrng = numpy.random.default_rng([args.seed, 9])
    lines = []
    k = args.supersample
    for i in range(args.count):
        canvas = texture(rng, 24 * k, 24 * k)
        roll = rng.uniform(args.roll[0], args.roll[1]) if args.count > 1 else args.roll[0]
        if args.even:
            roll = args.roll[0] + (args.roll[1] - args.roll[0]) * i / max(1, args.count - 1)
        mirror = int(rng.integers(0, 2))
        size, x0, y0 = 24, 0, 0
        if args.jitter:
            # Off the scan grid: a face seen one scale step or half a scan
            # step away from its own size and place.
            size = 24 * jrng.uniform(*args.jitter_scale)
            x0 = (24 - size) / 2 + jrng.uniform(-args.jitter_shift, args.jitter_shift)
            y0 = (24 - size) / 2 + jrng.uniform(-args.jitter_shift, args.jitter_shift)
        draw_face(canvas, k * x0, k * y0, k * size, roll, mirror, rng.uniform(0.8, 1.2),
                  ATTRIBUTE_WIDTH["narrow"] if args.attribute else 9.5)
        canvas += rng.normal(0, 4, canvas.shape)
        name = "face_%03d.pgm" % i
        write_pgm(os.path.join(args.outdir, name), shrink(canvas, k), clip=True)
        if args.colour:
            u, v = chroma_texture(crng, 24, 24)
            skin(crng, u, v, face_mask((24, 24), x0, y0, size, roll, mirror))
            write_uv(os.path.join(args.outdir, name[:-4] + "_uv.pgm"), u, v)
        back = "back_%03d.pgm" % i
        if args.attribute:
            wide = texture(rng, 24, 24)
            draw_face(wide, x0, y0, size, roll, mirror, rng.uniform(0.8, 1.2), ATTRIBUTE_WIDTH["wide"])
            write_pgm(os.path.join(args.outdir, back), wide + rng.normal(0, 4, wide.shape),
                      clip=True)
        else:
            write_pgm(os.path.join(args.outdir, back), shrink(texture(rng, 24 * k, 24 * k), k),
                      clip=True)
        if args.colour:
            write_uv(os.path.join(args.outdir, back[:-4] + "_uv.pgm"), *chroma_texture(crng, 24, 24))
        lines.append("%s %.3f %d" % (name, roll, mirror))
    with open(os.path.join(args.outdir, "crops.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


# The face ellipse's half width of the two classes of the synthetic
# attribute (the usual face has 9.5).
ATTRIBUTE_WIDTH = {"narrow": 8.0, "wide": 11.0}


def attribute(args):
    """One face a 96 x 96 image, narrow or wide at random, with its class and
    the eyes (nodes 0, 1) and the mouth's middle (node 45)."""
    rng = numpy.random.default_rng([args.seed, 13])
    lines = []
    for i in range(args.count):
        canvas = texture(rng, 96, 96)
        kind = "narrow" if rng.integers(0, 2) == 0 else "wide"
        size = rng.uniform(44, 56)
        x0, y0 = rng.uniform(4, 92 - size, 2)
        draw_face(canvas, x0, y0, size, 0.0, 0, rng.uniform(0.8, 1.2), ATTRIBUTE_WIDTH[kind])
        canvas += rng.normal(0, 4, canvas.shape)
        name = "attr_%03d.pgm" % i
        write_pgm(os.path.join(args.outdir, name), canvas, clip=True)
        marks = landmarks(x0, y0, size, 0.0, 0)
        mouth = ((marks[3][0] + marks[4][0]) / 2, (marks[3][1] + marks[4][1]) / 2)
        points = [marks[0], marks[1], mouth]
        lines.append("%s %s " % (name, kind) + " ".join("%.4f %.4f" % p for p in points))
    with open(os.path.join(args.outdir, "attributes.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


# The landmarks of an identity face (24 x 24 box, face centre (12, 12.5)):
# eyes 0, 1; nose tip 2; mouth corners 3, 4; brow centres 5, 6; the face's
# edge at eye height 9, 10; chin 11; top of the forehead 12; nose bridge
# 13; middle of the mouth 45.
IDENTITY_NODES = [0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45]


def identity_params(rng):
    """The fixed traits of one identity (box units, degrees)."""
    return {"eye_half": rng.uniform(3.6, 5.4), "eye_size": rng.uniform(1.5, 2.7),
            "brow_slope": rng.uniform(-25, 25), "nose": rng.uniform(3.0, 6.5),
            "mouth_half": rng.uniform(2.8, 6.0), "face_half": rng.uniform(8.3, 10.7)}


def identity_layout(p):
    """The box positions of IDENTITY_NODES for the traits |p|."""
    h, fw = p["eye_half"], p["face_half"]
    edge = fw * math.sqrt(1 - ((9.5 - 12.5) / 11.5) ** 2)
    return [(12 - h, 9.5), (12 + h, 9.5), (12, 10.5 + p["nose"]), (12 - p["mouth_half"], 18.5),
            (12 + p["mouth_half"], 18.5), (12 - h, 6.3), (12 + h, 6.3), (12 - edge, 9.5),
            (12 + edge, 9.5), (12, 24.0), (12, 1.0), (12, 9.5), (12, 18.5)]


def draw_identity(canvas, x0, y0, size, roll_deg, contrast, p, skin=None):
    """Draws the identity face |p| whose box has its top-left corner at (x0,
    y0); |skin| (the canvas's shape) is added to the face's pixels."""
    fx, fy = box_coords(canvas.shape, x0, y0, size, roll_deg)

    def ellipse(ex, ey, rx, ry):
        return ((fx - ex) / rx) ** 2 + ((fy - ey) / ry) ** 2 <= 1

    def tone(value):
        return 128.0 + (value - 128.0) * contrast

    h, e = p["eye_half"], p["eye_size"]
    face = ellipse(12, 12.5, p["face_half"], 11.5)
    canvas[face] = tone(165)
    if skin is not None:
        canvas[face] += skin[face]
    canvas[ellipse(12 - h, 14.5, 2.8, 2.2) & face] = tone(195)
    canvas[ellipse(12 + h, 14.5, 2.8, 2.2) & face] = tone(195)
    for side in (-1, 1):
        # The brow: a bar through its centre, the inner end raised by the
        # slope.
        t = math.radians(p["brow_slope"]) * -side
        bx, by = 12 + side * h, 6.3
        u = (fx - bx) * math.cos(t) + (fy - by) * math.sin(t)
        v = -(fx - bx) * math.sin(t) + (fy - by) * math.cos(t)
        canvas[(abs(u) <= 3.0) & (abs(v) <= 0.7) & face] = tone(60)
        canvas[ellipse(12 + side * h, 9.5, e, 0.72 * e)] = tone(30)
    nose = p["nose"]
    canvas[(abs(fx - 12) <= 0.6) & (fy >= 10.5) & (fy <= 10.5 + nose)] = tone(120)
    canvas[ellipse(12, 10.5 + nose, 1.6, 0.8)] = tone(85)
    canvas[(abs(fy - 18.5) <= 0.8) & (abs(fx - 12) <= p["mouth_half"])] = tone(50)


def gaussian_blur(image, sigma):
    radius = int(math.ceil(3 * sigma))
    taps = numpy.exp(-0.5 * (numpy.arange(-radius, radius + 1) / sigma) ** 2)
    taps /= taps.sum()
    padded = numpy.pad(image, radius, mode="edge")
    rows = numpy.apply_along_axis(lambda r: numpy.convolve(r, taps, mode="valid"), 1, padded)
    return numpy.apply_along_axis(lambda c: numpy.convolve(c, taps, mode="valid"), 0, rows)


def identities(args):
    rng = numpy.random.default_rng([args.seed, 17])
    side = 128
    people = [identity_params(rng) for _ in range(args.identities)]
    lines = []
    for i, p in enumerate(people):
        for r in range(args.renderings):
            canvas = texture(rng, side, side) * 0.5 + 64
            size = rng.uniform(80, 96)
            x0, y0 = rng.uniform(2, side - 2 - size, 2)
            roll = rng.uniform(-10, 10)
            draw_identity(canvas, x0, y0, size, roll, rng.uniform(0.8, 1.2), p)
            canvas += rng.normal(0, rng.uniform(2, 6), canvas.shape)
            name = "id_%02d_%02d.pgm" % (i, r)
            write_pgm(os.path.join(args.outdir, name), canvas, clip=True)
            write_pgm(os.path.join(args.outdir, name[:-4] + "_blur.pgm"), gaussian_blur(canvas, 2.0),
                      clip=True)
            marks = landmarks(x0, y0, size, roll, 0, identity_layout(p))
            lines.append("%s %d %d " % (name, i, r) + " ".join("%.4f %.4f" % m for m in marks))
    with open(os.path.join(args.outdir, "identities.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    # The clips: identity 0 at rest in the middle of the frame.
    background = texture(rng, side, side) * 0.5 + 64
    size, x0, y0, roll = 88.0, 20.0, 18.0, 3.0
    still_noise = rng.normal(0, 1.5, background.shape)
    clip_lines = []
    for kind in ("still", "flicker"):
        frames = []
        for _ in range(25):
            canvas = background.copy()
            skin = rng.normal(0, 30, canvas.shape) if kind == "flicker" else None
            draw_identity(canvas, x0, y0, size, roll, 1.0, people[0], skin)
            canvas += still_noise if kind == "still" else rng.normal(0, 1.5, canvas.shape)
            frames.append(numpy.clip(numpy.rint(canvas), 0, 255).astype(numpy.uint8).tobytes())
        name = "clip_%s.raw" % kind
        with open(os.path.join(args.outdir, name), "wb") as out:
            out.write(b"".join(frames))
        marks = landmarks(x0, y0, size, roll, 0, identity_layout(people[0]))
        clip_lines.append("%s 25 %d %d " % (name, side, side) + " ".join("%.4f %.4f" % m for m in marks))
    with open(os.path.join(args.outdir, "clips.txt"), "w") as out:
        out.write("\n".join(clip_lines) + "\n")


def scenes(args):
    rng = numpy.random.default_rng(args.seed)
    crng = chroma_rng(args)
    lines = []
    marks = []
    nodes = []
    k = args.supersample
    for i in range(args.count):
        width, height = args.scene_size
        canvas = texture(rng, height * k, width * k)
        name = "scene_%03d.pgm" % i
        placed = []
        if args.colour:
            u, v = chroma_texture(crng, height, width)
        for _ in range(args.faces if args.faces >= 0 else int(rng.integers(0, 4))):
            if len(args.size) > 1:
                size = args.size[int(rng.integers(0, len(args.size)))]
            else:
                size = args.size[0] if args.size[0] > 0 else int(rng.integers(args.min_size, 121))
            for _ in range(50):
                x, y = int(rng.integers(0, width - size)), int(rng.integers(0, height - size))
                if all(x + size <= px or px + ps <= x or y + size <= py or py + ps <= y
                       for px, py, ps in placed):
                    break
            else:
                continue
            placed.append((x, y, size))
            # Rolls only when asked for, so that other scenes stay as they were.
            roll = rng.uniform(args.roll[0], args.roll[1]) if args.roll != [0.0, 0.0] else 0.0
            mirror = int(rng.integers(0, 2)) if args.roll != [0.0, 0.0] else 0
            draw_face(canvas, k * x, k * y, k * size, roll, mirror, rng.uniform(0.8, 1.2))
            marks.append(name + "".join(" %.4f %.4f" % p
                                        for p in landmarks(x, y, size, roll, mirror)))
            nodes.append(name + "".join(" %.4f %.4f" % p for p in face_nodes(x, y, size, roll)))
            if args.colour:
                skin(crng, u, v, face_mask((height, width), x, y, size, roll, mirror))
            if args.roll != [0.0, 0.0]:
                lines.append("%s %d %d %d %.3f %d" % (name, x, y, size, roll, mirror))
            else:
                lines.append("%s %d %d %d 0" % (name, x, y, size))
        canvas = shrink(canvas + rng.normal(0, 3, canvas.shape), k)
        write_pgm(os.path.join(args.outdir, name), canvas, clip=True)
        if args.ppm:
            write_ppm(os.path.join(args.outdir, name[:-4] + ".ppm"), canvas)
        if args.colour:
            write_uv(os.path.join(args.outdir, name[:-4] + "_uv.pgm"), u, v)
    with open(os.path.join(args.outdir, "nodes.txt"), "w") as out:
        out.write("\n".join(nodes) + ("\n" if nodes else ""))
    with open(os.path.join(args.outdir, "scenes.txt"), "w") as out:
        out.write("\n".join(lines) + ("\n" if lines else ""))
    with open(os.path.join(args.outdir, "landmarks.txt"), "w") as out:
        out.write("\n".join(marks) + ("\n" if marks else ""))


def clip_faces(args, k):
    """The faces of frame |k|: (index, x0, y0, size, roll) each."""
    width, height = args.scene_size
    t = k / 30.0
    two = args.faces == 2
    eyes = args.eye_distance if args.eye_distance > 0 else (45.0 if two else 60.0)
    size = eyes * 24.0 / 9.0
    faces = []
    for j in range(args.faces):
        if j == 1 and k < args.enter:
            continue
        cx = width / 2.0 + (width / 4.0 * (1 if j == 1 else -1) if two else 0.0)
        turn = 2 * math.pi * t / args.period * (-1 if j == 1 else 1)
        radius = args.radius / 2.0 if two else args.radius
        fx = cx + radius * math.cos(turn)
        fy = height / 2.0 + radius * math.sin(turn)
        roll = args.roll_amplitude * math.sin(2 * math.pi * t / args.roll_period + j)
        faces.append((j, fx - size / 2.0, fy - size / 2.0, size, roll))
    return faces


def clip(args):
    """A Y4M clip of moving, rolling faces and the truth of every frame."""
    rng = numpy.random.default_rng([args.seed, 17])
    width, height = args.scene_size
    if args.ramp:
        yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
        background = 60 + 140 * (xx + yy) / (width + height)
    else:
        background = texture(rng, height, width)
    lines = []
    entries = []
    chroma = bytes([128]) * (((width + 1) // 2) * ((height + 1) // 2))
    with open(os.path.join(args.outdir, "clip.y4m"), "wb") as out:
        out.write(b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n" % (width, height))
        for k in range(args.frames + args.tail):
            canvas = background.copy()
            entry = {"frame": k}
            for j, x0, y0, size, roll in clip_faces(args, k) if k < args.frames else []:
                draw_face(canvas, x0, y0, size, roll, 0, 1.0)
                lines.append("%d %d %.4f %.4f %.4f %.4f" % (k, j, x0, y0, size, roll) +
                             "".join(" %.4f %.4f" % p for p in landmarks(x0, y0, size, roll, 0)))
                if j == 0:
                    entry.update({"approved": True, "confidence": 1.0,
                                  "nodes": {str(n[0]): [round(p[0], 3), round(p[1], 3)]
                                            for n, p in zip(FACE_NODES, face_nodes(x0, y0, size, roll))},
                                  "pose": [0.0, 0.0, round(roll, 3)]})
            canvas += rng.normal(0, 3, canvas.shape)
            if args.frame_code:
                for bit in range(16):
                    canvas[0:8, 8 * bit:8 * bit + 8] = 255.0 if (k >> (15 - bit)) & 1 else 0.0
            entries.append(entry)
            out.write(b"FRAME\n")
            out.write(numpy.clip(numpy.rint(canvas), 0, 255).astype(numpy.uint8).tobytes())
            out.write(chroma + chroma)
    with open(os.path.join(args.outdir, "clip.txt"), "w") as out:
        out.write("\n".join(lines) + ("\n" if lines else ""))
    if args.json:
        with open(os.path.join(args.outdir, "clip.json"), "w") as out:
            out.write("[\n" + ",\n".join(json.dumps(e) for e in entries) + "\n]\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["crops", "scenes", "attribute", "identities", "clip"])
    parser.add_argument("outdir")
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--roll", type=float, nargs=2, default=[0.0, 0.0])
    parser.add_argument("--even", action="store_true", help="rolls evenly over the range")
    parser.add_argument("--faces", type=int, default=-1, help="faces per scene (default 0-3)")
    parser.add_argument("--size", type=int, nargs="+", default=[0],
                        help="face size in scenes, or sizes to pick from (default 24-120)")
    parser.add_argument("--min-size", type=int, default=24, help="smallest random face size in scenes")
    parser.add_argument("--scene-size", type=int, nargs=2, default=[640, 480],
                        metavar=("W", "H"), help="scene width and height")
    parser.add_argument("--colour", action="store_true", help="also the interleaved UV planes")
    parser.add_argument("--jitter", action="store_true",
                        help="crops: faces scaled by 0.93 to 1.07 and moved by up to 1.5 pixels")
    parser.add_argument("--jitter-scale", type=float, nargs=2, default=[0.93, 1.07], metavar=("LO", "HI"),
                        help="crops with --jitter: the bounds of the scale")
    parser.add_argument("--jitter-shift", type=float, default=1.5, metavar="PX",
                        help="crops with --jitter: the largest move")
    parser.add_argument("--attribute", action="store_true",
                        help="crops: narrow faces as face_NNN, wide faces as back_NNN")
    parser.add_argument("--identities", type=int, default=20, help="identities: how many")
    parser.add_argument("--renderings", type=int, default=4, help="identities: renderings of each")
    parser.add_argument("--frames", type=int, default=150, help="clip: frames")
    parser.add_argument("--enter", type=int, default=40, help="clip: first frame of the second face")
    parser.add_argument("--eye-distance", type=float, default=0.0, help="clip: eye distance in pixels")
    parser.add_argument("--radius", type=float, default=80.0, help="clip: radius of the faces' circles")
    parser.add_argument("--period", type=float, default=4.0, help="clip: seconds per circle")
    parser.add_argument("--roll-amplitude", type=float, default=15.0, help="clip: largest roll, degrees")
    parser.add_argument("--roll-period", type=float, default=3.0, help="clip: seconds per roll swing")
    parser.add_argument("--tail", type=int, default=0, help="clip: frames without a face at the end")
    parser.add_argument("--ramp", action="store_true", help="clip: a grey ramp as the background")
    parser.add_argument("--frame-code", action="store_true", help="clip: frame numbers at the top left")
    parser.add_argument("--json", action="store_true", help="clip: also clip.json, the fixture's form")
    parser.add_argument("--ppm", action="store_true", help="scenes: also NAME.ppm (grey in R, G, B)")
    parser.add_argument("--supersample", type=int, default=1, metavar="K",
                        help="crops, scenes: drawn K times as large and shrunk by block means")
    args = parser.parse_args()
    if args.what == "clip":
        args.faces = 1 if args.faces < 0 else args.faces
        if args.faces not in (1, 2):
            parser.error("clip: --faces 1 or 2")
    os.makedirs(args.outdir, exist_ok=True)
    {"crops": crops, "scenes": scenes, "attribute": attribute,
     "identities": identities, "clip": clip}[args.what](args)


if __name__ == "__main__":
    main()
