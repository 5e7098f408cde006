#!/usr/bin/python3
"""Calls between two helpers of a release build, measured: two G722 and
VP8 640x400x30 calls of 30 s (twohelpers.py --bench), the first on the
virtual devices, the second on a sound server for each helper, whose script
prints mouth-to-ear (2 s windows against the engines' own floor),
capture-to-render per frame number (against one frame interval plus the
render delay), frames rendered over the camera's rate and the CPU of each
helper by thread name, where the time goes (A's microphone stream, B's
speaker stream, the helpers' own share), and last the two calls side by
side: the sound server's mouth-to-ear and shares against the virtual
devices'. Figures only from a release build:

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF
    cmake --build build-rel --target veskhost texturesink srtpunprotect regtool
    /usr/bin/python3 bench/call_bench.py --bindir build-rel/bin
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher', 'twohelpers.py')

if __name__ == '__main__':
    os.execv(sys.executable, [sys.executable, SCRIPT, '--bench'] + sys.argv[1:])
