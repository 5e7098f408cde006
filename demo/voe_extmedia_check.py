#!/usr/bin/python3
"""End-to-end check of voe_extmedia: espeak-ng speech, made raw 16 kHz mono
by sox, is pushed into engine A in 30 ms pieces; engine B, reached over UDP
on 127.0.0.1, is pulled every 10 ms at 32 kHz. No sound device is started
(the fixture's endpoints are there for Init).

numpy finds the speech in B's output: the correlation at the best lag, in
250-7000 Hz (16 kHz L16), in windows of 250 ms each at its own best lag within
40 ms of the overall one (the jitter buffer moves the delay), is at least
0.9; with the hook on B's channel playout
negating the samples, -0.9 or below. Each hook type counts 100 calls a
second (90 to 110, the first and last seconds left out). Without espeak-ng
or sox the check is skipped (77).

    voe_extmedia_check.py path/to/voe_extmedia
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

TEXT = ("External media: the client pushes the microphone and pulls the "
        "speaker itself, every ten milliseconds, while both engines leave "
        "their sound devices idle.")
SECONDS = 8


def band(x, rate, low, high):
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    spectrum[(f < low) | (f > high)] = 0
    return np.fft.irfft(spectrum, len(x))


def to_rate(x, rate, target):
    """|x| at |target| Hz, spectrum padded or cut (whole ratios)."""
    n = len(x) * target // rate
    spectrum = np.fft.rfft(x)
    grown = np.zeros(n // 2 + 1, dtype=complex)
    m = min(len(spectrum), len(grown))
    grown[:m] = spectrum[:m]
    return np.fft.irfft(grown, n) * (n / len(x))


def signed_match(x, y, rate, low, high, max_lag):
    """The lag (y later than x, 0..max_lag) where |correlation| is largest
    and the signed normalised correlation there."""
    x, y = band(x, rate, low, high), band(y, rate, low, high)
    n = len(x) + len(y)
    xc = np.fft.irfft(np.fft.rfft(y, n) * np.conj(np.fft.rfft(x, n)), n)
    lag = int(np.argmax(np.abs(xc[:max_lag + 1])))
    a, b = x, y[lag:]
    m = min(len(a), len(b))
    a, b = a[:m], b[:m]
    return lag, float(np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-9))


def windowed(x, y, lag, rate, low, high):
    """The signed correlation of y against x in windows of 250 ms where x
    speaks, each at the lag within 40 ms of |lag| where |correlation| is
    largest (the jitter buffer stretches and shrinks the delay), weighted by
    x's energy."""
    x, y = band(x, rate, low, high), band(y, rate, low, high)
    size, reach = rate // 4, rate * 40 // 1000
    starts = range(reach, len(x) - size, size)
    energies = [np.dot(x[s:s + size], x[s:s + size]) for s in starts]
    floor = 0.1 * np.mean(energies)
    total = weight = 0.0
    for k, s in enumerate(starts):
        if energies[k] < floor or s + lag - reach < 0:
            continue
        a = x[s:s + size]
        b = y[s + lag - reach:s + lag + size + reach]
        if len(b) < size + 2 * reach:
            break
        xc = np.correlate(b, a, mode="valid")
        best = int(np.argmax(np.abs(xc)))
        b = b[best:best + size]
        total += energies[k] * np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-9)
        weight += energies[k]
    return total / weight if weight else 0.0


def fixture(folder, source):
    endpoint = {"period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "rate": 48000}
    spk = dict(endpoint, id="spk", name="Speakers", flow="render", channels=2,
               sink={"type": "memory"})
    mic = dict(endpoint, id="mic", name="Microphone", flow="capture", channels=1,
               source={"type": "wav", "path": source, "loop": True})
    path = os.path.join(folder, "devices.json")
    with open(path, "w") as f:
        json.dump({"endpoints": [spk, mic]}, f)
    return path


def main():
    if len(sys.argv) != 2:
        print("usage: voe_extmedia_check.py VOE_EXTMEDIA")
        return 2
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print(f"{tool} not found: skipped")
            return 77
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "raw.wav")
        wav = os.path.join(folder, "speech.wav")
        pcm = os.path.join(folder, "speech.pcm")
        subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", raw, TEXT], check=True)
        subprocess.run(["sox", raw, "-r", "16000", "-b", "16", "-c", "1", wav, "gain", "-6"],
                       check=True)
        subprocess.run(["sox", wav, "-t", "raw", pcm], check=True)
        devices = fixture(folder, wav)
        speech = np.fromfile(pcm, dtype="<i2").astype(float)
        speech = np.tile(speech, 1 + SECONDS * 16000 // len(speech))[:SECONDS * 16000]
        speech32 = to_rate(speech, 16000, 32000)
        for name, extra, want in (("plain", [], 1), ("negated", ["--negate"], -1)):
            out = os.path.join(folder, f"{name}.pcm")
            cmd = [sys.argv[1], "--fixture", devices, "--speech", pcm, "--seconds", str(SECONDS),
                   "--out", out] + extra
            summary = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
            print(summary, end="")
            counts = [list(map(int, m)) for m in
                      re.findall(r"t=\d+ hooks 0=(\d+) 1=(\d+) 2=(\d+) 3=(\d+)", summary)]
            if len(counts) != SECONDS:
                faults.append(f"{name}: {len(counts)} per-second lines, not {SECONDS}")
            for k, row in enumerate(counts[1:-1], start=2):
                if any(not 90 <= c <= 110 for c in row):
                    faults.append(f"{name}: t={k}: hook calls {row}, not about 100 each")
            y = np.fromfile(out, dtype="<i2").astype(float)
            lag, _ = signed_match(speech32, y, 32000, 250, 7000, 32000)
            corr = windowed(speech32, y, lag, 32000, 250, 7000)
            print(f"{name}: {len(y) / 32000:.2f} s pulled, lag {lag / 32:.1f} ms, "
                  f"correlation {corr:.3f}")
            if corr * want < 0.9:
                faults.append(f"{name}: correlation {corr:.3f}, wanted {'at least 0.9' if want > 0 else '-0.9 or below'}")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
