"""The synthetic echo case of the echo checks: 30 s of espeak-ng speech at
16 kHz as the far end; the near end is the far end through a decaying-noise
echo path (20 ms, -6 dB) 40 ms late, plus white noise at -70 dBFS, with a
3 s stretch where the far end is silent and a second voice speaks."""
import os
import subprocess
import wave

import numpy as np

RATE = 16000
SECONDS = 30
DELAY = RATE * 40 // 1000
PATH = RATE * 20 // 1000
TALK = (20 * RATE, 23 * RATE)  # the far end is silent here


def speech(folder, name, voice, text, rate=RATE):
    raw = os.path.join(folder, name + "_raw.wav")
    out = os.path.join(folder, name + ".wav")
    subprocess.run(["espeak-ng", "-v", voice, "-w", raw, text], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["sox", "-R", raw, "-r", str(rate), "-b", "16", "-c", "1", out], check=True)
    with wave.open(out, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(samples), -32768, 32767).astype("<i2").tobytes())


def read(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def make_case(folder):
    rng = np.random.default_rng(34)
    text = ("The quick brown fox jumps over the lazy dog. A far end talker reads a long "
            "story about the weather, the sea and the mountains, and keeps on talking. ")
    voice = speech(folder, "far_voice", "en", text * 3)
    far = np.tile(voice, SECONDS * RATE // len(voice) + 1)[:SECONDS * RATE]
    far *= 16000.0 / np.max(np.abs(far))
    far[TALK[0]:TALK[1]] = 0.0
    second = speech(folder, "near_voice", "en+f3", "Hello, this is the near end talker speaking.")
    second = np.tile(second, 2)[:TALK[1] - TALK[0]]
    second *= 8000.0 / np.max(np.abs(second))
    path = rng.standard_normal(PATH) * np.exp(-5.0 * np.arange(PATH) / PATH)
    path *= np.sqrt(0.25 / np.sum(path ** 2))  # -6 dB
    echo = np.zeros(len(far))
    echo[DELAY:] = np.convolve(far, path)[:len(far) - DELAY]
    noise = rng.standard_normal(len(far)) * 32768.0 * 10 ** (-70 / 20)
    near = echo + noise
    near[TALK[0]:TALK[1]] += second
    write(os.path.join(folder, "far.wav"), far)
    write(os.path.join(folder, "near.wav"), near)
    return echo
