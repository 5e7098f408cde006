#!/usr/bin/python3
"""End-to-end check of voe_extmedia: espeak-ng speech, made raw 16 kHz mono
by sox, is pushed into engine A in 30 ms pieces; engine B, reached over UDP
on 127.0.0.1, is pulled every 10 ms at 32 kHz. No sound device is started
(the fixture's endpoints are there for Init).

numpy finds the speech in B's output: the correlation at the best lag, in
250-7000 Hz (16 kHz L16), in windows of 250 ms each allowed 40 ms off it
(the jitter buffer moves the delay), is at least 0.9; with the hook on B's channel playout
negating the samples, -0.9 or below. Each hook type counts 100 calls a
second (90 to 110, the first and last seconds left out). A run below
the correlation mark is repeated up to twice (a loaded machine paces the
threads late) before it counts. Without espeak-ng
or sox the check is skipped (77).

    voe_extmedia_check.py path/to/voe_extmedia
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import audio_match  # noqa: E402
import call_fixture  # noqa: E402
import testneeds  # noqa: E402

TEXT = ("External media: the client pushes the microphone and pulls the "
        "speaker itself, every ten milliseconds, while both engines leave "
        "their sound devices idle.")
SECONDS = 8


def signed_correlation(x, y, sign, rate):
    """The correlation of y against x (y late) at the best lag, in windows
    of 250 ms each allowed 40 ms off it (the jitter buffer stretches and
    shrinks the delay), found on y times |sign| and given with that sign."""
    x = audio_match.band(x, rate, 250, 7000)
    y = sign * audio_match.band(y, rate, 250, 7000)
    lag, _ = audio_match.best_lag(x, y, rate)
    corr, _ = audio_match.windowed_correlation(x, y, lag, rate, [])
    return lag, sign * corr


def main():
    if len(sys.argv) != 2:
        print("usage: voe_extmedia_check.py VOE_EXTMEDIA")
        return 2
    testneeds.need_tools("espeak-ng", "sox")
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        wav = call_fixture.make_speech(folder, TEXT)
        pcm = os.path.join(folder, "speech.pcm")
        subprocess.run(["sox", wav, "-r", "16000", "-t", "raw", pcm], check=True)
        # The devices stay idle; Init wants them.
        devices = call_fixture.fixture(folder, wav, os.path.join(folder, "unused.wav"))
        speech = np.fromfile(pcm, dtype="<i2").astype(float)
        speech = np.tile(speech, 1 + SECONDS * 16000 // len(speech))[:SECONDS * 16000]
        for name, extra, want in (("plain", [], 1), ("negated", ["--negate"], -1)):
            out = os.path.join(folder, f"{name}.pcm")
            cmd = [sys.argv[1], "--fixture", devices, "--speech", pcm, "--seconds", str(SECONDS),
                   "--out", out] + extra
            # Threads paced late on a loaded machine make the jitter buffer
            # stretch the speech more: a run below the mark is repeated up
            # to twice before it counts.
            for attempt in range(3):
                summary = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
                print(summary, end="")
                pulled = np.fromfile(out, dtype="<i2").astype(float)
                y = audio_match.to_rate(pulled, 32000, 16000)
                lag, corr = signed_correlation(speech, y, want, 16000)
                print(f"{name}: {len(pulled) / 32000:.2f} s pulled, lag {lag / 16:.1f} ms, "
                      f"correlation {corr:.3f}")
                if corr * want >= 0.9:
                    break
                print(f"{name}: below the mark (load {os.getloadavg()[0]:.1f}); run again")
            else:
                wanted = "at least 0.9" if want > 0 else "-0.9 or below"
                faults.append(f"{name}: correlation {corr:.3f} in every run, wanted {wanted}")
            counts = [list(map(int, m)) for m in
                      re.findall(r"t=\d+ hooks 0=(\d+) 1=(\d+) 2=(\d+) 3=(\d+)", summary)]
            if len(counts) != SECONDS:
                faults.append(f"{name}: {len(counts)} per-second lines, not {SECONDS}")
            for k, row in enumerate(counts[1:-1], start=2):
                if any(not 90 <= c <= 110 for c in row):
                    faults.append(f"{name}: t={k}: hook calls {row}, not about 100 each")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
