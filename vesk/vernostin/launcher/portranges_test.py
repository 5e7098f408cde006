"""Checks portranges.py: runs side by side never hold the same slot, a slot
comes free when its holder ends however it ends, and a draw waits for one.

    python3 portranges_test.py
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import portranges  # noqa: E402

BAND = (20000, 20600)  # three slots of two ranges of 100
CHILD = '''
import sys, time
sys.path.insert(0, %r)
import portranges
portranges.LOCKS = %r
print(portranges.Holder().draw(%r, 100, 2)[0][0], flush=True)
time.sleep(600)
'''


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def child_draw(locks):
    """A run in a process of its own that holds its slot until killed; its
    first port."""
    proc = subprocess.Popen([sys.executable, '-c', CHILD % (HERE, locks, BAND)],
                            stdout=subprocess.PIPE, text=True)
    return proc, int(proc.stdout.readline())


def main():
    locks = tempfile.mkdtemp(prefix='portranges-test-')
    portranges.LOCKS = os.path.join(locks, 'slots')
    child = None
    try:
        a = portranges.Holder()
        ranges = a.draw(BAND, 100, 2)
        check(ranges[1][0] == ranges[0][1] + 1 and ranges[1][1] - ranges[0][0] == 199,
              'not two adjacent ranges of 100: %s' % ranges)
        child, child_base = child_draw(portranges.LOCKS)
        b = portranges.Holder()
        bases = [ranges[0][0], child_base, b.draw(BAND, 100, 2)[0][0]]
        check(sorted(bases) == [20000, 20200, 20400], 'slots shared or outside: %s' % bases)
        try:
            portranges.Holder().draw(BAND, 100, 2, wait_s=0)
            check(False, 'a fourth run got a slot')
        except portranges.Exhausted:
            pass

        # The child is killed: its slot is free at once.
        child.send_signal(signal.SIGKILL)
        child.wait()
        child = None
        c = portranges.Holder()
        check(c.draw(BAND, 100, 2, wait_s=0)[0][0] == child_base, 'the killed run\'s slot stays held')

        # A holder that draws again lets go of its slot first.
        a_base = a.ranges[0][0]
        check(a.draw(BAND, 100, 2, wait_s=0)[0][0] == a_base, 'a second draw found no slot')

        # Every slot held: a draw waits until one is let go.
        got = []
        waiter = threading.Thread(target=lambda: got.append(
            portranges.Holder().draw(BAND, 100, 2, wait_s=30)[0][0]))
        started = time.monotonic()
        waiter.start()
        time.sleep(1.0)
        check(not got, 'a draw took a held slot')
        b_base = b.ranges[0][0]
        b.release()
        waiter.join(30)
        check(got == [b_base], 'the waiting draw got %s, not the slot let go (%d)' % (got, b_base))
        check(time.monotonic() - started < 10, 'the waiting draw took too long')
    finally:
        if child:
            child.kill()
            child.wait()
        shutil.rmtree(locks, ignore_errors=True)
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
