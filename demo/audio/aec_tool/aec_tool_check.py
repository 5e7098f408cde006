#!/usr/bin/env python3
"""End-to-end check of aec_tool on a synthetic echo case: 30 s of espeak-ng
speech at 16 kHz as the far end; the near end is the far end through a
decaying-noise echo path (20 ms, -6 dB) 40 ms late, plus white noise at
-70 dBFS, with a 3 s stretch where the far end is silent and a second voice
speaks. Checks the echo reduction after 5 s of the full canceller and of
the mobile echo control, that the second voice passes the full canceller,
and that its plain and SSE2 kernels agree.

    aec_tool_check.py path/to/aec_tool [folder to keep the files in]
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from echo_case import RATE, TALK, make_case, read  # noqa: E402


def run(tool, folder, name, extra):
    out = os.path.join(folder, name + ".wav")
    result = subprocess.run([tool, "--far", os.path.join(folder, "far.wav"),
                             "--near", os.path.join(folder, "near.wav"), "--out", out,
                             "--delay-ms", "40", "--metrics", "--delay-log"] + extra,
                            check=True, capture_output=True, text=True)
    return read(out), result.stdout


def erle(near, out, echo):
    frame = RATE // 100
    frames = len(out) // frame
    start = 5 * 100
    num = den = 0.0
    for f in range(start, frames):
        lo, hi = f * frame, (f + 1) * frame
        if TALK[0] <= lo < TALK[1] + RATE // 2:
            continue
        if np.sum(echo[lo:hi] ** 2) > frame * (32768.0 * 10 ** (-50 / 20)) ** 2:
            num += np.sum(near[lo:hi] ** 2)
            den += np.sum(out[lo:hi] ** 2)
    return 10 * np.log10(num / den)


def main():
    tool = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="aec_tool_")
    os.makedirs(folder, exist_ok=True)
    try:
        echo = make_case(folder)
        near = read(os.path.join(folder, "near.wav"))
        fast, report = run(tool, folder, "out_sse2", [])
        plain, _ = run(tool, folder, "out_plain", ["--plain"])
        mobile, mobile_report = run(tool, folder, "out_mobile", ["--mobile"])
        print(report)
        failures = []
        erle_fast, erle_plain = erle(near, fast, echo), erle(near, plain, echo)
        print("ERLE after 5 s: %.1f dB (SSE2), %.1f dB (plain)" % (erle_fast, erle_plain))
        if erle_fast < 20:
            failures.append("ERLE %.1f dB below 20 dB" % erle_fast)
        if abs(erle_fast - erle_plain) > 1:
            failures.append("plain and SSE2 ERLE differ by more than 1 dB")
        erle_mobile = erle(near, mobile, echo)
        print("mobile echo control: ERLE after 5 s %.1f dB" % erle_mobile)
        if erle_mobile < 10:
            failures.append("mobile ERLE %.1f dB below 10 dB" % erle_mobile)
        snr = 10 * np.log10(np.sum(plain ** 2) / max(np.sum((plain - fast) ** 2), 1e-9))
        print("plain against SSE2: %.1f dB SNR" % snr)
        if snr < 40:
            failures.append("plain and SSE2 outputs agree to only %.1f dB" % snr)
        lo, hi = TALK[0] + RATE // 5, TALK[1]
        level_in = 10 * np.log10(np.sum(near[lo:hi] ** 2))
        level_out = 10 * np.log10(np.sum(fast[lo:hi] ** 2))
        print("near talker: %.2f dB in, %.2f dB out" % (level_in, level_out))
        if abs(level_in - level_out) > 1:
            failures.append("the near talker changed by %.2f dB" % (level_out - level_in))
        last = report.strip().splitlines()[-1].split()
        if int(last[4]) <= 0 or int(last[3]) <= 0:
            failures.append("the canceller's ERL or ERLE metric was lost: " + " ".join(last))
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
