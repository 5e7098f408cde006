"""Binary grey PGM files ("P5", one byte a pixel) for the check scripts.

The header's four fields (magic, width, height, maximum) may be parted by
any white space, '#' starts a comment that runs to the end of its line, and
one white space byte ends the header. Only a maximum of 255 is taken.
"""

import numpy as np


def parse_pgm(data, exact=False):
    """The pixels of a binary PGM held in bytes, a read-only uint8 array of
    (height, width). Bytes after the pixels are ignored unless exact."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            end = data.find(b"\n", pos)
            pos = len(data) if end < 0 else end + 1
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        if end == pos:
            raise ValueError("PGM header cut short: %r" % fields)
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or fields[3] != b"255":
        raise ValueError("not a binary 8-bit PGM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    if len(pixels) != width * height or (exact and pos + 1 + width * height != len(data)):
        raise ValueError("PGM of %d x %d with %d bytes of pixels" %
                         (width, height, len(data) - pos - 1))
    return np.frombuffer(pixels, np.uint8).reshape(height, width)


def read_pgm(path, exact=False):
    """The pixels of the binary PGM file at path (see parse_pgm)."""
    with open(path, "rb") as source:
        return parse_pgm(source.read(), exact)


def write_pgm(path, image, clip=False):
    """Writes a two-dimensional image (an array or rows of numbers) as a
    binary PGM and returns path. Values are cast to bytes as they are, or
    with clip rounded to the nearest integer and clipped to 0..255 first."""
    if clip:
        image = np.clip(np.rint(image), 0, 255)
    image = np.asarray(image, dtype=np.uint8)
    height, width = image.shape
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (width, height))
        out.write(image.tobytes())
    return path
