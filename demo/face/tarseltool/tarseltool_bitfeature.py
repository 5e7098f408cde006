#!/usr/bin/python3
"""The bit-feature variants of `tarseltool bitfeature eval` against numpy.

  tarseltool_bitfeature.py TARSELTOOL FACEMODEL OUTDIR

`facemodel build bitfeature` writes 500 random records of every variant
(random patch sizes); this script draws 500 random row-word sets, has the
tool evaluate record i on set i and recomputes every activity here, pixel by
pixel from the definitions of the variants (window distances, offsets,
position masks, weight planes, tables, activity factor), in numpy. Every
activity must be equal. The face pattern gives 0 on the face's own words.
"""

import os
import re
import subprocess
import sys

import numpy

F32 = numpy.float32


def parse_models(path):
    """The records of a stored collection (or one record): dicts of fields."""
    with open(path) as source:
        text = source.read()
    chunks = re.split(r"ebs_ObjectRef to ", text)
    records = []
    for chunk in chunks:
        head = re.match(r"\s*(vbf_\w+) (\d+\.\d+)\n", chunk)
        if not head:
            continue
        fields = {"class": head.group(1)}
        for label, array, value in re.findall(
                r"^([a-z][a-z ]*?) =\s+(?:ebs_(?:Int|Short)Arr size = \d+ \(([^)]*)\)|(\S+))$",
                chunk[head.end():], re.M):
            key = label.replace(" ", "_")
            if value:
                fields[key] = float(value) if key in ("activity_factor", "w_shift") else int(value)
            else:
                fields[key] = [int(v) for v in array.replace(",", " ").split()]
        records.append(fields)
    return records


def rows(word):
    """The 64 rows of a word's column (rows from 32 on are 0)."""
    return numpy.concatenate([(numpy.uint64(word & 0xFFFFFFFF) >> numpy.arange(32, dtype=numpy.uint64)) & 1,
                              numpy.zeros(32, numpy.uint64)]).astype(numpy.int64)


def weight(planes, j):
    """Weight of cell j over planes given most significant first."""
    total = 0
    for plane in planes:
        total = 2 * total + int(rows(plane)[j])
    return total


def nibble(word, n):
    return ((word & 0xFFFFFFFF) >> (4 * n)) & 15


def tiled_match(cols, base, pairs):
    """Match bits of the tiled 2x4 group whose first column is |base|."""
    match = 0
    for i in range(8):
        for k in range(4):
            a, b = base + 2 * k, base + 2 * k + 1
            pa, pb, off = pairs[3 * k], pairs[3 * k + 1], pairs[3 * k + 2]
            d = int(numpy.sum(cols[a][4 * i:4 * i + 4] != rows(pa)[4 * i:4 * i + 4]) +
                    numpy.sum(cols[b][4 * i:4 * i + 4] != rows(pb)[4 * i:4 * i + 4]))
            if d + nibble(off, i) < 8:
                match |= 1 << (4 * i + k)
    return match


def dense_total(cols, s, cw, ch, height, patterns, offsets):
    """Distance plus offset of the windows at step s for rows 0..31."""
    j = numpy.arange(32)
    distance = numpy.zeros(32, numpy.int64)
    for dx in range(cw):
        for dy in range(ch):
            distance += cols[s + dx][j + dy] != rows(patterns[dx * ch + dy])[:32]
    distance[j > height - ch] = 0
    offset = numpy.array([nibble(offsets[jj & 3], jj >> 2) for jj in range(32)])
    return distance + offset


def dense_match(cols, s, cw, ch, height, patterns, offsets):
    total = dense_total(cols, s, cw, ch, height, patterns, offsets)
    limit, last = (8, 28) if cw * ch == 8 else (16, 31)
    return sum(1 << j for j in range(last + 1) if total[j] < limit)


def exact2x2(cols, s, height, p):
    match = 0
    for j in range(height - 1):
        if (cols[s][j] != rows(p[0])[j] and cols[s][j + 1] != rows(p[1])[j] and
                cols[s + 1][j] != rows(p[2])[j] and cols[s + 1][j + 1] != rows(p[3])[j]):
            match |= 1 << j
    return match


def counted(match, planes):
    return sum(weight(planes, j) for j in range(32) if (match >> j) & 1)


def table_sum(match, table, count):
    return sum(table[16 * k + ((match >> (4 * k)) & 15)] for k in range(count))


def steps(width, cw):
    return max(0, width - cw + 1)


def circular(width, start, count):
    return [(start + k) % width for k in range(count)]


DENSE = {"vbf_L04Dns2x4Ftr": (2, 4, 4), "vbf_L01Dns2x4Ftr": (2, 4, 1), "vbf_L04Dns3x3Ftr": (3, 3, 4),
         "vbf_L06Dns3x3Ftr": (3, 3, 6), "vbf_L06Dns4x4Ftr": (4, 4, 6), "vbf_L06DnsNx4x4Ftr": (4, 4, 6)}
CELL = {"vbf_L01Rao2x2Ftr": lambda a, b, c, d: (a and b) or (c and d),
        "vbf_L01Roo2x2Ftr": lambda a, b, c, d: a or b or c or d,
        "vbf_L01Raa2x2Ftr": lambda a, b, c, d: a and b and c and d,
        "vbf_L01Sum2x2Ftr": lambda a, b, c, d: a + b + c + d >= 2}


def activity(f, words):
    """The activity of record |f| on the patch words, from the definitions."""
    cols = [rows(w) for w in words] + [numpy.zeros(64, numpy.int64)]
    name, width, height = f["class"], f["patch_width"], f["patch_height"]
    factor = F32(f["activity_factor"])
    data = f.get("data_arr", [])
    total = 0
    if name in ("vbf_L04Tld2x4Ftr", "vbf_L01Tld2x4Ftr"):
        size = 16 if name == "vbf_L04Tld2x4Ftr" else 13
        for g in range(width // 8):
            r = data[size * g:size * (g + 1)]
            if size == 16:
                total += counted(tiled_match(cols, 8 * g, r), r[12:16])
            else:
                total += counted(tiled_match(cols, 8 * g, r[1:]), r[0:1])
    elif name in ("vbf_L01Tld1x1Ftr", "vbf_L00Tld1x1Ftr"):
        masked = name == "vbf_L01Tld1x1Ftr"
        for g in range(width // 4):
            for c in range(4):
                col = cols[4 * g + c][:32]
                if masked:
                    total += int(numpy.sum((col != rows(data[8 * g + 2 * c])[:32]) & (rows(data[8 * g + 2 * c + 1])[:32] == 1)))
                else:
                    total += int(numpy.sum(col != rows(data[4 * g + c])[:32]))
    elif name in DENSE:
        cw, ch, planes = DENSE[name]
        n = cw * ch
        size = n + 5 if planes == 1 else n + 4 + planes
        layers = max(0, f.get("layers", 1))
        index = 0
        for _ in range(layers):
            for s in range(steps(width, cw)):
                r = data[size * index:size * (index + 1)]
                index += 1
                offsets = r[n + 1:n + 5] if planes == 1 else r[n:n + 4]
                match = dense_match(cols, s, cw, ch, height, r[:n], offsets)
                total += counted(match, r[n:n + 1] if planes == 1 else r[n + 4:])
    elif name in ("vbf_W16Dns3x3Ftr", "vbf_W16Dns4x4Ftr"):
        cw = 3 if name == "vbf_W16Dns3x3Ftr" else 4
        positions = 30 if cw == 3 else 29
        for s in range(steps(width, cw)):
            sums = dense_total(cols, s, cw, cw, height, f["ptn_arr"][cw * cw * s:], f["thr_arr"][4 * s:])
            total += sum(f["ffc_arr"][positions * s + j] for j in range(positions) if sums[j] >= 16)
        total -= f["sum_offs"]
    elif name == "vbf_I04Tld2x4Ftr":
        for g in range(width // 8):
            total += table_sum(tiled_match(cols, 8 * g, data[12 * g:]), f["table"][128 * g:], 8)
    elif name in ("vbf_I04Dns2x4Ftr", "vbf_I04Dns2x2Ftr"):
        sub = height // 4
        for s in range(steps(width, 2)):
            if name == "vbf_I04Dns2x4Ftr":
                match = dense_match(cols, s, 2, 4, height, data[12 * s:], data[12 * s + 8:])
            else:
                match = exact2x2(cols, s, height, f["ptn_arr"][4 * s:])
            total += table_sum(match, f["table"][16 * sub * s:], sub)
    elif name == "vbf_L04Dns2x2Ftr":
        hits = 0
        for s in range(steps(width, 2)):
            match = exact2x2(cols, s, height, data[8 * s:])
            total += counted(match, data[8 * s + 4:8 * s + 8])
            hits += bin(match).count("1")
        return factor * F32(total) + F32(f["w_shift"]) * F32(hits)
    elif name in CELL:
        rule = CELL[name]
        for g in range(width // 4):
            for i in range(16):
                for p in range(2):
                    c0 = 4 * g + 2 * p
                    cell = int(bool(rule(cols[c0][2 * i], cols[c0 + 1][2 * i], cols[c0][2 * i + 1], cols[c0 + 1][2 * i + 1])))
                    bit = 2 * i + p
                    if cell != rows(data[2 * g])[bit]:
                        total += int(rows(data[2 * g + 1])[bit])
    elif name in ("vbf_L01Cpt4x4Ftr", "vbf_L04Cpt4x4Ftr"):
        size = 2 if name == "vbf_L01Cpt4x4Ftr" else 5
        sets = (width // 4) // 4
        order = circular(width, f["x_off"], 16 * sets) if sets else []
        for t in range(sets):
            blocks = 0
            for q in range(4):
                for m in range(8):
                    count = sum(int(numpy.sum(cols[order[16 * t + 4 * q + k]][4 * m + f["y_off"]:4 * m + 4 + f["y_off"]]))
                                for k in range(4))
                    if count >= 8:
                        blocks |= 1 << (4 * m + 3 - q)
            r = data[size * t:size * (t + 1)]
            diff = blocks ^ (r[0] & 0xFFFFFFFF)
            total += counted(diff, r[1:2]) if size == 2 else counted(diff, r[1:5])
    elif name == "vbf_L04Cpt6x6Ftr":
        if len(data) < 5:
            return F32(0)
        groups = width // 6
        order = circular(width, f["x_off"], 6 * groups) if groups else []
        blocks = 0
        for i in range(groups):
            for m in range(5):
                count = sum(int(numpy.sum(cols[order[6 * i + k]][6 * m + f["y_off"]:6 * m + 6 + f["y_off"]]))
                            for k in range(6))
                if count >= (19 if m % 2 == 0 else 18):
                    blocks |= 1 << (6 * m + 5 - i)
        total = counted(blocks ^ (data[0] & 0xFFFFFFFF), data[1:5])
    elif name in ("vbf_Loose2x4Feature", "vbf_Loose1x8Feature"):
        cells = f["data"]
        for e in range(0, len(cells), 3):
            place, test, w = cells[e] & 0xFFFF, cells[e + 1] & 0xFFFF, cells[e + 2]
            c, r = place & 255, (place >> 8) % 32
            if name == "vbf_Loose2x4Feature":
                bits = list(cols[c][r:r + 4]) + list(cols[c + 1][r:r + 4])
            else:
                bits = list(cols[c][r:r + 8])
            distance = sum(int(bits[b]) != ((test >> b) & 1) for b in range(8))
            total += w if distance <= (test >> 8) else -w
    elif name == "vbf_CoverFeature":
        templates, thresholds = f["ptn_arr"], f["tfc_arr"]
        for k in range(len(thresholds) // 2):
            distance = sum(int(numpy.sum(cols[c][:32] != rows(templates[k * width + c])[:32])) for c in range(width))
            total += thresholds[2 * k + 1] if distance <= thresholds[2 * k] else -thresholds[2 * k + 1]
    else:
        raise ValueError(name)
    total = (total + 2 ** 31) % 2 ** 32 - 2 ** 31
    return factor * F32(total)


def evaluate(tool, model, words_path):
    out = subprocess.run([tool, "bitfeature", "eval", model, words_path], check=True, capture_output=True,
                         text=True).stdout
    return [F32(float(v)) for v in out.split()]


def main():
    tool, facemodel, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    models = os.path.join(outdir, "models")
    subprocess.run([facemodel, "build", "bitfeature", models], check=True)
    rng = numpy.random.default_rng(5)
    names = sorted(n[:-4] for n in os.listdir(os.path.join(models, "random")))
    checked = 0
    for name in names:
        records = parse_models(os.path.join(models, "random", name + ".txt"))
        sets = []
        for i, _ in enumerate(records):
            words = rng.integers(0, 2 ** 32, 41, dtype=numpy.uint64)
            if i % 3 == 1:
                words &= rng.integers(0, 2 ** 32, 41, dtype=numpy.uint64)
            if i % 3 == 2:
                words |= rng.integers(0, 2 ** 32, 41, dtype=numpy.uint64)
            sets.append([int(w) for w in words])
        words_path = os.path.join(outdir, name + "_words.txt")
        with open(words_path, "w") as out:
            for words in sets:
                out.write(" ".join("0x%08x" % w for w in words) + "\n")
        got = evaluate(tool, os.path.join(models, "random", name + ".txt"), words_path)
        if len(got) != len(records):
            print("FAIL %s: %d activities for %d records" % (name, len(got), len(records)))
            return 1
        for i, (record, words) in enumerate(zip(records, sets)):
            want = activity(record, words)
            if got[i] != want:
                print("FAIL %s record %d (%dx%d): tool %r, numpy %r" % (
                    name, i, record["patch_width"], record["patch_height"], got[i], want))
                return 1
        distinct = len(set(float(v) for v in got))
        if distinct < 50:
            print("FAIL %s: only %d distinct activities" % (name, distinct))
            return 1
        checked += len(records)
    # The face pattern on the face's own words: 0; on the complement: -32
    # a column.
    face = parse_models(os.path.join(models, "face.txt"))[0]
    words_path = os.path.join(outdir, "face_words.txt")
    with open(words_path, "w") as out:
        out.write(" ".join(str(w & 0xFFFFFFFF) for w in face["data_arr"]) + "\n")
        out.write(" ".join(str(~w & 0xFFFFFFFF) for w in face["data_arr"]) + "\n")
    if evaluate(tool, os.path.join(models, "face.txt"), words_path) != [F32(0), F32(-32 * 24)]:
        print("FAIL: the face pattern does not fire on the face")
        return 1
    print("bit-feature activities equal numpy: %d records of %d variants" % (checked, len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
