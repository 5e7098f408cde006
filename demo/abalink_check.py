#!/usr/bin/python3
"""Judges an abalink run: every step of the bottleneck settles (avBw within
+-10 %) within 10 s, avBw never exceeds 1.3 x the bottleneck for more than
2 s after settling, and the Congestion / No congestion lines appear where
the CSV shows the rate falling / rising.

    abalink_check.py CSV LOG
"""
import sys

import numpy as np


def main():
    csv_path, log_path = sys.argv[1], sys.argv[2]
    data = np.genfromtxt(csv_path, delimiter=',', names=True)
    t, bn, av = data['time'], data['bottleneck'], data['avbw']
    failures = []
    change = np.flatnonzero(np.diff(bn) != 0) + 1
    starts = np.concatenate(([0], change))
    ends = np.concatenate((change, [len(t)]))
    for s, e in zip(starts, ends):
        seg_t, seg_bn, seg_av = t[s:e], bn[s:e], av[s:e]
        inside = np.abs(seg_av - seg_bn) <= 0.1 * seg_bn
        if not inside.any():
            failures.append('step at %.1f s never settles' % seg_t[0])
            continue
        k = int(np.argmax(inside))
        settle = seg_t[k] - seg_t[0]
        if settle > 10:
            failures.append('step at %.1f s settles after %.1f s' % (seg_t[0], settle))
        over = seg_av[k:] > 1.3 * seg_bn[k:]
        dt = np.diff(seg_t[k:], prepend=seg_t[k])
        if (dt * over).sum() > 2:
            failures.append('step at %.1f s above 1.3 x for %.1f s' % (seg_t[0], (dt * over).sum()))
        print('step at %5.1f s (%7.0f bit/s): settled after %4.1f s' % (seg_t[0], seg_bn[0], settle))
    log = open(log_path).read()
    falls = (np.diff(av) < 0).any()
    rises = (np.diff(av) > 0).any()
    if falls and 'Congestion :' not in log:
        failures.append('the rate falls but no "Congestion" line')
    if rises and 'No congestion' not in log:
        failures.append('the rate rises but no "No congestion" line')
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
