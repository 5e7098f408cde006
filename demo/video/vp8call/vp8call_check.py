#!/usr/bin/python3
"""End-to-end check of vp8call: two video media channels of the video engine
adapter, A sending the pattern to B over a link that drops 3 % of the RTP.

The tool's own renderer reads each frame's number and its luma PSNR; this
check asks that the send codec is 640x360 (VP8 asked at 1280x720), that B
rendered most of the pattern frames in order with a PSNR of at least 30 dB,
that statistics were printed each second, that muting made B see black
frames, that the 3840x2160 screen was scaled to 3032x1708 and sent at that
size, that the black frame came about 66 ms after the capturer was removed,
and that the conference channel logged its three simulcast substreams.
tshark (over text2pcap of the tool's dumps) shows the VP8 payload
descriptor inside RED (116), ULPFEC (117) blocks in RED, and REMB in the
RTCP. Without text2pcap or tshark the check is skipped (77).

    vp8call_check.py path/to/vp8call
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from lo_capture import tshark  # noqa: E402
import testneeds  # noqa: E402

SECONDS = 6


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    testneeds.need_tools("text2pcap", "tshark")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        desktop = os.path.join(folder, "desktop.json")
        with open(desktop, "w") as f:
            f.write('{"screens": [{"width": 3840, "height": 2160}], "windows": []}')
        rtp, rtcp = os.path.join(folder, "rtp.txt"), os.path.join(folder, "rtcp.txt")
        env = dict(os.environ, VESK_DESKTOP_FIXTURE=desktop, VESK_HOME=folder)
        cmd = [tool, "--seconds", str(SECONDS), "--loss", "3", "--rtp-dump", rtp,
               "--rtcp-dump", rtcp]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=240, env=env)
        out, log = done.stdout, done.stderr
        print(out)
        if done.returncode != 0:
            print(log[-3000:])
            return 1

        if "send codec VP8 640x360@30" not in out:
            failures.append("the send codec is not 640x360")
        stats = re.findall(r"^t=(\d+) A ssrc=1111 .* B ssrc=1111 bytes=(\d+) packets=(\d+)", out,
                           re.M)
        if len(stats) < SECONDS - 1 or int(stats[-1][2]) < 100:
            failures.append(f"statistics lines {stats}")
        m = re.search(r"^pattern: rendered=(\d+) psnr_ok=(\d+) psnr_low=(\d+) min_psnr=\S+ "
                      r"out_of_order=(\d+)", out, re.M)
        if not m:
            failures.append("no pattern report")
        else:
            rendered, ok, low, disorder = map(int, m.groups())
            if rendered < 0.6 * 30 * SECONDS or ok < 0.95 * rendered or disorder != 0:
                failures.append(f"pattern: {m.group(0)}")
        m = re.search(r"^muted: B black frames=(\d+)", out, re.M)
        if not m or int(m.group(1)) < 10:
            failures.append("muting did not reach B as black frames")
        if not re.search(r"^screen: A frame 3032x1708 engine send codec 3032x1708", out, re.M):
            failures.append("the screen was not scaled to 3032x1708 and sent at that size")
        m = re.search(r"^capturer removed: black frame due after (-?\d+) ms, sent after (-?\d+) ms",
                      out, re.M)
        if not m or not 60 <= int(m.group(1)) <= 150 or int(m.group(2)) < 60:
            failures.append("no black frame about 66 ms after the capturer went")
        for sub in ("0: 320x180@100kbps", "1: 640x360@500kbps", "2: 1280x720@1200kbps"):
            if f"Simulcast substream {sub}" not in log:
                failures.append(f"no simulcast substream {sub}")
        if "Morva:" not in log:
            failures.append("no engine traces in the log")

        rtp_pcap, rtcp_pcap = os.path.join(folder, "rtp.pcap"), os.path.join(folder, "rtcp.pcap")
        subprocess.run(["text2pcap", "-q", "-t", "%H:%M:%S.", "-u", "5004,6004", rtp, rtp_pcap],
                       check=True)
        subprocess.run(["text2pcap", "-q", "-t", "%H:%M:%S.", "-u", "5005,6005", rtcp,
                        rtcp_pcap], check=True)
        rows = tshark(rtp_pcap, ["-d", "udp.port==6004,rtp", "-d", "rtp.pt==100,vp8",
                                 "-d", "rtp.pt==116,rtp_rfc2198"],
                      ["rtp.p_type", "vp8.pld.s"])
        vp8 = [r for r in rows if r["rtp.p_type"] == "116,100" and r["vp8.pld.s"] != ""]
        starts = [r for r in vp8 if r["vp8.pld.s"] in ("1", "True")]
        fec = [r for r in rows if r["rtp.p_type"] == "116,117"]
        print(f"tshark: {len(rows)} RTP packets, {len(vp8)} VP8 in RED ({len(starts)} starting a "
              f"partition), {len(fec)} ULPFEC in RED")
        if not vp8 or not starts:
            failures.append("no VP8 payload descriptors in RED")
        if not fec:
            failures.append("no ULPFEC packets")
        rows = tshark(rtcp_pcap, ["-d", "udp.port==6005,rtcp"],
                      ["rtcp.pt", "rtcp.psfb.fmt", "rtcp.psfb.remb.identifier"])
        remb = [r for r in rows if "REMB" in r["rtcp.psfb.remb.identifier"]]
        print(f"tshark: {len(rows)} RTCP packets, {len(remb)} with REMB")
        if not remb:
            failures.append("no REMB")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
