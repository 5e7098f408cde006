#!/usr/bin/env python3
"""End-to-end check of voe_mixdemo: four espeak-ng voices made by sox at 8000,
16000, 22000 and 32000 Hz (each starting 0.8 s after the one before) and a
440 Hz tone as the anonymous participant, mixed at 16 kHz in real time, and
the sixteen DTMF keys.

numpy checks: no status line names more than three mixed speakers and the
speaking ones are among them; the mix holds the tone at its own level (the
halving, limiting and doubling give it back); every DTMF event's row and
column frequency lie within 1 % of the key's by a Goertzel scan, the low tone
3 dB (+-0.5) below the high one, which is 10 dB below the level of 0 dB.

    voe_mixdemo_check.py path/to/voe_mixdemo
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 16000
VOICES = [("en-gb", 8000, "Good morning, this is the first speaker of the call."),
          ("en-us", 16000, "The second speaker joins a little later than the first."),
          ("en+f3", 22000, "A third voice talks over both of them for a while."),
          ("en-gb-scotland", 32000, "And the fourth one comes in last of all.")]
TONE_HZ, TONE_AMPLITUDE = 440, 3000
KEYS = "0123456789*#ABCD"
ROWS = [697, 770, 852, 941]
COLUMNS = [1209, 1336, 1477, 1633]
KEY_GRID = ["123A", "456B", "789C", "*0#D"]
STATUS = re.compile(r"round (\d+): mixed([ \d]*) speaking([ \d]*) level (\d+) "
                    r"pool made (\d+) outstanding (\d+)$")


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
        return w.getframerate(), w.getnchannels(), data


def write_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())


def make_inputs(folder):
    speakers = []
    for index, (voice, rate, text) in enumerate(VOICES):
        raw = os.path.join(folder, "raw%d.wav" % index)
        subprocess.run(["espeak-ng", "-v", voice, "-w", raw, text], check=True)
        converted = os.path.join(folder, "conv%d.wav" % index)
        subprocess.run(["sox", "-R", raw, "-r", str(rate), "-b", "16", "-c", "1", converted], check=True)
        _, _, speech = read_wav(converted)
        delay = np.zeros(int(0.8 * index * rate))
        path = os.path.join(folder, "speaker%d.wav" % (index + 1))
        write_wav(path, rate, np.concatenate([delay, speech]))
        speakers.append(path)
    tone = os.path.join(folder, "tone.wav")
    t = np.arange(2 * RATE) / RATE
    write_wav(tone, RATE, np.round(TONE_AMPLITUDE * np.sin(2 * np.pi * TONE_HZ * t)))
    return speakers, tone


def goertzel(segment, rate, frequencies):
    """Amplitudes of |segment| at each frequency, by the Goertzel recursion
    run for all of them at once."""
    w = 2 * np.pi * np.asarray(frequencies) / rate
    coefficient = 2 * np.cos(w)
    s1 = np.zeros(len(w))
    s2 = np.zeros(len(w))
    for x in segment:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 ** 2 + s2 ** 2 - coefficient * s1 * s2
    return 2 * np.sqrt(np.maximum(power, 0)) / len(segment)


def check_status(lines):
    statuses = [STATUS.match(line) for line in lines if line.startswith("round ")]
    assert len(statuses) >= 3 and all(statuses), lines
    most = 0
    for match in statuses:
        mixed = [int(x) for x in match.group(2).split()]
        speaking = [int(x) for x in match.group(3).split()]
        assert len(mixed) <= 3, match.group(0)
        assert set(speaking) <= set(mixed) <= {1, 2, 3, 4}, match.group(0)
        assert 0 <= int(match.group(4)) <= 9, match.group(0)
        most = max(most, len(mixed))
    assert most == 3, lines
    assert any(m.group(3).strip() for m in statuses), "nobody ever spoke"
    assert any(int(m.group(4)) > 0 for m in statuses), "the mix level never rose"
    final = [line for line in lines if line.startswith("rounds ")]
    assert final and re.match(r"rounds \d+, failed 0, pool made \d+ outstanding 0$",
                              final[0]), final
    return int(final[0].split()[1].rstrip(","))


def check_mix(path, rounds):
    rate, channels, mix = read_wav(path)
    assert (rate, channels) == (RATE, 1), (rate, channels)
    assert len(mix) == rounds * RATE // 100, (len(mix), rounds)
    # The first 0.4 s hold the tone and the first speaker only; the tone
    # comes out at its own level.
    amplitude = goertzel(mix[RATE // 10: RATE // 10 + 4000], RATE, [TONE_HZ])[0]
    level = 20 * np.log10(amplitude / TONE_AMPLITUDE)
    print("tone in the mix: %+.2f dB" % level)
    assert abs(level) < 1, level
    assert np.sqrt(np.mean(mix[RATE:] ** 2)) > 300, "no speech in the mix"


def check_dtmf(path):
    rate, channels, dtmf = read_wav(path)
    assert (rate, channels) == (RATE, 1), (rate, channels)
    # Tones of 100 ms with 100 ms of silence after each.
    frame = RATE // 100
    loud = np.abs(dtmf.reshape(-1, frame)).max(axis=1) > 0
    starts = [i for i in range(len(loud)) if loud[i] and (i == 0 or not loud[i - 1])]
    assert len(starts) == len(KEYS), starts
    for key, start in zip(KEYS, starts):
        assert loud[start: start + 10].all() and not loud[start + 10: start + 20].any(), key
        segment = dtmf[start * frame: (start + 10) * frame]
        row = next(r for r, keys in enumerate(KEY_GRID) if key in keys)
        column = KEY_GRID[row].index(key)
        low_band = np.arange(600, 1050, 0.5)
        high_band = np.arange(1150, 1700, 0.5)
        low = goertzel(segment, RATE, low_band)
        high = goertzel(segment, RATE, high_band)
        low_hz, high_hz = low_band[np.argmax(low)], high_band[np.argmax(high)]
        difference = 20 * np.log10(low.max() / high.max())
        high_db = 20 * np.log10(high.max() / 16141)
        print("key %s: %7.1f Hz %7.1f Hz, low %+.2f dB, high %+.2f dB of 0 dB" %
              (key, low_hz, high_hz, difference, high_db))
        assert abs(low_hz - ROWS[row]) < 0.01 * ROWS[row], (key, low_hz)
        assert abs(high_hz - COLUMNS[column]) < 0.01 * COLUMNS[column], (key, high_hz)
        assert abs(difference + 3) <= 0.5, (key, difference)
        assert abs(high_db + 10) <= 0.5, (key, high_db)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        speakers, tone = make_inputs(folder)
        mix = os.path.join(folder, "mix.wav")
        dtmf = os.path.join(folder, "dtmf.wav")
        args = [tool, "--rate", str(RATE)]
        for speaker in speakers:
            args += ["--speaker", speaker]
        args += ["--anonymous", tone, "--dtmf", KEYS, "--out", mix, "--dtmf-out", dtmf]
        result = subprocess.run(args, capture_output=True, text=True, timeout=90)
        print(result.stdout, end="")
        assert result.returncode == 0, result.stderr
        rounds = check_status(result.stdout.splitlines())
        check_mix(mix, rounds)
        check_dtmf(dtmf)

        # Bad keys are refused before anything runs.
        bad = subprocess.run([tool, "--rate", "16000", "--speaker", speakers[0], "--out", mix,
                              "--dtmf", "12x", "--dtmf-out", dtmf], capture_output=True, text=True)
        assert bad.returncode == 2 and "not a DTMF key" in bad.stderr, bad
    print("voe_mixdemo: ok")


if __name__ == "__main__":
    main()
