#!/usr/bin/env python3
"""Quality check of apm_tool with the noise suppressor, the gain control and
the echo canceller on: espeak-ng speech at 16 kHz with pauses where the test
knows them, white noise added at 15 dB SNR.

- Noise reduction (10 log10 of the noise power in the input's pauses over that
  in the output's pauses, after the first 2 s) grows with the level: 3 to
  6.5 dB at level 0, at least 12 dB at level 3; the speech stretches change
  by at most 3 dB.
- The echo case of aec_tool_check.py through the module with only the echo
  canceller on gives aec_tool's output sample for sample.
- --agc analog raises the level for quiet speech and lowers it after clipped
  loud speech; --agc digital leaves it alone.

    apm_tool_quality_check.py path/to/apm_tool path/to/aec_tool [folder]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from echo_case import make_case, read, speech, write  # noqa: E402
import testneeds  # noqa: E402

RATE = 16000
SNR_DB = 15.0


def speech_with_pauses(folder):
    """Sentences separated by 1 s pauses, starting after 2.5 s; returns the
    signal and a mask of the speech stretches."""
    sentences = ["The birch canoe slid on the smooth planks.",
                 "Glue the sheet to the dark blue background.",
                 "It is easy to tell the depth of a well.",
                 "These days a chicken leg is a rare dish."]
    parts = [np.zeros(int(2.5 * RATE))]
    mask = [np.zeros(int(2.5 * RATE), dtype=bool)]
    for i, text in enumerate(sentences):
        voice = speech(folder, "s%d" % i, "en", text)
        voice *= 12000.0 / np.max(np.abs(voice))
        parts += [voice, np.zeros(RATE)]
        mask += [np.ones(len(voice), dtype=bool), np.zeros(RATE, dtype=bool)]
    signal, mask = np.concatenate(parts), np.concatenate(mask)
    extra = -len(signal) % (RATE // 100)  # whole 10 ms frames
    return np.pad(signal, (0, extra)), np.pad(mask, (0, extra))


def run(tool, args):
    return subprocess.run([tool] + args, check=True, capture_output=True, text=True).stdout


def noise_case(tool, folder, failures):
    clean, mask = speech_with_pauses(folder)
    rng = np.random.default_rng(35)
    speech_power = np.mean(clean[mask] ** 2)
    noise = rng.standard_normal(len(clean)) * np.sqrt(speech_power / 10 ** (SNR_DB / 10))
    noisy = clean + noise
    near = os.path.join(folder, "noisy.wav")
    write(near, noisy)
    # Pauses and speech away from their edges (100 ms), after the first 2 s.
    edge = RATE // 10
    pause = ~mask
    speech = mask.copy()
    for shift in range(1, edge + 1):
        pause &= np.roll(~mask, shift) & np.roll(~mask, -shift)
        speech &= np.roll(mask, shift) & np.roll(mask, -shift)
    pause[:2 * RATE] = False
    reductions = []
    for level in range(4):
        out = os.path.join(folder, "ns%d.wav" % level)
        run(tool, ["--in", near, "--out", out, "--rate", "16000", "--ns", str(level)])
        y = read(out)[:len(noisy)]
        reduction = 10 * np.log10(np.mean(noisy[pause] ** 2) / np.mean(y[pause] ** 2))
        change = 10 * np.log10(np.mean(y[speech] ** 2) / np.mean(noisy[speech] ** 2))
        print("noise suppression level %d: noise -%.1f dB, speech %+.2f dB" %
              (level, reduction, change))
        reductions.append(reduction)
        if abs(change) > 3:
            failures.append("level %d changed the speech by %.2f dB" % (level, change))
    if not 3 <= reductions[0] <= 6.5:
        failures.append("level 0 reduced the noise by %.1f dB" % reductions[0])
    if reductions[3] < 12:
        failures.append("level 3 reduced the noise by only %.1f dB" % reductions[3])
    if any(b <= a for a, b in zip(reductions, reductions[1:])):
        failures.append("the noise reduction does not grow with the level")


def echo_case(tool, aec_tool, folder, failures):
    make_case(folder)
    far, near = os.path.join(folder, "far.wav"), os.path.join(folder, "near.wav")
    alone, module = os.path.join(folder, "aec_alone.wav"), os.path.join(folder, "aec_module.wav")
    run(aec_tool, ["--far", far, "--near", near, "--out", alone, "--delay-ms", "40", "--nlp", "1"])
    report = run(tool, ["--in", near, "--rev", far, "--out", module, "--rate", "16000",
                        "--aec", "moderate", "--delay-ms", "40"])
    a, b = read(alone), read(module)
    differing = int(np.sum(a[:len(b)] != b[:len(a)]))
    print("echo canceller through the module: %d of %d samples differ from aec_tool; %s" %
          (differing, min(len(a), len(b)), report.splitlines()[10]))
    if len(a) != len(b) or differing:
        failures.append("the module's echo canceller output differs from aec_tool's")


def levels_of(report):
    return [int(v) for v in re.findall(r"analog level (\d+)", report)]


def gain_case(tool, folder, failures):
    clean, _ = speech_with_pauses(folder)
    quiet, loud = os.path.join(folder, "quiet.wav"), os.path.join(folder, "loud.wav")
    # A microphone's noise floor (-60 dBFS) in the pauses: pure zeros would
    # count as a muted microphone.
    floor = np.random.default_rng(36).standard_normal(2 * len(clean)) * 32768 * 10 ** (-60 / 20)
    write(quiet, np.tile(clean * 0.03, 2) + floor)
    write(loud, np.clip(np.tile(clean * 4.0, 2) + floor, -32768, 32767))
    out = os.path.join(folder, "agc.wav")
    rising = levels_of(run(tool, ["--in", quiet, "--out", out, "--agc", "analog", "--level"]))
    falling = levels_of(run(tool, ["--in", loud, "--out", out, "--agc", "analog"]))
    digital = levels_of(run(tool, ["--in", quiet, "--out", out, "--agc", "digital"]))
    print("analog levels, quiet speech:", rising)
    print("analog levels, clipped speech:", falling)
    if rising[-1] <= 127:
        failures.append("the level did not rise for quiet speech")
    if falling[-1] >= 127:
        failures.append("the level did not fall after clipped speech")
    if set(digital) != {127}:
        failures.append("the digital mode moved the level: %s" % digital)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    testneeds.need_tools("espeak-ng", "sox")
    folder = argv[3] if len(argv) > 3 else tempfile.mkdtemp(prefix="apm_quality_")
    os.makedirs(folder, exist_ok=True)
    failures = []
    failed_cases = 0
    try:
        for case in (lambda f: noise_case(argv[1], folder, f),
                     lambda f: gain_case(argv[1], folder, f),
                     lambda f: echo_case(argv[1], argv[2], folder, f)):
            before = len(failures)
            case(failures)
            failed_cases += len(failures) > before
    finally:
        if len(argv) <= 3:
            shutil.rmtree(folder)
    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (3 - failed_cases, failed_cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
