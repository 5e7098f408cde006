#!/usr/bin/python3
"""The bit image of `tarseltool bitimage` against numpy.

  tarseltool_bitimage.py TARSELTOOL OUTDIR

Synthetic grey scenes (noise, few grey levels, blocks, a gradient, a single
bright pixel) with several radii and borders: every pixel of the written
black and white image must equal the bit recomputed here from box sums of
numpy.cumsum over the image padded with black: set where the inner square's
sum times the outer area exceeds the outer square's sum times the inner
area (32-bit unsigned products), 0 in the border.
"""

import os
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from pgmfile import read_pgm, write_pgm  # noqa: E402


def box_sums(image, radius):
    """Sum over the (2r+1)^2 square around every pixel, black outside."""
    height, width = image.shape
    padded = numpy.zeros((height + 2 * radius + 1, width + 2 * radius + 1), numpy.int64)
    padded[radius + 1:radius + 1 + height, radius + 1:radius + 1 + width] = image
    table = padded.cumsum(0).cumsum(1)
    side = 2 * radius + 1
    return (table[side:, side:] - table[:-side, side:] - table[side:, :-side] + table[:-side, :-side])


def bit_image(image, outer, inner, bw, bh):
    o = box_sums(image, outer).astype(numpy.uint64)
    i = box_sums(image, inner).astype(numpy.uint64)
    mask = numpy.uint64(0xFFFFFFFF)
    left = (i * numpy.uint64((2 * outer + 1) ** 2)) & mask
    right = (o * numpy.uint64((2 * inner + 1) ** 2)) & mask
    bits = numpy.zeros((image.shape[0] + 2 * bh, image.shape[1] + 2 * bw), numpy.uint8)
    bits[bh:bh + image.shape[0], bw:bw + image.shape[1]] = numpy.where(left > right, 255, 0)
    return bits


def scenes(rng):
    yield "noise", rng.integers(0, 256, (61, 83))
    yield "levels", rng.integers(0, 3, (40, 37)) * 100
    blocks = numpy.kron(rng.integers(0, 256, (6, 8)), numpy.ones((9, 7), numpy.int64))
    yield "blocks", blocks
    yy, xx = numpy.mgrid[0:48, 0:64]
    yield "gradient", (xx * 3 + yy * 2) % 256
    spot = numpy.zeros((20, 20), numpy.int64)
    spot[7, 5] = 200
    yield "spot", spot
    yield "flat", numpy.full((33, 17), 90)


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    rng = numpy.random.default_rng(31)
    checked = 0
    for name, image in scenes(rng):
        source = os.path.join(outdir, name + ".pgm")
        write_pgm(source, image)
        for outer, inner, bw, bh in [(1, 0, 0, 0), (2, 1, 6, 8), (3, 0, 1, 31), (4, 2, 3, 5)]:
            if min(image.shape) <= 2 * outer + 1:
                continue
            target = os.path.join(outdir, "%s_%d_%d_%d_%d.pgm" % (name, outer, inner, bw, bh))
            subprocess.run([tool, "bitimage", source, str(outer), str(inner), str(bw), str(bh), target],
                           check=True)
            got = read_pgm(target)
            want = bit_image(image, outer, inner, bw, bh)
            if got.shape != want.shape or not numpy.array_equal(got, want):
                diff = numpy.argwhere(got != want) if got.shape == want.shape else "shape %s vs %s" % (
                    got.shape, want.shape)
                print("FAIL %s ro %d ri %d border (%d, %d): %s" % (name, outer, inner, bw, bh, diff[:5]))
                return 1
            checked += 1
    # Bad arguments are refused with the library's message.
    result = subprocess.run([tool, "bitimage", os.path.join(outdir, "spot.pgm"), "1", "1", "0", "0",
                             os.path.join(outdir, "bad.pgm")], capture_output=True, text=True)
    if result.returncode == 0 or "outer radius <= inner radius" not in result.stderr:
        print("FAIL: radius 1, 1 was not refused:", result.stderr)
        return 1
    print("bit images equal numpy: %d" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
