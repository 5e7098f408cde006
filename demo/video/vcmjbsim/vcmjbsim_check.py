#!/usr/bin/python3
"""Runs vcmjbsim over its lossy path and checks what the decoding thread got:
with NACK and 5 % loss every frame after the first decoded one comes
complete, in order and with the sender's bytes; a burst of 500 lost packets
overflows the NACK list and decoding resumes at a key frame; without NACK
frames come in order with what they kept, some incomplete. The three runs
go side by side: each spends its seconds waiting on the clock.

usage: vcmjbsim_check.py PATH_TO_VCMJBSIM
"""
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def run(tool, *args):
    out = subprocess.run([tool, "--seconds", "6", *args], capture_output=True,
                         text=True, check=False, timeout=120)
    if out.returncode != 0:
        raise AssertionError("vcmjbsim %s failed: %s" % (" ".join(args), out.stderr))
    summary = [l for l in out.stdout.splitlines() if l.startswith("summary:")]
    if len(summary) != 1:
        raise AssertionError("vcmjbsim %s: no summary" % " ".join(args))
    return out.stdout, summary[0]


def field(summary, name):
    m = re.search(r"%s (-?\d+)" % re.escape(name), summary)
    if not m:
        raise AssertionError("no %r in %s" % (name, summary))
    return int(m.group(1))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    failures = []
    with ThreadPoolExecutor(3) as pool:
        nack, burst, no_nack = pool.map(lambda args: run(tool, *args), [
            ("--nack", "0", "--loss", "5", "--quiet"),
            ("--nack", "0", "--loss", "5", "--burst", "500", "--burst-at", "2000", "--quiet"),
            ("--nack", "2", "--loss", "5", "--quiet")])

    _, s = nack
    print(s)
    taken, sent = field(s, "taken"), field(s, "frames sent")
    if field(s, "incomplete") != 0 or field(s, "out of order") != 0 \
            or field(s, "dropped") != 0 or field(s, "content errors") != 0:
        failures.append("NACK with 5 % loss: " + s)
    if taken < sent * 0.85 or field(s, "resent") == 0:
        failures.append("NACK with 5 % loss took too few frames: " + s)

    text, s = burst
    print(s)
    if "trace: Nack list too large, try to find a key frame and restart from seq:" not in text:
        failures.append("burst: no overflow of the NACK list")
    if field(s, "resumed at key frame pid") < 0 or field(s, "out of order") != 0 \
            or field(s, "content errors") != 0 or field(s, "incomplete") != 0:
        failures.append("burst: " + s)

    _, s = no_nack
    print(s)
    if field(s, "out of order") != 0 or field(s, "content errors") != 0 \
            or field(s, "incomplete") == 0 or field(s, "nacked") != 0:
        failures.append("without NACK: " + s)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
