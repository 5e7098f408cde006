#!/usr/bin/python3
"""End-to-end check of voe_api_call: espeak-ng speech (sox makes it 48 kHz
mono) on the virtual microphone, a 20 s call driven through the engine's API
interfaces, playout moved from the first virtual speaker (out.wav) to the
second (out2.wav) at 10 s.

numpy: both files hold the speech (each correlates with it at a lag of at
most a second, in the band every codec of the call carries, at 0.5 or more
somewhere in its speech); a call whose speakers lack it while the virtual
devices lost frames (a busy machine held their threads up) is run again, up
to twice. tshark, on a capture of lo from 4 s on: RTP of
payload types 0, 9 and 107 (PCMU, G.722 and L16 at 16 kHz) inside RED (127),
RFC 4733 events 1, 2, 3, 11 and 5 with their end bits, the audio-level
header extension with id 1, DSCP 46 on the RTP packets, the RTCP APP
packet and SSRC 1111. The capture checks are skipped when lo cannot be
captured; without tshark, espeak-ng or sox the whole check is skipped (77).

    voe_api_call_check.py path/to/voe_api_call
"""
import json
import os
import re
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import audio_match  # noqa: E402
import call_fixture  # noqa: E402
import lo_capture  # noqa: E402
import testneeds  # noqa: E402

TEXT = ("The quick brown fox jumps over the lazy dog. A voice call runs from a "
        "virtual microphone to a file, ten milliseconds at a time, and the "
        "speaker plays what the other channel hears. Then the playout moves to "
        "a second speaker, and the call goes on in another codec.")
RATE = 48000
SECONDS = 20


def fixture(folder, speech):
    endpoint = {"period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "rate": RATE}
    spk = dict(endpoint, id="spk", name="Speakers", flow="render", channels=2,
               sink={"type": "wav", "path": os.path.join(folder, "out.wav")})
    spk2 = dict(endpoint, id="spk2", name="Headset", flow="render", channels=2,
                sink={"type": "wav", "path": os.path.join(folder, "out2.wav")})
    mic = dict(endpoint, id="mic", name="Microphone", flow="capture", channels=1,
               source={"type": "wav", "path": speech, "loop": True})
    path = os.path.join(folder, "call2.json")
    with open(path, "w") as f:
        json.dump({"endpoints": [spk, spk2, mic]}, f)
    return path


def holds_speech(name, speech, path, faults):
    """The best correlation of 2 s pieces of |path| with the (looped)
    speech, both at 8 kHz in the band every codec of the call carries. False
    when there is too little of it."""
    rate, y = audio_match.read_wav(path)
    rate_x, x = audio_match.read_wav(speech)
    x = audio_match.band(x, rate_x, 300.0, 3400.0)[::rate_x // 8000]
    y = audio_match.band(y, rate, 300.0, 3400.0)[::rate // 8000]
    looped = np.concatenate([x, x])
    piece = 16000
    n = 1 << int(np.ceil(np.log2(len(looped) + piece)))
    spectrum = np.fft.rfft(looped, n)
    best = 0.0
    for start in range(0, max(0, len(y) - piece), 4000):
        seg = y[start:start + piece]
        if np.dot(seg, seg) < 1e3 * piece:
            continue
        xc = np.fft.irfft(spectrum * np.conj(np.fft.rfft(seg, n)), n)[:len(x)]
        lag = int(np.argmax(xc))
        ref = looped[lag:lag + piece]
        c = float(np.dot(ref, seg) / np.sqrt(np.dot(ref, ref) * np.dot(seg, seg) + 1e-9))
        best = max(best, c)
    print(f"{name}: {len(y) / 8000:.1f} s, best correlation with the speech {best:.2f}")
    if best < 0.5:
        faults.append(f"{name}: no speech (best correlation {best:.2f})")
        return False
    return True


def check_capture(summary, pcap, faults):
    m = re.search(r"ports: sender (\d+) receiver (\d+)", summary)
    if not m:
        faults.append("no UDP ports in the summary")
        return
    sender, receiver = int(m.group(1)), int(m.group(2))
    lo_capture.keep_ports(pcap, [sender, sender + 1, receiver, receiver + 1])
    decode = ["-d", f"udp.port=={receiver},rtp", "-o", "rtpevent.event_payload_type_value:106",
              "-o", "rtp.heuristic_rtp:FALSE"]
    rtp = lo_capture.tshark(pcap, decode + ["-Y", f"rtp && udp.dstport=={receiver}"],
                            ["rtp.p_type", "rtp.ssrc", "rtpevent.event_id",
                             "rtpevent.end_of_event", "rtp.ext.rfc5285.id", "ip.dsfield.dscp",
                             "rtp.payload"])
    types = set()
    for r in rtp:
        pt = int(r["rtp.p_type"])
        types.add(pt)
        if pt == 127 and r["rtp.payload"]:
            # FEC is on: RED (RFC 2198) carries the codec's frames; its last
            # block header names the primary's payload type.
            red = bytes.fromhex(r["rtp.payload"].replace(":", ""))
            at = 0
            while at < len(red) and red[at] & 0x80:
                at += 4
            if at < len(red):
                types.add(red[at] & 0x7F)
    want = {0, 9, 107, 127}
    if not want <= types:
        faults.append(f"RTP payload types {sorted(types)}, not {sorted(want)}")
    ssrcs = {int(r["rtp.ssrc"], 16) for r in rtp if r["rtp.ssrc"]}
    if ssrcs != {1111}:
        faults.append(f"SSRCs {sorted(ssrcs)}, not 1111")
    dscp = {r["ip.dsfield.dscp"] for r in rtp}
    if dscp != {"46"}:
        faults.append(f"DSCP {sorted(dscp)} on the RTP packets, not 46")
    ext = sum(1 for r in rtp if "1" in r["rtp.ext.rfc5285.id"].split(","))
    if ext == 0:
        faults.append("no audio-level header extension with id 1")
    ends = {}
    for r in rtp:
        if r["rtp.p_type"] == "106" and r["rtpevent.end_of_event"] == "1":
            e = int(r["rtpevent.event_id"])
            ends[e] = ends.get(e, 0) + 1
    if ends != {1: 3, 2: 3, 3: 3, 11: 3, 5: 3}:
        faults.append(f"telephone-event end bits {ends}, not three for each of 1, 2, 3, 11, 5")
    rtcp = lo_capture.tshark(pcap, ["-d", f"udp.port=={sender + 1},rtcp", "-d",
                                    f"udp.port=={receiver + 1},rtcp", "-Y", "rtcp"],
                             ["rtcp.pt", "rtcp.app.name", "ip.dsfield.dscp"])
    rtcp_types = set()
    names = set()
    for r in rtcp:
        rtcp_types.update(int(t) for t in r["rtcp.pt"].split(",") if t)
        names.update(n for n in r["rtcp.app.name"].split(",") if n)
    if 204 not in rtcp_types or "TEST" not in names:
        faults.append(f"no APP packet named TEST (RTCP types {sorted(rtcp_types)}, names {names})")
    print(f"capture: {len(rtp)} RTP packets, payload types {sorted(types)}, SSRCs {sorted(ssrcs)}, "
          f"DSCP {sorted(dscp)}, {ext} with the audio-level extension, event end bits {ends}, "
          f"RTCP types {sorted(rtcp_types)}")


ATTEMPTS = 3


def run_call(folder, speech, pcap, capture):
    """The call with lo captured (when it can be), run once more when it
    hangs: the run (None when it hung twice) and the capture."""
    for _ in range(2):
        dump = lo_capture.start_capture(pcap) if capture else None
        run = call_fixture.run_bounded([sys.argv[1], "--fixture", fixture(folder, speech),
                                        "--seconds", str(SECONDS)], SECONDS + 60)
        if dump is not None:
            lo_capture.stop_capture(dump)
        if run is not None:
            return run, dump
    return None, dump


def main():
    # Line by line, so that what was printed survives the test's time limit.
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 2:
        print("usage: voe_api_call_check.py VOE_API_CALL")
        return 2
    testneeds.need_tools("tshark", "espeak-ng", "sox")
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        speech = call_fixture.make_speech(folder, TEXT)
        pcap = os.path.join(folder, "lo.pcap")
        capture = lo_capture.lo_capture_available()
        # A call that hangs is reported with its threads' stacks and run once
        # more, so that one stuck run on a loaded machine names itself. One
        # whose speakers lack the speech while the virtual devices lost
        # frames (a busy machine held its device threads up) is run again,
        # up to twice.
        for attempt in range(ATTEMPTS):
            run, dump = run_call(folder, speech, pcap, capture)
            if run is None:
                print("FAIL: voe_api_call hung twice")
                return 1
            heard = []
            all_speech = all([holds_speech(name, speech, os.path.join(folder, name), heard)
                              for name in ("out.wav", "out2.wav")
                              if os.path.exists(os.path.join(folder, name))])
            lost = sum(call_fixture.device_lost_frames(run.stderr).values())
            if all_speech or lost == 0 or attempt + 1 == ATTEMPTS:
                break
            print(f"the speakers lack the speech while the devices lost {lost} frames; "
                  "run again")
        summary = run.stdout
        for line in summary.splitlines():
            if not line.startswith("  ") and not line.startswith("t="):
                print(line)
        if run.returncode != 0:
            faults.append(f"voe_api_call ended with {run.returncode}: {run.stderr.strip()}")
        for line in summary.splitlines():
            if "refused" in line and "FEC" not in line:
                faults.append(line)
        if "codecs: 24" not in summary:
            faults.append("the codec list does not have 24 rows")
        if "playout device: 1" not in summary:
            faults.append("playout did not move to the second speaker")
        for name in ("out.wav", "out2.wav"):
            if not os.path.exists(os.path.join(folder, name)):
                faults.append(f"{name} was not written")
        faults += heard
        if dump is not None:
            check_capture(summary, pcap, faults)
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else testneeds.outcome()


if __name__ == "__main__":
    sys.exit(main())
