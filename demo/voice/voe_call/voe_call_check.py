#!/usr/bin/python3
"""End-to-end check of voe_call: espeak-ng speech (sox makes it 48 kHz mono)
plays on the virtual microphone, the engine sends it from channel 0 to
channel 1 over UDP on 127.0.0.1 (or an application transport), and the
virtual speaker writes out.wav.

numpy: the mouth-to-ear delay is the lag where out.wav correlates best with
the speech, plus how much later the speaker started than the microphone on
the devices' time line; at that lag the correlation is at least 0.9 in the
codec's band above the high-pass filter (250-3400 Hz for PCMU, 250-7000 Hz
for L16), in windows of 250 ms weighted by the speech's energy so that the
gain control's slow changes of the microphone volume do not count (in the
DTMF runs without the second in which the tones replace the speech); each
window may be up to 40 ms off that lag, as a device period the device
threads lost (reported by the tool) shifts the delay from there on, and
the windows are short enough that few of them hold such a shift; as many
of the worst windows as periods were lost are left out, as each lost period
spoils the window it falls in. A run
below 0.9 whose device threads lost frames, or whose delay moved in some
windows (a late device thread on a loaded machine), is repeated up to twice
before it counts. With --dtmf:
tshark shows the RFC 4733 packets (payload type 106, the end bit three times
per event) and Goertzel filters find each local tone on the speaker 80 ms
shorter than its 200 ms event (one that a period the speaker lost cut in
two counts as one); with --inband, the tones are in the sent
audio (the PCMU payloads of the capture, decoded here), 200 ms long and
110 ms apart. tshark also shows the RTP stream's payload type and the RTCP
sender and receiver reports, SDES and the APP packet. The capture checks are
skipped when lo cannot be captured; without tshark, espeak-ng or sox the
whole check is skipped (77).

    voe_call_check.py path/to/voe_call
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from audio_match import (band, best_lag, goertzel_blocks, read_wav,  # noqa: E402
                         windowed_correlation)
from call_fixture import fixture, lost_periods, make_speech, summary_lost, summary_number  # noqa: E402
from lo_capture import (keep_ports, lo_capture_available, start_capture,  # noqa: E402
                        stop_capture, tshark)
import testneeds  # noqa: E402

TEXT = ("The quick brown fox jumps over the lazy dog. A voice call runs from a "
        "virtual microphone to a file, ten milliseconds at a time, and the "
        "speaker plays what the other channel hears.")
# Payload type, band for the correlation.
CODECS = {"PCMU": (0, 3400.0), "L16": (107, 7000.0)}
DTMF = {"1": (697, 1209), "#": (941, 1477), "9": (852, 1477)}
DIGITS = "1#9"


def tone_runs(x, rate, digit):
    """The (start, length) in ms of the runs of 10 ms blocks that hold the
    digit's two tones and little else."""
    block = rate // 100
    low, high = DTMF[digit]
    p = goertzel_blocks(x, rate, [low, high], block)
    on = (p[:, 0] > 0.25) & (p[:, 1] > 0.25)
    runs, start = [], None
    for i, v in enumerate(list(on) + [False]):
        if v and start is None:
            start = i
        elif not v and start is not None:
            runs.append((start * 10, (i - start) * 10))
            start = None
    return runs


def mulaw_decode(data):
    u = (~np.frombuffer(data, dtype=np.uint8)).astype(np.int32) & 0xFF
    sign, exponent, mantissa = u & 0x80, (u >> 4) & 0x07, u & 0x0F
    magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84
    return np.where(sign != 0, -magnitude, magnitude).astype(float)


def run_call(tool, folder, speech, args, capture):
    out = os.path.join(folder, "out.wav")
    cmd = [tool, "--fixture", fixture(folder, speech, out), "--seconds", "10", "--out", out]
    cmd += args
    pcap = os.path.join(folder, "lo.pcap")
    dump = start_capture(pcap) if capture else None
    summary = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    if dump is not None:
        stop_capture(dump)
    return summary, out, pcap if capture else None


def check_audio(name, summary, speech, out, codec, dtmf, faults):
    """The mouth-to-ear delay and the correlation there; None when the run
    failed because its device threads lost frames or its delay moved."""
    rate, x = read_wav(speech)
    _, y = read_wav(out)
    high = CODECS[codec][1]
    x, y = band(x, rate, 250, high), band(y, rate, 250, high)
    lag, _ = best_lag(x, y, rate // 2)
    # The tones replace the speech from two seconds on.
    starts = summary_number(summary, r"start: speaker (\d+) of (\d+) Hz, microphone (\d+) of (\d+)")
    lost = summary_lost(summary)
    corr, shifted = windowed_correlation(x, y, lag, rate, [(1.5, 3.5)] if dtmf else [],
                                         spoiled=lost_periods(lost))
    delays = [summary_number(summary, p)[0] for p in
              (r"delay estimate: (\d+) ms", r"playout delay: (\d+) ms", r"recording delay: (\d+) ms")]
    mouth_to_ear = 1000.0 * (lag / rate + starts[0] / starts[1] - starts[2] / starts[3])
    print(f"{name}: mouth-to-ear {mouth_to_ear:.1f} ms (estimate {delays[0]} + devices "
          f"{delays[1]} + {delays[2]} ms), correlation {corr:.3f}, lost frames {lost}, "
          f"{shifted} windows at another delay")
    if corr >= 0.9:
        return mouth_to_ear
    if sum(lost) > 0 or shifted > 0:
        return None
    faults.append(f"{name}: correlation {corr:.3f} below 0.9 at {mouth_to_ear:.1f} ms")
    return mouth_to_ear


def check_capture(name, summary, pcap, codec, dtmf, inband, faults):
    ports = summary_number(summary, r"ports: sender (\d+) receiver (\d+)")
    sender, receiver = ports
    keep_ports(pcap, [sender, sender + 1, receiver, receiver + 1])
    decode = ["-d", f"udp.port=={receiver},rtp", "-o", "rtpevent.event_payload_type_value:106"]
    rtp = tshark(pcap, decode + ["-Y", f"rtp && udp.dstport=={receiver}"],
                 ["rtp.p_type", "rtp.seq", "rtpevent.event_id", "rtpevent.end_of_event",
                  "rtp.payload"])
    types = {int(r["rtp.p_type"]) for r in rtp}
    pt = CODECS[codec][0]
    if pt not in types:
        faults.append(f"{name}: no RTP of payload type {pt} (types {sorted(types)})")
    rtcp = tshark(pcap, ["-d", f"udp.port=={sender + 1},rtcp", "-d", f"udp.port=={receiver + 1},rtcp",
                         "-Y", "rtcp"], ["rtcp.pt"])
    rtcp_types = set()
    for r in rtcp:
        rtcp_types.update(int(t) for t in r["rtcp.pt"].split(",") if t)
    if not {200, 201, 202, 204} <= rtcp_types:
        faults.append(f"{name}: RTCP types {sorted(rtcp_types)} lack SR, RR, SDES or APP")
    print(f"{name} capture: {len(rtp)} RTP packets, payload types {sorted(types)}, "
          f"RTCP types {sorted(rtcp_types)}")
    if not dtmf:
        return
    events = [r for r in rtp if r["rtp.p_type"] == "106"]
    if inband:
        if events:
            faults.append(f"{name}: telephone events sent with --inband")
        audio = np.concatenate([mulaw_decode(bytes.fromhex(r["rtp.payload"].replace(":", "")))
                                for r in rtp if r["rtp.p_type"] == "0"])
        runs = []
        for digit in DIGITS:
            found = tone_runs(audio, 8000, digit)
            runs.append(found[0] if len(found) == 1 else None)
            if len(found) != 1 or abs(found[0][1] - 200) > 10:
                faults.append(f"{name}: sent tone {digit}: runs {found}, not one of 200 ms")
        gaps = [b[0] - (a[0] + a[1]) for a, b in zip(runs, runs[1:]) if a and b]
        print(f"{name} sent tones: {runs}, gaps {gaps} ms")
        if any(abs(g - 110) > 10 for g in gaps):
            faults.append(f"{name}: gaps of {gaps} ms between the sent tones, not 110")
        return
    ids = [int(r["rtpevent.event_id"]) for r in events]
    ends = {}
    for r in events:
        if r["rtpevent.end_of_event"] == "1":
            ends[int(r["rtpevent.event_id"])] = ends.get(int(r["rtpevent.event_id"]), 0) + 1
    want = {1: 3, 11: 3, 9: 3}
    print(f"{name} telephone events: {len(events)} packets, events {sorted(set(ids))}, "
          f"end bits {ends}")
    if ends != want:
        faults.append(f"{name}: end bits {ends}, not three per event of {want}")


def check_local_tones(name, summary, out, faults):
    """Each digit's tone in one run of 120 ms. A speaker that lost frames
    played silence for them, in the middle of a tone as well: then runs at
    most 20 ms apart are one tone, and its length what was heard of it."""
    rate, y = read_wav(out)
    speaker_lost = summary_lost(summary)[0]
    for digit in DIGITS:
        runs = tone_runs(y, rate, digit)
        print(f"{name} local tone {digit}: {runs}")
        heard = runs[:1]
        for start, length in runs[1:]:
            last_start, last_length = heard[-1]
            if speaker_lost and start - (last_start + last_length) <= 20:
                heard[-1] = (last_start, last_length + length)
            else:
                heard.append((start, length))
        if len(heard) != 1 or abs(heard[0][1] - 120) > 10:
            faults.append(f"{name}: local tone {digit}: runs {runs}, not one of 120 ms")


def main():
    if len(sys.argv) != 2:
        print("usage: voe_call_check.py VOE_CALL")
        return 2
    testneeds.need_tools("tshark", "espeak-ng", "sox")
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        speech = make_speech(folder, TEXT)
        capture = lo_capture_available()
        cases = [("PCMU", []), ("L16", []), ("PCMU external", ["--transport", "external"]),
                 ("PCMU dtmf", ["--dtmf", DIGITS]), ("PCMU dtmf inband", ["--dtmf", DIGITS, "--inband"])]
        for name, extra in cases:
            codec = name.split()[0]
            udp = "external" not in extra
            dtmf = "--dtmf" in extra
            inband = "--inband" in extra
            for attempt in range(3):
                summary, out, pcap = run_call(sys.argv[1], folder, speech,
                                              ["--codec", codec] + extra, capture and udp)
                delay = check_audio(name, summary, speech, out, codec, dtmf, faults)
                if delay is not None:
                    break
                print(f"{name}: the device threads lost frames or the delay moved; run again")
            else:
                faults.append(f"{name}: every run lost frames or moved its delay and correlated below 0.9 "
                              f"(load {os.getloadavg()[0]:.1f})")
            if "observer: \n" not in summary and not summary.rstrip().endswith("observer:"):
                print(f"{name}: the observer heard {summary.splitlines()[-1]}")
            if pcap is not None:
                check_capture(name, summary, pcap, codec, dtmf, inband, faults)
            if dtmf and not inband:
                check_local_tones(name, summary, out, faults)
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else testneeds.outcome()


if __name__ == "__main__":
    sys.exit(main())
