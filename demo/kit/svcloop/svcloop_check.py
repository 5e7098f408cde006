#!/usr/bin/python3
"""Runs svcloop over its four link conditions and checks what the receiver
asked for and showed: a clean link asks nothing and shows every frame; with
loss on temporal levels above 0 only, no NACK asks for a packet lost
between such packets of one TL0 picture; with 5 % loss and with a burst of
40 lost packets the base-temporal losses are asked for and answered, and
most frames are still shown. The PNGs of the shown frames are read with zlib
and measured against their source with numpy: at least 30 dB each."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy

svcloop = sys.argv[1]


def run(mode, folder):
    out = subprocess.run([svcloop, mode, "--quiet", "--png-dir", folder], check=True,
                         capture_output=True, text=True, timeout=540).stdout
    s = {}
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == "summary":
            pairs = words[1:]
            for i in range(0, len(pairs) - 1, 2):
                s[pairs[i]] = pairs[i + 1]
            if words[1] == "withdrawn":
                s["withdrawn"] = " ".join(words[2:])
    return s


def read_png(path):
    """A grey 8-bit PNG without filters (what svcloop writes)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 0, path
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    rows = numpy.frombuffer(zlib.decompress(idat), dtype=numpy.uint8).reshape(height, width + 1)
    assert (rows[:, 0] == 0).all(), "filtered rows in " + path
    return rows[:, 1:]


def psnr(a, b):
    mse = ((a.astype(float) - b.astype(float)) ** 2).mean()
    return 99.0 if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)


failed = []
for mode in ("clean", "tloss", "loss", "burst"):
    with tempfile.TemporaryDirectory() as folder:
        s = run(mode, folder)
        shown, nacks, answered = int(s["displayed"]), int(s["nacks"]), int(s["answered"])
        frames = int(s["frames"])
        if mode == "clean":
            if nacks or int(s["firs"]) or int(s["decode_errors"]) or shown < frames - 1:
                failed.append(f"clean: {s}")
        elif shown < frames * 8 // 10:
            failed.append(f"{mode}: {shown} of {frames} frames shown")
        if mode == "tloss" and int(s["asked"]) != 0:
            failed.append(f"tloss: {s['asked']} NACKs for packets lost between temporal packets")
        if mode in ("loss", "burst") and (nacks == 0 or answered == 0):
            failed.append(f"{mode}: {nacks} NACKs, {answered} answered")
        measured = []
        for name in sorted(os.listdir(folder)):
            if not name.startswith("displayed_"):
                continue
            number = name[len("displayed_"):-len(".png")]
            shown_luma = read_png(os.path.join(folder, name))
            source = numpy.fromfile(os.path.join(folder, f"source_{number}.y"),
                                    dtype=numpy.uint8).reshape(480, 640)
            if shown_luma.shape != source.shape:
                failed.append(f"{mode}: frame {number} of {shown_luma.shape}")
                continue
            measured.append(psnr(source, shown_luma))
        if not measured or min(measured) < 30:
            failed.append(f"{mode}: PSNR of shown frames {measured}")
        print(f"svcloop_check: {mode}: lost {s['lost']}, NACKs {nacks} ({answered} answered, "
              f"withdrawn {s.get('withdrawn', '')}), FIRs {s['firs']}, shown {shown} of {frames}, "
              f"decode errors {s['decode_errors']}, lost between temporal packets {s['lost_between_temporal']} "
              f"(asked {s['asked']}), PSNR min {min(measured) if measured else 0:.2f} dB over "
              f"{len(measured)} frames")
for f in failed:
    print("svcloop_check:", f)
print("svcloop_check:", "FAILED" if failed else "ok")
sys.exit(1 if failed else 0)
