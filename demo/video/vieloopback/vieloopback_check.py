#!/usr/bin/python3
"""Runs vieloopback --udp while tcpdump captures the loopback interface, then
checks with tshark that the capture holds RTP decoded as VP8 and the RTCP
packets SR, RR, SDES, NACK, PLI and REMB (PSFB FMT 15), all with the fixed
SSRC 0xFFFFFFFF (A's packets pass a lossy relay on their way to B), and that the demo printed the engine's loopback line and a
good summary. Exits 77 (skipped) without tcpdump, tshark or the right to
capture."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vesk", "vernostin", "launcher"))
from lo_capture import tshark_fields  # noqa: E402
import portranges  # noqa: E402
import testneeds  # noqa: E402

# The demo's ports (A's RTP and RTCP, then B's) and the relay's, from a slot
# of the machine's port ranges no other run holds (portranges.py), above
# the band the two-helper checks draw from and below the ephemeral ports:
# another run of this check beside this one draws other ports.
PORTS = portranges.Holder()
PORT, RELAY = (low for low, _ in PORTS.draw((31200, 31600), 4, 2))
VP8_PT = 120


class Relay:
    """Forwards A's RTP and RTCP to B. It drops the first 20 RTP packets, so
    B starts on a delta frame and asks for a key frame with PLI, and every
    40th RTP packet after them, so B asks for it with NACK."""

    def __init__(self):
        self.stop = False
        self.socks = []
        self.threads = []
        for listen, to, rtp in ((RELAY, PORT + 2, True), (RELAY + 1, PORT + 3, False)):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", listen))
            s.settimeout(0.2)
            self.socks.append(s)
            t = threading.Thread(target=self.run, args=(s, to, rtp), daemon=True)
            t.start()
            self.threads.append(t)
        self.count = 0

    def run(self, sock, to, rtp):
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        while not self.stop:
            try:
                data, _ = sock.recvfrom(65536)
            except socket.timeout:
                continue
            if rtp and len(data) >= 12:
                self.count += 1
                if self.count <= 20 or self.count % 40 == 0:
                    continue
            out.sendto(data, ("127.0.0.1", to))

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join()
        for s in self.socks:
            s.close()
WANT = {"SR": (200, None), "RR": (201, None), "SDES": (202, None),
        "NACK": (205, 1), "PLI": (206, 1), "REMB": (206, 15)}


def main():
    if len(sys.argv) != 2:
        print("usage: vieloopback_check.py VIELOOPBACK")
        return 2
    testneeds.need_tools("tcpdump", "tshark")
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, "lo.pcap")
        dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "--immediate-mode", "-w", pcap,
                                 # Only this call's ports: other programs
                                 # may use lo meanwhile.
                                 f"udp and host 127.0.0.1 and (portrange {PORT}-{PORT + 3}"
                                 f" or portrange {RELAY}-{RELAY + 1})"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(1.0)
        if dump.poll() is not None:
            testneeds.skip("tcpdump cannot capture on lo (status %d): %s"
                           % (dump.returncode, dump.stderr.read().decode(errors="replace").strip()))
        relay = Relay()
        run = subprocess.run([sys.argv[1], "--udp", "--seconds", "10", "--port", str(PORT),
                              "--peer-port", str(RELAY)],
                             capture_output=True, text=True)
        relay.close()
        time.sleep(2.0)
        dump.send_signal(signal.SIGINT)
        dump.wait(timeout=10)
        out = run.stdout
        print(out, end="")
        if run.returncode != 0:
            faults.append(f"vieloopback exited {run.returncode}")
        if "Running in loopback. Forcing fixed SSRC" not in out:
            faults.append("no loopback line")
        m = re.search(r"summary: (\d+) frames sent, (\d+) rendered, 0 bad.*"
                      r"interfaces released yes; Delete true", out)
        if m is None:
            faults.append("summary missing or bad")
        decodes = [f"udp.port=={p},rtp" for p in (PORT, PORT + 2)]
        decodes += [f"udp.port=={p},rtcp" for p in (PORT + 1, PORT + 3)]
        rtp = tshark_fields(pcap, decodes + [f"rtp.pt=={VP8_PT},vp8"],
                            ["rtp.ssrc", "rtp.p_type", "vp8.pld.s"])
        rtp = [r for r in rtp if r["rtp.ssrc"]]
        if not rtp:
            faults.append("no RTP in the capture")
        elif any(r["rtp.ssrc"] != "0xffffffff" for r in rtp):
            faults.append("RTP with another SSRC than 0xffffffff")
        elif not any(r["vp8.pld.s"] for r in rtp):
            faults.append("RTP not decoded as VP8")
        rtcp = tshark_fields(pcap, decodes, ["rtcp.pt", "rtcp.rtpfb.fmt", "rtcp.psfb.fmt",
                                             "rtcp.senderssrc"])
        seen = set()
        ssrcs = set()
        for row in rtcp:
            pts = [int(x) for x in row["rtcp.pt"].split(",") if x]
            seen.update((pt, None) for pt in pts)
            seen.update((205, int(x)) for x in row["rtcp.rtpfb.fmt"].split(",") if x)
            seen.update((206, int(x)) for x in row["rtcp.psfb.fmt"].split(",") if x)
            ssrcs.update(x for x in row["rtcp.senderssrc"].split(",") if x)
        for name, (pt, fmt) in WANT.items():
            if (pt, fmt) not in seen:
                faults.append(f"no {name} in the capture")
        if ssrcs and ssrcs != {"0xffffffff"}:
            faults.append(f"RTCP sender SSRCs {sorted(ssrcs)}")
        print(f"tshark: {len(rtp)} RTP packets, RTCP types {sorted(seen, key=str)}, "
              f"sender SSRCs {sorted(ssrcs)}")
    for f in faults:
        print("FAULT:", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
