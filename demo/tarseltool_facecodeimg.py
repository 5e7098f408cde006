#!/usr/bin/python3
"""The bit-image face codes of `tarseltool facecode` against numpy.

  tarseltool_facecodeimg.py TARSELTOOL OUTDIR

Binarisation: synthetic grey images (noise, blobs, flat areas, odd sizes)
with several box radii; every bit of the written vfh_BitImgCue must equal
the bit recomputed here: set where the box sum of numpy.cumsum over the
image padded with black is below the pixel times (2a+1)^2, unused high bits
of each row's last word 0.
"""

import os
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tarseltool_bitimage import box_sums, write_pgm  # noqa: E402


def run(tool, *args):
    done = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s %s failed (%d):\n%s%s" % (tool, " ".join(map(str, args)), done.returncode,
                                               done.stdout, done.stderr))
    return done.stdout


def binarise(image, radius):
    """The bits, and the row words they pack into (bit x mod 32 of word x div 32)."""
    side = 2 * radius + 1
    bits = box_sums(image, radius) < image.astype(numpy.int64) * side * side
    height, width = image.shape
    wpr = (width + 31) // 32
    padded = numpy.zeros((height, 32 * wpr), numpy.uint64)
    padded[:, :width] = bits
    weights = numpy.uint64(1) << numpy.arange(32, dtype=numpy.uint64)
    words = (padded.reshape(height, wpr, 32) * weights).sum(axis=2).astype(numpy.uint32)
    return bits, words


def read_cue(path):
    """(width, words) of a vfh_BitImgCue in text form."""
    with open(path) as source:
        text = source.read()
    head, _, rest = text.partition("image = ")
    width = int(head.split("width = ")[1].split()[0])
    fields = rest.split()
    wpr = int(fields[fields.index("width") + 2])
    height = int(fields[fields.index("height") + 2])
    start = fields.index("height") + 3
    values = numpy.array([int(v) for v in fields[start:start + wpr * height]], numpy.int64)
    return width, (values & 0xFFFFFFFF).astype(numpy.uint32).reshape(height, wpr)


def scenes(rng):
    yield "noise", rng.integers(0, 256, (37, 45)), [0, 1, 2, 4, 9]
    y, x = numpy.mgrid[0:64, 0:70]
    blobs = numpy.full((64, 70), 120.0)
    for _ in range(12):
        cx, cy, r = rng.uniform(0, 70), rng.uniform(0, 64), rng.uniform(2, 9)
        blobs += rng.uniform(-90, 90) * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r * r))
    yield "blobs", numpy.clip(blobs, 0, 255).astype(numpy.uint8), [1, 3, 4]
    flat = numpy.full((20, 33), 77)
    flat[5:9, 10:30] = 200
    yield "flat", flat, [0, 2, 5]
    yield "wide", rng.integers(0, 4, (9, 256)) * 60, [4]
    yield "tall", rng.integers(0, 256, (300, 7)), [4, 30]


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    rng = numpy.random.default_rng(1301)
    checked = 0
    for name, image, radii in scenes(rng):
        image = numpy.asarray(image, numpy.uint8)
        pgm = os.path.join(outdir, name + ".pgm")
        write_pgm(pgm, image)
        for radius in radii:
            out = os.path.join(outdir, "%s_%d.txt" % (name, radius))
            run(tool, "facecode", "binarize", pgm, radius, out)
            width, words = read_cue(out)
            bits, expected = binarise(image, radius)
            if width != image.shape[1] or words.shape != expected.shape:
                sys.exit("%s radius %d: %d wide, %s words; expected %d, %s" %
                         (name, radius, width, words.shape, image.shape[1], expected.shape))
            wrong = numpy.count_nonzero(words != expected)
            if wrong:
                sys.exit("%s radius %d: %d of %d words differ from numpy" % (name, radius, wrong, words.size))
            if radius == 0 and bits.any():
                sys.exit("%s: radius 0 set bits" % name)
            checked += bits.size
    print("binarisation: %d pixels of %d images bit for bit as numpy" % (checked, 5))


if __name__ == "__main__":
    main()
