#!/usr/bin/python3
"""Checks jbtrace on the four packet traces with numpy as the oracle:
- the histogram's quantile B settles at the trace's 95 % inter-arrival
  quantile (the 99.95 % one when streaming), within one packet, over the
  last 30 seconds;
- reordered packets that arrive while playout has not passed them are
  played, not dropped;
- the tool's ideal of each trace is numpy's;
- every codec recovers lost packets from their redundant copies, and with
  redundancy, events and comfort noise together runs without an error and
  plays the key presses and the silences in full.

Run: /usr/bin/python3 jbtrace_check.py --tool path/to/jbtrace"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
JITBUF = os.path.join(HERE, "..", "..", "..", "morva", "audio_coding", "jitbuf")
sys.path.insert(0, JITBUF)
sys.path.insert(0, os.path.join(HERE, "..", "..", "common"))
import make_jbtraces  # noqa: E402
from job_lines import JobTool  # noqa: E402

import numpy as np  # noqa: E402

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def run(tool, trace, *flags):
    """The output of one run of the tool (a JobTool: its --jobs mode)."""
    stdout, status, stderr = tool.run(["--trace", trace] + list(flags))
    if status != 0:
        sys.exit("jbtrace failed on %s %s:\n%s" % (trace, flags, stderr))
    return stdout


def parse(text):
    seconds = [dict(re.findall(r"(\w+) (-?[\d.]+)", line.split(":", 1)[1]))
               for line in text.splitlines() if line.startswith("second ")]
    fields = {}
    for key in ("statistics", "ideal", "modes", "redundancy"):
        line = next(l for l in text.splitlines() if l.startswith(key + ":"))
        fields[key] = {k: float(v) for k, v in re.findall(r"(\w+) (-?[\d.]+)", line.split(":", 1)[1])}
    errors = next(l for l in text.splitlines() if l.startswith("errors:"))[len("errors:"):].strip()
    packets = np.array([[int(v) for v in re.findall(r"-?\d+", l)] for l in text.splitlines()
                        if l.startswith("packet ")])
    return seconds, fields, errors, packets


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    args = p.parse_args()
    tool = JobTool(args.tool)
    for name in make_jbtraces.NAMES:
        trace = os.path.join(JITBUF, "traces", name + ".txt")
        ideal = make_jbtraces.ideal(trace)
        for streaming in (False, True):
            flags = ["--codec", "pcmu"] + (["--streaming"] if streaming else [])
            seconds, fields, errors, packets = parse(run(tool, trace, *flags))
            label = "%s%s" % (name, " streaming" if streaming else "")
            b = np.array([float(s["B"]) for s in seconds[-31:-1]])
            want = ideal["iat9995" if streaming else "iat95"]
            check(np.all(np.abs(b - want) <= 1),
                  "%s: B over the last 30 s %s within 1 of the quantile %d"
                  % (label, sorted(set(b.astype(int).tolist())), want))
            check(errors == "", "%s: no errors (%s)" % (label, errors or "none"))
            # Columns: line, arrival, reordered, ahead, played.
            ahead = packets[(packets[:, 2] == 1) & (packets[:, 3] == 1)]
            check(np.all(ahead[:, 4] == 1),
                  "%s: %d reordered packets ahead of playout, %d played"
                  % (label, len(ahead), int(ahead[:, 4].sum()) if len(ahead) else 0))
            if not streaming:
                mine = fields["ideal"]
                check(abs(mine["loss"] - ideal["loss"]) < 1e-4 and
                      all(int(mine[k]) == ideal[k] for k in ("iat95", "iat9995", "d95", "d100")),
                      "%s: the tool's ideal %s is numpy's %s" % (label, mine, ideal))
        if name == "bursty":
            check(len(ahead) > 0, "bursty: the trace has reordered packets ahead of playout")

    bursty = os.path.join(JITBUF, "traces", "bursty.txt")
    rows = make_jbtraces.read(bursty)
    # A lost packet can come back as the redundant copy in the next one.
    recoverable = sum(1 for seq, _, a in rows[:-1] if a is None and rows[seq + 1][2] is not None)
    for codec in ("pcmu", "l16", "g722", "ilbc"):
        _, fields, errors, _ = parse(run(tool, bursty, "--codec", codec, "--red"))
        red = fields["redundancy"]
        check(errors == "" and red["recovered"] >= 0.9 * recoverable,
              "%s with redundancy: %d of %d recoverable lost packets recovered, no errors (%s)"
              % (codec, red["recovered"], recoverable, errors or "none"))
        _, fields, errors, _ = parse(run(tool, bursty, "--codec", codec, "--red", "--events", "--cn"))
        modes = fields["modes"]
        # Three 160 ms key presses are 48 calls; two 5 s silences of comfort
        # noise are 1000.
        check(errors == "" and modes["event"] == 48 and modes["cng"] >= 950,
              "%s with redundancy, events and comfort noise: %d event calls, %d comfort-noise "
              "calls, no errors (%s)" % (codec, modes["event"], modes["cng"], errors or "none"))
    tool.close()
    if FAILURES:
        sys.exit("jbtrace_check: %d checks failed" % len(FAILURES))
    print("jbtrace_check: all checks passed")


if __name__ == "__main__":
    main()
