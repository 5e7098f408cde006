#!/usr/bin/env python3
"""End-to-end check of fileplay_tool, avirec_tool and aviplay.

Speech from espeak-ng (resampled by sox) is recorded with each codec into
WAV, compressed and pre-encoded files and played back into 16-bit WAV files,
which Python's wave module reads: L16 returns sample for sample, G.711 at
30 dB SNR or better, G.722 and iLBC correlate at 0.7 or better at the lag
found; `sox --i` reads our WAV headers. AVI files recorded from two threads
are walked chunk by chunk (15 video chunks for each 100 audio chunks) and
played back by aviplay.

    fileplay_tool_check.py fileplay_tool avirec_tool aviplay
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

FILEPLAY, AVIREC, AVIPLAY = sys.argv[1:4]


def run(*args):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s %s" % (args, result.stdout, result.stderr))
    return result.stdout


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(float)


def best_lag(ref, out, max_lag=800):
    """(lag, normalised correlation) of |out| against |ref| delayed."""
    n = min(len(ref), len(out)) - max_lag
    best = (0, -1.0)
    for lag in range(max_lag):
        a, b = ref[:n], out[lag:lag + n]
        c = float(np.dot(a, b) / (np.sqrt(np.dot(a, a) * np.dot(b, b)) + 1e-9))
        if c > best[1]:
            best = (lag, c)
    return best


def snr_db(ref, out, lag, skip):
    """After the jitter buffer's first |skip| samples of start-up."""
    n = min(len(ref), len(out) - lag)
    a, b = ref[skip:n], out[skip + lag:lag + n]
    return 10 * np.log10(np.dot(a, a) / max(np.dot(a - b, a - b), 1e-9))


def riff_tags(data, start, end, out):
    pos = start
    while pos + 8 <= end:
        tag = data[pos:pos + 4].decode("latin-1")
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if tag in ("RIFF", "LIST"):
            riff_tags(data, pos + 12, min(end, pos + 8 + size), out)
        else:
            out.append(tag)
        pos += 8 + size + (size & 1)
    return out


def main():
    tmp = tempfile.mkdtemp(prefix="fileplay-", dir=os.environ.get("VESK_HOME") or None)
    speech = os.path.join(tmp, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech, "Recording files of speech, played back "
                    "ten milliseconds at a time."], check=True)
    inputs = {}
    for rate in (8000, 16000):
        path = os.path.join(tmp, "in%d.wav" % rate)
        subprocess.run(["sox", speech, "-r", str(rate), "-c", "1", "-b", "16", path], check=True)
        inputs[rate] = path

    cases = [  # codec, formats, input rate, measure, goal
        ("L16/16000", ("wav",), 16000, "exact", None),
        ("L16/16000", ("preencoded",), 16000, "snr", 30.0),
        ("L16/8000", ("wav",), 8000, "exact", None),
        ("PCMU", ("wav", "preencoded"), 8000, "snr", 30.0),
        ("PCMA", ("wav", "preencoded"), 8000, "snr", 30.0),
        ("G722", ("preencoded",), 16000, "corr", 0.7),
        ("ilbc/20", ("compressed", "preencoded"), 8000, "corr", 0.7),
        ("ilbc/30", ("compressed", "preencoded"), 8000, "corr", 0.7),
    ]
    for codec, formats, rate, measure, goal in cases:
        for fmt in formats:
            stored = os.path.join(tmp, "%s.%s" % (codec.replace("/", "_"), fmt))
            run(FILEPLAY, "record", inputs[rate], "--codec", codec, "--format", fmt,
                "--out", stored)
            if fmt == "wav":
                info = subprocess.run(["sox", "--i", "-r", stored], capture_output=True,
                                      text=True, check=True).stdout.strip()
                assert int(info) == (16000 if codec == "L16/16000" else 8000), (stored, info)
            played = stored + ".out.wav"
            extra = ["--codec", codec] if fmt == "preencoded" else []
            run(FILEPLAY, "play", stored, "--format", fmt, "--rate", rate, "--out", played,
                *extra)
            got_rate, out = read_wav(played)
            _, ref = read_wav(inputs[rate])
            assert got_rate == rate
            if measure == "exact":
                n = len(ref) // (rate // 100) * (rate // 100)
                assert len(out) == n and np.array_equal(out, ref[:n]), (codec, fmt)
                print("%-10s %-10s sample for sample (%d samples)" % (codec, fmt, n))
                continue
            lag, corr = best_lag(ref, out)
            value = snr_db(ref, out, lag, rate // 4) if measure == "snr" else corr
            print("%-10s %-10s lag %3d  %s %.2f (goal %s)" % (codec, fmt, lag, measure, value, goal))
            assert value >= goal, (codec, fmt, value)

    # Raw PCM at other rates, and the volume factor.
    raw = os.path.join(tmp, "in16.pcm")
    subprocess.run(["sox", inputs[16000], "-t", "raw", "-e", "signed", "-b", "16", raw], check=True)
    _, ref16 = read_wav(inputs[16000])
    for rate in (8000, 32000):
        out_path = os.path.join(tmp, "raw%d.wav" % rate)
        run(FILEPLAY, "play", raw, "--format", "pcm16", "--rate", rate, "--out", out_path)
        got_rate, out = read_wav(out_path)
        assert got_rate == rate and abs(len(out) - len(ref16) * rate // 16000) <= rate // 100
    half = os.path.join(tmp, "half.wav")
    run(FILEPLAY, "play", raw, "--format", "pcm16", "--rate", 16000, "--scale", "0.5",
        "--out", half)
    _, out = read_wav(half)
    n = len(out)
    assert np.array_equal(out, np.trunc(ref16[:n] * 0.5)), "scale 0.5"
    print("pcm16 at 8000 and 32000 Hz, scaled by 0.5: ok")

    # AVI: two threads hand in video and audio, the recorder's thread writes.
    for codec in ("I420", "VP8"):
        for video_only in (False, True):
            avi = os.path.join(tmp, "%s%s.avi" % (codec, "v" if video_only else ""))
            args = [AVIREC, "--codec", codec, "--fps", 15, "--seconds", 3, avi]
            if video_only:
                args.insert(1, "--video-only")
            print(run(*args).strip())
            data = open(avi, "rb").read()
            tags = riff_tags(data, 0, len(data), [])
            video = sum(1 for t in tags if t in ("00dc", "00db"))
            audio = sum(1 for t in tags if t == "01wb")
            if not video_only:
                assert audio > 250 and abs(video - audio * 15 / 100) <= 1, (codec, video, audio)
            else:
                assert audio == 0 and 40 <= video <= 46, (codec, video)
            play = run(AVIPLAY, *(["--video-only"] if video_only else []), avi).splitlines()
            pictures = [l for l in play if l.startswith("picture ")]
            assert len(pictures) == video, (len(pictures), video)
            print("%s%s: %d video chunks, %d audio chunks; %s" % (
                codec, " video only" if video_only else "", video, audio, play[-1]))
            if not video_only:
                due = [int(l.split(" due at ")[1].split(" ")[0]) for l in pictures]
                assert due[1] == 70 and due[15] == 1010, due[:16]
    print("ok")


if __name__ == "__main__":
    main()
