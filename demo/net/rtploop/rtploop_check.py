#!/usr/bin/python3
"""Dissects the packets of the RTP loop with tshark and compares every field
with what the loop says it wrote. Exits 77 (skipped) without tshark."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from lo_capture import tshark_fields  # noqa: E402
import testneeds  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print("usage: rtploop_check.py RTPLOOP")
        return 2
    testneeds.need_tools("tshark", "text2pcap")
    failures = []

    def check(what, got, want):
        if str(got) != str(want):
            failures.append(f"{what}: tshark {got!r}, ours {want!r}")

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.argv[1], "--dump", tmp], check=True,
                       stdout=subprocess.DEVNULL)
        for name, port in (("audio", 5004), ("video", 5006), ("rtcp", 5005)):
            subprocess.run(["text2pcap", "-q", "-u", f"{port},{port}",
                            os.path.join(tmp, name + ".txt"),
                            os.path.join(tmp, name + ".pcap")], check=True,
                           capture_output=True)
        expect = [l.split() for l in open(os.path.join(tmp, "expect.txt"))]

        audio = tshark_fields(
            os.path.join(tmp, "audio.pcap"),
            ["udp.port==5004,rtp", "rtp.pt==106,rtpevent",
             "rtp.pt==127,rtp_rfc2198"],
            ["rtp.seq", "rtp.timestamp", "rtp.p_type", "rtp.marker",
             "rtp.ext.rfc5285.id", "rtp.ext.rfc5285.data", "rtpevent.event_id",
             "rtpevent.end_of_event", "rtpevent.volume", "rtpevent.duration",
             "rtp.timestamp-offset", "rtp.block-length"])
        video = tshark_fields(
            os.path.join(tmp, "video.pcap"),
            ["udp.port==5006,rtp", "rtp.pt==96,rtp_rfc2198", "rtp.pt==100,vp8"],
            ["rtp.seq", "rtp.timestamp", "rtp.p_type", "rtp.marker",
             "rtp.ext.rfc5285.id", "rtp.ext.rfc5285.len", "vp8.pld.s",
             "vp8.pld.pictureid", "vp8.pld.tl0picidx", "vp8.keyframe.width",
             "vp8.keyframe.height"])
        rtcp = tshark_fields(
            os.path.join(tmp, "rtcp.pcap"), ["udp.port==5005,rtcp"],
            ["rtcp.pt", "rtcp.senderssrc", "rtcp.sender.packetcount",
             "rtcp.sender.octetcount", "rtcp.timestamp.ntp.msw",
             "rtcp.sdes.text", "rtcp.ssrc.identifier", "rtcp.ssrc.fraction",
             "rtcp.ssrc.ext_high", "rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp",
             "rtcp.psfb.fir.fci.ssrc", "rtcp.psfb.fir.fci.csn",
             "rtcp.psfb.fir.sli.first", "rtcp.psfb.fir.sli.number",
             "rtcp.psfb.fir.sli.picture_id", "rtcp.fci",
             "rtcp.psfb.remb.fci.br_exp", "rtcp.psfb.remb.fci.br_mantissa",
             "rtcp.rtpfb.tmmbr.fci.ssrc", "rtcp.rtpfb.tmmbr.fci.exp",
             "rtcp.rtpfb.tmmbr.fci.mantissa",
             "rtcp.rtpfb.tmmbr.fci.measuredoverhead",
             "rtcp.xr.voipmetrics.burstduration", "rtcp.xr.voipmetrics.rtdelay",
             "rtcp.xr.voipmetrics.moslq", "rtcp.xr.voipmetrics.moscq",
             "rtcp.xr.voipmetrics.jbnominal", "rtcp.xr.voipmetrics.jbmax",
             "rtcp.xr.voipmetrics.jbabsmax", "rtcp.app.name",
             "rtcp.app.subtype", "rtcp.length_check"])

    # RTP, in the order written: audio packets first, then video.
    rtp_rows = audio + video
    by_seq = {}
    index = 0
    for e in expect:
        if e[0] != "rtp":
            continue
        if index >= len(rtp_rows):
            failures.append("tshark saw fewer RTP packets than were written")
            break
        row = rtp_rows[index]
        index += 1
        seq = int(e[1])
        check(f"seq of packet {index}", row["rtp.seq"], seq)
        check(f"timestamp of {seq}", row["rtp.timestamp"], e[2])
        check(f"payload type of {seq}", row["rtp.p_type"].split(",")[0], e[3])
        check(f"marker of {seq}", row["rtp.marker"], e[4])
        by_seq[(index <= len(audio), seq)] = row
    check("RTP packet count", len(rtp_rows), index)

    events = ends = 0
    for e in expect:
        kind = e[0]
        if kind == "level":
            row = by_seq[(True, int(e[1]))]
            check(f"audio level id of {e[1]}", row["rtp.ext.rfc5285.id"], 1)
            check(f"audio level of {e[1]}", row["rtp.ext.rfc5285.data"], e[2])
        elif kind == "event":
            row = by_seq[(True, int(e[1]))]
            check(f"event of {e[1]}", row["rtpevent.event_id"], e[2])
            check(f"end bit of {e[1]}", row["rtpevent.end_of_event"], e[3])
            check(f"volume of {e[1]}", row["rtpevent.volume"], e[4])
            check(f"duration of {e[1]}", row["rtpevent.duration"], e[5])
            events += 1
            ends += int(e[3])
        elif kind == "red":
            row = by_seq[(True, int(e[1]))]
            check(f"RED offset of {e[1]}", row["rtp.timestamp-offset"], e[2])
            check(f"RED block length of {e[1]}", row["rtp.block-length"], e[3])
            check(f"RED primary of {e[1]}", row["rtp.p_type"].split(",")[-1], e[4])
        elif kind == "redblock":
            row = by_seq[(False, int(e[1]))]
            types = row["rtp.p_type"].split(",")
            check(f"RED block type of {e[1]}", types[-1], e[2])
            check(f"offset extension of {e[1]}", row["rtp.ext.rfc5285.id"], 2)
            check(f"offset length of {e[1]}", row["rtp.ext.rfc5285.len"], 3)
        elif kind == "vp8":
            row = by_seq[(False, int(e[1]))]
            check(f"VP8 S of {e[1]}", row["vp8.pld.s"], e[2])
            check(f"VP8 picture id of {e[1]}", row["vp8.pld.pictureid"], e[3])
            check(f"VP8 TL0PICIDX of {e[1]}", row["vp8.pld.tl0picidx"], e[4])
            if e[5] != "0":
                check(f"VP8 width of {e[1]}", row["vp8.keyframe.width"], e[5])
                check(f"VP8 height of {e[1]}", row["vp8.keyframe.height"], e[6])
    check("telephone-event packets", events, 7)
    check("telephone-event end bits", ends, 3)

    # RTCP: one compound per frame.
    pts = [r["rtcp.pt"] for r in rtcp]
    check("RTCP compounds", pts, ["200,202", "201,205", "201,206,206,206,206",
                                  "201,206,205,205", "201,207,204,203"])
    for r in rtcp:
        check("RTCP length check", r["rtcp.length_check"], 1)
    for e in expect:
        kind = e[0]
        if kind == "sr":
            r = rtcp[0]
            check("SR sender", int(r["rtcp.senderssrc"].split(",")[0], 16), e[1])
            check("SR NTP seconds", r["rtcp.timestamp.ntp.msw"], e[2])
            check("SR packets", r["rtcp.sender.packetcount"], e[3])
            check("SR octets", r["rtcp.sender.octetcount"], e[4])
        elif kind == "sdes":
            check("SDES CNAME", rtcp[0]["rtcp.sdes.text"], e[1])
        elif kind == "rr":
            r = rtcp[1]
            check("report block source", int(r["rtcp.ssrc.identifier"], 16), e[1])
            check("report block fraction", r["rtcp.ssrc.fraction"], e[2])
            check("report block highest", r["rtcp.ssrc.ext_high"], e[3])
        elif kind == "nack":
            r = rtcp[1]
            pids = r["rtcp.rtpfb.nack_pid"].split(",")
            blps = [int(x, 16) for x in r["rtcp.rtpfb.nack_blp"].split(",")]
            items = [p for p in pids if p in ("1000", "1017", "2000")]
            check("NACK PIDs", items, ["1000", "1017", "2000"])
            position = ["1000", "1017", "2000"].index(e[1])
            check(f"NACK BLP of {e[1]}", blps[position], int(e[2]))
        elif kind == "fir":
            r = rtcp[2]
            check("FIR SSRC", int(r["rtcp.psfb.fir.fci.ssrc"], 16), e[1])
            check("FIR sequence number", r["rtcp.psfb.fir.fci.csn"], e[2])
        elif kind == "sli":
            r = rtcp[2]
            check("SLI first", r["rtcp.psfb.fir.sli.first"], e[1])
            check("SLI number", r["rtcp.psfb.fir.sli.number"], e[2])
            check("SLI picture id", r["rtcp.psfb.fir.sli.picture_id"], e[3])
            # RPSI: PB 0, payload type 100, picture id 300 in 7-bit groups.
            check("RPSI FCI", r["rtcp.fci"].split(",")[-1], "0064822c")
        elif kind == "remb":
            r = rtcp[3]
            rate = int(r["rtcp.psfb.remb.fci.br_mantissa"]) << int(
                r["rtcp.psfb.remb.fci.br_exp"])
            check("REMB rate", rate, e[1])
        elif kind in ("tmmbr", "tmmbn"):
            r = rtcp[3]
            i = 0 if kind == "tmmbr" else 1
            ssrc = int(r["rtcp.rtpfb.tmmbr.fci.ssrc"].split(",")[i], 16)
            rate = int(r["rtcp.rtpfb.tmmbr.fci.mantissa"].split(",")[i]) << int(
                r["rtcp.rtpfb.tmmbr.fci.exp"].split(",")[i])
            check(f"{kind} SSRC", ssrc, e[1])
            check(f"{kind} rate", rate, e[2])
            check(f"{kind} overhead",
                  r["rtcp.rtpfb.tmmbr.fci.measuredoverhead"].split(",")[i], e[3])
        elif kind == "xr":
            r = rtcp[4]
            check("XR burst duration", r["rtcp.xr.voipmetrics.burstduration"], e[3])
            check("XR round trip", r["rtcp.xr.voipmetrics.rtdelay"], e[4])
            check("XR MOS-LQ", r["rtcp.xr.voipmetrics.moslq"], int(e[5]) / 10)
            check("XR MOS-CQ", r["rtcp.xr.voipmetrics.moscq"], int(e[6]) / 10)
            check("XR JB nominal", r["rtcp.xr.voipmetrics.jbnominal"], e[7])
            check("XR JB max", r["rtcp.xr.voipmetrics.jbmax"], e[8])
            check("XR JB abs max", r["rtcp.xr.voipmetrics.jbabsmax"], e[9])
        elif kind == "app":
            r = rtcp[4]
            check("APP subtype", r["rtcp.app.subtype"], e[1])
            check("APP name", r["rtcp.app.name"], e[2])

    for f in failures:
        print("MISMATCH", f)
    checked = len(expect)
    print(f"{checked} expectations, {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
