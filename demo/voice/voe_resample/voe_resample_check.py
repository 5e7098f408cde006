#!/usr/bin/env python3
"""A 1 kHz tone through every mode of the voice engine's resampler
(voe_resample): the mode found for each rate pair, the same output in 10 ms
pieces as in one call, and the tone's frequency (within 0.5 %) and level
(within 1 dB) measured by numpy. A stereo pair carries 1 kHz on the left and
500 Hz on the right.

    voe_resample_check.py path/to/voe_resample
"""
import os
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402

# (input Hz, output Hz, mode): one pair for each row of the mode table.
PAIRS = [
    (16000, 16000, 0), (8000, 16000, 1), (16000, 48000, 2), (8000, 32000, 3),
    (8000, 48000, 4), (8000, 96000, 5), (32000, 48000, 6), (8000, 44000, 7),
    (16000, 44000, 8), (32000, 44000, 9), (22000, 32000, 10), (11000, 32000, 11),
    (16000, 8000, 12), (48000, 16000, 13), (32000, 8000, 14), (48000, 8000, 15),
    (96000, 8000, 16), (48000, 32000, 17), (44000, 8000, 18), (44000, 16000, 19),
    (44000, 32000, 20),
]
AMPLITUDE = 12000


def write_wav(path, rate, channels):
    t = np.arange(rate) / rate  # one second: a whole number of blocks for every mode
    left = AMPLITUDE * np.sin(2 * np.pi * 1000 * t)
    columns = [left] if channels == 1 else [left, AMPLITUDE * np.sin(2 * np.pi * 500 * t)]
    samples = np.round(np.stack(columns, axis=1)).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return w.getframerate(), data.reshape(-1, w.getnchannels()).astype(float)


def tone(signal, rate):
    """Frequency (parabolic peak of a Hann-windowed FFT) and RMS level in dB
    of the steady part: 50 ms in to 10 ms before the end."""
    part = signal[rate // 20: len(signal) - rate // 100]
    size = 1 << 18
    spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part)), size))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1: k + 2])
    frequency = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / size
    return frequency, 20 * np.log10(np.sqrt(np.mean(part ** 2)))


def run(tool, folder, name, in_rate, out_rate, channels, block=None):
    source = os.path.join(folder, "in_%d_%d.wav" % (in_rate, channels))
    if not os.path.exists(source):
        write_wav(source, in_rate, channels)
    out = os.path.join(folder, name)
    args = ["--in", source, "--rate", str(out_rate), "--out", out]
    if block is not None:
        args += ["--block", str(block)]
    stdout, status, stderr = tool.run(args)
    assert status == 0, (args, stdout, stderr)
    mode = int(stdout.split()[1])
    rate, samples = read_wav(out)
    assert rate == out_rate, (rate, out_rate)
    return mode, samples


def main():
    tool = JobTool(sys.argv[1])
    input_level = 20 * np.log10(AMPLITUDE / np.sqrt(2))
    with tempfile.TemporaryDirectory() as folder:
        for in_rate, out_rate, expected_mode in PAIRS:
            mode, pieces = run(tool, folder, "pieces.wav", in_rate, out_rate, 1)
            _, whole = run(tool, folder, "whole.wav", in_rate, out_rate, 1, block=0)
            assert mode == expected_mode, (in_rate, out_rate, mode)
            assert np.array_equal(pieces, whole), (in_rate, out_rate, "pieces differ")
            # Every row's output length: exactly the rate ratio of one second.
            assert len(pieces) == out_rate, (in_rate, out_rate, len(pieces))
            frequency, level = tone(pieces[:, 0], out_rate)
            print("mode %2d %5d -> %5d Hz: %8.2f Hz, %+5.2f dB" %
                  (mode, in_rate, out_rate, frequency, level - input_level))
            assert abs(frequency - 1000) < 5, (in_rate, out_rate, frequency)
            assert abs(level - input_level) < 1, (in_rate, out_rate, level, input_level)

        # Stereo: each channel on its own.
        _, stereo = run(tool, folder, "stereo.wav", 48000, 16000, 2)
        for channel, expected in ((0, 1000), (1, 500)):
            frequency, level = tone(stereo[:, channel], 16000)
            assert abs(frequency - expected) < expected * 0.005, (channel, frequency)
            assert abs(level - input_level) < 1, (channel, level)

        # A pair outside the table is refused.
        source = os.path.join(folder, "in_16000_1.wav")
        result = tool.run(["--in", source, "--rate", "44100", "--out",
                           os.path.join(folder, "no.wav")])
        assert result[1] == 1 and "not supported" in result[2], result
    tool.close()
    print("resampler: 21 modes and stereo ok")


if __name__ == "__main__":
    main()
