#!/usr/bin/env python3
"""A second reader of the encoder's output, written from the VP8 format's
rules alone: the frame tag, the key-frame start code and sizes, then the
first partition's header through its own boolean decoder, up to the
quantiser index. What it reads must equal what the encoder reports for each
frame (its quantiser index and token partitions) and the configured size
and partition count.

    bitstream_test.py --tool path/to/vpktool
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile


class BoolDecoder:
    """The format's boolean decoder: a two-byte window, range 128..255."""

    def __init__(self, data):
        self.data = data
        self.pos = 2
        self.value = (self._byte(0) << 8) | self._byte(1)
        self.range = 255
        self.bits = 0

    def _byte(self, i):
        return self.data[i] if i < len(self.data) else 0

    def bool(self, prob):
        split = 1 + (((self.range - 1) * prob) >> 8)
        big_split = split << 8
        if self.value >= big_split:
            bit, self.range, self.value = 1, self.range - split, self.value - big_split
        else:
            bit, self.range = 0, split
        while self.range < 128:
            self.value, self.range, self.bits = self.value << 1, self.range << 1, self.bits + 1
            if self.bits == 8:
                self.bits = 0
                self.value |= self._byte(self.pos)
                self.pos += 1
        return bit

    def literal(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bool(128)
        return v

    def optional_signed(self, n):
        """A flagged value: its magnitude and sign when the flag is set, else 0."""
        if not self.bool(128):
            return 0
        magnitude = self.literal(n)
        return -magnitude if self.literal(1) else magnitude


def read_frame(frame, state):
    """The header fields of one frame; |state| carries the key frame's size."""
    if len(frame) < 3:
        raise ValueError("frame shorter than its tag")
    tag = frame[0] | (frame[1] << 8) | (frame[2] << 16)
    h = {"key": not (tag & 1), "version": (tag >> 1) & 7, "shown": (tag >> 4) & 1,
         "first_size": tag >> 5}
    at = 3
    if h["key"]:
        if frame[3:6] != b"\x9d\x01\x2a":
            raise ValueError("key frame without the start code")
        w, hh = struct.unpack("<HH", frame[6:10])
        state.update(width=w & 0x3FFF, hscale=w >> 14, height=hh & 0x3FFF, vscale=hh >> 14)
        at = 10
    h.update(state)
    if at + h["first_size"] > len(frame):
        raise ValueError("first partition runs past the frame")
    d = BoolDecoder(frame[at:at + h["first_size"]])
    if h["key"]:
        h["color_space"] = d.literal(1)
        h["clamping"] = d.literal(1)
    h["segmentation"] = d.literal(1)
    if h["segmentation"]:
        update_map = d.literal(1)
        if d.literal(1):  # segment feature data
            d.literal(1)
            for bits in [7] * 4 + [6] * 4:
                d.optional_signed(bits)
        if update_map:
            for _ in range(3):
                if d.literal(1):
                    d.literal(8)
    h["filter_type"] = d.literal(1)
    h["filter_level"] = d.literal(6)
    h["sharpness"] = d.literal(3)
    if d.literal(1) and d.literal(1):  # loop-filter deltas on, and updated
        for _ in range(8):
            d.optional_signed(6)
    h["partitions"] = 1 << d.literal(2)
    h["q_index"] = d.literal(7)
    h["q_deltas"] = [d.optional_signed(4) for _ in range(5)]
    # The token partitions: 3-byte sizes of all but the last after the first
    # partition, the last taking the rest.
    sizes_at = at + h["first_size"]
    table = 3 * (h["partitions"] - 1)
    if sizes_at + table > len(frame):
        raise ValueError("partition sizes run past the frame")
    used = sum(int.from_bytes(frame[sizes_at + 3 * i:sizes_at + 3 * i + 3], "little")
               for i in range(h["partitions"] - 1))
    if sizes_at + table + used > len(frame):
        raise ValueError("token partitions run past the frame")
    return h


def read_ivf(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"DKIF" or len(data) < 32:
        raise ValueError("not an IVF file")
    width, height = struct.unpack("<HH", data[12:16])
    frames, at = [], 32
    while at < len(data):
        size, pts = struct.unpack("<IQ", data[at:at + 12])
        frames.append((pts, data[at + 12:at + 12 + size]))
        at += 12 + size
    return width, height, frames


def check(tool, folder, width, height, count, partitions, extra):
    y4m = os.path.join(folder, "in.y4m")
    ivf = os.path.join(folder, "out.ivf")
    subprocess.run([tool, "pattern", str(width), str(height), str(count), y4m], check=True)
    run = subprocess.run([tool, "encode", y4m, ivf, "--partitions", str(partitions)] + extra,
                         check=True, capture_output=True, text=True)
    reported = {}
    for line in run.stdout.splitlines():
        f = line.split()
        if len(f) >= 6 and f[2].isdigit():  # index key/inter bytes q Q partitions P
            reported[int(f[0])] = {"key": f[1] == "key", "bytes": int(f[2]), "q": int(f[4]),
                                   "partitions": int(f[6])}
    ivf_w, ivf_h, frames = read_ivf(ivf)
    problems = []
    if (ivf_w, ivf_h) != (width, height):
        problems.append("IVF size %dx%d" % (ivf_w, ivf_h))
    if len(frames) != len(reported) or not frames:
        problems.append("%d frames in the file, %d reported" % (len(frames), len(reported)))
    state = {}
    for pts, frame in frames:
        h = read_frame(frame, state)
        r = reported.get(pts)
        want = {"key": r and r["key"], "bytes": r and r["bytes"], "q_index": r and r["q"],
                "partitions": partitions, "width": width, "height": height, "hscale": 0,
                "vscale": 0, "version": 0, "shown": 1}
        got = dict(h, bytes=len(frame))
        if r is None or r["partitions"] != partitions:
            problems.append("frame %d: reported %s" % (pts, r))
        for name, value in want.items():
            if got[name] != value:
                problems.append("frame %d: %s read %s, expected %s" % (pts, name, got[name], value))
        if h["key"] and (h["color_space"], h["clamping"]) != (0, 0):
            problems.append("frame %d: colour space/clamping %d/%d" % (pts, h["color_space"],
                                                                      h["clamping"]))
        if h["filter_level"] > 63 or h["sharpness"] > 7:
            problems.append("frame %d: filter %d sharpness %d" % (pts, h["filter_level"],
                                                                 h["sharpness"]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for width, height, count, partitions, extra in [
                (176, 144, 12, 1, ["--kbps", "200"]),
                (320, 240, 8, 4, ["--kbps", "400", "--threads", "2"]),
                (100, 60, 6, 8, ["--kbps", "100"])]:
            found = check(args.tool, folder, width, height, count, partitions, extra)
            problems += ["%dx%d, %d partitions: %s" % (width, height, partitions, p) for p in found]
    for p in problems:
        print(p)
    print("bitstream headers: %s" % ("ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
