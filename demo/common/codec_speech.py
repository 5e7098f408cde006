"""Speech for the codec checks: two sentences from espeak-ng, made 6 dB
below full scale by sox at 8, 16 and 32 kHz, with a second voice beside
the first for stereo; and the WAV files read back as numpy arrays."""
import os
import subprocess
import wave

import numpy as np

SENTENCES = ("The quick brown fox jumps over the lazy dog. "
             "A second sentence tells the codec about speech and silence.")
OTHER = "Another voice speaks at the same time, with different words entirely."


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return w.getframerate(), w.getnchannels(), data.reshape(-1, w.getnchannels())


def make_speech(folder):
    s = os.path.join(folder, "s.wav")
    t = os.path.join(folder, "t.wav")
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", s, SENTENCES], check=True)
    subprocess.run(["espeak-ng", "-v", "en+f3", "-s", "140", "-w", t, OTHER], check=True)
    for rate in (8000, 16000, 32000):
        subprocess.run(["sox", "-R", s, "-r", str(rate), "-b", "16", "-c", "1",
                        os.path.join(folder, f"s{rate}.wav"), "gain", "-6"], check=True)
    subprocess.run(["sox", "-R", t, "-r", "32000", "-b", "16", "-c", "1",
                    os.path.join(folder, "t32000.wav"), "gain", "-6"], check=True)
    subprocess.run(["sox", "-R", "-M", os.path.join(folder, "s32000.wav"),
                    os.path.join(folder, "t32000.wav"), os.path.join(folder, "st32000.wav")],
                   check=True)
