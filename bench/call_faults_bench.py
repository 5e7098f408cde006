#!/usr/bin/python3
"""The call of call_bench.py when the machine hiccups, from a release build:
the same 30 s G722 and VP8 call between two helpers run idle, beside busy
loops of twice the cores the run may use, and with helper B stopped
(SIGSTOP) for 1.5 s ten seconds in (twohelpers.py --bench --faults). For
each it prints the audio periods the virtual devices dropped (microphones)
and played as silence (speakers), mouth-to-ear each way (median and 95th
percentile), the share of the camera's frames each page drew, each way's
frames captured, sent on the wire, decoded, let go by the texture channel
while the page's plugin was behind and drawn, and how long speech stayed
garbled after the freeze (the end of the garbled windows of speech before
the first clean one that 2 s of clean windows follow; clean: correlating at
0.7 or more, within 50 ms of the delay before the freeze); each figure as a
ratio to the idle call's (the idle and hog calls are measured at the same
instant of the call). Build as for call_bench.py, then:

    /usr/bin/python3 bench/call_faults_bench.py --bindir build-rel/bin
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher', 'twohelpers.py')

if __name__ == '__main__':
    os.execv(sys.executable, [sys.executable, SCRIPT, '--bench', '--faults'] + sys.argv[1:])
