#!/usr/bin/python3
"""Runs svcsend for each of its payload names and checks what it sent: the
summary's layers, one intra picture and STAP-A use for the scalable forms,
and for "H264-SVC" tshark's reading of the capture (H.264 over RTP with
the dynamic payload type): the unit types 7, 8, 15, 6, 14, 5, 1, 20 and 30
inside STAP-A packets, no malformed packet. Exit 77 without tshark."""
import os
import shutil
import subprocess
import sys
import tempfile

svcsend = sys.argv[1]


def summary(codec, pcap=None):
    cmd = [svcsend, "--codec", codec, "--quiet"]
    if pcap:
        cmd += ["--pcap", pcap]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout
    lines = {}
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == "summary":
            lines[words[1]] = words[2:]
    return lines


failed = []
for codec, layers in (("H264-SVC", 2), ("H264-SVC-draft-02", 2), ("H264", 1)):
    s = summary(codec)
    packets = [int(s["packets"][i]) for i in (1, 3, 5)]
    if sum(1 for p in packets if p > 0) != layers:
        failed.append(f"{codec}: packets per layer {packets}")
    if s["intra"] != ["1"]:
        failed.append(f"{codec}: intra pictures {s['intra']}")
    staps = int(s["stap_a"][0])
    if (layers > 1) != (staps > 0):
        failed.append(f"{codec}: {staps} STAP-A packets")

if shutil.which("tshark") is None:
    print("svcsend_check: no tshark, capture not dissected")
    sys.exit(77 if not failed else 1)
with tempfile.TemporaryDirectory() as folder:
    pcap = os.path.join(folder, "svc.pcap")
    summary("H264-SVC", pcap)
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
print("svcsend_check:", "FAILED" if failed else "ok")
sys.exit(1 if failed else 0)
