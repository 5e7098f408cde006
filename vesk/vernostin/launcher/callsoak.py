"""Two helpers that run for long: what each keeps in memory and descriptors
over one long call, over many calls in a row, and over calls that pages
leave half set up. Each helper's resident set (VmRSS of /proc) and count of
open descriptors (and its CPU seconds) are sampled. The calls are G722 and
VP8 at 640x400x30 between two real helpers on loopback, as twohelpers.py
--media makes them, each page drawing the other side's camera into a
texturesink of its own (Fixtures: the speakers play into nothing, the
camera loops a short clip).

    python3 callsoak.py --bindir <build>/bin [--node <node>] [--keep]
                        [--minutes N] [--calls M] [--call-seconds S]
                        [--half-calls K] [--check]

Without --check (the soak benchmark, bench/soak_bench.py): one call of N
minutes (default 30) in a fresh pair, RSS and descriptors every 10 s, with
the growth an hour after the first minute; then, in another pair, M calls in
a row (default 50) of S seconds (default 10), RSS and descriptors after
each, with the growth a call after the third; then in the same pair K calls
(default 50) that a page starts, describes and leaves without accepting or
ending them, closing its connection, with the same figures. --minutes 0
skips the long call, --calls 0 the calls in a row.

--check (the CTest test, on a release build) is the short form: 10 calls of
3 s and 10 half set up calls; it fails when a helper holds more descriptors
after the last call than after the third, or after the half set up calls
than before them, or when its RSS after the last call exceeds that after
the third by more than 2 MB (after the half set up calls: that before them).
Both forms fail when a helper does not log the end of each session that a
closed connection left.
"""

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import callmedia
import endtoend
import twohelpers
from endtoend import Failure, check

HERE = os.path.dirname(os.path.abspath(__file__))
SIDES = twohelpers.SIDES
SAMPLE_S = 10          # the long call's sampling period
FIRST_MINUTE_S = 60    # start-up and the first call's lazily built state
SETTLE_S = 1.0         # after a call ends: what it posted to other threads runs
# A descriptor a call left may still be on its way to its close (a closed
# page's connection, a thread's wake-up, ended on the helper's own time):
# a count above the last pause's is read again until it comes down, for as
# long at most, so that only one that stays counts.
DESCRIPTOR_SETTLE_S = 5.0
CLIP_S = 2             # the camera's clip, played in a loop
CHECK_LIMIT_KB = 2048  # --check: RSS a helper may gain after the third call
GOAL_KB_PER_HOUR = 1024
GOAL_KB_PER_CALL = 20


def note(text):
    print(text)
    sys.stdout.flush()


# RSS, its shared part and its pages of files in kB: what the process
# shares is the frame buffers of its renderers, mapped by the 3D plugin (here
# texturesink) too; the pages of files are its code and libraries as far as
# they have run, so what grows beyond them is the heap and the stacks.
Sample = collections.namedtuple('Sample', 'rss shared file fds cpu')


def memory(pid):
    """Sample of process |pid|: VmRSS, RssShmem and RssFile in kB, open descriptors,
    CPU seconds (user and system) so far."""
    status = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            name, _, value = line.partition(':')
            if name in ('VmRSS', 'RssShmem', 'RssFile'):
                status[name] = int(value.split()[0])
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    return Sample(status['VmRSS'], status['RssShmem'], status['RssFile'],
                  len(os.listdir('/proc/%d/fd' % pid)), cpu)


def describe(figures):
    return '; '.join('%s %d kB (%d shared, %d of files), %d fds, %.1f CPU s'
                     % (side, f.rss, f.shared, f.file, f.fds, f.cpu)
                     for side, f in zip(SIDES, figures))


class Fixtures:
    """What every pair shares: the adapter list, each side's phrases as its
    microphone, a speaker that plays into nothing (a WAV of a long call
    would fill the disk, and nothing here listens), and a short camera clip
    that the camera plays in a loop."""

    def __init__(self):
        tempfile.tempdir = tempfile.mkdtemp(prefix='vesk-call-soak-')
        twohelpers.ROOTS.append(tempfile.tempdir)
        self.work = endtoend.Home()
        self.adapters = os.path.join(self.work.root, 'adapters')
        with open(self.adapters, 'w') as f:
            f.write('vtest0 127.0.0.1/8\n')
        scratch = os.path.join(self.work.root, 'speech')
        os.makedirs(scratch)
        self.audio = []
        for i, side in enumerate(SIDES):
            mic = os.path.join(self.work.root, 'mic-%s.wav' % side)
            callmedia.write_phrases(mic, i, scratch)
            path = os.path.join(self.work.root, 'audio-%s.json' % side)
            with open(path, 'w') as f:
                json.dump({'endpoints': [
                    {'id': 'spk', 'name': 'Call Speakers', 'flow': 'render',
                     'rate': callmedia.RATE, 'channels': 1, 'sink': {'type': 'none'},
                     'buffer_ms': 80},
                    {'id': 'mic', 'name': 'Call Microphone', 'flow': 'capture',
                     'rate': callmedia.RATE, 'channels': 1,
                     'source': {'type': 'wav', 'path': mic, 'loop': True}, 'buffer_ms': 80}]},
                    f)
            self.audio.append(path)
        clip = os.path.join(self.work.root, 'clip.y4m')
        callmedia.write_clip(clip, CLIP_S)
        self.cameras = os.path.join(self.work.root, 'cameras.json')
        callmedia.camera_fixture(self.cameras, clip)


class Pair:
    """Two fresh helpers, A and B, with the fixtures and a texturesink for
    each page; the pages' client (callclient.mjs) runs one plan."""

    def __init__(self, fixtures, name):
        self.folder = os.path.join(fixtures.work.root, name)
        os.makedirs(self.folder)
        self.homes, self.sinks, self.helpers, self.client = [], [], [], None
        for i in (0, 1):
            home = twohelpers.make_home(i, fixtures.adapters)
            home.env['VESK_AUDIO_FIXTURE'] = fixtures.audio[i]
            home.env['VESK_CAMERA_FIXTURE'] = fixtures.cameras
            subprocess.run([os.path.join(ARGS.bindir, 'regtool'), 'set-string',
                            twohelpers.SETTINGS_KEY, 'install_dir',
                            os.path.join(home.root, 'install')], env=home.env, check=True)
            self.homes.append(home)
        self.ranges = twohelpers.draw_ranges()
        self.names = ['soak-%d-%s%s' % (os.getpid(), name[0], side) for side in SIDES]
        # No PNG: the sinks only count what they are given.
        self.sinks = [twohelpers.TextureSink(sink, os.path.join(self.folder, 'png-%s' % side),
                                             [], home.env)
                      for sink, side, home in zip(self.names, SIDES, self.homes)]
        self.helpers = [endtoend.start_helper(home) for home in self.homes]
        self.pids = [h.proc.pid for h in self.helpers]

    def start(self, calls, pause):
        plan = {
            'helpers': [{'portFile': self.homes[i].port_file('veskhost_ws_port'), 'jid': jid,
                         'minPort': self.ranges[i][0], 'maxPort': self.ranges[i][1]}
                        for i, jid in enumerate(('alice@example.org/a', 'bob@example.org/b'))],
            'exps': ['gii', 'wv'], 'lumetVersion': '0.1.44.0',
            'calls': calls, 'pause': pause,
            'report': os.path.join(self.folder, 'report.json'),
        }
        path = os.path.join(self.folder, 'plan.json')
        with open(path, 'w') as f:
            json.dump(plan, f)
        self.output = []
        command = endtoend.node_command(os.path.join(HERE, 'callclient.mjs')) + [path]
        self.client = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True)

    def line(self):
        """The client's next line ('' at its end), kept for the report."""
        line = self.client.stdout.readline()
        self.output.append(line)
        return line

    def go_on(self):
        self.client.stdin.write('\n')
        self.client.stdin.flush()

    def finish(self):
        """The client's end: it printed "ok", the helpers ended by themselves."""
        rest = self.client.stdout.read()
        self.output.append(rest)
        code = self.client.wait(60)
        text = ''.join(self.output)
        check(code == 0 and text.strip().endswith('ok'), 'the pages failed:\n%s' % text)
        for helper in self.helpers:
            helper.expect_exit(0)

    def sample(self):
        return [memory(pid) for pid in self.pids]

    def stop(self):
        if self.client and self.client.poll() is None:
            self.client.kill()
            self.client.wait()
        for helper in self.helpers:
            helper.stop()
        for sink in self.sinks:
            sink.stop()


def media_call(sid, seconds, sinks):
    return {'sid': sid, 'forward': 'all', 'expect': 'local',
            'media': {'audio': 'G722', 'video': 'VP8', 'seconds': seconds, 'sinks': sinks},
            'texts': ['%s from alice' % sid, '%s from bob' % sid]}


def half_call(sid):
    return {'sid': sid, 'half': True, 'media': {'audio': 'G722', 'video': 'VP8'}}


def slope(samples):
    """Least-squares slope of [(x, kB)] in kB a unit of x."""
    n = len(samples)
    if n < 2:
        return float('nan')
    mt = sum(t for t, _ in samples) / n
    mv = sum(v for _, v in samples) / n
    den = sum((t - mt) ** 2 for t, _ in samples)
    return sum((t - mt) * (v - mv) for t, v in samples) / den if den else float('nan')


def fit_per_hour(samples):
    """Least-squares slope of [(seconds, kB)] in kB an hour."""
    return slope(samples) * 3600


def long_call(fixtures, minutes):
    """One call of |minutes|; RSS and descriptors every SAMPLE_S."""
    seconds = int(minutes * 60)
    pair = Pair(fixtures, 'long')
    try:
        started = time.monotonic()
        samples = [(0.0, pair.sample())]
        pair.start([media_call('long1', seconds, pair.names)], pause=False)
        done = threading.Event()

        def read():
            while pair.line():
                pass
            done.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        while not done.wait(SAMPLE_S - (time.monotonic() - started) % SAMPLE_S):
            t = time.monotonic() - started
            try:
                figures = pair.sample()
            except OSError:
                break
            samples.append((t, figures))
            note('soak long call %6.0f s: %s' % (t, describe(figures)))
        reader.join()
        pair.finish()
    finally:
        pair.stop()
    after = [(t, f) for t, f in samples if t >= FIRST_MINUTE_S]
    check(len(after) >= 2, 'the long call gave %d samples after its first minute' % len(after))
    (t0, first), (t1, last) = after[0], after[-1]
    for i, side in enumerate(SIDES):
        series = [(t, f[i].rss) for t, f in after]
        fds = [f[i].fds for _, f in after]
        own = [(t, f[i].rss - f[i].shared) for t, f in after]
        per_hour = (last[i].rss - first[i].rss) / (t1 - t0) * 3600
        note('soak long call %s: RSS %d kB at %.0f s, %d kB at %.0f s (peak %d kB): %+.0f kB an '
             'hour from end to end (%+.2f %% of the RSS at %.0f s), %+.0f kB an hour fitted '
             '(goal <= %d); without the frame buffers shared with the sink (%d..%d kB) %+.0f kB '
             'an hour from end to end, %+.0f fitted; descriptors %d..%d; CPU %.3f s a second'
             % (side, first[i].rss, t0, last[i].rss, t1, max(v for _, v in series), per_hour,
                100.0 * per_hour / first[i].rss, t0, fit_per_hour(series), GOAL_KB_PER_HOUR,
                min(f[i].shared for _, f in after), max(f[i].shared for _, f in after),
                (own[-1][1] - own[0][1]) / (t1 - t0) * 3600, fit_per_hour(own),
                min(fds), max(fds), (last[i].cpu - first[i].cpu) / (t1 - t0)))


def calls_in_a_row(fixtures, count, seconds, halves):
    """|count| calls of |seconds| in one pair, then |halves| half set up
    calls; returns the samples (the greeting's first, then one a call) and
    the number of full calls."""
    pair = Pair(fixtures, 'row')
    calls = [media_call('r%d' % (i + 1), seconds, pair.names) for i in range(count)]
    calls += [half_call('h%d' % (i + 1)) for i in range(halves)]
    samples = []
    try:
        pair.start(calls, pause=True)
        started = time.monotonic()
        while True:
            line = pair.line()
            if not line:
                break
            if not line.startswith('paused after '):
                continue
            after = line.split()[-1]
            time.sleep(SETTLE_S)
            figures = pair.sample()
            if samples:
                before = samples[-1][1]
                until = time.monotonic() + DESCRIPTOR_SETTLE_S
                while any(f.fds > b.fds for f, b in zip(figures, before)) and \
                        time.monotonic() < until:
                    time.sleep(0.2)
                    figures = pair.sample()
            samples.append((after, figures))
            note('soak %-8s %6.0f s: %s' % (after, time.monotonic() - started,
                                             describe(figures)))
            pair.go_on()
        pair.finish()
        # Each session a closed connection left is ended, and says so.
        for side, helper in zip(SIDES, pair.helpers):
            output = helper.output()
            left = [c['sid'] for c in calls if c.get('half') and
                    'Terminating session %s for dead connection' % c['sid'] not in output]
            check(not left, 'helper %s did not end the sessions %s of closed connections'
                  % (side, ' '.join(left)))
    finally:
        pair.stop()
    check(len(samples) == 1 + len(calls), 'the pages paused %d times for %d calls'
          % (len(samples), len(calls)))
    return samples


def row_figures(samples, count, seconds, strict):
    """Growth a call after the third, descriptors, CPU; |strict| fails beyond
    the bounds of the check."""
    failed = []
    greeting = samples[0][1]
    full = [f for _, f in samples[1:count + 1]]
    halves = [f for _, f in samples[count + 1:]]
    for i, side in enumerate(SIDES):
        before, first, third, last = greeting[i], full[0][i], full[2][i], full[-1][i]
        per_call = (last.rss - third.rss) / (count - 3)
        fitted = slope([(n, f[i].rss) for n, f in enumerate(full[2:], 3)])
        note('soak %d calls %s: RSS %d kB before the first, %d after it, %d after the third, %d '
             'after the last: %+.1f kB a call after the third (%+.3f %% of the RSS after the '
             'third; goal <= %d kB), %+.1f kB a call fitted from the third on; descriptors %d '
             'before, %d after the first, %d after the third, %d after the last; CPU %.3f s a '
             'second of call'
             % (count, side, before.rss, first.rss, third.rss, last.rss, per_call,
                100.0 * per_call / third.rss, GOAL_KB_PER_CALL, fitted, before.fds, first.fds,
                third.fds, last.fds, (last.cpu - before.cpu) / (count * seconds)))
        if last.fds > third.fds:
            failed.append('helper %s holds %d descriptors after the last call, %d after the '
                          'third' % (side, last.fds, third.fds))
        if last.rss - third.rss > CHECK_LIMIT_KB:
            failed.append('helper %s: RSS %d kB after the last call, %d kB after the third'
                          % (side, last.rss, third.rss))
        if not halves:
            continue
        mid, end = halves[min(2, len(halves) - 1)][i], halves[-1][i]
        note('soak %d half set up calls %s: RSS %d kB before, %d after the third, %d after the '
             'last: %+.1f kB a call after the third; descriptors %d before, %d..%d between, %d '
             'after the last'
             % (len(halves), side, last.rss, mid.rss, end.rss,
                (end.rss - mid.rss) / max(len(halves) - 3, 1), last.fds,
                min(f[i].fds for f in halves), max(f[i].fds for f in halves), end.fds))
        if end.fds > last.fds:
            failed.append('helper %s holds %d descriptors after the half set up calls, %d '
                          'before them' % (side, end.fds, last.fds))
        if end.rss - last.rss > CHECK_LIMIT_KB:
            failed.append('helper %s: RSS %d kB after the half set up calls, %d kB before'
                          % (side, end.rss, last.rss))
    if strict:
        check(not failed, '; '.join(failed))
    for line in failed:
        note('beyond the check: ' + line)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('--keep', action='store_true',
                        help='keep the data roots (logs, fixtures) of a passing run')
    parser.add_argument('--check', action='store_true',
                        help='the short form: 10 calls of 3 s, 10 half set up calls, checked')
    parser.add_argument('--minutes', type=float, default=30,
                        help='length of the long call (0: none)')
    parser.add_argument('--calls', type=int, default=50, help='calls in a row')
    parser.add_argument('--call-seconds', type=int, default=10, help='length of each of them')
    parser.add_argument('--half-calls', type=int, default=50,
                        help='calls left half set up after them')
    ARGS = parser.parse_args()
    if ARGS.check:
        ARGS.minutes, ARGS.calls, ARGS.call_seconds, ARGS.half_calls = 0, 10, 3, 10
    check(ARGS.calls == 0 or ARGS.calls >= 4,
          '--calls must be 0 (none) or 4 or more: the growth is counted after the third')
    endtoend.ARGS = twohelpers.ARGS = ARGS
    endtoend.need_node()
    try:
        fixtures = Fixtures()
        if ARGS.minutes > 0:
            long_call(fixtures, ARGS.minutes)
        if ARGS.calls:
            samples = calls_in_a_row(fixtures, ARGS.calls, ARGS.call_seconds, ARGS.half_calls)
            row_figures(samples, ARGS.calls, ARGS.call_seconds, strict=ARGS.check)
    except Failure as e:
        print('FAIL call soak (data roots kept in %s): %s' % (' '.join(twohelpers.ROOTS), e))
        return 1
    if ARGS.keep:
        print('data roots in %s' % ' '.join(twohelpers.ROOTS))
    else:
        for root in twohelpers.ROOTS:
            shutil.rmtree(root, ignore_errors=True)
    print('PASS call soak')
    return 0


if __name__ == '__main__':
    sys.exit(main())
