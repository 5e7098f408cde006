"""Runs the data call and checks it: 100 messages each way, the voice
channel's state line, and, with a capture of lo (tcpdump, as root), that
the message texts never cross the wire in the clear and that captured data
packets unprotect with libsrtp keyed apart from the call. Without a
capture those checks are left out and the check ends skipped."""

import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import testneeds  # noqa: E402

CAPTURE_PART = "the capture checks (no clear text on lo, packets unprotected apart)"


def udp_payloads(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 24:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    linktype = struct.unpack(endian + "I", data[20:24])[0]
    link_len = {0: 4, 1: 14, 113: 16, 276: 20}.get(linktype)
    if link_len is None:
        return []
    out = []
    pos = 24
    while pos + 16 <= len(data):
        incl = struct.unpack(endian + "I", data[pos + 8:pos + 12])[0]
        frame = data[pos + 16:pos + 16 + incl]
        pos += 16 + incl
        ip = frame[link_len:]
        if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        ihl = (ip[0] & 0x0F) * 4
        out.append(ip[ihl + 8:])
    return out


def unprotect(tool, suite, key, packets):
    proc = subprocess.run([tool, suite, key], input="".join(
        p.hex() + "\n" for p in packets), stdout=subprocess.PIPE, text=True,
        timeout=30)
    return proc.stdout.splitlines()


def start_capture(capture):
    """tcpdump on lo into |capture|, or None when it cannot capture (the
    capture checks left out, with tcpdump's own words)."""
    dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "--immediate-mode", "-n", "-w",
                             capture, "udp"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    # Capturing once it says it listens.
    line = dump.stderr.readline()
    if "listening on" not in line:
        dump.kill()
        _, rest = dump.communicate(timeout=10)
        testneeds.left_out(CAPTURE_PART, "tcpdump cannot capture on lo (status %d): %s"
                           % (dump.returncode, (line + rest).strip()))
        return None
    time.sleep(0.5)
    return dump


def run(call, tool, suite, workdir, can_capture):
    failures = []
    capture = None
    dump = None
    missed = 0
    if can_capture:
        capture = os.path.join(workdir, "lo-%s.pcap" % suite)
        dump = start_capture(capture)
        if dump is None:
            capture = None
    try:
        proc = subprocess.run([call, "--suite", suite, "--print-keys"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=60)
    finally:
        if dump:
            time.sleep(0.5)
            dump.send_signal(signal.SIGINT)
            _, report = dump.communicate(timeout=10)
            # A loaded machine can make the capture itself miss packets that
            # the call carried; tcpdump counts them.
            m = re.search(r"(\d+) packets? dropped by kernel", report or "")
            missed = int(m.group(1)) if m else 0
    out = proc.stdout

    def expect(cond, what):
        if not cond:
            failures.append("suite %s: %s" % (suite, what))

    expect(proc.returncode == 0 and "data call passed" in out, "call passed")
    expect("received 100 and 100 of 100" in out, "100 messages each way")
    expect(out.count("message 99 from") == 2, "the last messages printed")
    expect("Changing voice state, recv=1 send=1" in out, "voice state line")
    expect("send cipher_suite AES_CM_128_HMAC_SHA1_%s" % suite in out,
           "the suite negotiated")
    keys = [l.split()[2] for l in out.splitlines() if l.startswith("key ")]
    expect(len(keys) == 2, "keys printed")
    if capture and len(keys) == 2:
        with open(capture, "rb") as f:
            raw = f.read()
        expect(b" from initiator" not in raw and b" from responder" not in raw,
               "no message text in the capture")
        payloads = udp_payloads(capture)
        data = [p for p in payloads
                if len(p) >= 12 and p[0] & 0xC0 == 0x80 and p[1] & 0x7F == 101]
        expect(len(data) >= 200 - missed, "%d data packets captured, %d missed "
               "by the capture" % (len(data), missed))
        clear = []
        # Every data packet: other programs on lo may send that payload type
        # too (theirs fail to unprotect).
        for key in keys:
            lines = unprotect(tool, suite, key, data)
            for packet, line in zip(data, lines):
                if not line.startswith("fail"):
                    clear.append((packet, bytes.fromhex(line)))
        texts = [c[16:] for _, c in clear if b"message " in c[16:]]
        expect(len(texts) >= 200 - missed,
               "%d captured packets unprotected to message texts" % len(texts))
        tag = 10 if suite == "80" else 4
        expect(all(len(p) == len(c) + tag for p, c in clear),
               "a %d-byte tag on every packet" % tag)
        print("datacall %s: %d udp packets captured, %d data packets, %d "
              "unprotected independently" % (suite, len(payloads), len(data),
                                             len(texts)))
    if failures:
        sys.stdout.write(out[-4000:])
    return failures


def main():
    call, tool = sys.argv[1], sys.argv[2]
    failures = []
    can_capture = testneeds.have_tools(CAPTURE_PART, "tcpdump")
    if can_capture and os.geteuid() != 0:
        testneeds.left_out(CAPTURE_PART, "capturing on lo needs root")
        can_capture = False
    with tempfile.TemporaryDirectory() as workdir:
        for suite in ("80", "32"):
            failures += run(call, tool, suite, workdir, can_capture and not testneeds.LEFT_OUT)
    for f in failures:
        print("FAILED:", f)
    if failures:
        return 1
    status = testneeds.outcome()
    if status == 0:
        print("datacall: all checks passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
