#!/usr/bin/env python3
"""End-to-end check of apm_tool: espeak-ng speech with all-zero pauses at 8,
16 and 32 kHz, mono and stereo to mono, with a far-end file; the dump is read
back with apm_dump.py.

    apm_tool_check.py path/to/apm_tool
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import apm_dump  # noqa: E402
import testneeds  # noqa: E402

FIRST_RECORD_16K_MONO = bytes.fromhex("11000000080012 0D08807D1080F70218012001 2801".replace(" ", ""))


def make_speech(folder, rate, channels):
    """espeak-ng speech at |rate|, with half a second of zeros before, between
    and after two sentences."""
    raw = os.path.join(folder, "speech.wav")
    subprocess.run(["espeak-ng", "-w", raw, "Testing the audio processing tool."], check=True)
    converted = os.path.join(folder, "speech_%d.wav" % rate)
    subprocess.run(["sox", "-R", raw, "-r", str(rate), "-b", "16", "-c", "1", converted], check=True)
    with wave.open(converted, "rb") as w:
        speech = w.readframes(w.getnframes())
    pause = b"\x00\x00" * (rate // 2)
    mono = pause + speech + pause + speech + pause
    samples = struct.unpack("<%dh" % (len(mono) // 2), mono)
    if channels == 2:
        samples = [s for v in samples for s in (v, v // 2)]
    path = os.path.join(folder, "near_%d_%d.wav" % (rate, channels))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return path, len(mono) // 2


def check(tool, folder, rate, channels):
    near, length = make_speech(folder, rate, channels)
    far = os.path.join(folder, "far_%d.wav" % rate)
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-b", "16", "-c", "1", far, "synth",
                    str(length / rate), "sine", "300"], check=True)
    out = os.path.join(folder, "out.wav")
    dump = os.path.join(folder, "run.dump")
    result = subprocess.run([tool, "--in", near, "--rev", far, "--out", out, "--channels",
                             str(channels), "--out-channels", "1", "--hpf", "--vad", "--level",
                             "--dump", dump], check=True, capture_output=True, text=True)
    lines = result.stdout.strip().splitlines()
    assert lines and lines[0].startswith("second 0: voice "), result.stdout
    assert "level -" in lines[0], result.stdout

    frames = length // (rate // 100)
    records = apm_dump.read_records(dump)
    types = [e.get("type") for _, e in records]
    assert types[0] == 0 and types.count(0) == 1, types[:3]
    init = records[0][1]["init"]
    assert init == {"sample_rate": rate, "device_sample_rate": 48000,
                    "num_input_channels": channels, "num_output_channels": 1,
                    "num_reverse_channels": 1}, init
    if rate == 16000 and channels == 1:
        assert records[0][0] == FIRST_RECORD_16K_MONO, records[0][0].hex()
    # A REVERSE_STREAM before each STREAM.
    assert types[1:] == [1, 2] * frames, (types[1:7], frames)
    per_channel = rate // 100
    for raw, event in records[1:]:
        if event["type"] == 1:
            assert len(event["reverse_stream"]["data"]) == per_channel * 2
            assert "stream" not in event
            continue
        stream = event["stream"]
        assert len(stream["input_data"]) == per_channel * channels * 2
        assert len(stream["output_data"]) == per_channel * 2
        assert stream["delay"] == 0 and stream["drift"] == 0 and "level" in stream, stream
        assert "init" not in event and "reverse_stream" not in event
    with wave.open(out, "rb") as w:
        assert w.getnchannels() == 1 and w.getframerate() == rate
        assert w.getnframes() == frames * per_channel
    print("%d Hz, %d channel(s): %d frames, %s" % (rate, channels, frames, lines[0]))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    testneeds.need_tools("espeak-ng", "sox")
    folder = tempfile.mkdtemp(prefix="apm_tool_check_")
    try:
        for rate, channels in ((8000, 1), (16000, 1), (32000, 1), (16000, 2), (32000, 2)):
            check(argv[1], folder, rate, channels)
    finally:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
