#!/usr/bin/python3
"""Calls between two helpers of a release build over a faulty link
(vesk/vernostin/launcher/twohelpers.py's calls, netlink.py's link: each
helper in a network namespace of its own, root needed): UDP loss at random,
delay and jitter, with the codec sets a page may offer beside the chosen
codecs ("plain"; "red": redundancy for audio; "red-ulpfec": that and "red"
with "ulpfec" for video). For each call and way it prints

  - speech: the median normalised correlation (NCC) and SNR of 0.3 s windows,
    each aligned alone (the end-to-end checks' measure);
  - whole phrases, each aligned at one delay: their median NCC (a jitter
    buffer that stretches or skips within a phrase shows here);
  - mouth-to-ear: the median delay of the windows that align (NCC >= 0.5);
  - video: the frames drawn over those sent, the median PSNR of the saved
    frames and the share of them at 30 dB or more, the longest time without
    a new frame (freeze);
  - the bit rate each side sent (kbit/s on the wire, from the capture at A's
    link device, before the receiver's drops: what the sender sent).

Every row's perfect link (the same codec set, no loss, no delay) runs in
the same pass, so that each figure stands beside a same-run baseline.

--reorder draws each datagram's delay alone (datagrams overtake each
other); without it the wire filter keeps their order. --stages also prints,
each way, what each stage adds: the talker's microphone stream and the
hearer's speaker stream (medians by the devices' own timing), the voice
jitter buffer held and its target ("jb", "pjb" of the pages' statistics,
every 10 s), the lip-sync round's extra voice delay and the voice's and the
video's delays it compares (the engines' lines, logged at LS_INFO for the
call), and the video's capture to render.

    /usr/bin/python3 bench/call_network_bench.py --bindir build-release/bin \\
        [--loss 0,2,5,10] [--delay 0,50,150] [--jitter 0,20,60] \\
        [--offer plain,red,red-ulpfec] [--codec PCMU,G722] [--seconds 20] \\
        [--grid axes|full] [--repeat N] [--json out.json]

--grid axes (the default) varies one thing at a time from the perfect link:
each loss at no delay, each delay without jitter, each jitter at the
larger of its delay and 50 ms; --grid full runs every combination (jitter
only where it is at most the delay). Every call lasts --seconds (20).
--repeat runs the whole list again. With --baseline OTHER_BINDIR every row
is called with both builds, alternating which goes first, and printed for
each (the table then holds both, "before" the baseline's).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher')
sys.path.insert(0, LAUNCHER)

import numpy as np  # noqa: E402

import callmedia  # noqa: E402
import endtoend  # noqa: E402
import netlink  # noqa: E402
import twohelpers  # noqa: E402

CODECS = {'PCMU': 'm1', 'G722': 'm2'}


def numbers(text, kind=float):
    return [kind(v) for v in text.split(',') if v != '']


def conditions(args):
    """(loss, delay, jitter) of every call, the perfect link first."""
    rows = [(0.0, 0, 0)]
    if args.grid == 'full':
        for loss in args.loss:
            for delay in args.delay:
                for jitter in args.jitter:
                    if jitter <= delay:
                        rows.append((loss, delay, jitter))
    else:
        rows += [(loss, 0, 0) for loss in args.loss]
        rows += [(0.0, delay, 0) for delay in args.delay]
        rows += [(0.0, max(delay, 50), jitter) for jitter in args.jitter if jitter
                 for delay in [max([d for d in args.delay if d >= jitter] or [jitter])]]
    seen, out = set(), []
    for row in rows:
        if row not in seen:
            seen.add(row)
            out.append(row)
    return out


def sent_kbps(capture, ranges, seconds):
    """Each side's kbit/s on the wire (UDP payloads) over the call."""
    tshark = shutil.which('tshark')
    if not capture or not tshark:
        return [float('nan')] * 2
    result = subprocess.run([tshark, '-r', capture, '-n', '-T', 'fields', '-e', 'udp.srcport',
                             '-e', 'udp.length'], capture_output=True, text=True, timeout=120)
    sums = [0, 0]
    for line in result.stdout.splitlines():
        parts = line.split('\t')
        if len(parts) == 2 and parts[0] and parts[1]:
            port = int(parts[0])
            for side, (low, high) in enumerate(ranges):
                if low <= port <= high:
                    sums[side] += int(parts[1]) - 8
    return [8 * total / seconds / 1000.0 for total in sums]


def measure(spec, run, figures, mics):
    """The row's figures, each way (index: the side that hears)."""
    report = run['report']['media'][spec['sid']]
    times = {k: int(v) for k, v in report['times'].items()}
    start = times.get('streamready', times['streamon'])
    window = (start + 1e9, times['jt'])
    seconds = (window[1] - window[0]) / 1e9
    clocks, mics = twohelpers.call_clocks(run, mics)
    out = {'ways': []}
    for i, home in enumerate(run['homes']):
        other = 1 - i
        voice = figures['voice'][i] if figures else None
        phrase = callmedia.phrase_measure(home.spk, clocks[i][0]['spk'], mics[other][1],
                                          clocks[other][0]['mic'], window)
        video = figures['video'][i] if figures else None
        way = {'way': '%s>%s' % (twohelpers.SIDES[other], twohelpers.SIDES[i])}
        if voice:
            aligned = [w['delay_ms'] for w in voice['windows'] if w['peak'] >= 0.5]
            way.update(ncc=voice['peak'], snr=voice['snr_db'],
                       m2e=callmedia.percentile(aligned, 50) if aligned else float('nan'))
        if phrase:
            way['phrase'] = phrase['peak']
        if video:
            shown = sorted(ns for _, _, ns in video['updates'] if window[0] <= ns <= window[1])
            way['drawn'] = len(shown) / (seconds * callmedia.FPS)
            gaps = np.diff([window[0]] + shown + [window[1]]) / 1e6
            way['freeze_ms'] = float(np.max(gaps)) if len(gaps) else float('nan')
            psnrs = video['psnrs']
            way['psnr'] = float(np.median(psnrs)) if psnrs else float('nan')
            way['psnr30'] = (sum(1 for p in psnrs if p >= 30) / max(video['pngs'], 1))
            if video['delays_ms']:
                way['c2r'] = float(np.median(video['delays_ms']))
        out['ways'].append(way)
    for i, way in enumerate(out['ways']):
        way.update(stages(run, report, i))
    kbps = sent_kbps(run['capture'], run['ranges'], (times['jt'] - start) / 1e9)
    for i, way in enumerate(out['ways']):
        # What the other side sent is what this one hears.
        way['kbps'] = kbps[1 - i]
    link = run.get('link') or {}
    out['dropped'] = link.get('dropped')
    return out


# The lip-sync round's lines in the receiver's log (the engines' lines at
# LS_INFO, --stages): the video delay (jitter buffer, decoding, render), the
# voice's delay estimate and the extra delays the round asks of each.
SYNC_VIDEO = re.compile(r'Morva:Video delay \(JB \+ decoder\) is (-?\d+) ms')
SYNC_AUDIO = re.compile(r'Morva:Audio delay is: (-?\d+) for voice channel')
SYNC_SET = re.compile(r'Morva:Sync video delay (-?\d+) ms for video channel and audio delay '
                      r'(-?\d+) for audio channel')
# Rounds left out at the start: the streams' first seconds.
SYNC_SKIP = 2


def median_max(values):
    values = values[SYNC_SKIP:] if len(values) > SYNC_SKIP else values
    if not values:
        return float('nan'), float('nan')
    return float(np.median(values)), float(max(values))


def stages(run, report, side):
    """What each stage of the way that |side| hears adds: the microphone's
    stream at the other side and the speaker's stream here (the devices'
    own timing, medians; the virtual microphone's period, heard at once,
    counted in), the voice jitter buffer as the page's statistics tell it
    ("jb" held, "pjb" its target with the extra delay; every 10 s), the
    lip-sync round's extra delay of the voice and video delay target, and
    the video's capture to render."""
    out = {}
    talker = twohelpers.device_latencies(run['outputs'][1 - side]).get('capture')
    hearer = twohelpers.device_latencies(run['outputs'][side]).get('render')
    if talker:
        out['capture'] = talker[0] + twohelpers.VIRTUAL_PERIOD_MS
    if hearer:
        out['render'] = hearer[0]
    receivers = [r for stat in report['stats'].get(twohelpers.SIDES[side], [])
                 for r in stat['value'][1][0] if r.get('t') == 'r']
    for key in ('jb', 'pjb'):
        values = [int(r[key]) for r in receivers if key in r]
        if values:
            out[key] = float(np.median(values))
            out[key + '_max'] = float(max(values))
    log = run['outputs'][side]
    sets = SYNC_SET.findall(log)
    if sets:
        out['sync_video'], out['sync_video_max'] = median_max([int(v) for v, _ in sets])
        out['sync_audio'], out['sync_audio_max'] = median_max([int(a) for _, a in sets])
    for key, pattern in (('video_delay', SYNC_VIDEO), ('audio_delay', SYNC_AUDIO)):
        found = [int(v) for v in pattern.findall(log)]
        if found:
            out[key] = median_max(found)[0]
    return out


def one_call(work, adapters, mics, cameras, codec, offer, row, seconds, index, bindir,
             reorder=False, stages=False):
    loss, delay, jitter = row
    base = twohelpers.MEDIA_RUN[CODECS[codec]]
    net = {'loss': loss, 'delay_ms': delay, 'jitter_ms': jitter}
    if reorder and jitter:
        net['reorder'] = True
    spec = dict(base, sid='x%d' % index, seconds=seconds, offer=netlink.OFFERS[offer],
                net=net, psnr_low_share=1.0, update_share=0.0)
    if stages:
        # The engines' lines of lip-sync (once a second) reach the log.
        spec['settings'] = dict(spec.get('settings', {}), voice_loglevel='LS_INFO',
                                video_loglevel='LS_INFO')
    spec.pop('freeze', None)
    every = ['--png-every', '10']
    started = time.monotonic()
    twohelpers.ARGS.bindir = bindir
    try:
        run = twohelpers.run_media_call(work, adapters, mics, cameras, spec, [every, every])
    except twohelpers.Failure as e:
        shutil.rmtree(os.path.join(work.root, spec['sid']), ignore_errors=True)
        return {'ways': [], 'codec': codec, 'offer': offer, 'loss': loss, 'delay': delay,
                'build': bindir,
                'jitter': jitter, 'error': 'the call failed: %s' % str(e)[-300:],
                'seconds': time.monotonic() - started, 'load': os.getloadavg()[0]}
    error = None
    try:
        figures = twohelpers.check_media_call(spec, run, mics, strict=False)
    except twohelpers.Failure as e:
        figures, error = None, str(e)
    try:
        result = measure(spec, run, figures, mics)
    except (twohelpers.Failure, KeyError, ValueError) as e:
        result, error = {'ways': []}, error or str(e)
    result.update(codec=codec, offer=offer, loss=loss, delay=delay, jitter=jitter, build=bindir,
                  error=error, seconds=time.monotonic() - started, load=os.getloadavg()[0])
    for home in run['homes']:
        home.cleanup()
    # The call's PNGs, capture and recordings: the disk is shared.
    shutil.rmtree(os.path.join(work.root, spec['sid']), ignore_errors=True)
    return result


def cell(way, key, form):
    value = way.get(key)
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return '-'
    return form % value


def print_row(result, base):
    link = '%4g %% %3d±%-2d ms' % (result['loss'], result['delay'], result['jitter'])
    parts = []
    for way in result['ways']:
        parts.append('%s NCC %s SNR %s phrase %s m2e %s | drawn %s PSNR %s (>=30: %s) '
                     'freeze %s | %s kbit/s'
                     % (way['way'], cell(way, 'ncc', '%.2f'), cell(way, 'snr', '%4.1f'),
                        cell(way, 'phrase', '%.2f'), cell(way, 'm2e', '%4.0f'),
                        cell(way, 'drawn', '%3.0f%%' if False else '%.2f'),
                        cell(way, 'psnr', '%.1f'), cell(way, 'psnr30', '%.2f'),
                        cell(way, 'freeze_ms', '%4.0f ms'), cell(way, 'kbps', '%4.0f')))
    staged = []
    for way in result['ways']:
        if not any(key in way for key in ('capture', 'jb', 'sync_audio')):
            continue
        staged.append('%s stages: capture %s ms, jitter buffer %s ms (max %s; target %s, max %s), '
                      'lip-sync voice +%s ms (max %s), voice delay %s ms, video delay %s ms, '
                      'video target %s ms, render %s ms, video capture-to-render %s ms'
                      % (way['way'], cell(way, 'capture', '%.0f'), cell(way, 'jb', '%.0f'),
                         cell(way, 'jb_max', '%.0f'), cell(way, 'pjb', '%.0f'),
                         cell(way, 'pjb_max', '%.0f'), cell(way, 'sync_audio', '%.0f'),
                         cell(way, 'sync_audio_max', '%.0f'), cell(way, 'audio_delay', '%.0f'),
                         cell(way, 'video_delay', '%.0f'), cell(way, 'sync_video', '%.0f'),
                         cell(way, 'render', '%.0f'), cell(way, 'c2r', '%.0f')))
    ratio = ''
    if base and base is not result and base['ways'] and result['ways']:
        r = []
        for way, b in zip(result['ways'], base['ways']):
            if way.get('ncc') and b.get('ncc'):
                r.append('%s NCC x%.2f phrase x%.2f' % (way['way'], way['ncc'] / b['ncc'],
                                                       way.get('phrase', 0) / (b.get('phrase') or 1)))
        ratio = ' [vs perfect link: %s]' % ', '.join(r)
    print('bench network %s%-5s %-10s %s: %s%s%s (load %.1f, %.0f s)'
          % (result.get('label', ''), result['codec'], result['offer'], link, '; '.join(parts),
             ratio,
             ' FAILED CHECKS: %s' % result['error'][:300] if result['error'] else '',
             result['load'], result['seconds']), flush=True)
    for line in staged:
        print('bench network %s%-5s %-10s %s: %s' % (result.get('label', ''), result['codec'],
                                                    result['offer'], link, line), flush=True)


def table(results):
    """The issue-style table: one line per link and codec set, both codecs."""
    print('\n| link | offer | codec | build | speech 0.3 s NCC / SNR (A>B, B>A) | whole phrases NCC '
          '| mouth-to-ear ms | video drawn / PSNR / >=30 dB | longest freeze ms | kbit/s sent |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    for r in results:
        w = r['ways']
        if len(w) != 2:
            print('| %g %% %d±%d | %s | %s | %s | failed: %s |'
                  % (r['loss'], r['delay'], r['jitter'], r['offer'], r['codec'],
                     r.get('label', '').strip() or '-', r['error']))
            continue
        print('| %g %% %d±%d ms | %s | %s | %s | %s / %s, %s / %s | %s, %s | %s, %s | %s / %s / %s, '
              '%s / %s / %s | %s, %s | %s, %s |'
              % (r['loss'], r['delay'], r['jitter'], r['offer'], r['codec'],
                 r.get('label', '').strip() or '-',
                 cell(w[1], 'ncc', '%.2f'), cell(w[1], 'snr', '%.1f'), cell(w[0], 'ncc', '%.2f'),
                 cell(w[0], 'snr', '%.1f'), cell(w[1], 'phrase', '%.2f'),
                 cell(w[0], 'phrase', '%.2f'), cell(w[1], 'm2e', '%.0f'),
                 cell(w[0], 'm2e', '%.0f'), cell(w[1], 'drawn', '%.2f'),
                 cell(w[1], 'psnr', '%.1f'), cell(w[1], 'psnr30', '%.2f'),
                 cell(w[0], 'drawn', '%.2f'), cell(w[0], 'psnr', '%.1f'),
                 cell(w[0], 'psnr30', '%.2f'), cell(w[1], 'freeze_ms', '%.0f'),
                 cell(w[0], 'freeze_ms', '%.0f'), cell(w[1], 'kbps', '%.0f'),
                 cell(w[0], 'kbps', '%.0f')))


def stage_table(results):
    """With --stages: what each stage adds, a line per way."""
    rows = [(r, w) for r in results for w in r['ways'] if 'capture' in w or 'jb' in w]
    if not rows:
        return
    print('\n| link | offer | codec | build | way | mouth-to-ear ms | capture ms | voice jitter buffer '
          'ms (max) | its target ms (max) | lip-sync voice ms (max) | voice / video delay ms | '
          'render ms | video capture-to-render ms |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    for r, w in rows:
        print('| %g %% %d±%d ms | %s | %s | %s | %s | %s | %s | %s (%s) | %s (%s) | %s (%s) | %s / %s | '
              '%s | %s |'
              % (r['loss'], r['delay'], r['jitter'], r['offer'], r['codec'],
                 r.get('label', '').strip() or '-', w['way'], cell(w, 'm2e', '%.0f'),
                 cell(w, 'capture', '%.0f'), cell(w, 'jb', '%.0f'), cell(w, 'jb_max', '%.0f'),
                 cell(w, 'pjb', '%.0f'), cell(w, 'pjb_max', '%.0f'), cell(w, 'sync_audio', '%.0f'),
                 cell(w, 'sync_audio_max', '%.0f'), cell(w, 'audio_delay', '%.0f'),
                 cell(w, 'video_delay', '%.0f'), cell(w, 'render', '%.0f'), cell(w, 'c2r', '%.0f')))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('--loss', type=numbers, default=[2.0, 5.0, 10.0])
    parser.add_argument('--delay', type=lambda t: numbers(t, int), default=[50, 150])
    parser.add_argument('--jitter', type=lambda t: numbers(t, int), default=[20, 60])
    parser.add_argument('--offer', type=lambda t: t.split(','), default=sorted(netlink.OFFERS))
    parser.add_argument('--codec', type=lambda t: t.split(','), default=['PCMU', 'G722'])
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--grid', choices=['axes', 'full'], default='axes')
    parser.add_argument('--repeat', type=int, default=1)
    parser.add_argument('--reorder', action='store_true',
                        help='with jitter, each datagram\'s delay drawn alone: datagrams may '
                             'overtake each other (else they keep their order)')
    parser.add_argument('--stages', action='store_true',
                        help='also what each stage adds: devices, voice jitter buffer, lip-sync, '
                             'video capture to render (the engines log at LS_INFO)')
    parser.add_argument('--json', help='also write the figures to this file')
    parser.add_argument('--baseline', metavar='BINDIR',
                        help='a second build called for every row too ("before"), in turns')
    args = parser.parse_args()
    for offer in args.offer:
        if offer not in netlink.OFFERS:
            parser.error('no codec set %r (sets: %s)' % (offer, ', '.join(sorted(netlink.OFFERS))))
    for codec in args.codec:
        if codec not in CODECS:
            parser.error('no codec %r (%s)' % (codec, ', '.join(CODECS)))
    if not netlink.can_make_namespaces():
        sys.exit('the faulty link needs root, for network namespaces')
    missing = netlink.missing_programs(True)
    if missing:
        sys.exit('missing: %s (scripts/setup installs them)' % ', '.join(missing))
    # twohelpers' own options, as its command line would set them.
    twohelpers.ARGS = endtoend.ARGS = argparse.Namespace(
        bindir=args.bindir, node=args.node, keep=False, call=None, faults=False, bench=True,
        loss=0.0, delay=0, jitter=0, offer=None)
    rows = conditions(args)
    print('bench network: %d links x %d codec sets x %d codecs, %d s calls, %d pass(es); '
          'load %.1f %.1f %.1f on %d cores' % ((len(rows), len(args.offer), len(args.codec),
                                                args.seconds, args.repeat) + os.getloadavg()
                                               + (os.cpu_count(),)), flush=True)
    results = []
    work, adapters, mics, cameras = twohelpers.media_work('vesk-network-bench-')
    index = 0
    try:
        for _ in range(args.repeat):
            for codec in args.codec:
                for offer in args.offer:
                    base = {}
                    for row in rows:
                        builds = [(args.bindir, 'after ' if args.baseline else '')]
                        if args.baseline:
                            builds.append((args.baseline, 'before '))
                            # Which build goes first alternates from row to row.
                            if index % 4 >= 2:
                                builds.reverse()
                        for bindir, label in builds:
                            index += 1
                            result = one_call(work, adapters, mics, cameras, codec, offer, row,
                                              args.seconds, index, bindir, args.reorder,
                                              args.stages)
                            result['label'] = label
                            if row == (0.0, 0, 0):
                                base[label] = result
                            print_row(result, base.get(label))
                            results.append(result)
                            if args.json:
                                # Kept row by row: a run cut short keeps what it measured.
                                with open(args.json, 'w') as f:
                                    json.dump(results, f, indent=1)
    finally:
        import tempfile
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
        order = {'before ': 0, 'after ': 1}
        ordered = sorted(results, key=lambda r: (r['codec'], r['offer'], rows.index(
            (r['loss'], r['delay'], r['jitter'])), order.get(r.get('label'), 0)))
        table(ordered)
        stage_table(ordered)


if __name__ == '__main__':
    main()
