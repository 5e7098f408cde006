#!/usr/bin/python3
"""Judges abalink runs: reports when each step of the bottleneck settles
(avBw within +-10 %; the goal is 10 s), and checks that avBw never exceeds 1.3 x the bottleneck for more than
2 s after settling, and every fall of the deciding side's rate has a
"Congestion" line and every rise a "No congestion ... probing/recovery"
line at the time the CSV shows it.

    abalink_check.py ABALINK OUTDIR MODE...   runs abalink once per mode, all at once
    abalink_check.py CSV LOG MODE             judges one earlier run

Exit 0 when everything holds, 1 on a failure. Settling times are figures:
a step later than 10 s or not settled within its 20 s is printed as a GOAL
line and does not fail the run.
"""
import os
import re
import subprocess
import sys

import numpy as np

# Log lines are "<seconds> <category>: <text>".
LINE = re.compile(r'^(\d+\.\d+) DezAbaAlgorithm: \[([^\]]*)\]: (.*)$')
# CSV rows are 100 ms apart: a decision lies in the interval before its row.
SLACK = 0.15


def decisions(log_text, sender):
    """(time, kind) of the decision lines of one side."""
    out = []
    for line in log_text.splitlines():
        m = LINE.match(line)
        if not m or (m.group(2).endswith(' sender') != sender):
            continue
        text = m.group(3)
        if text.startswith('Congestion :'):
            out.append((float(m.group(1)), 'down'))
        elif text.startswith('No congestion :') and (
                text.rstrip().endswith('probing') or text.rstrip().endswith('recovery')):
            out.append((float(m.group(1)), 'up'))
    return out


def judge(csv_path, log_path, mode):
    data = np.genfromtxt(csv_path, delimiter=',', names=True)
    t, bn, av = data['time'], data['bottleneck'], data['avbw']
    failures = []
    goals = []
    change = np.flatnonzero(np.diff(bn) != 0) + 1
    starts = np.concatenate(([0], change))
    ends = np.concatenate((change, [len(t)]))
    for s, e in zip(starts, ends):
        seg_t, seg_bn, seg_av = t[s:e], bn[s:e], av[s:e]
        inside = np.abs(seg_av - seg_bn) <= 0.1 * seg_bn
        if not inside.any():
            goals.append('step at %.1f s (%.0f bit/s) never settles' % (seg_t[0], seg_bn[0]))
            continue
        k = int(np.argmax(inside))
        settle = seg_t[k] - seg_t[0]
        if settle > 10:
            goals.append('step at %.1f s (%.0f bit/s) settles after %.1f s' %
                         (seg_t[0], seg_bn[0], settle))
        over = seg_av[k:] > 1.3 * seg_bn[k:]
        dt = np.diff(seg_t[k:], prepend=seg_t[k])
        if (dt * over).sum() > 2:
            failures.append('step at %.1f s above 1.3 x for %.1f s' % (seg_t[0], (dt * over).sum()))
        print('mode %d: step at %5.1f s (%7.0f bit/s): settled after %4.1f s' %
              (mode, seg_t[0], seg_bn[0], settle))
    # With ABAFB the sender decides and its rate is avBw; with the old
    # ABAFB and ALBR it adopts the receiver's rate, decided there.
    sender = mode == 1
    rate = av if sender else data['remote']
    lines = decisions(open(log_path).read(), sender)
    found = {'down': 0, 'up': 0}
    for i in range(1, len(t)):
        if rate[i - 1] == 0 or rate[i] == rate[i - 1]:
            continue
        kind = 'down' if rate[i] < rate[i - 1] else 'up'
        if any(k == kind and t[i - 1] - SLACK < when <= t[i] + SLACK for when, k in lines):
            found[kind] += 1
        else:
            failures.append('rate %s at %.1f s without its "%s" line' %
                            (kind, t[i], 'Congestion' if kind == 'down' else 'No congestion'))
    if found['down'] == 0:
        failures.append('no "Congestion" line where the rate falls')
    if found['up'] == 0:
        failures.append('no "No congestion" line where the rate rises')
    for g in goals:
        print('GOAL: mode %d: %s' % (mode, g))
    for f in failures:
        print('FAIL: mode %d: %s' % (mode, f))
    return 1 if failures else 0


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    if sys.argv[1].endswith('.csv'):
        return judge(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    binary, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    worst = 0
    # The links run on the real clock and take little CPU: the modes run side
    # by side.
    runs = []
    for mode in (int(m) for m in sys.argv[3:]):
        csv_path = os.path.join(outdir, 'mode%d.csv' % mode)
        log_path = os.path.join(outdir, 'mode%d.log' % mode)
        log = open(log_path, 'w')
        runs.append((mode, csv_path, log_path, log,
                     subprocess.Popen([binary, '--mode', str(mode), '--csv', csv_path],
                                      stdout=log, stderr=subprocess.STDOUT)))
    for mode, csv_path, log_path, log, proc in runs:
        try:
            rc = proc.wait(timeout=150)
        except subprocess.TimeoutExpired:
            proc.kill()
            rc = proc.wait()
        log.close()
        if rc != 0:
            print('FAIL: mode %d: abalink exited with %d' % (mode, rc))
            worst = 1
            continue
        with open(log_path) as log:
            for line in log:
                if line.startswith('step '):
                    print('mode %d: %s' % (mode, line.rstrip()))
        worst = max(worst, judge(csv_path, log_path, mode))
    return worst


if __name__ == '__main__':
    sys.exit(main())
