#!/usr/bin/python3
"""Runs vcmloop and checks the two legs: raw pictures end to end over the
lossy RTP path come out whole; the target follows the scripted bandwidth;
losses are asked for again in lists of 1 to 450 numbers; the frame dropper
holds the rate; the pause gives the flush, a key-frame request and a decoder
reset, and frames are rendered after it; the quality mode reports about 15
frames per second at 640 x 480 after ten seconds. The run is in real time:
when a loaded machine makes it fall behind, a second run decides.

usage: vcmloop_check.py PATH_TO_VCMLOOP
"""
import re
import subprocess
import sys


def field(line, name):
    m = re.search(r"%s (-?\d+)" % re.escape(name), line)
    if not m:
        raise AssertionError("no %r in %s" % (name, line))
    return int(m.group(1))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for attempt in (1, 2):
        failures = check(sys.argv[1])
        if not failures:
            return 0
        for f in failures:
            print("FAILED (run %d):" % attempt, f)
    return 1


def check(tool):
    """The failures of one run, empty when it passed."""
    out = subprocess.run([tool], capture_output=True, text=True,
                         check=False, timeout=240)
    if out.returncode != 0:
        print(out.stdout)
        print(out.stderr)
        return ["vcmloop exited with %d" % out.returncode]
    lines = out.stdout.splitlines()
    seconds = [l for l in lines if l.startswith("second:")]
    summary = [l for l in lines if l.startswith("summary:")]
    qm = [l for l in lines if l.startswith("qm:")]
    failures = []
    if len(summary) != 1 or len(qm) != 1 or len(seconds) < 12:
        print(out.stdout)
        return ["missing output"]
    s = summary[0]
    print(s)
    print(qm[0])

    rendered, intact = field(s, "rendered"), field(s, "intact")
    if rendered != intact or rendered < 20:
        failures.append("pictures rendered %d, whole %d" % (rendered, intact))
    if field(s, "longest") > 450 or field(s, "empty lists") != 0 \
            or field(s, "resend lists") == 0:
        failures.append("retransmission lists: " + s)
    if field(s, "lost packets") == 0:
        failures.append("the path lost nothing: " + s)
    if field(s, "fec requests") == 0:
        failures.append("no FEC request: " + s)

    dropped = 0
    for line in seconds:
        offered, target = field(line, "offered"), field(line, "target")
        if target > offered:
            failures.append("target above the offered rate: " + line)
        dropped += field(line, "dropped")
        if field(line, "longest") > 450:
            failures.append("a list too long: " + line)
    low = [l for l in seconds if field(l, "offered") == 300]
    if len(low) < 3 or any(field(l, "target") > 300 for l in low):
        failures.append("the 300 kbit/s seconds: %d" % len(low))
    if dropped == 0:
        failures.append("the frame dropper dropped nothing")
    if not any(field(l, "received") > 0 for l in seconds):
        failures.append("no receive statistics")

    flush = ("trace: This frame should have been rendered more than 2000 ms "
             "ago.Flushing jitter buffer and resetting timing.")
    if flush not in lines:
        failures.append("no flush after the pause")
    if field(s, "after pause") < 1 or field(s, "decoder resets") < 1 \
            or field(s, "rendered after pause") < 1:
        failures.append("after the pause: " + s)

    m = re.match(r"qm: after ([\d.]+) s: frame rate (\d+), (\d+) x (\d+)", qm[0])
    if not m or not 10.0 <= float(m.group(1)) <= 11.0 \
            or not 14 <= int(m.group(2)) <= 16 or m.group(3) != "640" \
            or m.group(4) != "480":
        failures.append("quality mode: " + qm[0])
    return failures


if __name__ == "__main__":
    sys.exit(main())
