#!/usr/bin/python3
"""Checks `tarseltool coder` against python3.

50 random byte arrays (few or many distinct values, short or long runs) go
through the run-length and Huffman coders. The run-length bytes must equal
those of the coder written here from the format (escape = least frequent
value, runs of at most 256, escape runs for three or more equal bytes or the
escape value itself, additive sum); the Huffman form's code must be
prefix-free with the total length of an optimal code computed by heapq;
both must decode to the input. Random landmark graphs without edges go
through the graph form and come back with positions in 1/256 (to the 6 digits of the text form). The "aab"
example is shown as `od -An -tx1` prints it. Random rows of eight values go
through the 8-point cosine transform pair: the forward transform must stay
within the rounding of its cosines (in units of 1/256) of the python3 sums of
x[n] cos((2n + 1) k pi / 16), the inverse within that of X[0] / 8 + the sums
of X[k] cos((2n + 1) k pi / 16) / 4, and the pair must bring a row back
within a few units; eight 1s give 8 and zeros, and back.

usage: tarseltool_coder.py TARSELTOOL WORKDIR
"""
import heapq
import math
import os
import random
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402


def run(tool, *args):
    out, status, err = tool.run(args)
    if status != 0:
        sys.exit("tarseltool %s failed: %s" % (" ".join(args), err))
    return out


def rle(data):
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    escape = min(range(256), key=lambda v: (counts[v], v))
    out = bytearray(struct.pack("<IB", len(data), escape))
    i = 0
    while i < len(data):
        length = 1
        while i + length < len(data) and length < 256 and data[i + length] == data[i]:
            length += 1
        value = data[i]
        out += bytes([escape, length - 1, value]) if length >= 3 or value == escape else bytes([value]) * length
        i += length
    return bytes(out + struct.pack("<I", sum(data) & 0xFFFFFFFF))


def optimal_bits(data):
    counts = [data.count(v) for v in set(data)]
    heapq.heapify(counts)
    total = 0
    while len(counts) > 1:
        a, b = heapq.heappop(counts), heapq.heappop(counts)
        total += a + b
        heapq.heappush(counts, a + b)
    return total


def huffman_codes(coded):
    """The code of each byte value from the table and the leaf flags."""
    m = coded[4] + 1
    table = coded[5:5 + 2 * (m - 1)]
    flags = coded[5 + 2 * (m - 1):5 + 2 * (m - 1) + (2 * (m - 1) + 7) // 8]
    codes = {}

    def walk(node, prefix):
        for bit in (0, 1):
            entry = 2 * node + bit
            if (flags[entry // 8] >> (entry % 8)) & 1:
                if table[entry] in codes:
                    sys.exit("value %d has two leaves" % table[entry])
                codes[table[entry]] = prefix + str(bit)
            else:
                walk(table[entry], prefix + str(bit))
    walk(0, "")
    return codes


def prefix_free(codes):
    words = sorted(codes.values())
    return all(not b.startswith(a) for a, b in zip(words, words[1:]))


def dct_exact(row):
    return [sum(x * math.cos((2 * n + 1) * k * math.pi / 16) for n, x in enumerate(row)) for k in range(8)]


def idct_exact(coeffs):
    return [coeffs[0] / 8 + sum(coeffs[k] * math.cos((2 * n + 1) * k * math.pi / 16) for k in range(1, 8)) / 4
            for n in range(8)]


def check_dct(tool, work, rng):
    rows = [[1] * 8, [0] * 8] + [[rng.randrange(-2048, 2048) for _ in range(8)] for _ in range(200)]
    data = b"".join(struct.pack("<8i", *row) for row in rows)
    forward = coder(tool, work, "dct", "encode", data)
    coeffs = [list(struct.unpack_from("<8i", forward, 32 * i)) for i in range(len(rows))]
    inverse = coder(tool, work, "dct", "decode", forward)
    back = [list(struct.unpack_from("<8i", inverse, 32 * i)) for i in range(len(rows))]
    for row, got, again in zip(rows, coeffs, back):
        # Each cosine is off by less than 0.52 / 256, and the result is
        # rounded once.
        exact = dct_exact(row)
        if any(abs(a - b) > 1 + 0.52 * sum(map(abs, row)) / 256 for a, b in zip(got, exact)):
            sys.exit("dct of %s: %s, far from the python3 sums %s" % (row, got, exact))
        # The inverse's cosines (in units of 1/64) are off by less than
        # 0.8 / 256 of a quarter.
        exact = idct_exact(got)
        if any(abs(a - b) > 1 + 0.8 * sum(map(abs, got)) / 256 for a, b in zip(again, exact)):
            sys.exit("idct of %s: %s, far from the python3 sums %s" % (got, again, exact))
        if any(abs(a - b) > 2 + sum(map(abs, row)) / 128 for a, b in zip(again, row)):
            sys.exit("idct(dct(%s)) = %s" % (row, again))
    if coeffs[0] != [8, 0, 0, 0, 0, 0, 0, 0] or back[0] != [1] * 8:
        sys.exit("dct of eight 1s: %s, back %s" % (coeffs[0], back[0]))
    print("dct of eight 1s:", " ".join(map(str, coeffs[0])), "and back:", " ".join(map(str, back[0])))
    return len(rows)


def coder(tool, work, kind, verb, data):
    src, dst = os.path.join(work, "in.bin"), os.path.join(work, "out.bin")
    with open(src, "wb") as f:
        f.write(data)
    run(tool, "coder", kind, verb, src, dst)
    with open(dst, "rb") as f:
        return f.read()


def main():
    tool, work = JobTool(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = random.Random(27106)
    for trial in range(50):
        spread = rng.choice((1, 2, 3, 16, 200, 256))
        longest = rng.choice((1, 3, 40, 300))
        data = bytearray()
        size = rng.randrange(0, 5000)
        while len(data) < size:
            data += bytes([rng.randrange(spread) * 37 % 256]) * rng.randint(1, longest)
        data = bytes(data[:size])
        coded = coder(tool, work, "rle", "encode", data)
        if coded != rle(data):
            sys.exit("trial %d: run-length bytes differ from the python3 coder" % trial)
        if coder(tool, work, "rle", "decode", coded) != data:
            sys.exit("trial %d: run-length round trip" % trial)
        coded = coder(tool, work, "huffman", "encode", data)
        if coder(tool, work, "huffman", "decode", coded) != data:
            sys.exit("trial %d: Huffman round trip" % trial)
        if len(set(data)) >= 2:
            codes = huffman_codes(coded)
            if set(codes) != set(data) or not prefix_free(codes):
                sys.exit("trial %d: the Huffman code is not a prefix code of the input's values" % trial)
            if sum(len(codes[b]) for b in data) != optimal_bits(data):
                sys.exit("trial %d: Huffman code length is not optimal" % trial)

    for trial in range(10):
        count = rng.randrange(0, 80)
        path = os.path.join(work, "graph%d.txt" % trial)
        nodes = [(rng.randrange(-100000, 100000) / 256, rng.randrange(-100000, 100000) / 256,
                  rng.randrange(-5000, 5000) / 256, rng.randrange(-5, 1000), rng.randrange(0, 1 << 31))
                 for _ in range(count)]
        with open(path, "w") as f:
            f.write("egp_SpatialGraph 1.01\nraw tag = \"\" spatial tag = \"\"\n"
                    "principal mat = ets_Float3DMat ( ( 1, 0.5, 0 ), ( 0, 1, 0 ), ( 0, 0, -2 ) )\n")
            if nodes:
                f.write("nodes: \n")
                for x, y, z, node_id, groups in nodes:
                    f.write("  id = %4i bf = %d pos = ( %.9g, %.9g, %.9g )\n" % (node_id, groups, x, y, z))
                f.write("end_of_nodes\n")
        coded_path = os.path.join(work, "graph%d.bin" % trial)
        run(tool, "coder", "graph", "encode", path, coded_path)
        text = run(tool, "coder", "graph", "decode", coded_path)
        back = []
        for line in text.splitlines():
            m = re.search(r"id = +(-?\d+) bf = (\S+) pos = \( ([^,]+), ([^,]+), ([^)]+) \)", line)
            if m:
                groups = int(m.group(2), 16) if m.group(2).upper().startswith("0X") else int(m.group(2))
                back.append((float(m.group(3)), float(m.group(4)), float(m.group(5)), int(m.group(1)),
                             groups & 0x7FFFFFFF))
        want = [(x, y, z, node_id, groups) for x, y, z, node_id, groups in nodes]
        if len(back) != len(want):
            sys.exit("graph trial %d: %d nodes back of %d" % (trial, len(back), len(want)))
        if any(abs(a - b) > 1e-5 * max(1, abs(b))
                                         for g, w in zip(back, want) for a, b in zip(g, w)):
            sys.exit("graph trial %d: decoded nodes differ: %s %s" % (trial, back[:2], want[:2]))
        if "principal mat = ets_Float3DMat ( ( 1, 0.5, 0 ), ( 0, 1, 0 ), ( 0, 0, -2 ) )" not in text:
            sys.exit("graph trial %d: principal matrix lost: %s" % (trial, text.splitlines()[:3]))

    aab = coder(tool, work, "huffman", "encode", b"aab")
    shown = subprocess.run(["od", "-An", "-tx1", os.path.join(work, "out.bin")],
                           capture_output=True, text=True).stdout.split()
    if shown != "03 00 00 00 01 62 61 03 03 24 01 00 00".split() or len(aab) != 13:
        sys.exit("Huffman 'aab': %s" % " ".join(shown))
    print("Huffman 'aab':", " ".join(shown))
    rows = check_dct(tool, work, rng)
    print("tarseltool coder: 50 byte arrays, 10 graphs and %d cosine rows match python3" % rows)


if __name__ == "__main__":
    main()
