#!/usr/bin/env python3
"""Round trips of the moving pattern through vpktool, checked outside it:
every coded frame decodes to the encoder's picture and references, and
numpy recomputes each frame's PSNR from the source and decoded Y4M files
(within 0.01 dB of what the tool prints). With --rate-checks the rate
control is held to its targets too: the bitrate within 15 % of the target
and the PSNR rising with the bitrate. The round trips run side by side.

    vpktool_check.py --tool path/to/vpktool [--rate-checks]
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

WIDTH, HEIGHT, FRAMES, KBPS = 320, 240, 90, 250


def read_y4m(path):
    """The frames of a 4:2:0 Y4M file as (Y, U, V) arrays."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    fields = data[:end].split()
    w = int(next(f[1:] for f in fields if f.startswith(b"W")))
    h = int(next(f[1:] for f in fields if f.startswith(b"H")))
    cw, ch = (w + 1) // 2, (h + 1) // 2
    frames, at = [], end + 1
    while at < len(data):
        at = data.index(b"\n", at) + 1
        planes = []
        for pw, ph in ((w, h), (cw, ch), (cw, ch)):
            planes.append(np.frombuffer(data, np.uint8, pw * ph, at).reshape(ph, pw))
            at += pw * ph
        frames.append(planes)
    return frames


def psnr(sse, samples):
    return 99.0 if sse == 0 else 10 * np.log10(255.0 * 255.0 * samples / sse)


def frame_psnr(src, dec):
    sse = [int(((a.astype(np.int64) - b.astype(np.int64)) ** 2).sum()) for a, b in zip(src, dec)]
    samples = [a.size for a in src]
    return [psnr(s, n) for s, n in zip(sse, samples)] + [psnr(sum(sse), sum(samples))]


def roundtrip(tool, source, folder, kbps, extra, rate_checks):
    """Runs the tool: its frame lines, summary lines, exit status and the
    decoded pictures."""
    decoded = os.path.join(folder, "decoded_%d%s.y4m" % (kbps, "".join(extra)))
    cmd = [tool, "roundtrip", source, "--kbps", str(kbps), "--decoded", decoded] + extra
    if rate_checks:
        cmd.append("--rate-checks")
    run = subprocess.run(cmd, capture_output=True, text=True)
    frames, summary = [], {}
    for line in run.stdout.splitlines():
        f = line.split()
        if f and f[0].isdigit() and len(f) > 1 and f[1] in ("key", "inter", "dropped"):
            frames.append(f)
        elif f[:2] == ["mean", "psnr"]:
            summary["psnr"] = [float(v) for v in f[2:6]]
        elif f and f[0] == "kbps":
            summary["kbps"] = float(f[1])
    return run, frames, summary, read_y4m(decoded)


def check_run(name, tool, source, src_frames, folder, kbps, extra, rate_checks):
    problems = []
    run, frames, summary, decoded = roundtrip(tool, source, folder, kbps, extra, rate_checks)
    say = lambda text: problems.append("%s: %s" % (name, text))  # noqa: E731
    if run.returncode != 0:
        say("tool exit %d: %s" % (run.returncode, (run.stdout.splitlines() or [""])[-1]))
    if len(frames) != FRAMES:
        say("%d frame lines for %d frames" % (len(frames), FRAMES))
    coded = [f for f in frames if f[1] != "dropped"]
    if len(decoded) != len(coded):
        say("%d decoded pictures for %d coded frames" % (len(decoded), len(coded)))
    mine_sum = np.zeros(4)
    for f, dec in zip(coded, decoded):
        if f[-1] != "match":
            say("frame %s: %s" % (f[0], " ".join(f)))
        theirs = [float(v) for v in f[f.index("psnr") + 1:f.index("psnr") + 5]]
        mine = frame_psnr(src_frames[int(f[0])], dec)
        mine_sum += mine
        if max(abs(a - b) for a, b in zip(mine, theirs)) > 0.01:
            say("frame %s: PSNR %s, numpy %s" % (f[0], theirs, ["%.3f" % v for v in mine]))
    if coded and "psnr" in summary:
        means = mine_sum / len(coded)
        if max(abs(a - b) for a, b in zip(means, summary["psnr"])) > 0.01:
            say("mean PSNR %s, numpy %s" % (summary["psnr"], means))
    return problems, summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rate-checks", action="store_true")
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "pattern.y4m")
        subprocess.run([args.tool, "pattern", str(WIDTH), str(HEIGHT), str(FRAMES), source],
                       check=True)
        src_frames = read_y4m(source)
        runs = [("one thread", KBPS, []), ("four threads", KBPS, ["--threads", "4"])]
        if args.rate_checks:
            runs += [("%d kbit/s" % kbps, kbps, []) for kbps in (150, 300, 600)]
        with ThreadPoolExecutor(len(runs)) as pool:
            results = list(pool.map(
                lambda r: check_run(r[0], args.tool, source, src_frames, folder, r[1], r[2],
                                    args.rate_checks), runs))
        for (name, _, _), (found, summary) in zip(runs[:2], results):
            problems += found
            print("%s: mean PSNR %s, %s kbit/s" % (name, summary.get("psnr"),
                                                  summary.get("kbps")))
        if args.rate_checks:
            means = []
            for found, summary in results[2:]:
                problems += found
                means.append(summary.get("psnr", [0] * 4)[3])
            print("PSNR at 150, 300, 600 kbit/s: %s" % means)
            if not means[0] < means[1] < means[2]:
                problems.append("PSNR does not rise with the bitrate: %s" % means)
    for p in problems:
        print(p)
    print("vpktool round trips: %s" % ("ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
