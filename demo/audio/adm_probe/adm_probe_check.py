#!/usr/bin/python3
# Checks an adm_probe run over a loopback fixture: finds where the played
# audio comes back in the recording (cross-correlation), maps each played
# 10 ms block to the recorded block that holds it, and compares the median
# time from hand-out to receipt with the reported total delay plus the echo
# path (within 15 ms).
#
#   adm_probe_check.py play.raw rec.raw blocks.txt [echo_ms] [play_channels] [rate]
import sys

import numpy as np

echo = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
chans = int(sys.argv[5]) if len(sys.argv) > 5 else 2
block = (int(sys.argv[6]) if len(sys.argv) > 6 else 48000) // 100
play = np.fromfile(sys.argv[1], dtype='<i2').reshape(-1, chans)[:, 0].astype(float)
rec = np.fromfile(sys.argv[2], dtype='<i2').astype(float)
lines = [l.split() for l in open(sys.argv[3])]
tp = {int(l[2]): int(l[1]) for l in lines if l[0] == 'play'}
tr = {int(l[2]): (int(l[1]), int(l[4])) for l in lines if l[0] == 'rec'}
n = min(len(play), len(rec))
size = 1 << int(np.ceil(np.log2(2 * n)))
corr = np.fft.irfft(np.fft.rfft(rec[:n], size) * np.conj(np.fft.rfft(play[:n], size)), size)
lag = int(np.argmax(corr[:n]))
diffs = []
for i in range(len(play) // block):
    j = (i * block + lag) // block
    if i in tp and j in tr:
        diffs.append((tr[j][0] - tp[i]) / 1e6)
total = float(np.median([v[1] for v in tr.values()]))
median = float(np.median(diffs))
print("lag %.1f ms, median hand-out to receipt %.1f ms, median total delay %.1f ms"
      % (lag * 10.0 / block, median, total))
ok = abs(median - (total + echo)) <= 15
print("OK" if ok else "MISMATCH")
sys.exit(0 if ok else 1)
