"""Port ranges that no other run on this machine holds at the same time.

The band is cut into slots of |count| ranges of |size| ports each. A slot is
held through an exclusive lock on a file of its own in a folder every run of
the machine shares (LOCKS); the kernel lets go of the lock when its holder
closes it or ends, however it ends, so a slot never stays taken by a run
that is gone. Two runs side by side therefore never draw the same ports, and
one run's capture check never reads the other's packets.

    holder = portranges.Holder()
    ranges = holder.draw((20000, 30000), 100, 2)   # [(low, high), (low, high)]
"""

import errno
import fcntl
import os
import random
import stat
import time

# Shared by every user of the machine: the folder is writable by all and
# sticky, the files readable by all (a lock needs no more).
LOCKS = '/tmp/vesk-port-ranges'
WAIT_S = 300.0  # every slot taken: how long a draw waits for one
POLL_S = 0.5


class Exhausted(Exception):
    pass


def _folder():
    try:
        os.mkdir(LOCKS, 0o1777)
        os.chmod(LOCKS, 0o1777)  # past the umask
    except FileExistsError:
        pass
    # A name in /tmp anyone may take first: only a real folder will do.
    if not stat.S_ISDIR(os.lstat(LOCKS).st_mode):
        raise Exhausted('%s is not a folder' % LOCKS)
    return LOCKS


def _try_lock(path):
    """An open descriptor holding the lock of |path|, or None when another
    holds it."""
    fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as e:
        os.close(fd)
        if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return None
        raise
    return fd


class Holder:
    """The ranges of one run, one slot at a time: a draw lets go of the slot
    the holder drew before."""

    def __init__(self):
        self.fd = None
        self.ranges = None

    def draw(self, band, size, count, wait_s=WAIT_S):
        """|count| adjacent ranges of |size| ports within |band| (low
        inclusive, high exclusive), from a slot no other run holds, as
        (low, high) pairs, both inclusive."""
        self.release()
        step = size * count
        bases = list(range(band[0], band[1] - step + 1, step))
        folder = _folder()
        deadline = time.monotonic() + wait_s
        while True:
            random.shuffle(bases)
            for base in bases:
                fd = _try_lock(os.path.join(folder, '%d-%d.lock' % (base, base + step - 1)))
                if fd is not None:
                    self.fd = fd
                    self.ranges = [(base + i * size, base + (i + 1) * size - 1)
                                   for i in range(count)]
                    return self.ranges
            if time.monotonic() >= deadline:
                raise Exhausted('every port range of %d-%d is held by another run (%s)'
                                % (band[0], band[1] - 1, folder))
            time.sleep(POLL_S)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
        self.fd = None
        self.ranges = None
