#!/usr/bin/python3
"""Runs codectool over speech made here and checks its figures.

The speech comes from espeak-ng and sox (two sentences, 6 dB below full
scale, at 8, 16 and 32 kHz; two voices side by side for stereo). For each
codec the tool's segmental SNR is recomputed from the WAV files with numpy
(within 0.1 dB) and held against a floor."""

import argparse
import os
import re
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from codec_speech import make_speech, read_wav  # noqa: E402
from job_lines import JobTool  # noqa: E402

# codec, input, SNR floor per channel (dB), bytes per packet (None: any)
CASES = [
    ("pcmu", "s8000", 30, 160),
    ("pcma", "s8000", 30, 160),
    ("g722", "s16000", 15, 160),
    ("g722-56", "s16000", 12, 140),
    ("g722-48", "s16000", 9, 120),
    ("speex8", "s8000", 1, None),
    ("speex16", "s16000", 3, None),
    ("speex32", "s32000", None, None),
    ("celt", "s32000", 12, 160),
    ("celt-stereo", "st32000", 8, 160),
    ("ilbc20", "s8000", 2.5, 38),  # 3.4 dB today
    ("ilbc30", "s8000", 2.4, 50),  # 3.3 dB today
]


def find_delay(x, y):
    """The lag (0..1000) with the largest sum of x[n] y[n + lag] over the
    square root of the energy of those y samples; the first of equals."""
    lags = np.arange(min(1001, len(y)))
    n = np.minimum(len(x), len(y) - lags)
    lags = lags[n > 0]
    n = n[n > 0]
    if not len(lags):
        return 0
    # All the lags' sums at once: the cross-correlation by FFT. The
    # energies are sums of squared 16-bit samples, exact in doubles.
    size = 1 << (len(x) + len(y)).bit_length()
    xy = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)[:len(lags)]
    c = np.concatenate([[0.0], np.cumsum(y * y)])
    energy = c[lags + n] - c[lags]
    score = np.where(energy > 0, xy / np.sqrt(np.where(energy > 0, energy, 1.0)), 0.0)
    best = int(np.argmax(score))
    return best if score[best] > -2 else 0


def segmental_snr(x, y, delay, frame):
    floor = frame * (32768.0 * 10 ** (-50 / 20)) ** 2
    values = []
    start = 0
    while start + frame <= len(x) and start + frame + delay <= len(y):
        a = x[start:start + frame]
        e = a - y[start + delay:start + delay + frame]
        signal, noise = float(np.dot(a, a)), float(np.dot(e, e))
        if signal > floor:
            snr = 10 * np.log10(signal / noise) if noise > 0 else 35.0
            values.append(min(35.0, max(-10.0, snr)))
        start += frame
    return float(np.mean(values)) if values else 0.0


def run(tool, *args):
    stdout, status, stderr = tool.run(args)
    if status != 0:
        raise RuntimeError(f"{' '.join(args)}: exit {status}: {stderr}")
    return stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    # One process of the tool in its --jobs mode for every run.
    tool = JobTool(parser.parse_args().tool)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message)

    with tempfile.TemporaryDirectory() as folder:
        make_speech(folder)
        # L16 is bit-exact at every rate.
        for rate in (8000, 16000, 32000):
            src = os.path.join(folder, f"s{rate}.wav")
            out = os.path.join(folder, f"l16_{rate}.wav")
            run(tool, "--codec", "l16", "--in", src, "--out", out)
            _, _, x = read_wav(src)
            _, _, y = read_wav(out)
            usable = len(x) - len(x) % (rate // 50)
            check(np.array_equal(x[:usable], y), f"l16 at {rate} Hz is not bit-exact")

        for codec, name, floor, packet_bytes in CASES:
            src = os.path.join(folder, name + ".wav")
            out = os.path.join(folder, codec + ".wav")
            text = run(tool, "--codec", codec, "--in", src, "--out", out)
            print(f"== {codec}\n{text}", end="")
            rate, channels, x = read_wav(src)
            _, out_channels, y = read_wav(out)
            check(out_channels == channels, f"{codec}: channel count")
            sizes = re.search(r"bytes per packet: min (\d+) mean ([\d.]+) max (\d+)", text)
            if packet_bytes is not None:
                check(sizes and int(sizes.group(1)) == packet_bytes == int(sizes.group(3)),
                      f"{codec}: {packet_bytes} bytes per packet expected")
            tool_snr = [float(v) for v in re.findall(r"segmental SNR (-?[\d.]+) dB", text)]
            check(len(tool_snr) == channels, f"{codec}: one SNR per channel")
            clipped = int(np.count_nonzero((y == 32767) | (y == -32768)))
            if codec.startswith("celt"):
                check(clipped == 0, f"{codec}: {clipped} clipped samples")
            for ch in range(channels):
                xs = x[:, ch].astype(np.float64)
                ys = y[:, ch].astype(np.float64)
                delay = find_delay(xs, ys)
                snr = segmental_snr(xs, ys, delay, rate // 50)
                print(f"   python: channel {ch} delay {delay} segmental SNR {snr:.2f} dB")
                if ch < len(tool_snr):
                    check(abs(snr - tool_snr[ch]) <= 0.1,
                          f"{codec}: tool SNR {tool_snr[ch]} vs python {snr:.2f}")
                if floor is not None:
                    check(snr >= floor, f"{codec}: channel {ch} SNR {snr:.2f} below {floor}")

        # The narrowband block codec: the decoded level within 3 dB of the
        # input's; 2 and 3 blocks per packet; frames marked empty are
        # concealed and the output keeps its length.
        src = os.path.join(folder, "s8000.wav")
        _, _, x = read_wav(src)
        xs = x[:, 0].astype(np.float64)
        for codec, block in (("ilbc20", 160), ("ilbc30", 240)):
            _, _, y = read_wav(os.path.join(folder, codec + ".wav"))
            level = 10 * np.log10(float(np.dot(y[:, 0].astype(np.float64), y[:, 0])) /
                                  float(np.dot(xs, xs)))
            print(f"   python: {codec} level {level:.2f} dB")
            check(abs(level) <= 3, f"{codec}: level {level:.2f} dB")
            for blocks in (2, 3):
                out = os.path.join(folder, f"{codec}_{blocks}.wav")
                text = run(tool, "--codec", codec, "--blocks", str(blocks), "--in", src, "--out", out)
                sizes = re.search(r"bytes per packet: min (\d+) mean ([\d.]+) max (\d+)", text)
                want = blocks * (38 if block == 160 else 50)
                check(sizes and int(sizes.group(1)) == want == int(sizes.group(3)),
                      f"{codec} --blocks {blocks}: {want} bytes per packet expected")
            out = os.path.join(folder, f"{codec}_bad.wav")
            text = run(tool, "--codec", codec, "--bad", "10", "--in", src, "--out", out)
            print(f"== {codec} --bad 10\n{text}", end="")
            marked = re.search(r"frames marked empty: (\d+)", text)
            frames = len(xs) // block
            check(marked and 0.05 * frames < int(marked.group(1)) < 0.15 * frames,
                  f"{codec} --bad 10: about 10 % of the frames marked")
            _, _, y = read_wav(out)
            check(len(y) == len(xs) - len(xs) % block, f"{codec} --bad 10: output length")
            snr = re.search(r"segmental SNR (-?[\d.]+) dB", text)
            check(snr and float(snr.group(1)) > 0, f"{codec} --bad 10: SNR with concealment")
        _, status, _ = tool.run(["--codec", "ilbc20", "--blocks", "4", "--in", src, "--out", out])
        check(status == 2, "ilbc20 --blocks 4: refused")

        # Bit rates outside what the audio coding module allows are refused
        # before any packet, with the range named; Speex says what it sends.
        for codec, name, rate, allowed in (("celt", "s32000", 1000, "48000..128000"),
                                           ("celt", "s32000", 128001, "48000..128000"),
                                           ("speex8", "s8000", 100, "above 2000"),
                                           ("speex8", "s8000", 2000, "above 2000"),
                                           ("isac16", "s16000", 9999, "10000..56000")):
            _, status, stderr = tool.run(["--codec", codec, "--bitrate", str(rate), "--in",
                                          os.path.join(folder, name + ".wav"), "--out", out])
            check(status == 2 and allowed in stderr,
                  f"{codec} --bitrate {rate}: refused with the range ({stderr.strip()})")
        text = run(tool, "--codec", "speex8", "--bitrate", "2001", "--in",
                   os.path.join(folder, "s8000.wav"), "--out", out)
        check(re.search(r"bit rate: \d+ bit/s \(asked for 2001 bit/s\)", text),
              "speex8 --bitrate 2001: the rate sent and the rate asked for")

        # The sub-band codec: SNR floors that rise with the rate (each about
        # 1 dB below today's figure), payload caps, the bit rate the tool
        # prints, and redundant copies near the primary's level.
        last = None
        for codec, name, rate, floor, cap, extra in (
                ("isac16", "s16000", 10000, 4.3, 400, []),  # 5.2 dB today
                ("isac16", "s16000", 16000, 5.5, 400, []),  # 6.5
                ("isac16", "s16000", 20000, 6.2, 400, []),  # 7.2
                ("isac16", "s16000", 24000, 6.9, 400, []),  # 7.9
                ("isac16", "s16000", 32000, 8.0, 400, ["--red"]),  # 9.0
                ("isac32", "s32000", 56000, 6.3, 600, ["--red"]),  # 7.3
                ("isac16", "s16000", 32000, None, 120, ["--maxpayload", "120"]),
                ("isac16", "s16000", 20000, None, 400, ["--mode", "adaptive", "--frame", "60"]),
                ("isac16", "s16000", 32000, None, 400, ["--loss", "20"])):
            src = os.path.join(folder, name + ".wav")
            out = os.path.join(folder, f"{codec}_{rate}.wav")
            text = run(tool, "--codec", codec, "--in", src, "--out", out, "--bitrate", str(rate),
                       *extra)
            print(f"== {codec} {rate} {' '.join(extra)}\n{text}", end="")
            sizes = re.search(r"payload bytes: min (\d+) mean ([\d.]+) max (\d+)", text)
            check(sizes and int(sizes.group(3)) <= cap, f"{codec} {rate}: payload above {cap}")
            packets = re.search(r"(\d+) packets", text)
            bit_rate = re.search(r"bit rate: (\d+) bit/s", text)
            fs_in, _, x_in = read_wav(src)
            seconds = (len(x_in) // (fs_in // 100)) / 100
            check(sizes and packets and bit_rate and
                  abs(int(bit_rate.group(1)) -
                      float(sizes.group(2)) * int(packets.group(1)) * 8 / seconds) <= 50,
                  f"{codec} {rate}: bit rate not printed or not that of the payloads")
            fs, _, x = read_wav(src)
            _, _, y = read_wav(out)
            xs, ys = x[:, 0].astype(np.float64), y[:, 0].astype(np.float64)
            snr = segmental_snr(xs, ys, find_delay(xs, ys), fs // 50)
            tool_snr = float(re.search(r"delay \d+ samples, segmental SNR (-?[\d.]+) dB",
                                       text).group(1))
            check(abs(snr - tool_snr) <= 0.1, f"{codec} {rate}: tool SNR {tool_snr} vs {snr:.2f}")
            if floor is not None:
                check(snr >= floor, f"{codec} {rate}: SNR {snr:.2f} below {floor}")
                if codec == "isac16":
                    check(last is None or snr >= last, f"isac16 {rate}: SNR fell with the rate")
                    last = snr
            red = re.search(r"level (-?[\d.]+) dB \(primary (-?[\d.]+) dB\)", text)
            if "--red" in extra:
                check(red and abs(float(red.group(1)) - float(red.group(2))) <= 3,
                      f"{codec} {rate}: redundant level not within 3 dB")

        # Discontinuous transmission: the pauses of the speech send nothing,
        # and the lost packets are concealed, so the output keeps its length.
        src = os.path.join(folder, "s16000.wav")
        out = os.path.join(folder, "dtx.wav")
        text = run(tool, "--codec", "speex16", "--dtx", "--in", src, "--out", out)
        counts = re.search(r"(\d+) packets of 20 ms, (\d+) sent", text)
        check(counts and 0 < int(counts.group(2)) < int(counts.group(1)),
              "speex16 --dtx: some packets are not sent")
        _, _, x = read_wav(src)
        _, _, y = read_wav(out)
        check(len(y) == len(x) - len(x) % 320, "speex16 --dtx: output length")

        # Comfort noise: the first unforced SID comes on the eleventh 10 ms
        # block; every SID has 12 coefficients.
        text = run(tool, "--codec", "cn", "--in", os.path.join(folder, "s8000.wav"),
                   "--out", os.path.join(folder, "cn.wav"))
        sids = re.findall(r"SID at (\d+) ms: (\d+) bytes", text)
        check(sids and sids[0][0] == "100", "cn: first SID at 100 ms")
        check(all(b == "13" for _, b in sids), "cn: 13-byte SIDs")
        check(all(int(b[0]) - int(a[0]) >= 100 for a, b in zip(sids, sids[1:])),
              "cn: SIDs at least 100 ms apart")

    tool.close()
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
