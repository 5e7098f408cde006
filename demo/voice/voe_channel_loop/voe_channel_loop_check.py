#!/usr/bin/python3
"""End-to-end check of voe_channel_loop: espeak-ng speech (sox makes it 16 kHz
mono) sent by one voice channel to another, over an external transport and
over UDP on 127.0.0.1, with PCMU and 16 kHz L16.

numpy: out.wav correlates with the input at the lag where it matches best,
at least 0.9 for PCMU (both band-limited to its 4 kHz) and 0.99 for L16, in
nine of every ten quarter seconds of speech, each at its own lag (the jitter
buffer builds its delay up during the first packets and may stretch or
shorten the audio later, so one lag does not serve the whole file).
The summary: the packets of 20 ms sent and received, a delay estimate and no
discards. tshark: the outgoing and incoming dumps (their records read here,
handed to tshark through text2pcap) decode as RTP of the codec's payload type
with 160 (PCMU) or 640 (L16) bytes a packet, continuous sequence numbers and
time stamps and the audio-level extension (id 1), and RTCP sender reports; a
capture of lo during the UDP runs holds the RTP stream and both the sender's
and the receiver's reports (SR, RR). The capture part is skipped when lo
cannot be captured; without tshark the whole check is skipped (77).

    voe_channel_loop_check.py path/to/voe_channel_loop
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import lo_capture  # noqa: E402
from audio_match import band, best_lag, read_wav, window_lags  # noqa: E402
from lo_capture import tshark_fields  # noqa: E402
import testneeds  # noqa: E402

TEXT = ("The quick brown fox jumps over the lazy dog. Two voice channels of one "
        "engine talk to each other over the loopback interface, ten milliseconds "
        "at a time, and the receiver plays what it hears into a file.")
CODECS = {"PCMU": (0, 160, 160, 0.9), "L16": (107, 640, 320, 0.99)}


def dump_records(path):
    data = open(path, "rb").read()
    pos = data.index(b"\n") + 1 + 16
    records = []
    while pos + 8 <= len(data):
        length = int.from_bytes(data[pos:pos + 2], "big")
        if length < 8 or pos + length > len(data):
            break
        records.append(data[pos + 8:pos + length])
        pos += length
    return records


def dump_to_pcap(records, folder, name):
    """RTP records on UDP port 5004, RTCP on 5005, as pcap files."""
    out = {}
    for kind, port in (("rtp", 5004), ("rtcp", 5005)):
        chosen = [r for r in records if (200 <= r[1] <= 207) == (kind == "rtcp")]
        text = os.path.join(folder, f"{name}_{kind}.txt")
        with open(text, "w") as f:
            for r in chosen:
                for offset in range(0, len(r), 16):
                    chunk = r[offset:offset + 16]
                    f.write("%06x %s\n" % (offset, " ".join("%02x" % b for b in chunk)))
        pcap = os.path.join(folder, f"{name}_{kind}.pcap")
        subprocess.run(["text2pcap", "-q", "-u", f"{port},{port}", text, pcap], check=True,
                       capture_output=True)
        out[kind] = (pcap, len(chosen))
    return out


def check_rtp_rows(rows, codec, faults, where):
    pt, size, step, _ = CODECS[codec]
    if not rows:
        faults.append(f"{where}: no RTP packets")
        return
    seqs = [int(r["rtp.seq"]) for r in rows]
    stamps = [int(r["rtp.timestamp"]) for r in rows]
    if any(int(r["rtp.p_type"]) != pt for r in rows):
        faults.append(f"{where}: a payload type other than {pt}")
    if any((b - a) % 65536 != 1 for a, b in zip(seqs, seqs[1:])):
        faults.append(f"{where}: sequence numbers not continuous")
    if any((b - a) % (1 << 32) != step for a, b in zip(stamps, stamps[1:])):
        faults.append(f"{where}: time stamps not {step} apart")
    if any(r["rtp.ext.rfc5285.id"] != "1" for r in rows):
        faults.append(f"{where}: a packet without the audio-level extension id 1")
    payloads = {int(r["udp.length"]) - 8 - 12 - 8 for r in rows}
    if payloads != {size}:
        faults.append(f"{where}: payloads of {sorted(payloads)} bytes, not {size}")


def rtcp_types(rows):
    types = set()
    for r in rows:
        types.update(int(x) for x in r["rtcp.pt"].split(",") if x)
    return types


def run_case(tool, folder, speech, codec, transport, capture, faults):
    name = f"{codec}_{transport}"
    out = os.path.join(folder, name + ".wav")
    dump_in = os.path.join(folder, name + "_in.rtp")
    dump_out = os.path.join(folder, name + "_out.rtp")
    cmd = [tool, "--in", speech, "--codec", codec, "--transport", transport, "--seconds", "10",
           "--out", out, "--dump-in", dump_in, "--dump-out", dump_out]
    if transport == "external":
        cmd.append("--fast")
    pcap = os.path.join(folder, name + "_lo.pcap")
    dump = None
    if capture and transport == "udp":
        dump = lo_capture.start_capture(pcap)
    summary = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    if dump is not None:
        lo_capture.stop_capture(dump)
    print(f"--- {name}\n{summary}", end="")

    m = re.search(r"packets: sent (\d+) \(\d+ bytes\) received (\d+)", summary)
    if m is None or not 495 <= int(m.group(1)) <= 505 or int(m.group(2)) < int(m.group(1)) - 3:
        faults.append(f"{name}: packets {m.groups() if m else None}")
    d = re.search(r"delay estimate: (\d+) ms", summary)
    if d is None or not 20 < int(d.group(1)) < 300:
        faults.append(f"{name}: delay estimate {d.group(1) if d else None}")
    if "discarded: 0" not in summary or "network: buffer" not in summary:
        faults.append(f"{name}: summary without the network statistics or with discards")

    rate, x = read_wav(speech)
    out_rate, y = read_wav(out)
    if out_rate != rate:
        faults.append(f"{name}: out.wav at {out_rate} Hz")
        return
    if codec == "PCMU":
        x, y = band(x, rate, 0, 3600), band(y, rate, 0, 3600)
    lag, corr = best_lag(x, y, rate // 2)
    windows = [corr for _, _, corr in window_lags(x, y, rate, rate // 2)]
    good = sum(c >= CODECS[codec][3] for c in windows)
    print(f"{name}: correlation {corr:.4f} at {1000.0 * lag / rate:.1f} ms; "
          f"{good} of {len(windows)} speech windows at least {CODECS[codec][3]}")
    if not windows or good < 0.9 * len(windows):
        faults.append(f"{name}: {good} of {len(windows)} speech windows correlate at least "
                      f"{CODECS[codec][3]}")

    for which, path in (("out", dump_out), ("in", dump_in)):
        files = dump_to_pcap(dump_records(path), folder, f"{name}_{which}")
        rtp = tshark_fields(files["rtp"][0], ["udp.port==5004,rtp"],
                            ["rtp.p_type", "rtp.seq", "rtp.timestamp", "rtp.ext.rfc5285.id",
                             "udp.length"])
        check_rtp_rows(rtp, codec, faults, f"{name} {which} dump")
        rtcp = tshark_fields(files["rtcp"][0], ["udp.port==5005,rtcp"], ["rtcp.pt"])
        if 200 not in rtcp_types(rtcp):
            faults.append(f"{name} {which} dump: no RTCP sender report")
        print(f"{name} {which} dump: {len(rtp)} RTP, {len(rtcp)} RTCP packets")

    if dump is not None:
        ports = re.search(r"ports: sender (\d+) receiver (\d+)", summary)
        sender, receiver = int(ports.group(1)), int(ports.group(2))
        lo_capture.keep_ports(pcap, [sender, sender + 1, receiver, receiver + 1])
        rtp = tshark_fields(pcap, [f"udp.port=={receiver},rtp"],
                            ["rtp.p_type", "rtp.seq", "rtp.timestamp", "rtp.ext.rfc5285.id",
                             "udp.length", "udp.dstport"])
        rtp = [r for r in rtp if r["udp.dstport"] == str(receiver) and r["rtp.seq"]]
        check_rtp_rows(rtp, codec, faults, f"{name} capture")
        rtcp = tshark_fields(pcap, [f"udp.port=={sender + 1},rtcp", f"udp.port=={receiver + 1},rtcp"],
                             ["rtcp.pt"])
        types = rtcp_types(rtcp)
        if not {200, 201} <= types:
            faults.append(f"{name} capture: RTCP types {sorted(types)} lack SR or RR")
        print(f"{name} capture: {len(rtp)} RTP packets, RTCP types {sorted(types)}")


def main():
    if len(sys.argv) != 2:
        print("usage: voe_channel_loop_check.py VOE_CHANNEL_LOOP")
        return 2
    testneeds.need_tools("tshark", "text2pcap", "espeak-ng", "sox")
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "raw.wav")
        speech = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", raw, TEXT], check=True)
        subprocess.run(["sox", "-R", raw, "-r", "16000", "-b", "16", "-c", "1", speech, "gain", "-6"],
                       check=True)
        capture = lo_capture.lo_capture_available("the capture of the UDP runs")
        for codec in ("PCMU", "L16"):
            for transport in ("external", "udp"):
                run_case(sys.argv[1], folder, speech, codec, transport, capture, faults)
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else testneeds.outcome()


if __name__ == "__main__":
    sys.exit(main())
