#!/usr/bin/python3
"""Runs isacprobe over sawtooths and a sum of tones made here with sox.

The lags of a sawtooth must match its period in half-rate samples (8000/F0)
within one sample once the estimate has settled, and the sum of 1, 2, 3, 5
and 6 kHz tones must come back with an SNR of at least 20 dB."""

import argparse
import os
import re
import subprocess
import sys
import tempfile

LAG = re.compile(r"^frame (\d+) lags ([\d.]+) \([^)]*\) ([\d.]+) \([^)]*\) "
                 r"([\d.]+) \([^)]*\) ([\d.]+) \([^)]*\) gains ([\d. ]+) lpc gains")
SNR = re.compile(r"^snr (-?[\d.]+) dB delay (\d+) samples")


def run(tool, path):
    out = subprocess.run([tool, "--in", path], check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for f0 in (150, 100, 200, 250):
            path = os.path.join(tmp, "saw%d.wav" % f0)
            subprocess.run(["sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", path,
                            "synth", "3", "sawtooth", str(f0), "gain", "-6"], check=True)
            want = 8000.0 / f0
            seen = 0
            for line in run(args.tool, path):
                m = LAG.match(line)
                if not m or int(m.group(1)) < 5:
                    continue
                seen += 1
                lags = [float(m.group(i)) for i in range(2, 6)]
                gains = [float(g) for g in m.group(6).split()]
                if any(abs(l - want) > 1.0 for l in lags):
                    failures.append("%d Hz: %s" % (f0, line[:80]))
                if len(gains) != 4 or any(g < 0 or g > 0.45 for g in gains):
                    failures.append("%d Hz gains: %s" % (f0, gains))
            if seen < 90:
                failures.append("%d Hz: only %d frames read" % (f0, seen))
            else:
                print("%d Hz: %d frames within one sample of %.2f" % (f0, seen, want))
        path = os.path.join(tmp, "tones.wav")
        subprocess.run(["sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", path, "synth", "3",
                        "sine", "1000", "sine", "2000", "sine", "3000", "sine", "5000",
                        "sine", "6000", "remix", "1-5", "gain", "-12"], check=True)
        last = run(args.tool, path)[-1]
        m = SNR.match(last)
        if not m or float(m.group(1)) < 20.0:
            failures.append("tones: " + last)
        else:
            print("tones:", last)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
