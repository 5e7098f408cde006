#!/usr/bin/python3
"""Dissects with tshark the RTP and RTCP packets that the receive-side unit
tests feed in, and compares them with what our parsers read from the same
bytes. Exits 77 (skipped) without tshark."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from lo_capture import tshark_fields  # noqa: E402
import testneeds  # noqa: E402

# Our element kinds (their order in RtcpElementKind) to RTCP packet types.
KIND_TO_PT = {1: 201, 2: 200, 4: 202, 5: 203, 6: 195, 8: 205, 10: 206,
              11: 206, 12: 206, 14: 206, 15: 206, 17: 205, 19: 205, 21: 206,
              23: 205, 24: 207, 25: 204}


def main():
    if len(sys.argv) != 2:
        print("usage: rtp_fed_check.py MORVA_RTP_RTCP_UNITTESTS")
        return 2
    testneeds.need_tools("tshark", "text2pcap")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, VESK_RTP_FED_DUMP=tmp)
        subprocess.run([sys.argv[1], "--gtest_filter=RtpReceiver*:RtcpReceiver*"],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        for name, port in (("rtp_fed", 5004), ("rtcp_fed", 5005)):
            subprocess.run(["text2pcap", "-q", "-u", f"{port},{port}",
                            os.path.join(tmp, name + ".txt"),
                            os.path.join(tmp, name + ".pcap")], check=True,
                           capture_output=True)
        ours_rtp = [l.split() for l in open(os.path.join(tmp, "rtp_fed_fields.txt"))]
        ours_rtcp = [l.split() for l in open(os.path.join(tmp, "rtcp_fed_fields.txt"))]
        rtp = tshark_fields(os.path.join(tmp, "rtp_fed.pcap"),
                            ["udp.port==5004,rtp"],
                            ["rtp.version", "rtp.seq", "rtp.ssrc", "rtp.p_type",
                             "rtp.marker"])
        rtcp = tshark_fields(os.path.join(tmp, "rtcp_fed.pcap"),
                             ["udp.port==5005,rtcp"],
                             ["rtcp.pt", "rtcp.length_check"])
    if len(rtp) != len(ours_rtp):
        failures.append(f"RTP frames: tshark {len(rtp)}, ours {len(ours_rtp)}")
    if len(rtcp) != len(ours_rtcp):
        failures.append(f"RTCP frames: tshark {len(rtcp)}, ours {len(ours_rtcp)}")
    checked = 0
    for i, (t, o) in enumerate(zip(rtp, ours_rtp)):
        if o == ["unparsed"]:
            continue
        # The first occurrence: a payload may carry a header of its own.
        f = {k: v.split(",")[0] for k, v in t.items()}
        got = (f["rtp.seq"], int(f["rtp.ssrc"], 16) if f["rtp.ssrc"] else -1,
               f["rtp.p_type"], "1" if f["rtp.marker"] in ("1", "True") else "0")
        want = (o[0], int(o[1]), o[2], o[3])
        if got != want:
            failures.append(f"RTP frame {i + 1}: tshark {got}, ours {want}")
        checked += 1
    types = set()
    for i, (t, o) in enumerate(zip(rtcp, ours_rtcp)):
        pts = {int(x) for x in t["rtcp.pt"].split(",") if x}
        types |= pts
        want = {KIND_TO_PT[int(k)] for k in o if int(k) in KIND_TO_PT}
        if not want <= pts:
            failures.append(f"RTCP frame {i + 1}: tshark types {sorted(pts)}, "
                            f"ours {sorted(want)}")
        if any(x not in ("1", "True") for x in t["rtcp.length_check"].split(",")):
            failures.append(f"RTCP frame {i + 1}: length check "
                            f"{t['rtcp.length_check']}")
    for f in failures:
        print(f)
    print(f"{checked} RTP and {len(rtcp)} RTCP packets dissected "
          f"(RTCP types {sorted(types)}), {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
