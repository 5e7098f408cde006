#!/usr/bin/python3
"""Runs the UDP module demo with DSCP 46 while tcpdump captures the loopback
interface, then checks the demo's summary (round-trip times, report blocks,
REMB, NACK resends, TMMBR/TMMBN, the simulcast split), that tcpdump shows
"tos 0xb8" on the demo's packets and that tshark decodes every RTCP packet
type the demo sends. Exits 77 (skipped) without tcpdump, tshark or the right
to capture."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from lo_capture import keep_ports, tshark_fields  # noqa: E402
import testneeds  # noqa: E402

WANT = {"SR": (200, None), "SDES": (202, None), "RR": (201, None),
        "NACK": (205, 1), "TMMBR": (205, 3), "TMMBN": (205, 4),
        "PLI": (206, 1), "SLI": (206, 2), "RPSI": (206, 3), "FIR": (206, 4),
        "REMB": (206, 15), "XR VoIP metrics": (207, 7), "APP": (204, None),
        "BYE": (203, None)}

# What the summary must show after a run, as (pattern, test of the match).
SUMMARY = [
    (r"video sender: RTT last \d+ ms", None),
    (r"video receiver: RTT last \d+ ms", None),
    (r"video sender: report block from 0x[0-9a-f]{8}", None),
    (r"video receiver: report block from 0x[0-9a-f]{8}", None),
    (r"video receiver: (\d+) lost packets came back after NACKs",
     lambda n: n > 0),
    (r"video sender: sent \d+ bit/s, of it NACK resends (\d+) bit/s",
     lambda n: n > 0),
    (r"video sender: REMB received (\d+) bit/s", lambda n: n > 0),
    (r"video receiver: TMMBR request (\d+) kbit/s", lambda n: n > 0),
    (r"video receiver: TMMBN bounding set entry (\d+) kbit/s",
     lambda n: n > 0),
    (r"simulcast: 600 kbit/s split as 100 300 200 kbit/s", None),
    (r"feedback: PLI, FIR, SLI, RPSI, XR, APP and BYE sent", None),
]


def summary_faults(out):
    faults = []
    for pattern, test in SUMMARY:
        m = re.search(pattern, out)
        if m is None:
            faults.append(f"summary lacks /{pattern}/")
        elif test is not None and not test(int(m.group(1))):
            faults.append(f"summary has {m.group(0)!r}")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: rtpudp_check.py RTPUDP")
        return 2
    testneeds.need_tools("tcpdump", "tshark")
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, "lo.pcap")
        dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "--immediate-mode", "-w", pcap,
                                 "udp and host 127.0.0.1"],
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        time.sleep(1.0)
        if dump.poll() is not None:
            testneeds.skip("tcpdump cannot capture on lo (status %d): %s"
                           % (dump.returncode, dump.stderr.read().decode(errors="replace").strip()))
        out = subprocess.run([sys.argv[1], "--seconds", "10", "--tos", "46"],
                             check=True, capture_output=True, text=True).stdout
        time.sleep(2.0)
        dump.send_signal(signal.SIGINT)
        dump.wait(timeout=10)
        print(out, end="")
        m = re.search(r"ports: audio (\d+) <-> (\d+), video (\d+) <-> (\d+)", out)
        ports = [int(p) for p in m.groups()]
        keep_ports(pcap, ports + [p + 1 for p in ports])
        verbose = subprocess.run(["tcpdump", "-v", "-n", "-r", pcap],
                                 capture_output=True, text=True).stdout
        tos_lines = [l for l in verbose.splitlines() if "tos 0xb8" in l]
        decodes = [f"udp.port=={p + 1},rtcp" for p in ports]
        rows = tshark_fields(pcap, decodes, ["rtcp.pt", "rtcp.rtpfb.fmt",
                                             "rtcp.psfb.fmt", "rtcp.xr.bt"])
    seen = set()
    for r in rows:
        pts = [int(x) for x in r["rtcp.pt"].split(",") if x]
        rtpfb = [int(x) for x in r["rtcp.rtpfb.fmt"].split(",") if x]
        psfb = [int(x) for x in r["rtcp.psfb.fmt"].split(",") if x]
        for pt in pts:
            seen.add((pt, None))
        seen.update((205, f) for f in rtpfb)
        seen.update((206, f) for f in psfb)
        seen.update((207, int(x)) for x in r["rtcp.xr.bt"].split(",") if x)
    missing = [name for name, key in WANT.items() if key not in seen]
    print(f"capture: {len(rows)} frames dissected, {len(tos_lines)} with tos 0xb8")
    ok = True
    for fault in summary_faults(out):
        print(fault)
        ok = False
    if not tos_lines:
        print("no packet with tos 0xb8")
        ok = False
    if missing:
        print("RTCP types not decoded:", ", ".join(missing))
        ok = False
    else:
        print("capture decodes as", ", ".join(WANT))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
