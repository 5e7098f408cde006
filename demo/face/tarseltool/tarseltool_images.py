#!/usr/bin/python3
"""Checks `tarseltool image` with image files built here byte by byte from
the format definitions (BMP, binary PGM and PPM, baseline TIFF), each with
the grey pixels it must give written down by construction (colour files by
the luminance (19596 r + 38469 g + 7471 b + 32768) >> 16).

- Every good fixture converted to PGM must give its pixels; to the stored
  text and binary forms, BMP, TIFF and PPM and back, the same pixels. The
  files the tool writes are read by the readers here, which know only the
  formats: the PGM and PPM headers, the BMP headers, grey table and padded
  bottom-up rows, the TIFF directory and strip.
- Every bad fixture must be refused with its error text (exit 1).
- Rescaling, rotation by 0 and warps are compared with numpy computations of
  the same halving, bilinear steps and sampling in single precision.

usage: tarseltool_images.py TARSELTOOL WORKDIR
       tarseltool_images.py --seeds DIR   writes the fixtures as fuzz seeds
"""
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402
from pgmfile import parse_pgm, write_pgm  # noqa: E402


def luminance(r, g, b):
    return (19596 * r + 38469 * g + 7471 * b + 32768) >> 16


def padded(row):
    return row + b"\0" * (-len(row) % 4)


# ---------------------------------------------------------------- BMP files

def bmp(width, height, bits, rows, palette=(), colors_used=0, gap=b"", magic=b"BM",
        info_size=40, planes=1, compression=0):
    """|rows| top to bottom, each unpadded; stored bottom-up."""
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    data = b"".join(padded(r) for r in reversed(rows))
    offset = 14 + 40 + len(table) + len(gap)
    header = magic + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, planes, bits, compression, 0,
                       0, 0, colors_used, 0)
    return header + info + table + gap + data


def bmp_fixtures(rnd):
    fixtures = {}
    # 24 bits, width 5: 15 bytes and 1 of padding a row.
    pixels = [[(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(5)]
              for _ in range(3)]
    rows = [b"".join(struct.pack("BBB", b, g, r) for r, g, b in row) for row in pixels]
    fixtures["bmp24_w5.bmp"] = (bmp(5, 3, 24, rows),
                                [[luminance(*p) for p in row] for row in pixels])
    grey = [(i, i, i) for i in range(256)]
    values = [[rnd.randrange(256) for _ in range(6)] for _ in range(2)]
    fixtures["bmp8_grey_w6.bmp"] = (bmp(6, 2, 8, [bytes(r) for r in values], grey), values)
    # A grey table out of index order: each index gives its entry.
    order = list(range(256))
    rnd.shuffle(order)
    unordered = [(v, v, v) for v in order]
    fixtures["bmp8_grey_unordered.bmp"] = (
        bmp(6, 2, 8, [bytes(r) for r in values], unordered),
        [[order[v] for v in row] for row in values])
    # Three colours used and a gap before the pixels.
    palette = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]
    indices = [[0, 1, 2, 1], [2, 2, 0, 0]]
    fixtures["bmp8_colors_used_gap.bmp"] = (
        bmp(4, 2, 8, [bytes(r) for r in indices], palette, colors_used=3, gap=b"gap bytes"),
        [[luminance(*palette[i]) for i in row] for row in indices])
    # 4 bits with an odd width, five colours used.
    palette = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    indices = [[1, 2, 3], [4, 0, 1]]
    rows = [bytes([r[0] << 4 | r[1], r[2] << 4]) for r in indices]
    fixtures["bmp4_w3.bmp"] = (bmp(3, 2, 4, rows, palette, colors_used=5),
                               [[luminance(*palette[i]) for i in row] for row in indices])
    # 1 bit, width 10.
    bits = [[1, 0, 0, 1, 1, 0, 1, 0, 0, 1], [0, 1, 1, 0, 0, 1, 0, 1, 1, 0]]
    palette = [(0, 0, 0), (100, 150, 200)]
    rows = []
    for row in bits:
        word = 0
        for b in row:
            word = word << 1 | b
        word <<= 16 - len(row)
        rows.append(struct.pack(">H", word))
    fixtures["bmp1_w10.bmp"] = (bmp(10, 2, 1, rows, palette),
                                [[luminance(*palette[b]) for b in row] for row in bits])
    return fixtures


BMP_ERROR = "void egr_Bmp::read( esm_InStream& inA, egr_Bitmap& bitmapA ): "


def bmp_bad():
    rows = [b"\x01\x02\x03\x04\x05\x06"] * 2
    return {
        "bad_bmp_magic.bmp": (bmp(2, 2, 24, rows, magic=b"BX"),
                              BMP_ERROR + "wrong magic number, file is not bmp type"),
        "bad_bmp_info12.bmp": (bmp(2, 2, 24, rows, info_size=12),
                               BMP_ERROR + "wrong size of info header (12 != 40)"),
        "bad_bmp_planes2.bmp": (bmp(2, 2, 24, rows, planes=2),
                                BMP_ERROR + "more than one color plane (2)"),
        "bad_bmp_compressed.bmp": (bmp(2, 2, 24, rows, compression=1),
                                   BMP_ERROR + "compressed bitmaps are not supported"),
        "bad_bmp_16bit.bmp": (bmp(2, 2, 16, rows), "wrong color depth (16)"),
        "bad_bmp_32bit.bmp": (bmp(2, 2, 32, rows), "wrong color depth (32)"),
        "bad_bmp_negative.bmp": (bmp(2, -2, 24, rows), BMP_ERROR + "height -2 is negative"),
        "bad_bmp_huge.bmp": (bmp(100000, 100000, 24, rows),
                             BMP_ERROR + "100000 x 100000 pixels of 24 bits are more than the "
                             "file holds"),
    }


# ------------------------------------------------------- PGM and PPM files

def pnm_fixtures(rnd):
    values = [[rnd.randrange(256) for _ in range(3)] for _ in range(2)]
    fixtures = {
        "pgm_comment_crlf_w3.pgm": (b"P5\n# a comment line\n3 2\r\n255\r\n" +
                                    b"".join(bytes(r) for r in values), values),
        # The maximum value is not used: 0 reads as well as 255.
        "pgm_maxval0.pgm": (b"P5 2 2 0\n" + bytes([0, 7, 200, 255]), [[0, 7], [200, 255]]),
    }
    pixels = [[(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(4)]
              for _ in range(2)]
    fixtures["ppm_w4.ppm"] = (b"P6\n4 2\n255\n" + b"".join(bytes(p) for row in pixels
                                                           for p in row),
                              [[luminance(*p) for p in row] for row in pixels])
    return fixtures


PGM_ERROR = "esm_InStream& egr_Pgm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const ): "
PPM_ERROR = "esm_InStream& egr_Ppm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const ): "


def pnm_bad():
    return {
        "bad_pgm_maxval.pgm": (b"P5 2 2 65535\n" + bytes(8), PGM_ERROR + "Corrupt PGM header"),
        "bad_pgm_number.pgm": (b"P5 2x 2 255\n" + bytes(4), PGM_ERROR + "Corrupt PGM header"),
        "bad_pgm_short.pgm": (b"P5 3 2 255\n" + bytes(5),
                              PGM_ERROR + "3 x 2 pixels are more than the stream holds"),
        "bad_pgm_magic.pgm": (b"P2 2 2 255\n1 2 3 4\n",
                              "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not "
                              "implemented for io type esm_IO_PGM"),
        "bad_ppm_number.ppm": (b"P6 2 -2 255\n" + bytes(12), PPM_ERROR + "Corrupt PPM header"),
    }


# --------------------------------------------------------------- TIFF files

class Tiff:
    def __init__(self, big=False):
        self.big = big
        self.entries = []
        self.pre = b""
        self.post = b""
        self.next = 0
        self.directory = None

    def fmt(self, f):
        return (">" if self.big else "<") + f

    def post_start(self):
        return 8 + len(self.pre) + 2 + 12 * len(self.entries) + 4

    def pack(self, f, *values):
        return struct.pack(self.fmt(f), *values)

    def bytes(self):
        directory = 8 + len(self.pre) if self.directory is None else self.directory
        out = (b"MM" if self.big else b"II") + self.pack("HI", 42, directory) + self.pre
        out += self.pack("H", len(self.entries))
        for tag, typ, count, value in self.entries:
            if typ == 3 and count == 1:
                out += self.pack("HHIHH", tag, typ, count, value, 0)
            else:
                out += self.pack("HHII", tag, typ, count, value)
        return out + self.pack("I", self.next) + self.post


def tiff_grey(values, big=False, size_type=4, per_strip=None, extra=(), length_tag=False):
    """A grey image in strips of |per_strip| rows, stored after the
    directory in reverse order, the strip offsets after them."""
    height, width = len(values), len(values[0])
    per_strip = per_strip or height
    strips = (height + per_strip - 1) // per_strip
    t = Tiff(big)
    t.entries = [(256, size_type, 1, width), (257, size_type, 1, height), (258, 3, 1, 8),
                 (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, strips, 0),
                 (278, size_type, 1, per_strip), (279, 4, strips, 0)] + list(extra)
    if length_tag:
        t.entries.append((37502, 4, 1, 0))
    start = t.post_start()
    data = b""
    offsets = [0] * strips
    for s in reversed(range(strips)):
        offsets[s] = start + len(data)
        data += b"".join(bytes(r) for r in values[s * per_strip:(s + 1) * per_strip])
    if strips == 1:
        t.entries[5] = (273, 4, 1, offsets[0])
    else:
        t.entries[5] = (273, 4, strips, start + len(data))
        data += b"".join(t.pack("I", o) for o in offsets)
    t.post = data
    if length_tag:
        t.entries[-1] = (37502, 4, 1, start + len(data))
    return t


def tiff_fixtures(rnd):
    fixtures = {}
    values = [[rnd.randrange(256) for _ in range(4)] for _ in range(3)]
    # One strip, the data length tag, bytes appended after the file.
    fixtures["tiff_ii_grey.tif"] = (tiff_grey(values, length_tag=True).bytes() + b"appended",
                                    values)
    values5 = [[rnd.randrange(256) for _ in range(3)] for _ in range(5)]
    fixtures["tiff_mm_grey_short_strips.tif"] = (
        tiff_grey(values5, big=True, size_type=3, per_strip=2).bytes(), values5)
    fixtures["tiff_ii_grey_strips.tif"] = (tiff_grey(values5, per_strip=1).bytes(), values5)
    # RGB with three bit counts at an offset, the tags that the reading does
    # not depend on out of order.
    pixels = [[(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(2)]
              for _ in range(2)]
    for big in (False, True):
        t = Tiff(big)
        t.entries = [(256, 3, 1, 2), (257, 3, 1, 2), (259, 3, 1, 1), (258, 3, 3, 0),
                     (277, 3, 1, 3), (262, 3, 1, 2), (273, 4, 1, 0), (279, 4, 1, 12),
                     (305, 2, 4, 0)]
        t.entries[3] = (258, 3, 3, t.post_start())
        t.entries[6] = (273, 4, 1, t.post_start() + 6)
        t.post = t.pack("HHH", 8, 8, 8) + b"".join(bytes(p) for row in pixels for p in row)
        fixtures["tiff_%s_rgb.tif" % ("mm" if big else "ii")] = (
            t.bytes(), [[luminance(*p) for p in row] for row in pixels])
    # A palette of 16-bit entries (the high bytes count), big-endian.
    t = Tiff(True)
    t.entries = [(256, 4, 1, 3), (257, 4, 1, 1), (262, 3, 1, 3), (273, 4, 1, 0),
                 (279, 4, 1, 3), (320, 3, 768, 0)]
    t.entries[3] = (273, 4, 1, t.post_start())
    t.entries[5] = (320, 3, 768, t.post_start() + 3)
    colours = [((7 * i) & 255, (11 * i + 3) & 255, (255 - i)) for i in range(256)]
    t.post = bytes([5, 200, 17]) + b"".join(
        t.pack("H", colours[i][c] << 8 | 0x55) for c in range(3) for i in range(256))
    fixtures["tiff_mm_palette.tif"] = (t.bytes(), [[luminance(*colours[i]) for i in (5, 200, 17)]])
    return fixtures


TIFF_READ = "void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): "


def tiff_bad():
    values = [[1, 2, 3], [4, 5, 6], [7, 8, 9]]
    bad = {}

    def changed(name, text, change, per_strip=None):
        t = tiff_grey(values, per_strip=per_strip)
        change(t)
        bad[name] = (t.bytes(), text)

    changed("bad_tiff_two_ifds.tif", "stream contains more than one image file directory (500)",
            lambda t: setattr(t, "next", 500))
    changed("bad_tiff_lzw.tif", "image is compressed using compression type 5",
            lambda t: t.entries.__setitem__(3, (259, 3, 1, 5)))
    changed("bad_tiff_photometric0.tif", "TIFF photometric interpretation type (0) not implemented",
            lambda t: t.entries.__setitem__(4, (262, 3, 1, 0)))
    t = tiff_grey(values, extra=[(284, 3, 1, 2)])
    bad["bad_tiff_planar2.tif"] = (t.bytes(), "planar configuration 2 is not supported")
    changed("bad_tiff_strips_first.tif", "strip data (tag 273) before the image size",
            lambda t: t.entries.insert(0, t.entries.pop(5)))
    changed("bad_tiff_offset_outside.tif", "offset points to unresolvable position",
            lambda t: t.entries.__setitem__(5, (273, 4, 1, 100000)))
    changed("bad_tiff_ifd_offset4.tif", "image file directory offset 4 lies inside the header",
            lambda t: setattr(t, "directory", 4))
    changed("bad_tiff_rows_per_strip0.tif", "rows per strip (tag 278) is 0",
            lambda t: t.entries.__setitem__(6, (278, 4, 1, 0)))
    changed("bad_tiff_short_offsets.tif", "only LONG is supported for strip offset array, type was 3",
            lambda t: t.entries.__setitem__(5, (273, 3, 1, t.post_start())))
    return bad


# ------------------------------------------------ readers of the tool's files

def read_pgm_rows(data):
    """Our PGM files: "P5\\n#\\nW H\\n255\\n" and the bytes, as rows of numbers."""
    lines = data.split(b"\n", 4)
    assert lines[0] == b"P5" and lines[1] == b"#" and lines[3] == b"255", lines[:4]
    return parse_pgm(data, exact=True).tolist()


def read_ppm_grey(data):
    lines = data.split(b"\n", 4)
    assert lines[0] == b"P6" and lines[1] == b"#" and lines[3] == b"255", lines[:4]
    width, height = map(int, lines[2].split())
    pixels = lines[4]
    assert len(pixels) == 3 * width * height
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
            assert r == g == b, (x, y, r, g, b)
            row.append(r)
        rows.append(row)
    return rows


def read_bmp_grey(data):
    """Our 8-bit grey BMP files."""
    magic, size, _, _, offset = struct.unpack("<2sIHHI", data[:14])
    info = struct.unpack("<IiiHHIIiiII", data[14:54])
    assert magic == b"BM" and size == len(data) and offset == 1078, (magic, size, offset)
    header_size, width, height, planes, bits, compression = info[:6]
    assert (header_size, planes, bits, compression) == (40, 1, 8, 0), info
    for i in range(256):
        assert data[54 + 4 * i:58 + 4 * i] == bytes([i, i, i, 0])
    stride = (width + 3) & ~3
    assert size == 1078 + stride * height
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        rows.append(list(data[start:start + width]))
        assert data[start + width:start + stride] == bytes(stride - width)
    return rows


def read_tiff_grey(data):
    """Our grey TIFF files: little-endian, nine entries, one strip at 122."""
    assert data[:8] == b"II*\0\x08\0\0\0"
    (count,) = struct.unpack("<H", data[8:10])
    entries = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack("<HHII", data[10 + 12 * i:22 + 12 * i])
        entries[tag] = (typ, n, value & 0xFFFF if typ == 3 else value)
    width, height = entries[256][2], entries[257][2]
    assert count == 9 and entries[258][2] == 8 and entries[259][2] == 1 and entries[262][2] == 1
    assert entries[273][2] == 122 and entries[279][2] == width * height
    assert entries[37502][2] == 122 + width * height == len(data)
    return [list(data[122 + y * width:122 + (y + 1) * width]) for y in range(height)]


# ------------------------------------------------- resampling in numpy

F32 = np.float32


def np_rescale(src, width, height):
    """The halving and the bilinear steps of the byte image's rescale."""
    work = np.array(src, dtype=np.int64)
    dropped_x = dropped_y = 0
    k = 0
    while work.shape[1] >= 2 * width and work.shape[1] > width:
        if work.shape[1] % 2:
            dropped_x += 1 << k
        half = work.shape[1] // 2
        work = (work[:, 0:2 * half:2] + work[:, 1:2 * half:2] + 1) >> 1
        k += 1
    k = 0
    while work.shape[0] >= 2 * height and work.shape[0] > height:
        if work.shape[0] % 2:
            dropped_y += 1 << k
        half = work.shape[0] // 2
        work = (work[0:2 * half:2, :] + work[1:2 * half:2, :] + 1) >> 1
        k += 1
    gh, gw = work.shape
    if (gw, gh) == (width, height):
        return work.tolist(), dropped_x, dropped_y

    def step(ratio, size, target):
        if ratio < F32(1):
            return F32(1) / ratio
        if ratio == F32(1):
            return F32(1)
        return F32(size - 1) / F32(target - 1)

    def taps(count, step_value, size):
        out, pos = [], F32(0)
        for _ in range(count):
            p0 = int(pos)
            p1 = int(pos + F32(1))
            w = (pos + F32(1)) - F32(p1)
            if p1 == p0:
                w = F32(0)
            if p1 >= size and p0 >= size - 1:
                p0 -= 1
                w = F32(1)
            out.append((min(max(p0, 0), size - 1), min(max(p0 + 1, 0), size - 1), w))
            pos = F32(pos + step_value)
        return out

    xs = taps(width, step(F32(width) / F32(gw), gw, width), gw)
    ys = taps(height, step(F32(height) / F32(gh), gh, height), gh)
    result = []
    for a, b, fy in ys:
        row = []
        for c, d, fx in xs:
            one = F32(1)
            v = (((one - fx) * F32(work[a, c]) + fx * F32(work[a, d])) * (one - fy) +
                 ((one - fx) * F32(work[b, c]) + fx * F32(work[b, d])) * fy)
            row.append(int(v) & 255)
        result.append(row)
    return result, dropped_x, dropped_y


def np_warp(src, a11, a12, a21, a22, tx, ty, width, height):
    """The affine warp: the inverse map, positions stepped in single
    precision, the sampling at (X - 0.5, Y - 0.5) with the borders repeated."""
    a11, a12, a21, a22, tx, ty = (F32(v) for v in (a11, a12, a21, a22, tx, ty))
    inv = F32(1) / (a11 * a22 - a21 * a12)
    b11, b22, b12, b21 = a22 * inv, a11 * inv, -(a12 * inv), -(a21 * inv)
    t1, t2 = -(b11 * tx + b12 * ty), -(b21 * tx + b22 * ty)
    h, w = len(src), len(src[0])
    out = []
    for j in range(height):
        x = b12 * F32(j) + t1
        y = b22 * F32(j) + t2
        row = []
        for _ in range(width):
            u, v = int(np.rint(x - F32(0.49999))), int(np.rint(y - F32(0.49999)))
            fx, fy = x - F32(u), y - F32(v)
            one_row, one_col = v < 0 or v >= h - 1, u < 0 or u >= w - 1
            y0 = 0 if v < 0 else (h - 1 if v >= h - 1 else v)
            x0 = 0 if u < 0 else (w - 1 if u >= w - 1 else u)
            p = lambda xx, yy: F32(src[yy][xx])  # noqa: E731
            one = F32(1)
            if one_row and one_col:
                value = p(x0, y0)
            elif one_row:
                value = (one - fx) * p(x0, y0) + fx * p(x0 + 1, y0)
            elif one_col:
                value = (one - fy) * p(x0, y0) + fy * p(x0, y0 + 1)
            else:
                value = ((one - fy) * ((one - fx) * p(x0, y0) + fx * p(x0 + 1, y0)) +
                         fy * ((one - fx) * p(x0, y0 + 1) + fx * p(x0 + 1, y0 + 1)))
            row.append(int(np.rint(value)) & 255)
            x = F32(x + b11)
            y = F32(y + b21)
        out.append(row)
    return out


# ------------------------------------------------------------------- checks

def all_fixtures():
    rnd = random.Random(20260)
    good = {}
    for part in (bmp_fixtures, pnm_fixtures, tiff_fixtures):
        good.update(part(rnd))
    bad = {}
    for part in (bmp_bad, pnm_bad, tiff_bad):
        bad.update(part())
    return good, bad


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        good, bad = all_fixtures()
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, (data, _) in list(good.items()) + list(bad.items()):
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(data)
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool = JobTool(sys.argv[1])
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []

    def path(name):
        return os.path.join(work, name)

    def run_ok(*argv):
        out, status, err = tool.run(["image"] + [str(a) for a in argv])
        if status != 0:
            failures.append("%s: exit %d: %s" % (" ".join(map(str, argv)), status, err))
        return out

    def read_file(name):
        with open(path(name), "rb") as f:
            return f.read()

    good, bad = all_fixtures()
    for name, (data, pixels) in good.items():
        with open(path(name), "wb") as f:
            f.write(data)
        base = name.rsplit(".", 1)[0]
        run_ok("convert", path(name), path(base + ".out.pgm"))
        got = read_pgm_rows(read_file(base + ".out.pgm"))
        if got != pixels:
            failures.append("%s: pixels %s, expected %s" % (name, got, pixels))
            continue
        # Through every form the tool writes and back.
        for form, reader in ((".txt", None), (".bin", None), (".bmp", read_bmp_grey),
                             (".tif", read_tiff_grey), (".ppm", read_ppm_grey)):
            run_ok("convert", path(base + ".out.pgm"), path(base + ".out" + form))
            if reader is not None and reader(read_file(base + ".out" + form)) != pixels:
                failures.append("%s: the %s file holds other pixels" % (name, form))
            run_ok("convert", path(base + ".out" + form), path(base + ".back.pgm"))
            if read_pgm_rows(read_file(base + ".back.pgm")) != pixels:
                failures.append("%s: %s and back changed the pixels" % (name, form))

    for name, (data, text) in bad.items():
        with open(path(name), "wb") as f:
            f.write(data)
        _, status, err = tool.run(["image", "convert", path(name), path("bad.out.pgm")])
        if status != 1 or text not in err:
            failures.append("%s: exit %d, %r; expected the text %r" % (name, status, err, text))

    # Rescaling: 5 x 3 to 2 x 1 by halving alone, the section covered one
    # column and one row short; larger images against numpy.
    rnd = random.Random(7)
    cases = [([[10 * (x + 5 * y) for x in range(5)] for y in range(3)], 2, 1, "0 0 4 2")]
    for w, h, tw, th in ((64, 48, 20, 15), (64, 48, 16, 12), (50, 30, 33, 29), (10, 8, 23, 17),
                         (1, 4, 5, 3), (7, 1, 3, 6)):
        cases.append(([[rnd.randrange(256) for _ in range(w)] for _ in range(h)], tw, th, None))
    for i, (src, tw, th, covered) in enumerate(cases):
        write_pgm(path("rescale%d.in.pgm" % i), src)
        out = run_ok("rescale", path("rescale%d.in.pgm" % i), tw, th,
                     path("rescale%d.out.pgm" % i)).strip()
        expected, dx, dy = np_rescale(src, tw, th)
        if covered is not None and out != covered:
            failures.append("rescale %d: covered %r, expected %r" % (i, out, covered))
        if out != "0 0 %d %d" % (len(src[0]) - dx, len(src) - dy):
            failures.append("rescale %d: covered %r, numpy %d %d" % (i, out, dx, dy))
        if read_pgm_rows(read_file("rescale%d.out.pgm" % i)) != expected:
            failures.append("rescale %d: pixels differ from numpy's" % i)

    # Rotation by 0 and the warps.
    src = [[rnd.randrange(256) for _ in range(9)] for _ in range(7)]
    write_pgm(path("warp.in.pgm"), src)
    run_ok("rotate", path("warp.in.pgm"), 0, 4, 3, path("rotate0.pgm"))
    if read_pgm_rows(read_file("rotate0.pgm")) != src:
        failures.append("rotate by 0 changed the image")
    for i, args in enumerate([(1, 0, 0, 1, 0, 0, 9, 7),
                              (0, -1, 1, 0, 6, 0, 7, 9),
                              (1, 0, 0, 1, 0.5, 0, 9, 7),
                              (0.8, -0.3, 0.3, 0.8, 2.5, -1.25, 12, 10),
                              (2, 0.5, -0.25, 1.5, -3, 4, 11, 13)]):
        run_ok("warp", path("warp.in.pgm"), *args, path("warp%d.pgm" % i))
        got = read_pgm_rows(read_file("warp%d.pgm" % i))
        if got != np_warp(src, *args):
            failures.append("warp %r: pixels differ from numpy's" % (args,))
        if i == 0 and got != src:
            failures.append("the identity warp changed the image")
    # The quarter turn moves pixels exactly: OUT(u, v) = IN(v, 6 - u).
    turned = read_pgm_rows(read_file("warp1.pgm"))
    if turned != [[src[6 - u][v] for u in range(7)] for v in range(9)]:
        failures.append("the quarter-turn warp did not move the pixels")

    tool.close()
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    print("ok: %d good and %d bad fixtures, %d rescales, 5 warps" % (len(good), len(bad),
                                                                     len(cases)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
