"""What a check does when a tool, a server or anything else it needs is
missing, written once for every check script (demo/ and the end-to-end
scripts alike).

A check that cannot run ends with exit status 77, CTest's skip (every
script test is registered with), and says what is
missing; it never exits 0 for a check it did not make. A check that can run
only in part says which parts it left out and why, runs the rest, and ends
with 77 when the rest passed. Where every check must run (CI=true, or
VESK_REQUIRE_ALL=1; .ci/run sets the latter) the same cases fail the run at
once with status 1, naming what is missing.

    testneeds.need_tools("tshark", "tcpdump")        # the whole check
    if testneeds.have_tools("the RTX checks", "tshark"):
        ...                                          # one part of it
    testneeds.left_out("the STUN call", "coturn did not start: ...")
    return testneeds.outcome()                       # 0, or 77 with parts left out

Deep in a check, where a server is started, testneeds.Missing says that a
program is not installed (raise_unless_tools()) or that a server did not
start, with its own words; the check's main turns it into skip() or, for
one case of many, left_out().
"""
import os
import shutil
import subprocess
import sys

SKIPPED = 77

# The parts left out so far: (part, why).
LEFT_OUT = []


def required():
    """True where a check that cannot run must fail: CI is "true" or "1",
    or VESK_REQUIRE_ALL is set to anything but "" or "0"."""
    if os.environ.get("VESK_REQUIRE_ALL", "") not in ("", "0"):
        return True
    return os.environ.get("CI", "").lower() in ("true", "1")


def _fail(text):
    print("FAIL: %s; every check must run here (CI=true or VESK_REQUIRE_ALL=1)" % text,
          flush=True)
    sys.exit(1)


def missing_tools(*names):
    """Those of |names| that are not programs on PATH."""
    return [name for name in names if shutil.which(name) is None]


def not_installed(names):
    return "%s %s not installed" % (", ".join(names), "is" if len(names) == 1 else "are")


def skip(why):
    """Ends a check that cannot run at all: status 77 (1 where every check
    must run), saying |why|."""
    if required():
        _fail("the check cannot run: %s" % why)
    print("SKIPPED: %s" % why, flush=True)
    sys.exit(SKIPPED)


def need_tools(*names):
    """Ends the check as skip() does unless every one of |names| is on PATH."""
    missing = missing_tools(*names)
    if missing:
        skip(not_installed(missing))


class Missing(Exception):
    """A program the check needs is not installed, or a server it needs is
    installed but did not start: the message says which, and why."""


def raise_unless_tools(*names):
    """Raises Missing unless every one of |names| is on PATH."""
    missing = missing_tools(*names)
    if missing:
        raise Missing(not_installed(missing))


def left_out(part, why):
    """Records that |part| of the check is left out for |why| (where every
    check must run: fails at once)."""
    if required():
        _fail("%s cannot run: %s" % (part, why))
    if (part, why) not in LEFT_OUT:
        print("LEFT OUT: %s: %s" % (part, why), flush=True)
        LEFT_OUT.append((part, why))


def have_tools(part, *names):
    """True when every one of |names| is on PATH; otherwise |part| is left
    out (left_out()) and False."""
    missing = missing_tools(*names)
    if missing:
        left_out(part, not_installed(missing))
        return False
    return True


def outcome():
    """The status of a check whose own checks passed: 0, or 77 when parts
    were left out (printed again, all together)."""
    if not LEFT_OUT:
        return 0
    print("SKIPPED in part: left out %s" % "; ".join("%s (%s)" % p for p in LEFT_OUT),
          flush=True)
    return SKIPPED


def stop_server(proc, timeout=10):
    """Ends a test server the check started: asked to end, killed when it
    has not ended within |timeout| s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
