#!/usr/bin/python3
"""Runs the video engine pipeline with VP8 and with raw I420 frames and checks
what it reports; the decoded frames it dumps are compared here with the
pattern, regenerated independently, by PSNR (VP8) and byte for byte (I420)."""

import os
import re
import subprocess
import sys
import tempfile

import numpy as np

W, H = 640, 360
BITS, BLOCK = 10, 32


def tri(t):
    t = t & 255
    return np.where(t < 128, t, 255 - t)


def pattern(n):
    c = np.arange(W)[None, :]
    r = np.arange(H)[:, None]
    y = 48 + tri(c + 2 * n) // 2 + tri(r * 2 + n) // 2
    y = np.broadcast_to(y, (H, W)).copy()
    for bit in range(BITS):
        y[:BLOCK, bit * BLOCK:(bit + 1) * BLOCK] = 235 if (n >> bit) & 1 else 16
    cc = np.arange(W // 2)[None, :]
    rr = np.arange(H // 2)[:, None]
    u = np.broadcast_to(96 + tri(cc + rr + n) // 4, (H // 2, W // 2))
    v = np.broadcast_to(160 - tri(2 * rr + n) // 4, (H // 2, W // 2))
    return np.concatenate([y.ravel(), u.ravel(), v.ravel()]).astype(np.uint8)


def psnr(a, b):
    sse = np.sum((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if sse == 0 else 10 * np.log10(255.0 ** 2 * a.size / sse)


def run(tool, codec, frames, tmp):
    out = os.path.join(tmp, codec)
    os.makedirs(out)
    result = subprocess.run([tool, "--codec", codec, "--frames", str(frames),
                             "--dump", out], capture_output=True,
                            text=True, timeout=240)
    if result.returncode != 0:
        # What the program said (a checker's report, say) names the fault.
        sys.stdout.write(result.stdout[-4000:] + result.stderr[-12000:])
        result.check_returncode()
    text = result.stdout
    numbers = [int(l) for l in open(os.path.join(out, "decoded.txt"))]
    raw = np.fromfile(os.path.join(out, "decoded.yuv"), dtype=np.uint8)
    size = W * H * 3 // 2
    decoded = [raw[i * size:(i + 1) * size] for i in range(len(numbers))]
    return text, numbers, decoded


def main():
    if len(sys.argv) != 2:
        print("usage: viepipe_check.py VIEPIPE")
        return 2
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        text, numbers, decoded = run(sys.argv[1], "vp8", 300, tmp)
        print(text)
        m = re.search(r"frames decoded (\d+) \(([\d.]+) %\)", text)
        check("VP8: at least 95 % decoded", m and float(m.group(2)) >= 95.0)
        m = re.search(r"PSNR mean ([\d.]+) dB, min ([\d.]+) dB", text)
        check("VP8: mean PSNR at least 30 dB", m and float(m.group(1)) >= 30.0)
        m = re.search(r"NACKs sent (\d+), packets resent (\d+)", text)
        check("VP8: losses were asked for and resent",
              m and int(m.group(1)) > 0 and int(m.group(2)) > 0)
        rembs = [int(x) for x in re.findall(r"REMB (\d+) bit/s", text)]
        check("VP8: REMB totals reached the sender", any(r > 0 for r in rembs))
        check("VP8: the encoder's bitrate observer was told",
              "network changed: bitrate_bps:" in text)
        ours = [psnr(pattern(n), f) for n, f in zip(numbers, decoded)]
        check("VP8: dumped frames decoded", len(ours) >= 25)
        if ours:
            print(f"independent PSNR over {len(ours)} frames: mean "
                  f"{np.mean(ours):.2f} dB, min {np.min(ours):.2f} dB")
            check("VP8: independent mean PSNR at least 30 dB",
                  np.mean(ours) >= 30.0)

        text, numbers, decoded = run(sys.argv[1], "i420", 150, tmp)
        print(text.splitlines()[-1])
        m = re.search(r"bit-exact (\d+) of (\d+)", text)
        check("I420: every decoded frame bit-exact",
              m and int(m.group(2)) > 0 and m.group(1) == m.group(2))
        check("I420: dumped frames decoded", len(numbers) > 0)
        for n, f in zip(numbers, decoded):
            check(f"I420: frame {n} equals the pattern",
                  np.array_equal(pattern(n), f))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
