#!/usr/bin/python3
"""End-to-end check of voe_files: espeak-ng speech (sox makes it 48 kHz mono)
plays on the virtual microphone, sox makes the music played as the
microphone (a chord sequence) and the local file of channel 1 (a slow
sweep), and the virtual speaker writes out.wav.

sox (`sox --i`) reads the headers of the two playout recordings and agrees
with Python's wave module on rate, channels, sample size and length; numpy
finds each playout recording in what the speaker got (correlation at least
0.95 at the best lag, 100-7000 Hz, in windows of 250 ms that may each be
up to 40 ms off that lag, as many of the worst left out as device periods
were lost), the music in the speaker while it
replaced the microphone, and the compressed microphone recording, turned
back into PCM by the tool, in the speech (at least 0.7 in 250-3400 Hz). The
call report names both channels. Without espeak-ng or sox the check is
skipped (77).

    voe_files_check.py path/to/voe_files
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import audio_match  # noqa: E402
import call_fixture  # noqa: E402
from audio_match import to_rate  # noqa: E402
import testneeds  # noqa: E402

TEXT = ("Files in a call: music plays as the microphone, a local file plays "
        "beside what the channel hears, and both playouts and the microphone "
        "are recorded while the speaker plays, ten milliseconds at a time.")
SECONDS = 10


def match(x, y, rate, low, high, spoiled=0):
    """The lag of y behind x where they correlate best in the band, and the
    correlation there in windows of 250 ms, each allowed 40 ms off that lag
    (a device period the device threads lost shifts the speaker from there
    on, and silences the speaker for that period: short windows hold few of
    them), leaving out the |spoiled| worst windows."""
    x, y = audio_match.band(x, rate, low, high), audio_match.band(y, rate, low, high)
    lag, _ = audio_match.best_lag(x, y, len(y) - 1)
    corr, _ = audio_match.windowed_correlation(x, y, lag, rate, [], spoiled=spoiled)
    return lag, corr


def sox_info(path):
    def one(flag):
        return subprocess.run(["sox", "--i", flag, path], check=True, capture_output=True,
                              text=True).stdout.strip()
    return int(one("-r")), int(one("-c")), int(one("-b")), int(one("-s"))


def wave_info(path):
    with wave.open(path, "rb") as w:
        return w.getframerate(), w.getnchannels(), 8 * w.getsampwidth(), w.getnframes()


def make_inputs(folder):
    once = call_fixture.make_speech(folder, TEXT)
    # Speech for the whole run.
    speech = os.path.join(folder, "speech_long.wav")
    subprocess.run(["sox", once, speech, "repeat", "2"], check=True)
    music = os.path.join(folder, "music.wav")
    local = os.path.join(folder, "local.wav")
    # Four chords of half a second each, over and over.
    chords = []
    for i, (a, b, c) in enumerate([(262, 330, 392), (220, 277, 330), (294, 370, 440),
                                   (247, 311, 370)]):
        part = os.path.join(folder, f"chord{i}.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-b", "16", "-c", "1", part, "synth", "0.5",
                        "sine", str(a), "sine", str(b), "sine", str(c), "remix", "-",
                        "gain", "-12"], check=True)
        chords.append(part)
    subprocess.run(["sox"] + chords + [music, "repeat", "2"], check=True)
    subprocess.run(["sox", "-n", "-r", "16000", "-b", "16", "-c", "1", local, "synth", "3",
                    "sine", "500-1500", "gain", "-18"], check=True)
    return speech, music, local


def run_once(tool, folder, speech, music, local):
    """One run and its checks: the faults found and the frames the devices
    lost."""
    faults = []
    out = os.path.join(folder, "out.wav")
    cmd = [tool, "--fixture", call_fixture.fixture(folder, speech, out),
           "--seconds", str(SECONDS), "--music", music, "--local", local, "--dir", folder]
    summary = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    print(summary, end="")
    lost = call_fixture.summary_lost(summary)
    spoiled = call_fixture.lost_periods(lost) if lost else 0
    durations = [round(1000 * n / r) for r, _, _, n in (wave_info(music), wave_info(local))]
    seconds = re.findall(r"t=(\d+) position=(-?\d+) ms music=(-?\d+) ms local=(-?\d+) ms",
                         summary)
    if len(seconds) != SECONDS:
        faults.append(f"{len(seconds)} per-second lines, not {SECONDS}")
    for t, position, music_ms, local_ms in seconds:
        if [int(music_ms), int(local_ms)] != durations:
            faults.append(f"t={t}: durations {music_ms} and {local_ms} ms, not {durations}")
        # Read just after the file's last 10 ms and before it starts again,
        # the position is the whole file.
        if not 0 <= int(position) <= durations[1]:
            faults.append(f"t={t}: local position {position} ms outside the file")

    for name in ("channel1.wav", "mixed.wav"):
        path = os.path.join(folder, name)
        ours, theirs = wave_info(path), sox_info(path)
        print(f"{name}: wave {ours}, sox {theirs}")
        if ours != theirs or ours[:3] != (16000, 1, 16):
            faults.append(f"{name}: headers wave {ours}, sox {theirs}")

    rate, heard = audio_match.read_wav(out)
    heard16 = to_rate(heard, rate, 16000)
    for name in ("channel1.wav", "mixed.wav"):
        _, recorded = audio_match.read_wav(os.path.join(folder, name))
        # The recordings start after the speaker.
        lag, corr = match(recorded, heard16, 16000, 100, 7000, spoiled)
        print(f"{name} against the speaker: {lag / 16:.1f} ms later, correlation {corr:.3f}")
        if corr < 0.95:
            faults.append(f"{name}: correlation {corr:.3f} with the speaker, below 0.95")

    # While the music replaced the microphone, the speaker holds the
    # music and the local file, and no speech.
    _, music_x = audio_match.read_wav(music)
    _, speech_x = audio_match.read_wav(speech)
    speech16 = to_rate(speech_x, call_fixture.RATE, 16000)
    first = heard16[:16000 * (SECONDS // 3 - 1)]
    _, with_music = match(music_x, first, 16000, 250, 3400)
    _, with_speech = match(speech16, first, 16000, 250, 3400)
    print(f"first third: music {with_music:.3f}, speech {with_speech:.3f}")
    if with_music < 0.5 or with_speech > 0.2:
        faults.append(f"first third: music {with_music:.3f}, speech {with_speech:.3f}")

    mic = np.fromfile(os.path.join(folder, "mic.pcm"), dtype="<i2").astype(float)
    # The recording starts two thirds into the speech.
    lag, corr = match(mic, speech16, 16000, 250, 3400, spoiled)
    print(f"microphone recording: {len(mic) / 16000:.2f} s, correlation {corr:.3f} with the "
          "speech")
    if len(mic) < 16000 * (SECONDS // 3 - 1) or corr < 0.7:
        faults.append(f"microphone recording: {len(mic)} samples, correlation {corr:.3f}")

    with open(os.path.join(folder, "report.txt")) as f:
        report = f.read()
    print(report, end="")
    if report.count("channel 0:") < 1 or report.count("channel 1:") < 1:
        faults.append("the call report does not name both channels")
    return faults, sum(lost) if lost else 0


def main():
    if len(sys.argv) != 2:
        print("usage: voe_files_check.py VOE_FILES")
        return 2
    testneeds.need_tools("espeak-ng", "sox")
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        inputs = make_inputs(folder)
        for attempt in range(3):
            faults, lost = run_once(sys.argv[1], folder, *inputs)
            if not faults or lost == 0:
                break
            print(f"the device threads lost {lost} frames; run again "
                  f"(load {os.getloadavg()[0]:.1f})")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
