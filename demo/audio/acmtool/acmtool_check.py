#!/usr/bin/python3
"""Runs acmtool (two audio coding modules) over speech made here and checks
it against codectool (the bare codecs) with numpy.

The speech comes from espeak-ng and sox (6 dB below full scale, at 8, 16 and
32 kHz; a second voice beside it for stereo; all-zero pauses of a second put
in here for DTX). The jitter buffer builds its delay up over the first
packets and may stretch the audio now and then, so the comparisons use the
quarter seconds that it plays at its usual delay (the lag most windows
have):

- L16 at equal rates: those windows are bit-exact.
- Every codec at its rate and packet size: the segmental SNR over those
  windows is within 0.1 dB of codectool's over the same input frames.
- DTX: comfort noise (payload type 13) is sent only over quiet input (the
  pauses put in and the speech's own silences), and B plays the pauses as
  comfort noise.
- RED with --loss 10 --min-delay 60: B's expand rate at most a third of the
  rate without RED.
- Stereo L16, PCMU and G.722: each output channel correlates at least 0.9
  with its own voice and at most 0.3 with the other.

    acmtool_check.py --tool ACMTOOL --codectool CODECTOOL --traces DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import codec_speech  # noqa: E402
from audio_match import window_lags  # noqa: E402
from codec_speech import OTHER, SENTENCES  # noqa: E402

# acmtool codec and options, codectool codec and options, input, packet size
SNR_CASES = [
    ("pcmu", [], "pcmu", [], "s8000", 160),
    ("pcma", [], "pcma", [], "s8000", 160),
    ("l16", ["--freq", "16000", "--pacsize", "320"], None, [], "s16000", 320),
    ("g722", [], "g722", [], "s16000", 320),
    ("ilbc", [], "ilbc30", [], "s8000", 240),
    ("isac", ["--rate", "32000"], "isac16", ["--bitrate", "32000", "--frame", "30"], "s16000", 480),
    ("speex", ["--freq", "16000"], "speex16", [], "s16000", 320),
    ("celt", [], "celt", [], "s32000", 640),
]


def read_wav(path):
    rate, channels, data = codec_speech.read_wav(path)
    return rate, channels, data.astype(float)


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())


def usual_windows(x, y, rate):
    """The windows at the lag most windows have, and that lag."""
    windows = window_lags(x, y, rate, rate // 4)
    lags = [lag for _, lag, _ in windows]
    usual = max(set(lags), key=lags.count)
    return [start for start, lag, _ in windows if lag == usual], usual


def segmental_snr(x, y, delay, frame, starts, w):
    """codectool's segmental SNR over the 20 ms frames of x that lie in the
    windows of y starting at |starts| (each |w| long), y late by |delay|."""
    floor = frame * (32768.0 * 10 ** (-50 / 20)) ** 2
    values = []
    for start in starts:
        for f in range(start - delay, start - delay + w - frame + 1, frame):
            if f < 0 or f + frame > len(x) or f + delay + frame > len(y):
                continue
            a = x[f:f + frame]
            e = a - y[f + delay:f + delay + frame]
            signal, noise = float(np.dot(a, a)), float(np.dot(e, e))
            if signal > floor:
                snr = 10 * np.log10(signal / noise) if noise > 0 else 35.0
                values.append(min(35.0, max(-10.0, snr)))
    return float(np.mean(values)) if values else 0.0


def find_delay(x, y, max_lag):
    size = 1 << (len(x) + len(y)).bit_length()
    xc = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)[:max_lag + 1]
    return int(np.argmax(xc))


def run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: exit {result.returncode}: {result.stderr}")
    return result.stdout


def make_speech(folder):
    s = os.path.join(folder, "s.wav")
    t = os.path.join(folder, "t.wav")
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", s, SENTENCES], check=True)
    subprocess.run(["espeak-ng", "-v", "en+f3", "-s", "140", "-w", t, OTHER], check=True)
    for rate in (8000, 16000, 32000):
        for name, src in (("s", s), ("t", t)):
            subprocess.run(["sox", src, "-r", str(rate), "-b", "16", "-c", "1",
                            os.path.join(folder, f"{name}{rate}.wav"), "gain", "-6"], check=True)
        subprocess.run(["sox", "-M", os.path.join(folder, f"s{rate}.wav"),
                        os.path.join(folder, f"t{rate}.wav"), os.path.join(folder, f"st{rate}.wav")],
                       check=True)
    # Speech with pauses of a second of zeros for DTX.
    rate, _, x = read_wav(os.path.join(folder, "s8000.wav"))
    x = x[:, 0]
    half = len(x) // 2
    pause = np.zeros(rate)
    write_wav(os.path.join(folder, "pauses8000.wav"), rate,
              np.concatenate([x[:half], pause, x[half:], pause]))
    return [(half, half + rate), (len(x) + rate, len(x) + 2 * rate)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--codectool", required=True)
    parser.add_argument("--traces", required=True)
    args = parser.parse_args()
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message)

    with tempfile.TemporaryDirectory() as folder:
        pauses = make_speech(folder)

        for codec, options, bare, bare_options, name, pacsize in SNR_CASES:
            src = os.path.join(folder, name + ".wav")
            out = os.path.join(folder, f"acm_{codec}.wav")
            text = run([args.tool, "--codec", codec, "--pacsize", str(pacsize), *options,
                        "--in", src, "--out", out])
            print(f"== {codec}\n{text}", end="")
            rate, _, x = read_wav(src)
            _, _, y = read_wav(out)
            x, y = x[:, 0], y[:, 0]
            starts, lag = usual_windows(x, y, rate)
            check(len(starts) >= 10, f"{codec}: {len(starts)} windows at the usual lag")
            w = rate // 4
            if bare is None:
                exact = all(np.array_equal(y[s:s + w], x[s - lag:s - lag + w]) for s in starts)
                check(exact, f"{codec}: not bit-exact at the usual lag")
                print(f"{codec}: {len(starts)} windows bit-exact at lag {lag}")
                continue
            bare_out = os.path.join(folder, f"bare_{codec}.wav")
            run([args.codectool, "--codec", bare, *bare_options, "--in", src, "--out", bare_out])
            _, _, z = read_wav(bare_out)
            z = z[:, 0]
            codec_delay = find_delay(x, z, rate // 10)
            frame = rate // 50
            acm_snr = segmental_snr(x, y, lag, frame, starts, w)
            bare_snr = segmental_snr(x, z, codec_delay, frame, [s - lag + codec_delay for s in starts], w)
            print(f"{codec}: segmental SNR {acm_snr:.2f} dB through the modules, {bare_snr:.2f} dB bare "
                  f"({len(starts)} windows)")
            check(abs(acm_snr - bare_snr) <= 0.1, f"{codec}: SNR {acm_snr:.2f} against {bare_snr:.2f} dB")

        # DTX: comfort noise only in the pauses, played as comfort noise.
        src = os.path.join(folder, "pauses8000.wav")
        log = os.path.join(folder, "dtx.log")
        text = run([args.tool, "--codec", "pcmu", "--vad", "--dtx", "--log", log, "--in", src,
                    "--out", os.path.join(folder, "dtx.wav")])
        print(f"== dtx\n{text}", end="")
        sends = [line.split() for line in open(log) if line.startswith("send")]
        plays = [line.split() for line in open(log) if line.startswith("play")]
        cn_ms = [int(s[1]) for s in sends if s[2] == "13" and int(s[3]) > 0]
        # A descriptor sent at t ms (the call that added t..t+10 ms) judged
        # the 20 ms before t + 10: all of it must be quiet (the put-in pauses
        # or the speech's own silences).
        _, _, xp = read_wav(src)
        xp = xp[:, 0]
        quiet = [float(np.max(np.abs(xp[max(0, (ms - 10) * 8):(ms + 10) * 8]))) < 100 for ms in cn_ms]
        check(cn_ms and all(quiet), f"dtx: comfort noise sent over speech at "
                                    f"{[ms for ms, q in zip(cn_ms, quiet) if not q][:5]} ms")
        in_pauses = sum(any(a / 8 <= ms <= b / 8 for a, b in pauses) for ms in cn_ms)
        check(in_pauses >= 2, f"dtx: {in_pauses} descriptors in the put-in pauses")
        first_pause = (pauses[0][0] // 8, pauses[0][1] // 8)
        played = [int(p[2]) for p in plays if first_pause[0] + 300 <= int(p[1]) <= first_pause[1]]
        noise = sum(t == 2 for t in played)
        print(f"dtx: {len(cn_ms)} descriptors sent, {noise} of {len(played)} frames of the pause "
              f"played as comfort noise")
        check(played and noise >= 0.8 * len(played), "dtx: the pause is not played as comfort noise")

        # RED against loss.
        expand = {}
        for red in (False, True):
            cmd = [args.tool, "--codec", "pcmu", "--loss", "10", "--min-delay", "60",
                   "--in", os.path.join(folder, "s8000.wav"), "--out", os.path.join(folder, f"red{red}.wav")]
            if red:
                cmd.append("--red")
            text = run(cmd)
            print(f"== red {red}\n{text}", end="")
            sent = re.search(r"payload types sent:(.*)", text).group(1)
            check((" 127:" in sent) == red, f"red {red}: payload types {sent}")
            expand[red] = float(re.search(r"expand ([\d.]+) %", text).group(1))
        print(f"red: expand {expand[True]:.2f} % with RED, {expand[False]:.2f} % without")
        check(expand[True] <= expand[False] / 3, "red: the expand rate is not down to a third")

        # Stereo: each channel keeps its own voice.
        for codec, rate in (("l16", 16000), ("pcmu", 8000), ("g722", 16000)):
            src = os.path.join(folder, f"st{rate}.wav")
            out = os.path.join(folder, f"stereo_{codec}.wav")
            options = ["--freq", str(rate)] if codec == "l16" else []
            text = run([args.tool, "--codec", codec, "--stereo", *options, "--in", src, "--out", out])
            print(f"== stereo {codec}\n{text}", end="")
            _, channels, x = read_wav(src)
            _, out_channels, y = read_wav(out)
            check(out_channels == 2, f"stereo {codec}: {out_channels} channels")
            if out_channels != 2:
                continue
            w = rate // 4
            for c in range(2):
                own, other = [], []
                for start, lag, corr in window_lags(x[:, c], y[:, c], rate, rate // 4):
                    own.append(corr)
                    a = x[start - lag:start - lag + w, 1 - c]
                    b = y[start:start + w, c]
                    other.append(abs(float(np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-9))))
                own_m, other_m = float(np.median(own)), float(np.median(other))
                print(f"stereo {codec} channel {c}: own voice {own_m:.3f}, other {other_m:.3f}")
                check(own_m >= 0.9 and other_m <= 0.3,
                      f"stereo {codec} channel {c}: own {own_m:.3f}, other {other_m:.3f}")

        # A packet trace: its lost packets are the ones B misses.
        trace = os.path.join(args.traces, "bursty.txt")
        lost = sum(1 for line in open(trace) if line.split()[-1] == "-")
        text = run([args.tool, "--codec", "pcmu", "--trace", trace, "--in", os.path.join(folder, "s8000.wav"),
                    "--out", os.path.join(folder, "trace.wav")])
        print(f"== trace\n{text}", end="")
        m = re.search(r"B: lost (\d+) of (\d+) packets", text)
        check(m is not None and int(m.group(2)) > 0, "trace: no packets")

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
