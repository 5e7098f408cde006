#!/usr/bin/python3
"""Two helpers of a release build that run for long, measured: one G722 and
VP8 640x400x30 call of 30 minutes with each helper's RSS and open
descriptors every 10 s (growth an hour after the first minute); then 50
calls of 10 s in a row in one pair of helpers, RSS and descriptors after
each (growth a call after the third); then 50 calls that pages start and
leave half set up, closing their connections (the same figures). Options
(--minutes, --calls, --call-seconds, --half-calls) as
vesk/vernostin/launcher/callsoak.py takes them; its --check is the CTest
test veskhost_call_soak. Figures only from a release build:

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF
    cmake --build build-rel --target veskhost texturesink regtool
    /usr/bin/python3 bench/soak_bench.py --bindir build-rel/bin
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher', 'callsoak.py')

if __name__ == '__main__':
    os.execv(sys.executable, [sys.executable, SCRIPT] + sys.argv[1:])
