#!/usr/bin/python3
"""Runs svcsend for each of its payload names and checks what it sent: the
summary's layers, one intra picture and STAP-A use for the scalable forms;
the base layer decoded again without error and at least 30 dB against the
source at its size, the dumped pictures measured again with numpy; and for
"H264-SVC" tshark's reading of the capture (H.264 over RTP with the dynamic
payload type): the unit types 7, 8, 15, 6, 14, 5, 1, 20 and 30 inside STAP-A
packets, no malformed packet. Without tshark that reading is left out and
the check ends skipped."""
import os
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import testneeds  # noqa: E402

svcsend = sys.argv[1]
dissect = testneeds.have_tools("tshark's reading of the H264-SVC capture", "tshark")


def run(codec, pcap=None, dump=None):
    cmd = [svcsend, "--codec", codec, "--quiet"]
    if pcap:
        cmd += ["--pcap", pcap]
    if dump:
        cmd += ["--dump", dump]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=240).stdout
    lines, psnr = {}, {}
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == "summary":
            lines[words[1]] = words[2:]
        if words[:2] == ["psnr", "frame"]:
            psnr[int(words[2])] = float(words[3])
    return lines, psnr


def numpy_psnr(source_path, base_path, width, height):
    """The base picture against 2 x 2 means of the source (or the source
    itself when both have one size)."""
    base = numpy.fromfile(base_path, dtype=numpy.uint8).reshape(height, width).astype(float)
    source = numpy.fromfile(source_path, dtype=numpy.uint8).astype(float)
    source = source.reshape(480, 640)
    if width == 320:
        source = source.reshape(240, 2, 320, 2).mean(axis=(1, 3))
    mse = ((source - base) ** 2).mean()
    return 99.0 if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)


failed = []
for codec, layers in (("H264-SVC", 2), ("H264-SVC-draft-02", 2), ("H264", 1)):
    with tempfile.TemporaryDirectory() as dump:
        s, psnr = run(codec, dump=dump)
        decoded = dict(zip(s["base_decoded"][1::2], s["base_decoded"][2::2]))
        width, height = (int(v) for v in decoded["size"].split("x"))
        # Frames that waited too long are skipped (a loaded machine skips more).
        if int(s["base_decoded"][0]) < 30 or decoded["errors"] != "0":
            failed.append(f"{codec}: base layer decoded {s['base_decoded']}")
        if float(decoded["psnr_min"]) < 30:
            failed.append(f"{codec}: base layer PSNR {decoded['psnr_min']} below 30 dB")
        if width != (320 if layers > 1 else 640) or not psnr:
            failed.append(f"{codec}: base pictures of {width}x{height}, {len(psnr)} dumped")
        for frame, value in psnr.items():
            mine = numpy_psnr(os.path.join(dump, f"{frame:03d}.source.y"),
                              os.path.join(dump, f"{frame:03d}.base.y"), width, height)
            if abs(mine - value) > 0.01 or mine < 30:
                failed.append(f"{codec}: frame {frame} PSNR {value} (numpy {mine:.3f})")
        print(f"svcsend_check: {codec}: {s['base_decoded'][0]} base pictures, PSNR mean "
              f"{decoded['psnr_mean']} min {decoded['psnr_min']} dB, {len(psnr)} measured again")
    packets = [int(s["packets"][i]) for i in (1, 3, 5)]
    if sum(1 for p in packets if p > 0) != layers:
        failed.append(f"{codec}: packets per layer {packets}")
    if s["intra"] != ["1"]:
        failed.append(f"{codec}: intra pictures {s['intra']}")
    staps = int(s["stap_a"][0])
    if (layers > 1) != (staps > 0):
        failed.append(f"{codec}: {staps} STAP-A packets")

if dissect:
    with tempfile.TemporaryDirectory() as folder:
        pcap = os.path.join(folder, "svc.pcap")
        run("H264-SVC", pcap)
        base = ["tshark", "-r", pcap, "-d", "udp.port==5004,rtp", "-d", "rtp.pt==100,h264"]
        fields = subprocess.run(base + ["-T", "fields", "-e", "h264.nal_unit_hdr"], check=True,
                                capture_output=True, text=True, timeout=120).stdout
        types = set()
        for line in fields.splitlines():
            units = [int(t) for t in line.split(",") if t]
            if not units or units[0] != 24:
                failed.append(f"packet not a STAP-A: {units}")
                break
            types.update(units[1:])
        for t in (7, 8, 15, 6, 14, 5, 1, 20, 30):
            if t not in types:
                failed.append(f"NAL unit type {t} missing")
        malformed = subprocess.run(base + ["-Y", "_ws.malformed"], check=True, capture_output=True,
                                   text=True, timeout=120).stdout
        if malformed.strip():
            failed.append("malformed packets: " + malformed.splitlines()[0])
for f in failed:
    print("svcsend_check:", f)
if failed:
    print("svcsend_check: FAILED")
    sys.exit(1)
status = testneeds.outcome()
if status == 0:
    print("svcsend_check: ok")
sys.exit(status)
