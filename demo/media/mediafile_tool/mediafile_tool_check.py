#!/usr/bin/env python3
"""End-to-end check of mediafile_tool.

WAV inputs made by sox (8 and 16 bits, mono and stereo, 8000 to 48000 Hz,
A-law and u-law) are played and compared sample by sample with what Python's
wave module (or, for G.711, a RIFF walker of our own) reads; WAV files we
record are read back by `sox --i` and by wave. Raw PCM, compressed and
pre-encoded files round-trip. AVI files are walked chunk by chunk: their
layout, patched sizes, index, codes and flags, and what the two readers hand
out.

    mediafile_tool_check.py path/to/mediafile_tool
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from job_lines import JobTool  # noqa: E402

TOOL = None


class Result:
    def __init__(self, stdout, returncode, stderr):
        self.stdout, self.returncode, self.stderr = stdout, returncode, stderr


def run(*args, check=True):
    """One run of the tool, in its --jobs mode."""
    result = Result(*TOOL.run(args))
    if check and result.returncode != 0:
        raise AssertionError("%s failed: %s %s" % (args, result.stdout, result.stderr))
    return result


def sox_info(path):
    """The fields `sox --i` prints, by name."""
    out = subprocess.run(["sox", "--i", path], capture_output=True, text=True, check=True).stdout
    info = {}
    for line in out.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            info[key.strip()] = value.strip()
    return info


def riff_chunks(data, start, end):
    """(offset, tag, size) of the chunks between |start| and |end|."""
    chunks = []
    pos = start
    while pos + 8 <= end:
        tag = data[pos:pos + 4].decode("latin-1")
        size = struct.unpack_from("<I", data, pos + 4)[0]
        chunks.append((pos, tag, size))
        pos += 8 + size + (size & 1)
    return chunks


def wav_data(path):
    """The format tag, channels, rate, bits and the data chunk of a WAV file."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    fmt = None
    for pos, tag, size in riff_chunks(data, 12, len(data)):
        if tag == "fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        if tag == "data":
            return fmt[0], fmt[1], fmt[2], fmt[5], data[pos + 8:pos + 8 + size]
    raise AssertionError("no data chunk in " + path)


def with_list_chunk(path, out):
    """|path| with an odd-sized comment list before its data chunk."""
    data = open(path, "rb").read()
    chunks = riff_chunks(data, 12, len(data))
    # "INFO" and one comment: 21 bytes, so a pad byte follows the list.
    info = b"INFO" + b"ICMT" + struct.pack("<I", 9) + b"a comment"
    listed = b"LIST" + struct.pack("<I", len(info)) + info + b"\x00"
    body = b""
    for pos, tag, size in chunks:
        if tag == "data":
            body += listed
        body += data[pos:pos + 8 + size + (size & 1)]
    open(out, "wb").write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)


def play(folder, path, *extra):
    out = os.path.join(folder, "played.raw")
    result = run("play", "--format", "wav", path, "--out", out, *extra)
    return open(out, "rb").read(), result.stdout.splitlines()


def check_wav_reading(folder):
    cases = [
        # rate, channels, bits, encoding
        (16000, 1, 16, "signed-integer"),
        (8000, 1, 16, "signed-integer"),
        (32000, 1, 16, "signed-integer"),
        (11025, 1, 16, "signed-integer"),
        (22050, 1, 16, "signed-integer"),
        (44100, 2, 16, "signed-integer"),
        (48000, 2, 16, "signed-integer"),
        (8000, 1, 8, "unsigned-integer"),
        (22050, 2, 8, "unsigned-integer"),
        (8000, 1, 8, "a-law"),
        (8000, 2, 8, "u-law"),
    ]
    for rate, channels, bits, encoding in cases:
        name = os.path.join(folder, "in_%d_%d_%d_%s.wav" % (rate, channels, bits, encoding))
        subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
                        "-e", encoding, name, "synth", "0.5", "sine", "300", "vol", "0.5"],
                       check=True)
        tag, ch, fs, b, data = wav_data(name)
        assert (ch, fs, b) == (channels, rate, bits), (name, ch, fs, b)
        per_10ms = {11025: 110, 22050: 220, 44100: 440}.get(rate, rate // 100) if tag == 1 \
            else rate // 100
        block = per_10ms * channels * bits // 8
        whole = len(data) // block * block
        played, lines = play(folder, name)
        assert lines[-1] == "played %d blocks" % (whole // block), (name, lines[-3:])
        assert "ended" in lines, name
        if tag == 1 and bits == 16:
            with wave.open(name, "rb") as w:
                samples = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(np.int32)
        elif tag == 1:
            samples = (np.frombuffer(data, np.uint8).astype(np.int32) - 128) * 256
        else:
            samples = np.frombuffer(data, np.uint8).astype(np.int32)
        samples = samples[:whole // (bits // 8)].reshape(-1, channels)
        if channels == 2:
            if bits == 8 and tag == 1:
                # Mixed as unsigned bytes, then widened.
                raw = np.frombuffer(data[:whole], np.uint8).astype(np.int32).reshape(-1, 2)
                mono = (((raw[:, 0] + raw[:, 1] + 1) >> 1) - 128) * 256
            elif bits == 8:
                mono = (samples[:, 0] + samples[:, 1] + 1) >> 1
            else:
                mono = (samples[:, 0] + samples[:, 1] + 1) >> 1
        else:
            mono = samples[:, 0]
        dtype = np.uint8 if tag != 1 else "<i2"
        got = np.frombuffer(played, dtype).astype(np.int32)
        assert np.array_equal(got, mono), (name, got[:8], mono[:8])
        if channels == 2:
            stereo, _ = play(folder, name, "--stereo")
            got = np.frombuffer(stereo, dtype).astype(np.int32).reshape(-1, 2)
            assert np.array_equal(got, samples), name
    print("wav reading: %d sox files sample for sample" % len(cases))

    # A comment's list chunk (odd-sized, padded) before the data, a start,
    # a stop, a notification, looping.
    base = os.path.join(folder, "in_16000_1_16_signed-integer.wav")
    listed = os.path.join(folder, "listed.wav")
    with_list_chunk(base, listed)
    with wave.open(base, "rb") as w:
        samples = w.readframes(w.getnframes())
    played, lines = play(folder, listed, "--start", 100, "--stop", 300, "--notify", 150)
    assert played == samples[3200:9600], len(played)
    assert lines[1] == "start at 100" and lines[2] == "read 320 at 110", lines[:3]
    assert "notification 150" in lines and lines[-2:] == ["ended", "played 20 blocks"], lines
    played, lines = play(folder, listed, "--loop", "--max-blocks", 120)
    assert played == samples * 2 + samples[:20 * 320] and "ended" not in lines
    print("wav reading: list chunk, start, stop, notification and looping")


def check_wav_writing(folder):
    rng = np.random.default_rng(7)
    cases = [
        # codec, channels, sox encoding, bits, rate in the header
        ("L16/8000", 1, "Signed Integer PCM", 16, 8000),
        ("L16/16000", 1, "Signed Integer PCM", 16, 16000),
        ("L16/32000", 1, "Signed Integer PCM", 16, 32000),
        ("L16/16000", 2, "Signed Integer PCM", 16, 16000),
        ("PCMU", 1, "u-law", 8, 8000),
        ("PCMA", 2, "A-law", 8, 8000),
    ]
    for codec, channels, encoding, bits, rate in cases:
        block = rate // 100 * channels * bits // 8
        raw = rng.integers(0, 256, block * 37 + block // 2 + 1, dtype=np.uint8).tobytes()
        raw_path = os.path.join(folder, "rec.raw")
        open(raw_path, "wb").write(raw)
        out = os.path.join(folder, "rec_%s_%d.wav" % (codec.replace("/", "_"), channels))
        lines = run("record", "--format", "wav", "--codec", codec, "--channels", channels,
                    "--in", raw_path, "--out", out).stdout.splitlines()
        assert lines[-1].startswith("recorded 38 blocks, "), lines
        info = sox_info(out)
        samples = 37 * block // (channels * bits // 8)
        assert info["Channels"] == str(channels), info
        assert info["Sample Rate"] == str(rate), info
        assert info["Sample Encoding"].endswith(encoding), info
        assert info["Duration"].split("=")[1].split()[0] == str(samples), info
        data = open(out, "rb").read()
        assert len(data) == 44 + len(raw)
        assert struct.unpack_from("<I", data, 4)[0] == 36 + 37 * block
        assert struct.unpack_from("<I", data, 40)[0] == 37 * block
        if bits == 16:
            with wave.open(out, "rb") as w:
                assert (w.getnchannels(), w.getframerate(), w.getsampwidth()) == \
                    (channels, rate, 2)
                assert w.readframes(w.getnframes()) == raw[:37 * block]
        else:
            assert wav_data(out)[4] == raw[:37 * block]
        uint = run("duration", "--format", "wav", out).stdout.strip()
        assert uint == str(len(raw) * 1000 // (rate * channels * bits // 8)), (uint, out)
    print("wav writing: sox --i and wave agree on %d files" % len(cases))


def check_other_formats(folder):
    rng = np.random.default_rng(3)
    raw = rng.integers(-3000, 3000, 16000 + 5, dtype=np.int16).tobytes()
    path = os.path.join(folder, "in.raw")
    open(path, "wb").write(raw)
    # Raw PCM: the file is the input; played back whole blocks and the rest.
    pcm = os.path.join(folder, "out.pcm")
    run("record", "--format", "pcm", "--codec", "L16/16000", "--in", path, "--out", pcm)
    assert open(pcm, "rb").read() == raw
    out = os.path.join(folder, "back.raw")
    lines = run("play", "--format", "pcm", "--codec", "L16/16000", pcm, "--out", out).stdout
    assert open(out, "rb").read() == raw and "read 10 at " in lines, lines[-80:]
    assert run("duration", "--format", "pcm", "--codec", "L16/16000", pcm).stdout.strip() == \
        str(len(raw) // 32)
    # Recording at 32 kHz is refused.
    result = run("record", "--format", "pcm", "--codec", "L16/32000", "--in", path, "--out",
                 pcm, check=False)
    assert result.returncode != 0 and "Invalid file format 9 specified!" in result.stderr

    frames = rng.integers(0, 256, 50 * 30, dtype=np.uint8).tobytes()
    open(path, "wb").write(frames)
    ilbc = os.path.join(folder, "out.ilbc")
    run("record", "--format", "compressed", "--codec", "ilbc/30", "--in", path, "--out", ilbc)
    assert open(ilbc, "rb").read() == b"#!iLBC30\n" + frames
    lines = run("play", "--format", "compressed", ilbc, "--start", 30, "--out", out).stdout
    assert open(out, "rb").read() == frames[100:], "compressed"
    assert run("duration", "--format", "compressed", ilbc).stdout.strip() == \
        str((len(frames) + 9) * 240 // 400)

    g722 = os.path.join(folder, "out.pre")
    open(path, "wb").write(frames[:160 * 9])
    run("record", "--format", "preencoded", "--codec", "G722", "--in", path, "--out", g722)
    data = open(g722, "rb").read()
    assert data[0] == 11 and struct.unpack_from("<H", data, 1)[0] == 160
    assert len(data) == 1 + 9 * 162
    run("play", "--format", "preencoded", "--codec", "G722", g722, "--out", out)
    assert open(out, "rb").read() == frames[:160 * 9]
    result = run("play", "--format", "preencoded", "--codec", "PCMU", g722, "--out", out,
                 check=False)
    assert result.returncode != 0 and "Pre-encoded file format codec mismatch!" in result.stderr
    print("pcm, compressed and pre-encoded files round-trip")


def walk_avi(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"AVI "
    assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "RIFF size"
    top = riff_chunks(data, 12, len(data))
    tags = [(t, data[p + 8:p + 12] if t == "LIST" else b"") for p, t, s in top]
    assert tags == [("LIST", b"hdrl"), ("JUNK", b""), ("LIST", b"movi"), ("idx1", b"")], tags
    hdrl, junk, movi, idx1 = top
    assert hdrl[0] == 12 and junk[0] == 20 + hdrl[2] and junk[2] == 2008 - hdrl[2]
    assert movi[0] == 2036 and data[2044:2048] == b"movi"
    assert movi[0] + 8 + movi[2] == idx1[0], "movie list size"
    avih = struct.unpack_from("<4sI10I", data, 24)
    assert avih[0] == b"avih" and avih[1] == 56
    main = dict(zip(["usec", "maxbps", "pad", "flags", "frames", "initial", "streams",
                     "buffer", "width", "height"], avih[2:]))
    streams = []
    for pos, tag, size in riff_chunks(data, 88, 20 + hdrl[2]):
        assert tag == "LIST" and data[pos + 8:pos + 12] == b"strl"
        inner = riff_chunks(data, pos + 12, pos + 8 + size)
        assert [t for _, t, _ in inner][0:2] == ["strh", "strf"] and inner[-1][1] == "strn"
        strh = struct.unpack_from("<4s4sIHHIIIIIIIIhhhh", data, inner[0][0] + 8)
        strf = data[inner[1][0] + 8:inner[1][0] + 8 + inner[1][2]]
        name = data[inner[-1][0] + 8:inner[-1][0] + 8 + inner[-1][2]]
        assert name == b"Morva.avi \x00\x00", name
        streams.append((strh, strf))
    chunks = riff_chunks(data, movi[0] + 12, movi[0] + 8 + movi[2])
    assert chunks[0][0] == 2048 if chunks else True
    index = [struct.unpack_from("<4sIII", data, idx1[0] + 8 + 16 * i)
             for i in range(idx1[2] // 16)]
    assert len(index) == len(chunks)
    for (pos, tag, size), (code, flags, offset, isize) in zip(chunks, index):
        assert code.decode() == tag and flags == 0 and isize == size
        assert offset == pos - 2044, (offset, pos)
        assert pos % 2 == 0
    return data, main, streams, chunks


def check_avi(folder):
    cases = [
        ("I420", "640x480", 30, 90, "L16/16000", "00db", 0x10910),
        ("VP8", "320x240", 15, 45, "PCMU", "00dc", 0x10910),
        ("I420", "176x144", 25, 20, None, "00db", 0x10810),
    ]
    for video, size, fps, frames, audio, code, flags in cases:
        path = os.path.join(folder, "out_%s.avi" % video)
        args = ["avi-write", "--video", video, "--size", size, "--fps", fps, "--frames", frames]
        if audio:
            args += ["--audio", audio]
        lines = run(*(args + [path])).stdout.splitlines()
        data, main, streams, chunks = walk_avi(path)
        width, height = map(int, size.split("x"))
        assert main["flags"] == flags and main["frames"] == frames, main
        assert main["streams"] == (2 if audio else 1) and main["usec"] == 1000000 // fps
        assert (main["width"], main["height"]) == (width, height)
        vstrh, vstrf = streams[0]
        assert vstrh[0] == b"vids" and vstrh[1] == (b"VP80" if video == "VP8" else b"I420")
        assert vstrh[6] == 1 and vstrh[7] == fps and vstrh[9] == frames  # scale, rate, length
        assert vstrh[10] == width // 2 * height * 3 and vstrh[15:17] == (width, height)
        bih = struct.unpack_from("<IiiHH4sI", vstrf)
        assert bih == (40, width, height, 1, 12, vstrh[1], width * height * 3 // 2), bih
        video_chunks = [c for c in chunks if c[1] == code]
        audio_chunks = [c for c in chunks if c[1] == "01wb"]
        assert len(video_chunks) == frames
        assert len(video_chunks) + len(audio_chunks) == len(chunks)
        if audio:
            astrh, astrf = streams[1]
            wfx = struct.unpack_from("<HHIIHHH", astrf)
            expected = (1, 1, 16000, 32000, 2, 16, 0) if audio.startswith("L16") \
                else (7, 1, 8000, 8000, 1, 8, 0)
            assert astrh[0] == b"auds" and wfx == expected, wfx
            assert astrh[9] == len(audio_chunks) == (frames * 100 + fps - 1) // fps
        v_out = os.path.join(folder, "v.raw")
        a_out = os.path.join(folder, "a.raw")
        read = run("avi-read", "--video-out", v_out, "--audio-out", a_out, path)
        out = read.stdout.splitlines()
        assert out[0] == "video %s %dx%d %d fps, type %d" % (
            video, width, height, fps, 0 if video == "VP8" else 1), out
        v_bytes = b"".join(data[p + 8:p + 8 + s] for p, _, s in video_chunks)
        assert "video chunks %d, %d bytes" % (frames, len(v_bytes)) in out, out
        assert open(v_out, "rb").read() == v_bytes
        if audio:
            a_bytes = b"".join(data[p + 8:p + 8 + s] for p, _, s in audio_chunks)
            assert "audio chunks %d, %d bytes" % (len(audio_chunks), len(a_bytes)) in out
            assert open(a_out, "rb").read() == a_bytes
            # The module plays the audio stream too.
            played = os.path.join(folder, "avi_audio.raw")
            run("play", "--format", "avi", path, "--out", played)
            assert open(played, "rb").read() == a_bytes
        if video == "VP8":
            assert any(s % 2 for _, _, s in video_chunks), "odd chunks padded"
        print("avi %s %s %d fps: %s" % (video, size, fps, lines[-1]))


def main():
    global TOOL
    TOOL = JobTool(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        check_wav_reading(folder)
        check_wav_writing(folder)
        check_other_formats(folder)
        check_avi(folder)
    TOOL.close()
    print("mediafile_tool: all checks passed")


if __name__ == "__main__":
    main()
