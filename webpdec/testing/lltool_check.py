#!/usr/bin/python3
"""Round trips of the lossless format: synthetic PNG files through the
test-only encoder (lltool) and the decode tool, compared byte for byte, in
every packed colourspace, cropped, and scaled against a numpy model of the
rescaler applied to each of the four channels."""
import argparse
import os
import struct
import sys
import tempfile
import zlib

import numpy as np


def write_png(path, rgba):
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data +
                struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: an (h, w, channels) array."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    ch = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * ch
    out = np.zeros((h, stride), dtype=np.int64)
    prev = np.zeros(stride, dtype=np.int64)
    for y in range(h):
        f = raw[y * (stride + 1)]
        body = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        line = np.frombuffer(body, dtype=np.uint8).astype(np.int64)
        if f == 0:
            cur = line
        elif f == 1:
            cur = line.reshape(w, ch).cumsum(axis=0).ravel() & 0xff
        elif f == 2:
            cur = (line + prev) & 0xff
        else:
            # Average and Paeth depend on the byte to the left: one at a time.
            up = prev.tolist()
            row = list(body)
            for i in range(stride):
                a = row[i - ch] if i >= ch else 0
                b = up[i]
                if f == 3:
                    p = (a + b) >> 1
                else:
                    c = up[i - ch] if i >= ch else 0
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + p) & 0xff
            cur = np.array(row, dtype=np.int64)
        out[y] = cur
        prev = cur
    return out.reshape(h, w, ch)


def images():
    rng = np.random.default_rng(7)
    out = []

    def grad(w, h):
        y, x = np.mgrid[0:h, 0:w]
        return np.stack([(x * 4) & 255, (y * 3) & 255, (x + y) & 255,
                         np.full_like(x, 255)], axis=-1).astype(np.uint8)

    def colours(w, h, n):
        pal = rng.integers(0, 256, size=(n, 4), dtype=np.uint8)
        idx = rng.integers(0, n, size=(h, w))
        idx[:, : w // 2] = (np.arange(w // 2) // 3) % n
        return pal[idx]

    out.append(("gradient", grad(64, 48)))
    out.append(("noise", rng.integers(0, 256, size=(23, 31, 4), dtype=np.uint8)))
    for n in (1, 2, 4, 16, 256):
        out.append(("%d colours" % n, colours(37, 29, n)))
    t = grad(40, 30)
    t[5:20, 3:25, 3] = 0
    t[5:20, 3:25, :3] = 0
    t[22:, :, 3] = 128
    out.append(("transparent", t))
    for w in (1, 2, 3, 7, 8, 9, 31, 64, 67):
        out.append(("width %d" % w, colours(w, 9, 5)))
    out.append(("1x1", rng.integers(0, 256, size=(1, 1, 4), dtype=np.uint8)))
    # Payloads of a few bytes: padded to what the reader needs.
    out.append(("1x1 black", np.zeros((1, 1, 4), dtype=np.uint8)))
    out.append(("2x1 grey", np.full((1, 2, 4), 5, dtype=np.uint8)))
    out.append(("16384x1", grad(16384, 1)))
    out.append(("1x16384", rng.integers(0, 4, size=(16384, 1, 4), dtype=np.uint8) * 60))
    return out


OPTION_SETS = [
    [],
    ["--transforms", "green,predictor,cross", "--cache", "4", "--meta", "2"],
    ["--transforms", "palette,predictor", "--cache", "0"],
    ["--transforms", "palette", "--meta", "0", "--no-refs"],
    ["--transforms", "predictor,green,predictor,cross", "--cache", "10", "--meta", "4"],
    ["--transforms", "palette,predictor,predictor"],
    ["--no-refs", "--cache", "2"],
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lltool", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--model", required=True, help="folder of webp_rescale.py")
    args = parser.parse_args()
    sys.path.insert(0, args.model)
    from webp_rescale import rescale  # noqa: E402
    from job_lines import JobTool  # noqa: E402

    # Both tools in their --jobs mode: one process each for every run.
    encoder = JobTool(args.lltool)
    decoder = JobTool(args.tool)

    def run(tool, argv):
        stdout, status, stderr = tool.run(argv)
        if status != 0:
            raise AssertionError("%s %s: exit %d\n%s%s" % (tool.path, " ".join(argv), status,
                                                            stdout, stderr))

    failures = checks = 0
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.png")
        webp = os.path.join(tmp, "out.webp")
        back = os.path.join(tmp, "back.png")

        def decode(*extra):
            run(decoder, [webp, back] + list(extra))
            return read_png(back)

        for name, img in images():
            write_png(src, img)
            ref = img.astype(np.int64)
            for opts in OPTION_SETS:
                run(encoder, [src, webp] + opts)
                checks += 1
                got = decode("--cs", "1")
                if not np.array_equal(got, ref):
                    print("%s %s: RGBA differs" % (name, " ".join(opts)))
                    failures += 1
            h, w = img.shape[:2]
            # Every packed colourspace (the tool writes RGB or RGBA back).
            for cs in range(5):
                checks += 1
                got = decode("--cs", str(cs))
                want = ref if got.shape[2] == 4 else ref[:, :, :3]
                if not np.array_equal(got, want):
                    print("%s: colourspace %d differs" % (name, cs))
                    failures += 1
            if w >= 3 and h >= 3:
                left, top, cw, ch = 1, 1, w - 2, h - 2  # odd edges stay as given
                checks += 1
                got = decode("--crop", "%d,%d,%d,%d" % (left, top, cw, ch))
                if not np.array_equal(got, ref[top:top + ch, left:left + cw]):
                    print("%s: crop differs" % name)
                    failures += 1
            if w * h <= 4096:
                for sw, sh in [(max(1, w // 3), max(1, h // 2)), (w * 2 + 1, h + 3), (1, 1)]:
                    checks += 1
                    got = decode("--cs", "1", "--scale", "%d,%d" % (sw, sh))
                    want = np.stack([rescale(ref[:, :, c], sw, sh) for c in range(4)], axis=-1)
                    if got.shape != want.shape or not np.array_equal(got, want):
                        print("%s: scale %dx%d differs" % (name, sw, sh))
                        failures += 1
    encoder.close()
    decoder.close()
    print("%d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
