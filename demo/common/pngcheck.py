#!/usr/bin/python3
"""Checks that an 8-bit RGB or RGBA PNG holds exactly the pixels of a raw
file of the same channels (R, G, B or R, G, B, A bytes).

usage: pngcheck.py IMAGE.png RAW WIDTH HEIGHT
Decodes the PNG with the standard library only (zlib and the five row
filters), so the check does not rest on the writer's own library; decode()
also serves other checks.
"""
import struct
import sys
import zlib


def decode(path, with_channels=False):
    """(width, height, row bytes) of an 8-bit, non-interlaced RGB or RGBA
    PNG, and its channel count after them when |with_channels|."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, width, height, bpp = 8, b'', 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            if depth != 8 or colour not in (2, 6) or body[12] != 0:
                raise ValueError('not 8-bit RGB or RGBA')
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride if kind else 0):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    if with_channels:
        return width, height, b''.join(rows), bpp
    return width, height, b''.join(rows)


def main():
    width, height, pixels = decode(sys.argv[1])
    expected = open(sys.argv[2], 'rb').read()
    if (width, height) != (int(sys.argv[3]), int(sys.argv[4])):
        print('size %dx%d' % (width, height))
        return 1
    if pixels != expected:
        print('pixels differ')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
