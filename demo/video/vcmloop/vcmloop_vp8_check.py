#!/usr/bin/python3
"""Runs the VP8 legs of vcmloop and checks them: with retransmissions every
frame comes out at a fair luma PSNR and a loss spoils less than a second;
without them a damaged stream makes the decoder answer -1 on its 31st
decode and the receiver ask for a key frame; three temporal layers give the
flag pattern and layer indexes; feedback mode answers the peer's reports
with frames from the acknowledged references; at 100 kbit/s the quality
mode lowers the frame rate and the codec follows it. The legs run in real
time: a leg that fails is run a second time, which decides.

usage: vcmloop_vp8_check.py PATH_TO_VCMLOOP
"""
import re
import subprocess
import sys


CHECKER_MARKS = ("ERROR: AddressSanitizer", "runtime error:")


class CheckerReport(AssertionError):
    """A leg that the address or undefined-behaviour checker stopped: a
    fault of the code, which a second run must not hide."""


def checker_report_at(stderr):
    """Where the first checker's report starts in |stderr|, or -1."""
    found = [stderr.find(mark) for mark in CHECKER_MARKS]
    found = [at for at in found if at >= 0]
    return stderr.rfind("\n", 0, min(found)) + 1 if found else -1


def tail_of(stderr):
    """The end of a failed leg's error output, or from a checker's report on
    when there is one, so that the whole stack of the fault is shown."""
    at = checker_report_at(stderr)
    return stderr[at:at + 20000] if at >= 0 else stderr[-5000:]


def run(binary, *args):
    out = subprocess.run([binary, "--codec", "vp8"] + list(args),
                         capture_output=True, text=True, check=False,
                         timeout=240)
    if out.returncode != 0:
        print(out.stdout[-5000:])
        print(tail_of(out.stderr))
        if checker_report_at(out.stderr) >= 0:
            raise CheckerReport("vcmloop %s: the checker stopped it" %
                                " ".join(args))
        raise AssertionError("vcmloop %s: exit %d" % (" ".join(args),
                                                      out.returncode))
    return out.stdout.splitlines()


def field(line, name, kind=int):
    m = re.search(r"%s (-?[0-9A-Fa-fx.]+)" % re.escape(name), line)
    if not m:
        raise AssertionError("no %r in %s" % (name, line))
    return kind(m.group(1)) if kind is not str else m.group(1)


def summary(lines):
    s = [l for l in lines if l.startswith("summary:")]
    if len(s) != 1:
        raise AssertionError("no summary")
    return s[0]


def check_nack(binary, failures):
    lines = run(binary, "--seconds", "8", "--loss", "5", "--seed", "3")
    s = summary(lines)
    if field(s, "lost packets") == 0:
        failures.append("nack: no packet was lost")
    if field(s, "rendered") < field(s, "frames added") * 0.8:
        failures.append("nack: too few frames rendered: " + s)
    if field(s, "mean psnr", float) < 28:
        failures.append("nack: mean PSNR below 28 dB: " + s)
    if field(s, "longest below 25 dB") >= 1000:
        failures.append("nack: a loss spoiled the picture for a second: " + s)
    if field(s, "decode failures") != 0:
        failures.append("nack: decode failures: " + s)


def check_no_nack(binary, failures):
    lines = run(binary, "--seconds", "8", "--loss", "5", "--no-nack",
                "--seed", "1")
    errors = [l for l in lines
              if l.startswith("decoder: result -1") and "damaged" in l]
    counted = [field(l, "after") for l in errors]
    if 31 not in counted:
        failures.append("no-nack: no -1 after 31 damaged decodes: %r" % counted)
    requests = [l for l in lines if "requesting key frame" in l]
    if not requests:
        failures.append("no-nack: no key-frame request")
    s = summary(lines)
    if field(s, "key requests") < 1:
        failures.append("no-nack: the channel got no key request: " + s)


def check_layers(binary, failures):
    lines = run(binary, "--seconds", "3", "--loss", "0", "--layers", "3")
    sent = [l for l in lines if l.startswith("sent:")]
    if len(sent) < 16:
        failures.append("layers: %d frames sent" % len(sent))
        return
    flags = [field(l, "flags", str) for l in sent[:8]]
    want = ["0xC20000", "0xD60000", "0x860000", "0xD40000",
            "0xC20000", "0xD40000", "0x840000", "0xD40000"]
    if flags != want:
        failures.append("layers: flags %r" % flags)
    tl = [field(l, "tl") for l in sent[:8]]
    if tl != [0, 2, 1, 2, 0, 2, 1, 2]:
        failures.append("layers: indexes %r" % tl)
    tl0 = [field(l, "tl0") for l in sent[:8]]
    if tl0[1:4] != [tl0[0]] * 3 or tl0[4:] != [(tl0[0] + 1) % 256] * 4:
        failures.append("layers: base-layer indexes %r" % tl0)


def check_feedback(binary, failures):
    lines = run(binary, "--seconds", "10", "--loss", "5", "--no-nack",
                "--feedback", "--seed", "1")
    sent = [field(l, "flags", str) for l in lines if l.startswith("sent:")]
    rpsi = [l for l in lines if l.startswith("feedback: RPSI")]
    sli = [l for l in lines if l.startswith("feedback: SLI")]
    if not rpsi or not sli:
        failures.append("feedback: %d RPSI, %d SLI" % (len(rpsi), len(sli)))
    if sent[:1] != ["0xC20000"]:
        failures.append("feedback: first flags %r" % sent[:1])
    # A refresh predicts only from the acknowledged golden or alt-ref frame.
    refreshes = [f for f in sent if f in ("0xC30000", "0xE10000")]
    if not refreshes:
        failures.append("feedback: no refresh frame among %r" %
                        sorted(set(sent)))
    for f in set(sent):
        if f not in ("0x1", "0xC20000", "0xE00000", "0x8B0000", "0x1610000",
                     "0xC30000", "0xE10000"):
            failures.append("feedback: unexpected flags " + f)


def check_qm(binary, failures):
    lines = run(binary, "--seconds", "13", "--loss", "0", "--qm")
    changes = [l for l in lines if l.startswith("qm: send codec")]
    if not changes:
        failures.append("qm: the quality mode changed nothing")
        return
    m = re.search(r"send codec (\d+)x(\d+) at (\d+) fps: 0", changes[0])
    if not m:
        failures.append("qm: the codec did not follow: " + changes[0])
        return
    w, h, fps = int(m.group(1)), int(m.group(2)), int(m.group(3))
    if fps == 30 and (w, h) == (640, 480):
        failures.append("qm: no lower rate or size: " + changes[0])
    if fps < 30 and not 10 <= fps <= 16:
        failures.append("qm: frame rate %d" % fps)
    after = [l for l in lines if l.startswith("second:") and
             field(l, "at") == fps and ("%dx%d" % (w, h)) in l]
    if not after:
        failures.append("qm: no second at the new rate and size")
    rendered = [l for l in lines if l.startswith("frame:") and
                (" %dx%d " % (w, h)) in l and field(l, "psnr", float) > 20]
    if not rendered:
        failures.append("qm: nothing rendered at %dx%d" % (w, h))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = []
    for check in (check_nack, check_no_nack, check_layers, check_feedback,
                  check_qm):
        for attempt in (1, 2):
            leg = []
            try:
                check(sys.argv[1], leg)
            except AssertionError as e:
                leg.append("%s: %s" % (check.__name__, e))
                if isinstance(e, CheckerReport):
                    print("run %d: %s" % (attempt, leg[-1]))
                    break
            if not leg:
                break
            for f in leg:
                print("run %d: %s" % (attempt, f))
        failures += leg
    for f in failures:
        print("FAILED:", f)
    if failures:
        return 1
    print("vcmloop VP8 legs: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
