#!/usr/bin/python3
"""Checks fxsession: the page's effect commands end to end against the media
processor, with sounds made by sox and served by python's http.server.

Run A (tx 16 kHz mono, rx 48 kHz stereo, the camera playing a coloured Y4M
clip made here): "grayscale" is made, enabled
(the first frame after it is dropped, every later frame carries an earlier
camera frame in grey: U and V within 2 of 128), moved behind a second
effect by "modify" and removed (colour again, the video processor
unregistered). A 44.1 kHz sox clip comes as a data URI and plays into the
sent audio in a 250 ms loop at volume 0.5: the difference of the sent audio
and its input starts at the block after "enable", equals
the nearest-sample model exactly (r = 44100 / 16000), holds the clip's pitch
and half its level; one "play_finished" comes per pass; the received audio
leaves unchanged. The same sound over HTTP with "refresh_interval": 500 is
reported at each refetch until "delete_resource". Bad commands are answered.

Run B: an 8 kHz sox tone fetched over HTTP (port 8080 when free) plays once
into the received 48 kHz stereo audio: both channels of each frame get the
same sample, once, then "play_finished"; the sent audio is unchanged.

usage: fxsession_check.py --tool PATH_TO_FXSESSION
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
import testneeds  # noqa: E402


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def read_wav(path):
    with wave.open(path, 'rb') as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
        return w.getframerate(), w.getnchannels(), data.reshape(-1, w.getnchannels())


def port_free(port):
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(('127.0.0.1', port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listens_itself(pid, port):
    """Whether process |pid| holds a socket listening on TCP |port| (None
    when its descriptors cannot be read): the kernel's listening sockets
    there, by inode, against the process's descriptors."""
    inodes = set()
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 9 and fields[3] == '0A' and \
                    int(fields[1].rsplit(':', 1)[1], 16) == port:
                inodes.add(fields[9])
    try:
        fds = os.listdir('/proc/%d/fd' % pid)
    except OSError:
        return None
    for fd in fds:
        try:
            target = os.readlink('/proc/%d/fd/%s' % (pid, fd))
        except OSError:
            continue
        if target.startswith('socket:[') and target[8:-1] in inodes:
            return True
    return False


def start_resource_server(serve, server_log):
    """python's http.server on 127.0.0.1 serving |serve|, and its port (8080
    when free). Up once it listens there itself: on a busy machine another
    program can take a free port before the server binds it, and then the
    server starts again on another one."""
    port = 8080 if port_free(8080) else free_port()
    for _ in range(3):
        with open(server_log, 'w') as log:
            server = subprocess.Popen(
                [sys.executable, '-m', 'http.server', '--bind', '127.0.0.1', '--directory', serve,
                 str(port)], stdout=log, stderr=subprocess.STDOUT)
        taken = False
        for _ in range(300):
            try:
                socket.create_connection(('127.0.0.1', port), timeout=1).close()
                if listens_itself(server.pid, port) is not False:
                    return server, port
                taken = True
            except OSError:
                pass
            if server.poll() is not None:
                break
            time.sleep(0.02)
        server.terminate()
        status = server.wait()
        if not taken:
            break
        port = free_port()
    with open(server_log) as log:
        testneeds.skip('the HTTP server on port %d did not start (status %d%s): %s'
                       % (port, status, ', the port taken by another program' if taken else '',
                          log.read()[-2000:].strip()))


def write_y4m(path, w, h, count):
    """A coloured picture that moves a little from frame to frame."""
    x = np.arange(w)[None, :]
    y = np.arange(h)[:, None]
    with open(path, 'wb') as f:
        f.write(b'YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n' % (w, h))
        for t in range(count):
            luma = (40 + (x * 2 + y + 6 * t) % 180).astype(np.uint8)
            cx = np.arange(w // 2)[None, :]
            cy = np.arange(h // 2)[:, None]
            u = (60 + (cx + 3 * t) % 120 + 0 * cy).astype(np.uint8)
            v = (200 - (cy + 2 * t) % 120 + 0 * cx).astype(np.uint8)
            f.write(b'FRAME\n' + luma.tobytes() + u.tobytes() + v.tobytes())


def run(tool, folder, name, steps, seconds, extra=(), env=None, stderr=None):
    """fxsession over |steps| in folder/name: (that folder, the JSON lines);
    with a list as |stderr| its error text is appended to it."""
    out = os.path.join(folder, name)
    os.makedirs(out)
    script = os.path.join(out, 'steps.json')
    with open(script, 'w') as f:
        json.dump(steps, f)
    result = subprocess.run([tool, '--script', script, '--out', out, '--seconds', str(seconds)] +
                            list(extra), capture_output=True, text=True,
                            timeout=max(120, 4 * seconds), env=env)
    check(result.returncode == 0, '%s: fxsession failed (%d):\n%s' %
          (name, result.returncode, result.stderr[-3000:]))
    if stderr is not None:
        stderr.append(result.stderr)
    lines = []
    for text in result.stdout.splitlines():
        try:
            lines.append(json.loads(text))
        except ValueError:
            fail('%s: a line that is not JSON: %r' % (name, text))
    return out, lines


def notifications(lines):
    return [(l['block'], l['effect-notify']) for l in lines if 'effect-notify' in l]


def statuses(lines):
    return [(n.get('effect_handle'), n['status']) for _, n in notifications(lines) if 'status' in n]


def loads(lines, key):
    return [(b, n['on_load_resource']['load_success']) for b, n in notifications(lines)
            if 'on_load_resource' in n and n['on_load_resource']['key'] == key]


def read_i420(path, w, h):
    size = w * h * 3 // 2
    data = np.fromfile(path, dtype=np.uint8)
    check(data.size % size == 0, 'the I420 file %s is not whole frames' % path)
    frames = []
    for i in range(data.size // size):
        f = data[i * size:(i + 1) * size]
        # 32-bit: differences and squares of samples fit, at half the memory.
        frames.append((f[:w * h].reshape(h, w).astype(np.int32),
                       f[w * h:w * h * 5 // 4].astype(np.int32),
                       f[w * h * 5 // 4:].astype(np.int32)))
    return frames


def sox(*args):
    subprocess.run(['sox'] + list(args), check=True)


def model_mix(clip, clip_rate, block_rate, blocks, span, volume):
    """The samples the loop adds, block after block, from its first block."""
    n = block_rate // 100
    g = np.arange(blocks * n, dtype=np.int64)
    pos = (g * clip_rate // block_rate) % span
    scaled = clip[pos].astype(np.float32) * np.float32(volume)
    return np.trunc(scaled).astype(np.int64)


def check_run_a(tool, folder, clip_uri, clip, port):
    span = 44100 * 250 // 1000
    steps = [
        {'at_ms': 0, 'mediaeffects': {'action': 'init', 'effect_handle': 'g', 'id': 'grayscale',
                                      'dir': 'tx', 'video_ssrc': 1}},
        {'at_ms': 0, 'mediaeffects': {'action': 'init', 'effect_handle': 'n', 'id': 'negative',
                                      'dir': 'tx', 'video_ssrc': 1}},
        {'at_ms': 300, 'mediaeffects': {'action': 'enable', 'effect_handle': 'g', 'dir': 'tx',
                                        'video_ssrc': 1}},
        {'at_ms': 400, 'mediaeffects': {'action': 'modify', 'effect_handle': 'g', 'dir': 'tx',
                                        'video_ssrc': 1}},
        {'at_ms': 500, 'mediaeffects': [
            {'action': 'manage_resource',
             'properties': {'load_resource': {'key': 'clip', 'data_uri': clip_uri}}},
            {'action': 'manage_resource',
             'properties': {'load_resource': {'key': 'web', 'host': '127.0.0.1', 'port': port,
                                              'path': '/tone 8k.wav', 'type': 'audio',
                                              'refresh_interval': 500}}}]},
        # Bad commands: each answered, nothing else touched.
        {'at_ms': 600, 'mediaeffects': [
            {'action': 'init', 'effect_handle': 'b', 'id': 'Blur', 'dir': 'tx', 'video_ssrc': 1},
            {'action': 'init', 'effect_handle': 'g', 'id': 'grayscale', 'dir': 'tx',
             'video_ssrc': 1},
            {'action': 'init', 'effect_handle': 'v', 'id': 'blur', 'dir': 'tx'},
            {'action': 'remove', 'effect_handle': 'nobody', 'dir': 'tx', 'video_ssrc': 1},
            {'action': 'manage_resource', 'properties': {'load_resource': {
                'key': 'bad', 'data_uri': 'data:image/webp;base64,AAAA'}}},
            {'nothing': 'here'}]},
        {'at_ms': 700, 'mediaeffects': {
            'action': 'init', 'effect_handle': 'a', 'id': 'play_audio', 'dir': 'tx',
            'voice_ssrc': 1234, 'properties': {
                'resource': 'clip', 'volume': 0.5, 'loop': True,
                'clip': {'start': 0, 'duration': 250, 'units': 'ms'}}}},
        {'at_ms': 710, 'mediaeffects': {'action': 'enable', 'effect_handle': 'a', 'dir': 'tx',
                                        'voice_ssrc': 1234}},
        {'at_ms': 2500, 'mediaeffects': [
            {'action': 'remove', 'effect_handle': 'g', 'dir': 'tx', 'video_ssrc': 1},
            {'action': 'remove', 'effect_handle': 'n', 'dir': 'tx', 'video_ssrc': 1}]},
        {'at_ms': 2600, 'mediaeffects': {'action': 'modify', 'effect_handle': 'a', 'dir': 'tx',
                                         'voice_ssrc': 1234, 'properties': {'get_info': True}}},
        {'at_ms': 3000, 'mediaeffects': {'action': 'manage_resource',
                                         'properties': {'delete_resource': 'web'}}},
    ]
    clip_y4m = os.path.join(folder, 'camera.y4m')
    write_y4m(clip_y4m, 320, 240, 60)
    out, lines = run(tool, folder, 'a', steps, 4, ['--y4m', clip_y4m])

    got = statuses(lines)
    for expected in [('g', 'initialized'), ('n', 'initialized'), ('b', 'initialization_failed'),
                     ('v', 'initialization_failed'), ('nobody', 'removal_failed'),
                     ('a', 'initialized'), ('g', 'removed'), ('n', 'removed')]:
        check(expected in got, 'run A: no reply %r in %r' % (expected, got))
    check(got.count(('g', 'initialization_failed')) == 1, 'run A: the duplicate "g" was not refused')
    engine = [(l['block'], l['engine']) for l in lines if 'engine' in l]
    check([e for _, e in engine] == ['register_video 4294967295', 'register_voice 1234 2',
                                     'unregister_video 4294967295', 'unregister_voice 1234 2'],
          'run A: registrations %r' % engine)
    check(engine[2][0] == 250, 'run A: the video processor went at block %d' % engine[2][0])
    chains = [(l['block'], l['chain']) for l in lines if 'chain' in l]
    check(chains[0][1] == ['g'] and ['g', 'n'] in [c for _, c in chains],
          'run A: chains %r' % chains)
    check(dict(chains)[40] == ['n', 'g'], 'run A: "modify" without index did not move "g" last')

    # Resources: the data URI once, the server's at each refetch until deleted.
    check(loads(lines, 'clip') == [(50, True)], 'run A: clip loads %r' % loads(lines, 'clip'))
    check(loads(lines, 'bad') == [(60, False)], 'run A: the webp data URI was not refused')
    web = loads(lines, 'web')
    check(len(web) >= 4 and all(ok for _, ok in web),
          'run A: the refreshed resource reported %r' % web)
    check(all(b < 300 + 60 for b, _ in web), 'run A: refetches went on after the delete: %r' % web)
    gaps = [b - a for (a, _), (b, _) in zip(web, web[1:])]
    print('run A: "web" fetched at blocks %s (gaps %s)' % ([b for b, _ in web], gaps))

    # Video.
    frames = [l for l in lines if 'frame' in l]
    w, h = frames[0]['frame']['size']
    ins = read_i420(os.path.join(out, 'video_in.i420'), w, h)
    outs = read_i420(os.path.join(out, 'video_out.i420'), w, h)
    check(len(ins) == len(frames) == len(outs), 'run A: frames and lines disagree')
    # A frame handed over while steps ran may have met either state: such
    # frames are only counted where either state gives the same answer.
    settled = [l['frame']['settled'] for l in frames]
    enabled = [i for i, l in enumerate(frames) if l['block'] >= 30]
    removed = [i for i, l in enumerate(frames) if l['block'] >= 250]
    first, gone = enabled[0], removed[0]
    for i in range(first):
        check(not settled[i] or (not frames[i]['frame']['dropped'] and all(
            np.array_equal(a, b) for a, b in zip(ins[i], outs[i]))),
            'run A: frame %d before "enable" was changed' % i)
    if not frames[first]['frame']['dropped']:
        # The frame before met the enabled effect already.
        first -= 1
    check(frames[first]['frame']['dropped'], 'run A: the first frame after "enable" was kept')
    behind = 0
    dropped = 0
    kept = 0
    for i in range(first + 1, gone):
        if frames[i]['frame']['dropped']:
            dropped += 1
            continue
        if not settled[i] and i == gone - 1:
            continue
        kept += 1
        y, u, v = outs[i]
        check(np.abs(u - 128).max() <= 2 and np.abs(v - 128).max() <= 2,
              'run A: frame %d is not grey (U %d..%d, V %d..%d)' %
              (i, u.min(), u.max(), v.min(), v.max()))
        # The picture is an earlier camera frame's.
        errors = {j: np.abs(y - ins[j][0]).mean() for j in range(max(first, i - 3), i + 1)}
        best = min(errors, key=errors.get)
        check(best < i and errors[best] < 4, 'run A: frame %d matches input %d (%r)' %
              (i, best, errors))
        behind += best == i - 1
    check(kept > 0 and behind >= 0.9 * kept,
          'run A: only %d of %d frames one step behind' % (behind, kept))
    check(np.abs(ins[gone][1] - 128).max() > 2, 'run A: the camera pattern has no colour')
    for i in range(gone + 1, len(frames)):
        check(not settled[i] or (not frames[i]['frame']['dropped'] and
                                 np.array_equal(ins[i][1], outs[i][1])),
              'run A: frame %d after "remove" has no colour back' % i)
    print('run A: %d frames, grey from frame %d (dropped) to %d; %d of %d one step behind, '
          '%d dropped' % (len(frames), first, gone - 1, behind, kept, dropped + 1))

    # Sent audio: the clip's loop from block 71 on, exactly the model.
    rate, channels, tx_in = read_wav(os.path.join(out, 'tx_in.wav'))
    _, _, tx_out = read_wav(os.path.join(out, 'tx_out.wav'))
    check(rate == 16000 and channels == 1, 'run A: tx is %d Hz x %d' % (rate, channels))
    diff = tx_out[:, 0].astype(np.int64) - tx_in[:, 0]
    start = 71 * 160
    check(not diff[:start].any(), 'run A: sound before "enable"')
    mixed = diff[start:]
    blocks = mixed.size // 160
    model = model_mix(clip, 44100, 16000, blocks, span, 0.5)
    # The clip's onset: the first block that carries it.
    found = int(np.flatnonzero(diff)[0]) // 160 * 160
    check(found == start, 'run A: the clip starts at sample %d, not %d' % (found, start))
    check(np.array_equal(mixed, model), 'run A: the mixed samples differ from the model at %s' %
          np.flatnonzero(mixed != model)[:5])
    spectrum = np.abs(np.fft.rfft(mixed[:16000] * np.hanning(16000)))
    pitch = np.argmax(spectrum) * 16000 / 16000
    check(abs(pitch - 1200) <= 2, 'run A: the clip sounds at %.1f Hz' % pitch)
    level = np.sqrt(np.mean(mixed.astype(float) ** 2)) / np.sqrt(np.mean(clip[:span].astype(float) ** 2))
    check(abs(level - 0.5) < 0.01, 'run A: the clip is at %.3f of its level' % level)
    passes = blocks * 441 // span
    finished = [b for b, n in notifications(lines) if 'play_finished' in n]
    check(len(finished) == passes, 'run A: %d "play_finished" for %d passes' %
          (len(finished), passes))
    info = [n['audio_info'] for _, n in notifications(lines) if 'audio_info' in n]
    check(len(info) == 1 and info[0]['audio_duration'] == clip.size and
          info[0]['audio_frequency'] == 44100 and 0 <= info[0]['current_frame_position'] < span,
          'run A: audio_info %r' % info)
    rate, channels, rx_in = read_wav(os.path.join(out, 'rx_in.wav'))
    _, _, rx_out = read_wav(os.path.join(out, 'rx_out.wav'))
    check(rate == 48000 and channels == 2 and np.array_equal(rx_in, rx_out),
          'run A: the received audio changed')
    rms = lambda x: float(np.sqrt(np.mean(x.astype(float) ** 2)))  # noqa: E731
    print('run A: clip found at sample %d (block 71), %.1f Hz, level %.3f, %d passes, '
          '%d "play_finished"; rx RMS %.1f in, %.1f out' %
          (found, pitch, level, passes, len(finished), rms(rx_in), rms(rx_out)))


def check_run_b(tool, folder, tone, port):
    steps = [
        {'at_ms': 0, 'mediaeffects': {'action': 'manage_resource', 'properties': {
            'load_resource': {'key': 'web', 'host': '127.0.0.1', 'port': port,
                              'path': '/tone 8k.wav', 'type': 'audio'}}}},
        {'at_ms': 1000, 'mediaeffects': [
            {'action': 'init', 'effect_handle': 'p', 'id': 'play_audio', 'dir': 'rx',
             'voice_ssrc': 1234, 'properties': {'resource': 'web'}}]},
        {'at_ms': 1000, 'mediaeffects': {'action': 'enable', 'effect_handle': 'p', 'dir': 'rx',
                                        'voice_ssrc': 1234}},
    ]
    out, lines = run(tool, folder, 'b', steps, 2, ['--rx', '48000x2', '--tx', '16000x1'])
    web = loads(lines, 'web')
    check(len(web) == 1 and web[0][1] and web[0][0] < 100, 'run B: the load %r' % web)
    check(statuses(lines) == [('p', 'initialized')], 'run B: replies %r' % statuses(lines))
    _, _, rx_in = read_wav(os.path.join(out, 'rx_in.wav'))
    _, _, rx_out = read_wav(os.path.join(out, 'rx_out.wav'))
    diff = rx_out.astype(np.int64) - rx_in
    check(np.array_equal(diff[:, 0], diff[:, 1]), 'run B: the channels got different samples')
    start = 100 * 480
    check(not diff[:start].any(), 'run B: sound before "enable"')
    length = tone.size * 48000 // 8000
    expected = tone[np.arange(length) * 8000 // 48000].astype(np.int64)
    check(np.array_equal(diff[start:start + length, 0], expected),
          'run B: the tone differs from the nearest-sample model')
    check(not diff[start + length:].any(), 'run B: the one-shot played more than once')
    finished = [b for b, n in notifications(lines) if 'play_finished' in n]
    check(len(finished) == 1 and finished[0] == 100 + length // 480,
          'run B: "play_finished" at %r' % finished)
    _, _, tx_in = read_wav(os.path.join(out, 'tx_in.wav'))
    _, _, tx_out = read_wav(os.path.join(out, 'tx_out.wav'))
    check(np.array_equal(tx_in, tx_out), 'run B: the sent audio changed')
    print('run B: the 8 kHz tone played once into both rx channels from block 100, '
          '"play_finished" at block %d' % finished[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    args = parser.parse_args()
    testneeds.need_tools('sox')
    folder = tempfile.mkdtemp(prefix='fxsession-')
    server = None
    try:
        serve = os.path.join(folder, 'serve')
        os.makedirs(serve)
        clip_path = os.path.join(folder, 'clip.wav')
        sox('-n', '-r', '44100', '-c', '1', '-b', '16', clip_path, 'synth', '0.3', 'sine', '1200',
            'vol', '0.5')
        sox('-n', '-r', '8000', '-c', '1', '-b', '16', os.path.join(serve, 'tone 8k.wav'),
            'synth', '0.25', 'sine', '1000', 'vol', '0.4')
        _, _, clip = read_wav(clip_path)
        _, _, tone = read_wav(os.path.join(serve, 'tone 8k.wav'))
        with open(clip_path, 'rb') as f:
            clip_uri = 'data:audio/wav;base64,' + base64.b64encode(f.read()).decode()
        server_log = os.path.join(folder, 'http.log')
        server, port = start_resource_server(serve, server_log)
        print('resource server on port %d' % port)
        # The runs are in real time: when a loaded machine makes one fall
        # behind, a second pair of runs decides.
        for attempt in (1, 2):
            runs = os.path.join(folder, 'try%d' % attempt)
            os.makedirs(runs)
            try:
                check_run_a(args.tool, runs, clip_uri, clip[:, 0], port)
                check_run_b(args.tool, runs, tone[:, 0], port)
                break
            except SystemExit:
                if attempt == 2:
                    raise
                print('the first runs failed; a second pair decides')
        print('ok')
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
