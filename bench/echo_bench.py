#!/usr/bin/python3
"""The echo path of a call's devices, measured: speech played through the
audio device module on the Core Audio layer (bin/adm_probe) into a speaker
that the microphone hears, 10 dB down, once on virtual devices (a loopback
microphone) and once on a sound server of the run's own (soundserver.py: a
null sink, its monitor remapped as the microphone); then what was played and
what was heard, through a room (a decaying-noise path of 40 ms and noise at
-70 dBFS), through the echo canceller (bin/aec_tool) block for block as the
engine meets them in time, told the total delay the device module reported
to the engine. Per device kind: the delay
told, the echo path it stands for (from the hand-out of a played block to
the receipt of the block that holds it, found by cross-correlation), the
canceller's own estimate of how far the echo lies from the told delay, and
the echo return loss enhancement (ERLE) over the seconds after the first
three. Last the sound server's ERLE beside the virtual devices' (goal:
within 3 dB). Figures only from a release build:

    cmake --build build-rel --target adm_probe aec_tool
    /usr/bin/python3 bench/echo_bench.py --bindir build-rel/bin [--seconds S] [--keep]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher'))
import callmedia  # noqa: E402  (its WAV files are 16 kHz mono, as the canceller's here)
import soundserver  # noqa: E402

RATE = 48000
BLOCK = RATE // 100
ECHO_DB = -10.0
ROOM_MS = 40
SETTLE_S = 3
PHRASE = ('The quick brown fox jumps over the lazy dog. Seven silver swans swim slowly '
          'south, and bright yellow kites fly high above the hills.')


def speech(folder):
    """The far end: espeak-ng speech at 48 kHz mono, with pauses."""
    raw = os.path.join(folder, 'phrase.wav')
    out = os.path.join(folder, 'speech.wav')
    subprocess.run(['espeak-ng', '-s', '150', '-w', raw, PHRASE], check=True)
    subprocess.run(['sox', raw, '-r', str(RATE), '-b', '16', '-c', '1', out, 'pad', '0', '1'],
                   check=True)
    return out


def probe(args, folder, env, extra, seconds):
    """adm_probe playing the speech and recording; its output and the
    recording's channel count."""
    os.makedirs(folder)
    env = dict(env, VESK_HOME=os.path.join(folder, 'home'))
    os.makedirs(env['VESK_HOME'])
    result = subprocess.run(
        [os.path.join(args.bindir, 'adm_probe'), '--layer', 'core', '--seconds', str(seconds),
         '--render', args.speech, '--log', os.path.join(folder, 'blocks.txt'),
         '--play-file', os.path.join(folder, 'play.raw'),
         '--rec-file', os.path.join(folder, 'rec.raw')] + extra,
        env=env, capture_output=True, text=True, timeout=seconds + 60)
    with open(os.path.join(folder, 'probe.txt'), 'w') as f:
        f.write(result.stdout + result.stderr)
    if result.returncode:
        sys.exit('adm_probe failed in %s:\n%s%s' % (folder, result.stdout, result.stderr))
    channels = 2 if 'recording format: %d Hz, 2 channels' % RATE in result.stdout else 1
    if 'recording format: %d Hz' % RATE not in result.stdout:
        sys.exit('adm_probe recorded at another rate:\n' + result.stdout)
    return result.stdout + result.stderr, channels


def to_wav(raw, channels, wav):
    """The first channel of 16-bit |raw| at RATE, as 16 kHz mono."""
    subprocess.run(['sox', '-t', 'raw', '-r', str(RATE), '-e', 'signed', '-b', '16', '-c',
                    str(channels), raw, '-r', '16000', '-c', '1', wav, 'remix', '1'], check=True)


def echo_path(folder, rec_channels):
    """The delay told (the median total delay of the recorded blocks, ms)
    and the echo path it stands for: the median time from the hand-out of
    a played block to the receipt of the recorded block that holds it."""
    play = np.fromfile(os.path.join(folder, 'play.raw'), dtype='<i2').reshape(-1, 2)[:, 0]
    rec = np.fromfile(os.path.join(folder, 'rec.raw'), dtype='<i2').reshape(
        -1, rec_channels)[:, 0]
    lines = [line.split() for line in open(os.path.join(folder, 'blocks.txt'))]
    handed = {int(l[2]): int(l[1]) for l in lines if l[0] == 'play'}
    received = {int(l[2]): (int(l[1]), int(l[4])) for l in lines if l[0] == 'rec'}
    n = min(len(play), len(rec))
    size = 1 << int(np.ceil(np.log2(2 * n)))
    corr = np.fft.irfft(np.fft.rfft(rec[:n].astype(float), size) *
                        np.conj(np.fft.rfft(play[:n].astype(float), size)), size)
    lag = int(np.argmax(corr[:RATE]))
    path = [(received[(i * BLOCK + lag) // BLOCK][0] - ns) / 1e6
            for i, ns in handed.items() if (i * BLOCK + lag) // BLOCK in received]
    told = float(np.median([v[1] for v in received.values()]))
    return told, float(np.median(path))


def far_in_step(folder):
    """What was played, block for block beside what was recorded, as the
    engine's canceller met them in time: the canceller takes a far block
    and a near one in turn, and the engine gives it each played block as
    the block is handed out, each recorded one as it arrives. Block j of
    the file is the last played block handed out by the arrival of
    recorded block j (by the median offset between the two counts)."""
    lines = [line.split() for line in open(os.path.join(folder, 'blocks.txt'))]
    handed = np.array(sorted(int(l[1]) for l in lines if l[0] == 'play'))
    arrived = [int(l[1]) for l in lines if l[0] == 'rec']
    offset = int(np.median([np.searchsorted(handed, ns, side='right') - 1 - j
                            for j, ns in enumerate(arrived)]))
    play = np.fromfile(os.path.join(folder, 'play.raw'), dtype='<i2')
    shifted = play[offset * BLOCK * 2:] if offset >= 0 else np.concatenate(
        [np.zeros(-offset * BLOCK * 2, dtype='<i2'), play])
    path = os.path.join(folder, 'far.raw')
    shifted.tofile(path)
    return path


def in_room(near):
    """What the microphone heard, through a room: a decaying-noise path of
    ROOM_MS after the devices' own, and noise at -70 dBFS."""
    rng = np.random.default_rng(34)
    taps = 16 * ROOM_MS
    path = rng.standard_normal(taps) * np.exp(-5.0 * np.arange(taps) / taps)
    path /= np.sqrt(np.sum(path ** 2))
    heard = callmedia.read_wav(near)
    room = np.convolve(heard, path)[:len(heard)]
    room += rng.standard_normal(len(room)) * 32768.0 * 10 ** (-70 / 20)
    callmedia.write_wav(near, room)


def cancel(args, folder, rec_channels, told):
    """The recording through the echo canceller, told |told| ms: ERLE per
    second after SETTLE_S (dB) and the canceller's median delay estimate."""
    far, near = os.path.join(folder, 'far.wav'), os.path.join(folder, 'near.wav')
    to_wav(far_in_step(folder), 2, far)
    to_wav(os.path.join(folder, 'rec.raw'), rec_channels, near)
    in_room(near)
    return erle_of(args, folder, near, told)


def lag_in_step(folder):
    """How late the echo comes in what the canceller met (ms), by
    cross-correlation of the files it read."""
    far = callmedia.read_wav(os.path.join(folder, 'far.wav'))
    near = callmedia.read_wav(os.path.join(folder, 'near.wav'))
    n = min(len(far), len(near))
    size = 1 << int(np.ceil(np.log2(2 * n)))
    corr = np.fft.irfft(np.fft.rfft(near[:n], size) * np.conj(np.fft.rfft(far[:n], size)), size)
    return int(np.argmax(corr[:1600])) / 16.0


def erle_of(args, folder, near, told):
    """ERLE per second after SETTLE_S of |near| against the far file of
    |folder|, and the canceller's delay estimates."""
    result = subprocess.run([os.path.join(args.bindir, 'aec_tool'), '--far',
                             os.path.join(folder, 'far.wav'), '--near', near,
                             '--out', os.path.join(folder, 'out.wav'),
                             '--delay-ms', str(int(round(told))), '--delay-log'],
                            capture_output=True, text=True, check=True)
    erle, estimates = [], []
    for line in result.stdout.splitlines():
        f = line.split()
        if not f or not f[0].isdigit() or int(f[0]) <= SETTLE_S:
            continue
        if f[1] != '-':
            erle.append(float(f[1]))
        if len(f) >= 4 and f[-2].lstrip('-').isdigit():
            estimates.append(int(f[-2]))
    return erle, estimates


def measure(args, name, folder, env, extra, seconds):
    output, channels = probe(args, folder, env, extra, seconds)
    told, path = echo_path(folder, channels)
    erle, estimates = cancel(args, folder, channels, told)
    median = float(np.median(erle)) if erle else float('nan')
    print('bench echo (%s): delay told %.1f ms, echo path %.1f ms, the canceller finds the echo '
          '%s ms from the told delay (median); ERLE median %.1f dB over %d s (%.1f..%.1f)'
          % (name, told, path, '%d' % np.median(estimates) if estimates else '-', median,
             len(erle), min(erle, default=float('nan')), max(erle, default=float('nan'))))
    for line in output.splitlines():
        if ' stops at ' in line:
            print('bench echo (%s): %s' % (name, line))
    return {'erle': median, 'told': told, 'lag': lag_in_step(folder), 'folder': folder}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--keep', action='store_true')
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='vesk-echo-bench-')
    env = {k: v for k, v in os.environ.items()
           if k not in ('VESK_AUDIO_FIXTURE', 'PULSE_SERVER', 'PULSE_COOKIE')}
    try:
        args.speech = speech(work)
        fixture = os.path.join(work, 'devices.json')
        with open(fixture, 'w') as f:
            json.dump({'endpoints': [
                {'id': 'spk', 'name': 'Echo Speaker', 'flow': 'render', 'rate': RATE,
                 'channels': 2},
                {'id': 'mic', 'name': 'Echo Microphone', 'flow': 'capture', 'rate': RATE,
                 'channels': 1, 'source': {'type': 'loopback', 'render': 'spk', 'delay_ms': 0,
                                           'gain_db': ECHO_DB}}]}, f)
        virtual = measure(args, 'virtual devices', os.path.join(work, 'virtual'),
                          dict(env, PULSE_SERVER='unix:' + os.path.join(work, 'none')),
                          ['--fixture', fixture], args.seconds)
        server = soundserver.SoundServer(os.path.join(work, 'server'), [
            soundserver.null_sink('speaker', 'Echo Speaker', RATE),
            soundserver.microphone('microphone', 'Echo Microphone', 'speaker', RATE),
            'set-default-sink speaker', 'set-default-source microphone',
            # The microphone 10 dB down (the server's volumes are cubic).
            'set-source-volume microphone %d' % round(0x10000 * 10 ** (ECHO_DB / 60))])
        try:
            served = measure(args, 'sound server', os.path.join(work, 'sound-server'),
                             dict(env, **server.env), [], args.seconds)
        finally:
            server.stop()
        print('bench echo sound server against virtual devices: ERLE %.1f dB against %.1f dB, '
              '%+.1f dB (goal: within 3 dB); the echo comes %.1f ms and %.1f ms after its far '
              'block, %.1f ms and %.1f ms before the delay told'
              % (served['erle'], virtual['erle'], served['erle'] - virtual['erle'],
                 served['lag'], virtual['lag'], served['told'] - served['lag'],
                 virtual['told'] - virtual['lag']))
        # The canceller's own response to a shorter echo path, apart from
        # the delay told: the virtual devices' echo moved to the sound
        # server's lag, told as far beyond it as the virtual devices told.
        moved = os.path.join(virtual['folder'], 'near-moved.wav')
        shift = int(round((virtual['lag'] - served['lag']) * 16))
        near = callmedia.read_wav(os.path.join(virtual['folder'], 'near.wav'))
        callmedia.write_wav(moved, near[shift:] if shift >= 0
                            else np.concatenate([np.zeros(-shift), near]))
        erle, _ = erle_of(args, virtual['folder'], moved,
                          served['lag'] + virtual['told'] - virtual['lag'])
        control = float(np.median(erle)) if erle else float('nan')
        print('bench echo virtual devices at the sound server\'s echo path: ERLE %.1f dB, the '
              'sound server %+.1f dB against it' % (control, served['erle'] - control))
    finally:
        if args.keep:
            print('kept in %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
