"""The walk-throughs of the page reference (docs/page-api.md) run against
two real helpers A and B: the helpers start as twohelpers.py starts them
(a data root each, the test adapters on loopback, the settings written with
bin/regtool), with virtual devices, a camera clip, a virtual desktop for A's
screen sharing and a texturesink as each page's 3D plugin; walkthrough.mjs
then reads the walk-throughs from the reference itself, sends their
messages and checks the answers they name.

    python3 walkthrough.py --bindir <build>/bin [--node <node>] [--keep]
                           [--only NAME]... [--verbose]

--only runs the named walk-throughs alone (with "greeting" first and
"goodbye" last, which open and close the pages' connections; those that go
on with a call need the walk-through that made it); --verbose prints every
message the pages receive.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import callmedia
import endtoend
import sharecall
import twohelpers
from endtoend import Failure, check

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, '..', '..', '..', 'docs', 'page-api.md')
JIDS = ('alice@example.org/a', 'bob@example.org/b')
# The picker's answer in a helper without a screen to show it on: the first
# entry of its list, the desktop.
PICKER_CHOICE = 'entry:0'
ROOTS = []  # the folder of the data roots, kept when the run fails


def fixtures(work):
    """A microphone tone, the camera clip (1 s, played in a loop) and the
    virtual desktop: the devices both helpers find."""
    mic = os.path.join(work.root, 'mic.wav')
    callmedia.write_wav(mic, 8000 * np.sin(2 * np.pi * 440 * np.arange(callmedia.RATE)
                                           / callmedia.RATE))
    clip = os.path.join(work.root, 'clip.y4m')
    callmedia.write_clip(clip, seconds=1)
    cameras = os.path.join(work.root, 'cameras.json')
    callmedia.camera_fixture(cameras, clip)
    desktop, _ = sharecall.write_desktop_variants(work.root)
    return mic, cameras, desktop


def run(args):
    tempfile.tempdir = tempfile.mkdtemp(prefix='vesk-walkthrough-')
    ROOTS.append(tempfile.tempdir)
    work = endtoend.Home()
    homes, helpers, sinks = [], [], []
    try:
        adapters = os.path.join(work.root, 'adapters')
        with open(adapters, 'w') as f:
            f.write('vtest0 127.0.0.1/8\n')
        mic, cameras, desktop = fixtures(work)
        ranges = twohelpers.draw_ranges()
        for i, side in enumerate('AB'):
            home = twohelpers.make_home(i, adapters)
            audio = os.path.join(work.root, 'audio-%s.json' % side)
            callmedia.audio_fixture(audio, mic, os.path.join(home.root, 'spk.wav'), 40)
            home.env['VESK_AUDIO_FIXTURE'] = audio
            home.env['VESK_CAMERA_FIXTURE'] = cameras
            home.env['VESK_DESKTOP_FIXTURE'] = desktop
            home.env.pop('DISPLAY', None)
            # The effects need the installation folder; the picker answers
            # with the desktop.
            for name, value in (('install_dir', os.path.join(home.root, 'install')),
                                ('window_picker_choice', PICKER_CHOICE)):
                subprocess.run([os.path.join(args.bindir, 'regtool'), 'set-string',
                                twohelpers.SETTINGS_KEY, name, value],
                               env=home.env, check=True)
            homes.append(home)
        names = ['vesk-walk-%d-%s' % (os.getpid(), side) for side in 'AB']
        sinks = [twohelpers.TextureSink(name, os.path.join(work.root, 'png-%s' % side),
                                        ['--png-every', '1000000'], home.env)
                 for name, side, home in zip(names, 'AB', homes)]
        plan = {
            'reference': os.path.abspath(REFERENCE),
            'pages': {side: {'portFile': home.port_file('veskhost_ws_port'), 'jid': jid,
                             'sink': sink, 'minPort': low, 'maxPort': high}
                      for side, home, jid, sink, (low, high)
                      in zip('AB', homes, JIDS, names, ranges)},
            'only': args.only or [],
            'verbose': args.verbose,
        }
        plan_path = os.path.join(work.root, 'plan.json')
        with open(plan_path, 'w') as f:
            json.dump(plan, f)
        helpers = [endtoend.start_helper(home) for home in homes]
        command = endtoend.node_command(os.path.join(HERE, 'walkthrough.mjs')) + [plan_path]
        started = time.monotonic()
        result = subprocess.run(command, capture_output=True, text=True, timeout=200)
        print(result.stdout.rstrip(), flush=True)
        check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
              'the walk-throughs failed (above)%s' % (':\n' + result.stderr if result.stderr
                                                     else ''))
        print('walk-throughs took %.1f s' % (time.monotonic() - started), flush=True)
        # The last walk-through closed the pages: both helpers end by
        # themselves.
        for helper, home in zip(helpers, homes):
            helper.expect_exit(0)
            endtoend.check_port_files_gone(home)
    finally:
        for helper in helpers:
            helper.stop()
        for sink in sinks:
            sink.stop()
    return work, homes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('--keep', action='store_true',
                        help='keep the data roots (logs) of a passing run')
    parser.add_argument('--only', action='append', metavar='NAME',
                        help='only this walk-through (with the greeting and the goodbye)')
    parser.add_argument('--verbose', action='store_true',
                        help='print every message the pages receive')
    args = parser.parse_args()
    # The start-up code of the two-helper calls reads its options there.
    twohelpers.ARGS = endtoend.ARGS = args
    endtoend.need_node()
    try:
        work, homes = run(args)
    except Failure as e:
        print('FAIL walk-throughs (data roots kept in %s): %s' % (' '.join(ROOTS), e))
        return 1
    if args.keep:
        print('data roots in %s' % ' '.join(ROOTS))
    else:
        for home in [work] + homes:
            home.cleanup()
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    print('PASS walk-throughs')
    return 0


if __name__ == '__main__':
    sys.exit(main())
