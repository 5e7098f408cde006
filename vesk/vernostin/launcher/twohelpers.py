"""A call between two helpers on one machine: two real helpers (bin/veskhost)
A and B, each with its own data root and the test adapters on loopback,
driven by the pages' side of a call (callclient.mjs over Node's built-in
WebSocket). The calls: over host candidates; without crypto on either side
(in clear); six whose crypto cannot be negotiated (one bad form each, in
the offer or the answer), where both pages get "fe" 4 and no text crosses;
with a STUN server (coturn; that call is skipped when coturn is missing);
and through the loopback relay (its address carried by the pages' answers
to "httprequest"). Then the checks over the run: no SDES key or relay token
in any log, the refused sends in the logs of the failed calls, and a capture
of lo (tcpdump, when it can capture) with STUN and SRTP only between loopback
ports of the helpers' ranges and the servers, STUN as tshark decodes it, the
texts of the call in clear and none of the other data texts.

    python3 twohelpers.py --bindir <build>/bin [--node <node>] [--keep]
                          [--media [--sound-server] | --kit [--codec H263|H264-SVC] |
                           --bench]

--media runs calls with voice and video instead (run_media): each helper
with a microphone of spoken phrases, a WAV speaker and a camera clip, each
page drawing the other side's camera into a texturesink of its own; PCMU,
then G722 with VP8, then "H263" offered first (the kit path's stand-in
codec, drawn like VP8 but checked against a looser band and PSNR). --kit is
one such "H263" call whose kit video leaves A over an emulated link
($VESK_KIT_LINK: a rate trace stepping from 1500 to 400 and 1000 kbit/s, 30 ms,
2 % loss), checked against A's bandwidth statistics and encoder targets, the
kit connection's RTCP in the capture and a PNG a second of B's (kitcall.py);
with --codec H264-SVC the call offers the kit's scalable H.264 first and
prints the layers B's decoder decodes in each step.
With --sound-server, --media is one G722 and VP8 call whose helpers find
their microphone and speaker on a sound server each (soundserver.py): each
microphone hears that side's phrases, played into the server by pacat; what
it heard and what the speaker played are recorded by parecord and placed in
time by the server's own stream times; the voice meets the floors of the
calls on the virtual devices.
--bench is one longer G722 and VP8 call on the virtual devices and one on
the sound servers, whose latency and CPU figures are printed, the
mouth-to-ear times of both side by side.

The relay server is bin/relaystub, the settings are written with bin/regtool.
"""

import argparse
import base64
import bz2
import functools
import json
import os
import random
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import callmedia
import endtoend
import kitcall
import soundserver
from endtoend import Failure, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'demo'))
import pngcheck  # noqa: E402  (demo/: the checks' own PNG decoder)

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS_KEY = r'HKCU\Software\Orvane\Orvane Vesk Plugin'
# Peer-domain settings of test values, so no rule of a real domain applies.
SETTINGS = {
    'conference_domain_1': 'conference.vesk.test',
    'conference_domain_2': 'groupchat.vesk.test',
    'conference_bot_domain': 'bot.vesk.test',
    'maker_domain': 'maker.vesk.test',
    'relay_host': 'relay.vesk.test',
}
RELAY_HOST = 'relay.vesk.test'
# A call without crypto on either side, which works in clear: its texts are
# on the wire, where the capture must find them.
CLEAR_CALL = {'sid': 'c1', 'forward': 'all', 'expect': 'local',
              'crypto': {'offer': 'none', 'answer': 'none'},
              'texts': ['clear from alice', 'clear from bob']}
# Calls whose crypto cannot be negotiated, one form each, in the offer or in
# the answer: both pages get "fe" 4 and nothing crosses, in clear or not.
FAILED_CRYPTO = [
    {'offer': '29-byte key', 'answer': 'good'},
    {'offer': 'good', 'answer': 'key not Base64'},
    {'offer': 'lifetime', 'answer': 'good'},
    {'offer': 'good', 'answer': 'unknown suite'},
    {'offer': 'not an object', 'answer': 'good'},
    {'offer': 'good', 'answer': 'members missing'},
]
INSECURE_SEND = 'Trying to send insecure packet when crypto is required by policy'
RANGE_SIZE = 100
PROXY_VARIABLES = ('http_proxy', 'https_proxy', 'all_proxy', 'no_proxy')
ROOTS = []  # the folder of the data roots, kept when the run fails


def note(text):
    print(text)
    sys.stdout.flush()


class Server:
    """A child process of ours, stopped by its own pid."""

    def __init__(self, argv, **kwargs):
        self.proc = subprocess.Popen(argv, **kwargs)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start_relay_stub():
    stub = Server([os.path.join(ARGS.bindir, 'relaystub')], stdin=subprocess.PIPE,
                  stdout=subprocess.PIPE, text=True)
    line = stub.proc.stdout.readline().split()
    check(len(line) == 6 and line[0] == 'udp', 'relaystub did not start: %r' % line)
    stub.ports = {line[i]: int(line[i + 1]) for i in (0, 2, 4)}
    return stub


def stop_relay_stub(stub):
    """The stub's request counts: it ends when its input closes."""
    stub.proc.stdin.close()
    counts = stub.proc.stdout.read()
    stub.stop()
    return dict(re.findall(r'(\w+)=(\d+)', counts))


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def stun_answers(port):
    """True when a binding request to 127.0.0.1:|port| gets a response."""
    request = struct.pack('>HHI', 1, 0, 0x2112A442) + secrets.token_bytes(12)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        s.sendto(request, ('127.0.0.1', port))
        try:
            answer = s.recv(2048)
        except OSError:
            return False
    return answer[:2] == b'\x01\x01' and answer[8:20] == request[8:20]


def start_coturn():
    """coturn as a STUN-only server on 127.0.0.1, or None with a note."""
    program = shutil.which('turnserver')
    if not program:
        note('NOTE: coturn (turnserver) is missing: the STUN call is skipped')
        return None
    port = free_udp_port()
    server = Server([program, '-n', '--stun-only', '--no-cli', '-L', '127.0.0.1',
                     '-p', str(port), '--no-tls', '--no-dtls', '--log-file', 'stdout'],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and server.proc.poll() is None:
        if stun_answers(port):
            server.port = port
            return server
        time.sleep(0.1)
    server.stop()
    note('NOTE: coturn did not answer on 127.0.0.1:%d: the STUN call is skipped' % port)
    return None


def start_capture(path, ports, ranges):
    """tcpdump on lo for the call's UDP packets, or None with a note."""
    program = shutil.which('tcpdump')
    if not program:
        note('NOTE: tcpdump is missing: no capture of lo')
        return None
    parts = ['portrange %d-%d' % r for r in ranges] + ['port %d' % p for p in ports]
    # Immediate mode: packets reach the file as they come, not when a
    # kernel buffer block fills or times out, which the stop would cut off.
    capture = Server([program, '-i', 'lo', '-n', '-U', '--immediate-mode', '-w', path,
                      'udp and (%s)' % ' or '.join(parts)],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True)
    # tcpdump says it listens once the capture runs.
    line = capture.proc.stderr.readline()
    if 'listening on' not in line:
        capture.stop()
        note('NOTE: tcpdump cannot capture on lo (%s): no capture checks' % line.strip())
        return None
    return capture


def stop_capture(capture):
    # SIGINT lets tcpdump write out what it holds.
    time.sleep(0.2)
    capture.stop(signal.SIGINT)
    capture.proc.stderr.close()


def make_home(index, fixture):
    home = endtoend.Home()
    for name in PROXY_VARIABLES:
        home.env.pop(name, None)
        home.env.pop(name.upper(), None)
    home.env['VESK_TEST_ADAPTERS'] = fixture
    # No browser profile of the machine's user is read for proxies.
    home.env['VESK_BROWSER_PROFILES'] = os.path.join(home.root, 'profiles')
    for name, value in SETTINGS.items():
        subprocess.run([os.path.join(ARGS.bindir, 'regtool'), 'set-string',
                        SETTINGS_KEY, name, value], env=home.env, check=True)
    home.index = index
    return home


def log_texts(home):
    """Every file of the data root as text: logs, saved logs, helper output."""
    texts = {}
    for folder, _, names in os.walk(home.root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, 'rb') as f:
                    data = f.read()
            except OSError:
                continue
            if name.endswith('.bz2'):
                try:
                    data = bz2.decompress(data)
                except (OSError, ValueError):
                    pass
            texts[path] = data.decode('utf-8', 'replace')
    return texts


def check_logs(homes, secrets_seen, calls, failed_sids):
    """No secret in any log; every call in progress; each call with failed
    crypto logged the refusal of the data it was asked to send."""
    kp = re.compile(r'"kp"\s*:\s*"inline:[A-Za-z0-9+/=]{8,}')
    for home in homes:
        texts = log_texts(home)
        for sid in failed_sids:
            check(INSECURE_SEND in call_log(texts, sid),
                  'helper %d: the log of call %s lacks "%s"' % (home.index, sid, INSECURE_SEND))
        for path, text in texts.items():
            for secret in secrets_seen:
                check(secret not in text, '%s holds a secret (%s...)' % (path, secret[:6]))
            check(not kp.search(text), '%s holds a "kp" value' % path)
        output = ''.join(t for p, t in texts.items() if os.path.basename(p).startswith('helper-'))
        count = output.count('STATE_INPROGRESS')
        check(count >= calls, 'helper %d logged STATE_INPROGRESS %d times for %d calls'
              % (home.index, count, calls))


def call_log(texts, sid):
    """The log of call |sid| among the |texts| of log_texts(), or ''."""
    return ''.join(t for p, t in texts.items()
                   if os.path.basename(p) == 'oveskplugin-%s.log.bz2' % sid)


def in_ranges(port, ranges):
    return any(low <= port <= high for low, high in ranges)


def check_capture(path, ranges, servers, texts, clear_texts):
    with open(path, 'rb') as f:
        data = f.read()
    for text in texts:
        check(text.encode('utf-8') not in data, 'the capture holds the text %r' % text)
    # What a call without crypto sends is there to see.
    for text in clear_texts:
        check(text.encode('utf-8') in data, 'the capture lacks the clear text %r' % text)
    tshark = shutil.which('tshark')
    if not tshark:
        note('NOTE: tshark is missing: the capture is not dissected')
        return
    result = subprocess.run(
        tshark_read(tshark, path) + ['-T', 'fields',
         '-E', 'separator=|', '-e', 'ip.src', '-e', 'udp.srcport', '-e', 'ip.dst',
         '-e', 'udp.dstport', '-e', 'frame.protocols', '-e', 'stun.type', '-e', 'data.data'],
        capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, 'tshark failed: %s' % result.stderr)
    packets = [line.split('|') for line in result.stdout.splitlines() if line]
    check(packets, 'the capture holds no packet')
    binding_requests = 0
    kinds = {}
    for src, sport, dst, dport, protocols, stun_type, payload in packets:
        sport, dport = int(sport), int(dport)
        where = '%s:%d > %s:%d' % (src, sport, dst, dport)
        check(src == '127.0.0.1' and dst == '127.0.0.1', 'packet off 127.0.0.1: ' + where)
        for port in (sport, dport):
            check(in_ranges(port, ranges) or port in servers,
                  'packet on port %d, outside the ranges and the servers: %s' % (port, where))
        check(in_ranges(sport, ranges) or in_ranges(dport, ranges),
              'packet between servers: ' + where)
        layers = protocols.split(':')
        kind = next((k for k in ('stun', 'classicstun', 'srtcp', 'srtp', 'rtcp', 'rtp')
                     if k in layers), None)
        # tshark takes an SRTCP packet for plain data (its index and tag break
        # the RTCP lengths): its clear header still says RTCP (version 2,
        # packet type 200-204).
        if not kind and is_srtcp_header(payload):
            kind = 'srtcp'
        check(kind, 'neither STUN nor SRTP (%s): %s' % (protocols, where))
        kinds[kind] = kinds.get(kind, 0) + 1
        if kind == 'stun' and stun_type in ('0x0001', '0x0001,0x0001', '1') and \
                in_ranges(sport, ranges) and in_ranges(dport, ranges):
            binding_requests += 1
    check(binding_requests > 0, 'tshark found no STUN binding request between the helpers')
    check(kinds.get('rtp', 0) + kinds.get('srtp', 0) > 0, 'no SRTP packet in the capture')
    note('capture: %d packets %s' % (len(packets), json.dumps(kinds, sort_keys=True)))


@functools.lru_cache(maxsize=None)
def tshark_port_protocols(tshark):
    """The protocols (other than RTP, RTCP and STUN) that tshark ties to a
    UDP port where the helpers' ranges may lie."""
    result = subprocess.run([tshark, '-G', 'decodes'], capture_output=True, text=True,
                            timeout=60)
    names = set()
    for line in result.stdout.splitlines():
        fields = line.split('\t')
        if len(fields) >= 3 and fields[0] == 'udp.port' and fields[1].isdigit() and \
                20000 <= int(fields[1]) < 30000 + 2 * RANGE_SIZE and \
                fields[2] not in ('rtp', 'rtcp', 'stun'):
            names.add(fields[2])
    return tuple(sorted(names))


def tshark_read(tshark, path):
    """tshark reading |path| with the heuristics first (RTP's among them): a
    port of the ranges may be some other protocol's. Some protocols claim
    their port even so (game protocols on 26000 and 27500, say): every
    protocol that tshark ties to a UDP port where the ranges may lie is
    turned off."""
    disabled = []
    for name in tshark_port_protocols(tshark):
        disabled += ['--disable-protocol', name]
    return [tshark, '-r', path, '-n', '-o', 'udp.try_heuristic_first:TRUE',
            '--enable-heuristic', 'rtp_udp'] + disabled


def is_srtcp_header(payload_hex):
    try:
        head = bytes.fromhex(payload_hex.replace(':', '')[:4])
    except ValueError:
        return False
    return len(head) == 2 and head[0] >> 6 == 2 and 200 <= head[1] <= 204


def run():
    # All data roots in one folder of ours, named apart from those of the
    # other end-to-end scripts.
    tempfile.tempdir = tempfile.mkdtemp(prefix='vesk-two-helpers-')
    ROOTS.append(tempfile.tempdir)
    work = endtoend.Home()  # scratch folder for the plan, fixture and capture
    homes = []
    servers = []
    helpers = []
    capture = None
    try:
        fixture = os.path.join(work.root, 'adapters')
        with open(fixture, 'w') as f:
            f.write('vtest0 127.0.0.1/8\n')
        homes = [make_home(i, fixture) for i in (0, 1)]
        # Separate ranges for A and B, below the ephemeral ports.
        base = random.randrange(20000, 30000, 2 * RANGE_SIZE)
        ranges = [(base, base + RANGE_SIZE - 1),
                  (base + RANGE_SIZE, base + 2 * RANGE_SIZE - 1)]

        relay = start_relay_stub()
        servers.append(relay)
        coturn = start_coturn()
        if coturn:
            servers.append(coturn)
        server_ports = [relay.ports['udp']] + ([coturn.port] if coturn else [])
        capture_path = os.path.join(work.root, 'lo.pcap')
        capture = start_capture(capture_path, server_ports, ranges)

        token = secrets.token_urlsafe(16)[:22]  # two "=" short of base64 length
        # Each call: the candidates the pages pass on, the type that must be
        # among them, the "jf" before it, and a text each way.
        calls = [{'sid': 's1', 'forward': 'all', 'expect': 'local',
                  'texts': ['hello from alice', 'hello from bob']},
                 CLEAR_CALL]
        calls += [{'sid': 'k%d' % i, 'forward': 'all', 'expect': 'local',
                   'crypto': crypto,
                   'texts': ['failed key %d from alice' % i, 'failed key %d from bob' % i]}
                  for i, crypto in enumerate(FAILED_CRYPTO, 1)]
        if coturn:
            calls.append({'sid': 's2', 'forward': 'all', 'expect': 'stun',
                          'jf': [[['127.0.0.1', str(coturn.port)]], [token]],
                          'texts': ['stun from alice', 'stun from bob']})
        # Last: the relay hosts stay with the connections once set.
        calls.append({'sid': 's3', 'forward': 'relay', 'expect': 'relay',
                      'jf': [[], [token, [RELAY_HOST]]],
                      'texts': ['relayed from alice', 'relayed from bob']})
        texts = [text for call in calls if call is not CLEAR_CALL for text in call['texts']]
        report_path = os.path.join(work.root, 'report.json')
        plan = {
            'helpers': [{'portFile': homes[i].port_file('veskhost_ws_port'), 'jid': jid,
                         'minPort': ranges[i][0], 'maxPort': ranges[i][1]}
                        for i, jid in enumerate(('alice@example.org/a', 'bob@example.org/b'))],
            'calls': calls,
            'relay': {'token': token, 'host': RELAY_HOST, 'ip': '127.0.0.1',
                      'udpPort': relay.ports['udp']},
            'report': report_path,
        }
        plan_path = os.path.join(work.root, 'plan.json')
        with open(plan_path, 'w') as f:
            json.dump(plan, f)

        helpers = [endtoend.start_helper(home) for home in homes]
        command = endtoend.node_command(os.path.join(HERE, 'callclient.mjs')) + [plan_path]
        started = time.monotonic()
        result = subprocess.run(command, capture_output=True, text=True, timeout=120)
        note(result.stdout.rstrip())
        check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
              'the pages failed:\n%s%s' % (result.stdout, result.stderr))
        note('calls took %.1f s' % (time.monotonic() - started))
        # Their last connection closed: both helpers end by themselves.
        for helper, home in zip(helpers, homes):
            helper.expect_exit(0)
            endtoend.check_port_files_gone(home)

        with open(report_path) as f:
            report = json.load(f)
        counts = stop_relay_stub(relay)
        check(all(report['httpRequests'].values()),
              'a page got no "httprequest": %s' % report['httpRequests'])
        check(int(counts.get('allocate_requests', 0)) > 0 and
              int(counts.get('send_requests', 0)) > 0,
              'the relay stub allocated or relayed nothing (%s)' % counts)
        check_logs(homes, report['keys'] + [token], len(calls),
                   [call['sid'] for call in calls if call.get('crypto') in FAILED_CRYPTO])
        if capture:
            stop_capture(capture)
            capture = None
            check_capture(capture_path, ranges,
                          set(server_ports) | set(report['relayPorts']), texts,
                          CLEAR_CALL['texts'])
    finally:
        for helper in helpers:
            helper.stop()
        if capture:
            stop_capture(capture)
        for server in servers:
            server.stop()
    return work, homes


# The calls with voice and video: the voice codec offered first, the video
# codec offered first, the call's length and the SNR its voice must reach.
MEDIA_RUNS = [
    {'sid': 'm1', 'audio': 'PCMU', 'video': 'VP8', 'seconds': 20, 'snr_db': 10,
     'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0, 'buffer_ms': 80},
    {'sid': 'm2', 'audio': 'G722', 'video': 'VP8', 'seconds': 20, 'snr_db': 12,
     'voice_line': 'Selected voice codec G722/16000/1 (9)', 'voice_type': 9, 'buffer_ms': 80},
    {'sid': 'm3', 'audio': 'PCMU', 'video': 'H263', 'seconds': 8, 'snr_db': 10,
     'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0, 'buffer_ms': 80,
     'video_line': 'Selected video codec H263/640x400x30', 'video_types': {98}, 'psnr_db': 25,
     # The kit's send rate starts at the encoder's minimum, 50 kbit/s, where
     # the stand-in's coarsest frames cannot carry the band; it climbs in
     # the first seconds.
     'band': (90, 160), 'band_after_s': 3},
]
BENCH_RUN = {'sid': 'b1', 'audio': 'G722', 'video': 'VP8', 'seconds': 30, 'snr_db': 12,
             'voice_line': 'Selected voice codec G722/16000/1 (9)', 'voice_type': 9}
# The G722 and VP8 call on each helper's own sound server, its microphone
# fed with the phrases, its speaker recorded (soundserver.py).
SOUND_SERVER_RUN = dict(MEDIA_RUNS[1], sid='p1', sound_server=True)
BENCH_SOUND_SERVER_RUN = dict(BENCH_RUN, sid='b2', sound_server=True)
# The VP8 call with A's effects: grey video and a 1 kHz tone mixed into its
# voice from 4 s on, both removed at 11 s.
EFFECTS_RUN = {'sid': 'e1', 'audio': 'PCMU', 'video': 'VP8', 'seconds': 16, 'snr_db': 10,
               'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0,
               'buffer_ms': 80, 'effects_at': (4, 11), 'png_every': 5}
VIDEO_LINE = 'SetSendCodecs() : selected video codec VP8/640x400x30fps@2000kbps'
# VP8 travels in RED 101 (with ULPFEC 102 inside it) or plain as 100.
VP8_TYPES = {100, 101, 102}
PNG_EVERY = 15
SIDES = 'AB'


class TextureSink(Server):
    """bin/texturesink as one page's 3D plugin, its lines kept in a file;
    |png| the options that choose the frames it saves."""

    def __init__(self, name, png_dir, png, env):
        os.makedirs(png_dir, exist_ok=True)
        self.path = png_dir + '.out'
        self.out = open(self.path, 'w')
        super().__init__([os.path.join(ARGS.bindir, 'texturesink'), '--name', name,
                          '--png-dir', png_dir] + png,
                         stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT,
                         env=env)
        self.png_dir = png_dir
        deadline = time.monotonic() + 30
        while 'listening' not in self.text():
            check(self.proc.poll() is None and time.monotonic() < deadline,
                  'texturesink %s did not start: %s' % (name, self.text()))
            time.sleep(0.05)

    def text(self):
        with open(self.path) as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        super().stop(sig)
        self.out.close()


class CpuSampler:
    """utime + stime of every thread of the helpers (from /proc), sampled
    while they run; a thread's last sample is its total."""

    def __init__(self, pids):
        import threading
        self.pids = pids
        self.threads = {pid: {} for pid in pids}
        self.started = time.monotonic()
        self.done = threading.Event()
        self.worker = threading.Thread(target=self.loop, daemon=True)
        self.worker.start()

    def loop(self):
        while not self.done.wait(0.25):
            for pid in self.pids:
                try:
                    tids = os.listdir('/proc/%d/task' % pid)
                except OSError:
                    continue
                for tid in tids:
                    try:
                        with open('/proc/%d/task/%s/stat' % (pid, tid)) as f:
                            stat = f.read()
                    except OSError:
                        continue
                    name = stat[stat.index('(') + 1:stat.rindex(')')]
                    fields = stat[stat.rindex(')') + 2:].split()
                    ticks = int(fields[11]) + int(fields[12])
                    self.threads[pid][tid] = (name, ticks)

    def stop(self):
        self.done.set()
        self.worker.join()
        self.seconds = time.monotonic() - self.started

    def per_name(self, pid):
        """CPU seconds per second of run, by thread name."""
        hz = os.sysconf('SC_CLK_TCK')
        names = {}
        for name, ticks in self.threads[pid].values():
            names[name] = names.get(name, 0.0) + ticks / hz / self.seconds
        return names


def media_fixtures(work):
    """The fixtures every run shares: each side's phrases and the clip."""
    scratch = os.path.join(work.root, 'speech')
    os.makedirs(scratch)
    mics = []
    for side in (0, 1):
        path = os.path.join(work.root, 'mic-%s.wav' % SIDES[side])
        mics.append((path, callmedia.write_phrases(path, side, scratch)))
    clip = os.path.join(work.root, 'clip.y4m')
    callmedia.write_clip(clip)
    cameras = os.path.join(work.root, 'cameras.json')
    callmedia.camera_fixture(cameras, clip)
    return mics, cameras


def run_media_call(work, adapters, mics, cameras, spec, png):
    """One call with voice and video between two fresh helpers, A's kit
    sends over the link of spec['link'] when it has one; |png| the
    texturesink options of A's page and B's; returns what the checks
    read."""
    folder = os.path.join(work.root, spec['sid'])
    os.makedirs(folder)
    homes, sinks, helpers, capture, sampler, devices = [], [], [], None, None, []
    try:
        for i in (0, 1):
            home = make_home(i, adapters)
            if spec.get('sound_server'):
                # A sound server of the helper's own, found by its address.
                devices.append(soundserver.CallDevices(
                    os.path.join(folder, 'sound-%s' % SIDES[i]), mics[i][0],
                    spec['seconds'] + 30, callmedia.RATE))
                for name in ('PULSE_SERVER', 'PULSE_COOKIE'):
                    home.env[name] = devices[-1].env[name]
                home.spk = devices[-1].spk
            else:
                home.spk = os.path.join(folder, 'spk-%s.wav' % SIDES[i])
                fixture = os.path.join(folder, 'audio-%s.json' % SIDES[i])
                callmedia.audio_fixture(fixture, mics[i][0], home.spk,
                                        spec.get('buffer_ms', 20))
                home.env['VESK_AUDIO_FIXTURE'] = fixture
            home.env['VESK_CAMERA_FIXTURE'] = cameras
            # The call's effects need the product's installation folder.
            subprocess.run([os.path.join(ARGS.bindir, 'regtool'), 'set-string', SETTINGS_KEY,
                            'install_dir', os.path.join(home.root, 'install')],
                           env=home.env, check=True)
            for name, value in spec.get('settings', {}).items():
                kind = 'set-dword' if isinstance(value, int) else 'set-string'
                subprocess.run([os.path.join(ARGS.bindir, 'regtool'), kind, SETTINGS_KEY, name,
                                str(value)], env=home.env, check=True)
            homes.append(home)
        if 'link' in spec:
            homes[0].env['VESK_KIT_LINK'] = kitcall.write_link_fixture(folder, spec['link'])
        base = random.randrange(20000, 30000, 2 * RANGE_SIZE)
        ranges = [(base, base + RANGE_SIZE - 1),
                  (base + RANGE_SIZE, base + 2 * RANGE_SIZE - 1)]
        names = ['vesk-call-%d-%s-%s' % (os.getpid(), spec['sid'], side) for side in SIDES]
        # In the helper's runtime folder, where its renderers look.
        sinks = [TextureSink(name, os.path.join(folder, 'png-%s' % side), options, home.env)
                 for name, side, home, options in zip(names, SIDES, homes, png)]
        capture_path = os.path.join(folder, 'lo.pcap')
        capture = start_capture(capture_path, [], ranges)
        report_path = os.path.join(folder, 'report.json')
        media = {key: spec[key] for key in ('audio', 'video', 'seconds')}
        if 'effects_at' in spec:
            media['effects'] = effect_steps(spec['effects_at'], tone_uri(folder))
        media['sinks'] = names
        plan = {
            'helpers': [{'portFile': homes[i].port_file('veskhost_ws_port'), 'jid': jid,
                         'minPort': ranges[i][0], 'maxPort': ranges[i][1]}
                        for i, jid in enumerate(('alice@example.org/a', 'bob@example.org/b'))],
            # VP8 offered, as a page asks for it; the 3D plugin's version.
            'exps': ['gii', 'wv'], 'lumetVersion': '0.1.44.0',
            'calls': [{'sid': spec['sid'], 'forward': 'all', 'expect': 'local', 'media': media,
                       'texts': ['%s from alice' % spec['sid'], '%s from bob' % spec['sid']]}],
            'report': report_path,
        }
        plan_path = os.path.join(folder, 'plan.json')
        with open(plan_path, 'w') as f:
            json.dump(plan, f)
        helpers = [endtoend.start_helper(home) for home in homes]
        sampler = CpuSampler([h.proc.pid for h in helpers])
        command = endtoend.node_command(os.path.join(HERE, 'callclient.mjs')) + [plan_path]
        result = subprocess.run(command, capture_output=True, text=True,
                                timeout=120 + spec['seconds'])
        note(result.stdout.rstrip())
        check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
              'the pages failed:\n%s%s' % (result.stdout, result.stderr))
        for helper, home in zip(helpers, homes):
            helper.expect_exit(0)
        sampler.stop()
        cpu = [sampler.per_name(h.proc.pid) for h in helpers]
        sampler = None
        for sink in sinks:
            sink.stop()
        if capture:
            stop_capture(capture)
            capture = None
        with open(report_path) as f:
            report = json.load(f)
        outputs = [helper.output() for helper in helpers]
        run = {'homes': homes, 'sinks': sinks, 'outputs': outputs, 'cpu': cpu,
               'texts': [log_texts(home) for home in homes],
               'report': report, 'ranges': ranges,
               'capture': capture_path if os.path.exists(capture_path) else None}
        if devices:
            for device in devices:
                device.stop()
            # What each microphone heard, and when, is the voice's source.
            run['audio_clocks'] = [device.clock() for device in devices]
            run['mics'] = [(device.mic, callmedia.read_wav(device.mic)) for device in devices]
        return run
    finally:
        if sampler:
            sampler.stop()
        for helper in helpers:
            helper.stop()
        for sink in sinks:
            sink.stop()
        if capture:
            stop_capture(capture)
        for device in devices:
            device.stop()


def tone_uri(folder):
    """A 1 kHz sox tone of 1 s (8 kHz mono) as a data URI."""
    path = os.path.join(folder, 'tone.wav')
    subprocess.run(['sox', '-n', '-r', '8000', '-c', '1', '-b', '16', path, 'synth', '1',
                    'sine', '1000', 'vol', '0.5'], check=True)
    with open(path, 'rb') as f:
        return 'data:audio/wav;base64,' + base64.b64encode(f.read()).decode('ascii')


def effect_steps(at, uri):
    """A's effect commands: the tone as a resource, grey video and the tone
    on its voice made at |at[0]| s and enabled just after, both removed at
    |at[1]| s."""
    video = {'dir': 'tx', 'video_ssrc': '$video_ssrc'}
    voice = {'dir': 'tx', 'voice_ssrc': '$voice_ssrc'}
    return [
        {'at_s': at[0], 'command': [
            {'action': 'manage_resource',
             'properties': {'load_resource': {'key': 'tone', 'data_uri': uri}}},
            dict(video, action='init', effect_handle='g', id='grayscale'),
            dict(voice, action='init', effect_handle='t', id='play_audio',
                 properties={'resource': 'tone', 'loop': True, 'volume': 1.0})]},
        # Enabled by a batch of their own: a batch runs its commands sorted.
        {'at_s': at[0] + 0.2, 'command': [dict(video, action='enable', effect_handle='g'),
                                          dict(voice, action='enable', effect_handle='t')]},
        {'at_s': at[1], 'command': [dict(video, action='remove', effect_handle='g'),
                                    dict(voice, action='remove', effect_handle='t')]},
    ]


def check_effects(spec, run, figures):
    """B sees A's video grey while the effect runs and in colour before and
    after; B hears the tone's band 20 dB above its level before."""
    report = run['report']['media'][spec['sid']]
    times = {k: int(v) for k, v in report['times'].items()}
    on, off = times['effects 1'], times['effects 2']
    note('%s: A got %s' % (spec['sid'], json.dumps(report['notify'])))
    # B's PNGs by the instant they were shown.
    sink = run['sinks'][1]
    updates = figures['video'][1]['updates']
    phases = {'before': [], 'during': [], 'after': []}
    for index, name in sorted((int(n[5:-4]), n) for n in os.listdir(sink.png_dir)
                              if n.startswith('frame') and n.endswith('.png') and
                              int(n[5:-4]) < len(updates)):
        shown = updates[index][2]
        phase = ('before' if shown < on else
                 'during' if on + 2e9 <= shown < off else
                 'after' if shown >= off + 2e9 else None)
        if phase:
            width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, name))
            rgb = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)
            phases[phase].append(callmedia.chroma_spread(rgb))
    note('%s B: chroma spread before %s, during %s, after %s' % (
        spec['sid'], *(['%.1f..%.1f' % (min(v), max(v)) if v else '-'
                        for v in phases.values()])))
    check(phases['before'] and min(phases['before']) > 2, 'B: grey before the effect')
    check(phases['during'] and max(phases['during']) <= 2,
          'B: U and V more than 2 from 128 on average while the effect runs')
    check(phases['after'] and min(phases['after']) > 2, 'B: no colour after "remove"')
    # The tone's band in B's speaker.
    home = run['homes'][1]
    played = callmedia.read_wav(home.spk)
    clock = callmedia.device_clock(run['outputs'][1])[0]['spk']
    stamps = callmedia.speaker_times(len(played), clock)
    start = times.get('streamready', times['streamon'])

    def tone_level(low, high):
        part = played[(stamps >= low) & (stamps < high)]
        if len(part) < callmedia.RATE // 2:
            return float('nan')
        spectrum = np.abs(np.fft.rfft(part)) ** 2
        freqs = np.fft.rfftfreq(len(part), 1.0 / callmedia.RATE)
        return 10 * np.log10(np.sum(spectrum[(freqs > 950) & (freqs < 1050)]) / len(part) + 1e-9)

    before = tone_level(start + 0.5e9, on)
    during = tone_level(on + 1e9, off)
    note('%s B: 950-1050 Hz at %.1f dB before the tone, %.1f dB while it plays'
         % (spec['sid'], before, during))
    check(during >= before + 20, 'B: the tone is %.1f dB above the level before, not 20'
          % (during - before))


def check_media_call(spec, run, mics, strict=True):
    """The checks of one call, each side; returns the figures printed. Not
    |strict| (the benchmark), the thresholds of voice and frame count are
    printed, not failed."""
    sid = spec['sid']
    report = run['report']['media'][sid]
    times = {k: int(v) for k, v in report['times'].items()}
    video = spec['video'] in ('VP8', 'H263', 'H264-SVC')
    start = times.get('streamready', times['streamon'])
    window = (start + 1e9, times['jt'])
    figures = {}
    late = []
    clocks, mics = call_clocks(run, mics)
    for i, home in enumerate(run['homes']):
        side, other = SIDES[i], 1 - i
        logs = '\n'.join(run['texts'][i].values())
        check(spec['voice_line'] in logs, 'helper %s: no "%s"' % (side, spec['voice_line']))
        if video:
            line = spec.get('video_line', VIDEO_LINE)
            check(line in logs, 'helper %s: no "%s"' % (side, line))
        audio, camera, _ = clocks[i]
        check('spk' in audio and 'mic' in clocks[other][0],
              'helper %s: no start instant of its speaker or of the other microphone' % side)
        voice = callmedia.voice_measure(home.spk, audio['spk'], mics[other][1],
                                        clocks[other][0]['mic'], window)
        check(voice is not None, 'helper %s: its speaker played too little of the call' % side)
        note('%s %s hears %s: %d windows of 0.3 s, median correlation peak %.3f (lowest %.3f), '
             'delay at the peak median %.1f ms (%.1f..%.1f), median SNR %.1f dB (pooled %.1f dB), '
             '4-7 kHz %+.1f dB'
             % (sid, side, SIDES[other], len(voice['windows']), voice['peak'],
                min(w['peak'] for w in voice['windows']), voice['delay_ms'],
                min(w['delay_ms'] for w in voice['windows']),
                max(w['delay_ms'] for w in voice['windows']), voice['snr_db'],
                voice['pooled_snr_db'], voice['high_band_db']))
        for line in re.findall(r'virtual audio: "\w+" stops at .*', run['outputs'][i]):
            note('%s %s: %s' % (sid, side, line))
        if spec.get('sound_server'):
            check_sound_server_lines(sid, side, run['outputs'][i])
        # Judged after the other checks, which then still report.
        if voice['peak'] < 0.7:
            late.append('%s %s: voice correlation %.3f below 0.7' % (sid, side, voice['peak']))
        if voice['snr_db'] < spec['snr_db']:
            late.append('%s %s: voice SNR %.1f dB below %d dB'
                        % (sid, side, voice['snr_db'], spec['snr_db']))
        if spec['audio'] == 'G722' and voice['high_band_db'] < -6:
            late.append("%s %s: the 4-7 kHz band is %.1f dB below the source's"
                        % (sid, side, -voice['high_band_db']))
        figures.setdefault('voice', []).append(voice)
        # The camera runs while the call sends, and stops after "jt".
        events = [what for what, _ in camera]
        if video:
            check(events and events[0] == 'starts', 'helper %s: its camera never started' % side)
        check(not events or events[-1] == 'stops',
              'helper %s: its camera still runs after the call: %s' % (side, events))
        for what, ns in camera:
            check(what != 'starts' or ns < times['jt'],
                  'helper %s: its camera started after "jt"' % side)
            check(what != 'stops' or ns >= times['jt'] or events.count('starts') > 1,
                  'helper %s: its camera stopped before "jt"' % side)
        figures.setdefault('video', []).append(
            check_texture(spec, run['sinks'][i], side, clocks[other][2], video, late))
    if run['capture']:
        figures['wire'] = check_media_wire(spec, run, report)
    if strict:
        check(not late, '; '.join(late))
    for line in late:
        note('below the goal: ' + line)
    return figures


def call_clocks(run, mics):
    """Each helper's device instants (device_clock) and the microphones'
    sources: with the sound server, its recordings of what each microphone
    heard and the server's instants of them and of each speaker."""
    clocks = [callmedia.device_clock(text) for text in run['outputs']]
    if 'audio_clocks' in run:
        clocks = [(audio,) + clock[1:] for audio, clock in zip(run['audio_clocks'], clocks)]
        mics = run['mics']
    return clocks, mics


SOUND_SERVER_CHOICE = re.compile(
    r'sound server: \S+: the audio devices are its 1 microphone and 2 speakers')
SOUND_SERVER_STOPS = re.compile(r'sound server: (?:playback to|capture from) "(\w+)" stops at '
                                r'\d+ ns monotonic: (\d+) (underruns|overruns)')


def check_sound_server_lines(sid, side, output):
    """The helper chose the sound server, and its streams stopped; their
    underruns and overruns are told (an idle machine has none)."""
    check(SOUND_SERVER_CHOICE.search(output),
          'helper %s: no line of its choice of the sound server' % side)
    stops = SOUND_SERVER_STOPS.findall(output)
    check({device for device, _, _ in stops} >= {'speaker', 'microphone'},
          'helper %s: no streams stopped on its speaker and microphone: %s' % (side, stops))
    note('%s %s: sound server streams stopped with %s' % (
        sid, side, ', '.join('%s %s %s' % s for s in stops)))


def check_texture(spec, sink, side, captured, video, late):
    """Updates counted, every saved PNG's frame number, PSNR, rising
    numbers; capture-to-render of the saved frames. PNGs shown in the first
    spec['band_after_s'] seconds of the stream are only counted."""
    updates = callmedia.sink_updates(sink.text())
    if not video:
        check(not updates, 'texturesink %s: %d updates of a call without video'
              % (side, len(updates)))
        return None
    sent = spec['seconds'] * callmedia.FPS
    note('%s %s: %d texture updates for %d frames sent' % (spec['sid'], side, len(updates), sent))
    share = spec.get('update_share', 0.9)
    if len(updates) < share * sent:
        late.append('texturesink %s: %d updates, fewer than %d %% of %d'
                    % (side, len(updates), round(100 * share), sent))
    check(all((w, h) == callmedia.TEXTURE for w, h, _ in updates),
          'texturesink %s: an update is not 640x400' % side)
    # A PNG is whole once its update line is out (the sink may have been
    # stopped while writing the next).
    pngs = sorted((int(name[5:-4]), name) for name in os.listdir(sink.png_dir)
                  if name.startswith('frame') and name.endswith('.png') and
                  int(name[5:-4]) < len(updates))
    check(len(pngs) >= 5, 'texturesink %s saved %d PNGs' % (side, len(pngs)))
    settled = updates[0][2] + spec.get('band_after_s', 0) * 1e9 if updates else 0
    early = sum(1 for index, _ in pngs if updates[index][2] < settled)
    pngs = [(index, name) for index, name in pngs if updates[index][2] >= settled]
    check(len(pngs) >= 5, 'texturesink %s saved %d PNGs after the start' % (side, len(pngs)))
    numbers, psnrs, delays, base = [], [], [], 0
    loop = callmedia.CLIP_S * callmedia.FPS
    for index, name in pngs:
        width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, name))
        rgb = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3).astype(np.float64)
        luma = callmedia.rgb_to_luma(rgb)
        number = callmedia.band_number(luma, *spec.get('band', (60, 190)))
        check(number is not None and number < loop,
              'texturesink %s %s: no frame number in the band' % (side, name))
        psnr = callmedia.psnr_outside_watermark(luma, number)
        floor = spec.get('psnr_db', 30)
        check(psnr >= floor, 'texturesink %s %s (clip frame %d): PSNR %.1f dB below %g'
              % (side, name, number, psnr, floor))
        # The clip starts again after its last frame.
        if numbers and number + base < numbers[-1] - loop // 2:
            base += loop
        numbers.append(number + base)
        psnrs.append(psnr)
        instants = captured.get(number, [])
        shown = updates[index][2]
        before = [t for t in instants if t <= shown]
        if before:
            delays.append((shown - max(before)) / 1e6)
    check(all(b > a for a, b in zip(numbers, numbers[1:])),
          'texturesink %s: frame numbers do not rise: %s' % (side, numbers))
    note('%s %s: %d PNGs, frames %d..%d, PSNR %.1f..%.1f dB%s'
         % (spec['sid'], side, len(pngs), numbers[0], numbers[-1], min(psnrs), max(psnrs),
            '; %d of the first %g s only counted' % (early, spec['band_after_s'])
            if 'band_after_s' in spec else ''))
    return {'updates': updates, 'delays_ms': delays}


def check_media_wire(spec, run, report):
    """SRTP and SRTCP only between the two ranges, with the call's payload
    types (the data streams' own 101 apart); every packet opened by its
    sender's key, no voice payload in clear. Returns each side's opened
    packets: (capture time s, source port, destination port, clear bytes)."""
    tshark = shutil.which('tshark')
    if not tshark:
        note('NOTE: tshark is missing: the capture is not dissected')
        return
    result = subprocess.run(
        tshark_read(tshark, run['capture']) + ['-T', 'fields', '-E', 'separator=|',
         '-e', 'udp.srcport', '-e', 'udp.dstport', '-e', 'frame.protocols',
         '-e', 'rtp.p_type', '-e', 'rtp.ssrc', '-e', 'udp.payload', '-e', 'frame.time_relative'],
        capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, 'tshark failed: %s' % result.stderr)
    ranges = run['ranges']
    video_types = spec.get('video_types', VP8_TYPES)
    wanted = {spec['voice_type'], 13, 126} | video_types
    seen, by_sender = {}, {0: [], 1: []}
    data_ssrcs = set(report['dataSsrcs'].values())
    data_packets = 0
    for line in result.stdout.splitlines():
        sport, dport, protocols, ptype, ssrc, payload, at = (line.split('|') + [''] * 7)[:7]
        sport, dport = int(sport), int(dport)
        # The packet's own RTP header is the first: the heuristic dissectors
        # may read further "RTP" inside an enciphered payload.
        ptype, ssrc = ptype.split(',')[0], ssrc.split(',')[0]
        sender = 0 if in_ranges(sport, ranges[:1]) else 1
        check(in_ranges(sport, ranges[sender:sender + 1]) and
              in_ranges(dport, ranges[1 - sender:2 - sender]),
              'packet %d > %d not between the two ranges' % (sport, dport))
        layers = protocols.split(':')
        if 'stun' in layers or 'classicstun' in layers:
            continue
        if ('rtp' in layers or 'srtp' in layers) and ssrc and int(ssrc, 16) in data_ssrcs:
            check(ptype == '101', 'data packet of payload type %s on the wire' % ptype)
            data_packets += 1
        elif 'rtp' in layers or 'srtp' in layers:
            check(ptype and int(ptype) in wanted, 'RTP payload type %s on the wire' % ptype)
            seen[int(ptype)] = seen.get(int(ptype), 0) + 1
        elif not ('rtcp' in layers or 'srtcp' in layers or is_srtcp_header(payload)):
            raise Failure('neither STUN, SRTP nor SRTCP (%s): %d > %d' % (protocols, sport, dport))
        by_sender[sender].append((float(at or 0), sport, dport, payload.replace(':', '')))
    note('%s wire: payload types %s, %d data packets'
         % (spec['sid'], json.dumps(seen, sort_keys=True), data_packets))
    check(spec['voice_type'] in seen, 'no voice packet on the wire')
    check(any(t in seen for t in video_types - {102}), 'no video packet on the wire')
    with open(run['capture'], 'rb') as f:
        wire = f.read()
    keys = report['keys']
    opened_by_side = {}
    for sender in (0, 1):
        side = SIDES[sender]
        sent = [p for p in by_sender[sender] if p[3] and not p[3].startswith(('00', '01'))]
        packets = [p[3] for p in sent]
        opened = [False] * len(packets)
        clear = [None] * len(packets)
        for key in keys.get(side, []):
            # Each key is tried on the packets the keys before it left.
            todo = [j for j, done in enumerate(opened) if not done]
            if not todo:
                break
            out = subprocess.run([os.path.join(ARGS.bindir, 'srtpunprotect'), '80', key],
                                 input='\n'.join(packets[j] for j in todo) + '\n',
                                 capture_output=True, text=True, timeout=60)
            check(out.returncode == 0, 'srtpunprotect failed: %s' % out.stderr)
            for j, line in zip(todo, out.stdout.splitlines()):
                if not line.startswith('fail'):
                    opened[j] = True
                    clear[j] = bytes.fromhex(line)
        check(packets and all(opened), '%s: %d of %d packets not opened by its keys'
              % (side, opened.count(False), len(packets)))
        # No voice payload as it was sent shows in the capture.
        voice = [packet[12 + 16:12 + 48] for packet in clear
                 if len(packet) >= 60 and packet[1] & 0x7F == spec['voice_type']]
        check(not callmedia.found_in(wire, voice),
              '%s: a voice payload lies in clear on the wire' % side)
        opened_by_side[side] = [(at, int(sport), int(dport), packet)
                                for (at, sport, dport, _), packet in zip(sent, clear)]
    return opened_by_side


def print_bench(spec, run, figures, mics):
    """The call's latency and CPU figures, each beside the floor it is
    measured against in the same run."""
    report = run['report']['media'][spec['sid']]
    times = {k: int(v) for k, v in report['times'].items()}
    window = (times['streamready'] + 1e9, times['jt'])
    # B's jitter buffer as the engine reports it to the page ("jb" of the
    # voice receiver in "jmidata"), plus two 10 ms device periods.
    buffers = [int(v) for v in re.findall(r'"jb":(\d+)', run['outputs'][1])]
    floor = (float(np.median(buffers)) if buffers else float('nan')) + 20.0
    clocks, mics = call_clocks(run, mics)
    voice = callmedia.voice_measure(run['homes'][1].spk, clocks[1][0]['spk'], mics[0][1],
                                    clocks[0][0]['mic'], window)
    delays = [w['delay_ms'] for w in voice['windows'] if w['peak'] >= 0.5] if voice else []
    median = callmedia.percentile(delays, 50)
    note('bench mouth-to-ear A to B (%s): %d windows, median %.1f ms, p95 %.1f ms; floor %.1f ms '
         '(jitter buffer %s ms + 20 ms): ratio %.2f (goals: median <= 120 ms, ratio <= 2)'
         % (devices_of(spec), len(delays), median, callmedia.percentile(delays, 95), floor,
            '%.0f' % (floor - 20) if buffers else 'not reported', median / floor))
    frame_floor = 1000.0 / callmedia.FPS + 10.0
    for side, video in zip(SIDES, figures['video']):
        d = video['delays_ms']
        shown = [ns for _, _, ns in video['updates'] if window[0] <= ns <= window[1]]
        rate = len(shown) / ((window[1] - window[0]) / 1e9) / callmedia.FPS
        note('bench capture-to-render at %s: %d frames, median %.1f ms, p95 %.1f ms; ratio %.2f '
             'to %.1f ms (goal <= 2.5); frames rendered over the camera rate %.2f (goal >= 0.95)'
             % (side, len(d), callmedia.percentile(d, 50), callmedia.percentile(d, 95),
                callmedia.percentile(d, 50) / frame_floor, frame_floor, rate))
    for side, cpu in zip(SIDES, run['cpu']):
        total = sum(cpu.values())
        top = sorted(cpu.items(), key=lambda kv: -kv[1])[:8]
        note('bench CPU of helper %s: %.2f s per second of run (goal <= 0.3); %s'
             % (side, total, ', '.join('%s %.3f' % kv for kv in top)))
    return median, callmedia.percentile(delays, 95)


def devices_of(spec):
    return 'sound server' if spec.get('sound_server') else 'virtual devices'


def media_work(prefix):
    """A folder of the run's own with the helpers' adapter list, the
    microphones' phrases and the cameras' clips."""
    tempfile.tempdir = tempfile.mkdtemp(prefix=prefix)
    ROOTS.append(tempfile.tempdir)
    work = endtoend.Home()
    adapters = os.path.join(work.root, 'adapters')
    with open(adapters, 'w') as f:
        f.write('vtest0 127.0.0.1/8\n')
    started = time.monotonic()
    mics, cameras = media_fixtures(work)
    note('fixtures written in %.1f s' % (time.monotonic() - started))
    return work, adapters, mics, cameras


def run_media(bench=False, sound_server=False):
    work, adapters, mics, cameras = media_work('vesk-two-helpers-media-')
    homes = []
    failed = []
    mouth_to_ear = {}
    runs = ([BENCH_RUN, BENCH_SOUND_SERVER_RUN] if bench else
            [SOUND_SERVER_RUN] if sound_server else MEDIA_RUNS + [EFFECTS_RUN])
    for spec in runs:
        started = time.monotonic()
        every = ['--png-every', str(3 if bench else spec.get('png_every', PNG_EVERY))]
        run = run_media_call(work, adapters, mics, cameras, spec, [every, every])
        homes += run['homes']
        for side, cpu in zip(SIDES, run['cpu']):
            top = sorted(cpu.items(), key=lambda kv: -kv[1])[:6]
            note('%s CPU of helper %s: %.2f s a second; %s' % (
                spec['sid'], side, sum(cpu.values()), ', '.join('%s %.2f' % kv for kv in top)))
        # The effects call checks what the effects do; the voice and frame
        # goals of the other calls are only printed for it. A call's failed
        # checks are reported with the others' at the end.
        try:
            figures = check_media_call(spec, run, mics,
                                       strict=not bench and 'effects_at' not in spec)
            if 'effects_at' in spec:
                check_effects(spec, run, figures)
        except Failure as e:
            note('call %s failed: %s' % (spec['sid'], e))
            failed.append('call %s: %s' % (spec['sid'], e))
            continue
        note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
        if bench:
            mouth_to_ear[devices_of(spec)] = print_bench(spec, run, figures, mics)
    if len(mouth_to_ear) == 2:
        note('bench mouth-to-ear A to B by devices: %s' % '; '.join(
            '%s median %.1f ms, p95 %.1f ms' % (name, *figures)
            for name, figures in mouth_to_ear.items()))
    check(not failed, '\n'.join(failed))
    return work, homes


# The kit call: "H263" offered first, so the hybrid engine takes the kit
# path; A's kit sends go over the link of $VESK_KIT_LINK, whose rate steps
# down and up again, with delay and loss. B saves a PNG a second.
KIT_STEP_S = 15
KIT_RTCP_WINDOW_S = 5
KIT_RUN = dict(MEDIA_RUNS[2], sid='kit1', seconds=3 * KIT_STEP_S + 1,
               # A frame of the stand-in is lost with any of its packets, and
               # nothing is resent: at 2 % loss and 4 to 6 packets a frame, B
               # draws about 90 % of A's frames.
               update_share=0.75,
               # All the kit's lines, the encoder targets it sets among
               # them, in a diagnostic log that keeps the whole call.
               settings={'video_loglevel': 'LS_VERBOSE', 'diagnostic_log_size': 60 << 20},
               link={'steps': [(0, 1500), (KIT_STEP_S * 1000, 400), (2 * KIT_STEP_S * 1000, 1000)],
                     'delay_ms': 30, 'loss': 0.02, 'seed': 7, 'queue_bytes': 60000})


# The same call with "H264-SVC" offered first: the kit's scalable H.264,
# whose receiver decodes fewer layers while the link is narrow.
KIT_SVC_RUN = dict(KIT_RUN, sid='kit2', video='H264-SVC',
                   video_line='Selected video codec H264-SVC/640x400x30', video_types={99},
                   band=(60, 190), svc=True)


def run_kit(codec):
    work, adapters, mics, cameras = media_work('vesk-two-helpers-kit-')
    spec = KIT_SVC_RUN if codec == 'H264-SVC' else KIT_RUN
    started = time.monotonic()
    # B's frames are the kit's; A's come over the link unshaped.
    run = run_media_call(work, adapters, mics, cameras, spec,
                         [['--png-every', '150'], ['--png-period-ms', '1000']])
    for side, cpu in zip(SIDES, run['cpu']):
        top = sorted(cpu.items(), key=lambda kv: -kv[1])[:6]
        note('%s CPU of helper %s: %.2f s a second; %s' % (
            spec['sid'], side, sum(cpu.values()), ', '.join('%s %.2f' % kv for kv in top)))
    figures = check_media_call(spec, run, mics)
    check_kit_call(spec, run, figures)
    note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
    return work, run['homes']


def check_kit_call(spec, run, figures):
    """The kit path's share of the link: A's statistics and encoder targets
    follow the trace, the kit connection's feedback and RTCP on the wire,
    B's frames in every step."""
    sid, link = spec['sid'], spec['link']
    logs = [call_log(texts, sid) for texts in run['texts']]
    check('Kit link' not in logs[1], 'helper B shaped its kit sends')
    start = kitcall.link_start(logs[0])
    check(start, 'helper A: no "Kit link started" line')
    start_s, start_ns = start
    report = run['report']['media'][sid]
    end_s = (int(report['times']['jt']) - start_ns) / 1e9
    counts = kitcall.link_counts(logs[0])
    check(counts, 'helper A: no "Kit link stopped" line')
    lost = counts['lost'] / max(counts['sent'], 1)
    note('%s link: %d packets sent over %.1f s, %d delivered, %d lost (%.2f %%), %d dropped at '
         'the full queue' % (sid, counts['sent'], end_s, counts['delivered'], counts['lost'],
                             100 * lost, counts['dropped']))
    check(abs(lost - link['loss']) <= link['loss'] / 2,
          'the link lost %.2f %% of the packets, not about %g %%' % (100 * lost, 100 * link['loss']))

    # The statistics lines, at most one each 500 ms (the log's clock counts
    # whole milliseconds).
    # From the first estimate of the link on (before it the allocation is
    # the session's maximum).
    rows = [r for r in kitcall.statistics(logs[0], start_s)
            if 0 <= r['t'] <= end_s and r['total']['availBw'] != kitcall.UNKNOWN_KBPS]
    gaps = np.diff([r['t'] for r in rows])
    check(len(rows) > 2 and gaps.min() >= 0.499, 'helper A: %d statistics lines, the closest '
          '%.3f s apart' % (len(rows), gaps.min() if len(gaps) else 0))
    note('%s A: %d statistics lines, %.3f..%.3f s apart' % (sid, len(rows), gaps.min(),
                                                            gaps.max()))
    targets = kitcall.bit_rates(logs[0], start_s)
    check(targets, 'helper A: no "Bit rate set to" line')
    steps = kitcall.steps_of(link, end_s)
    # What A's RTCP takes of the link, as the capture shows it (without one,
    # the RTCP share of A's statistics lines).
    rtcp_sent = check_kit_wire(spec, report, figures.get('wire'))
    for i, (t0, t1, kbps) in enumerate(steps):
        window = [r for r in rows if t1 - 10 <= r['t'] <= t1]
        check(len(window) >= 5, 'helper A: %d statistics lines in the last 10 s of step %d'
              % (len(window), i + 1))
        alloc = float(np.median([r['video']['alloc'] for r in window]))
        rtcp = (rtcp_sent if rtcp_sent is not None else
                float(np.median([r['video']['rtcpBw'] for r in window])))
        audio = float(np.median([r['audio']['alloc'] for r in window]))
        want = kbps - rtcp - audio
        inside = [r['video']['alloc'] for r in rows if t0 <= r['t'] < t1]
        note('%s step %d (%.0f..%.0f s, %d kbit/s): video alloc %d..%d kbit/s, median %.0f over '
             'its last 10 s against %.0f (the rate less RTCP %.0f and audio %.0f): %+.0f %%; '
             'encoder target median %.0f'
             % (sid, i + 1, t0, t1, kbps, min(inside), max(inside), alloc, want, rtcp, audio,
                100 * (alloc / want - 1),
                np.median([r['video']['tar'] for r in window])))
        if i == 0:
            # The send rate starts at the encoder's minimum and probes upwards.
            check(inside[-1] > 4 * inside[0] and max(inside) <= 1.25 * kbps,
                  'step 1: the video allocation does not climb towards %d kbit/s' % kbps)
        else:
            check(abs(alloc - want) <= 0.25 * want,
                  'step %d: the median video allocation %.0f kbit/s is not within 25 %% of %.0f'
                  % (i + 1, alloc, want))
        if i > 0 and kbps < steps[i - 1][2]:
            down = [t for t, k in targets if t0 <= t and k <= kbps]
            check(down and down[0] <= t0 + 5,
                  'the encoder target is not at most %d kbit/s within 5 s of the step at %.0f s'
                  % (kbps, t0))
            note('%s step %d: the encoder target is %d kbit/s or less %.1f s after the step'
                 % (sid, i + 1, kbps, down[0] - t0))
    if spec.get('svc'):
        check_kit_layers(spec, logs[1], start_s, steps)
    check_kit_frames(spec, run, figures, start_ns, steps)


def check_kit_layers(spec, log, start_s, steps):
    """The layers B's scalable decoder decodes, printed with the steps of
    the trace (B's log clock taken as A's: the helpers start together). A
    figure, not a check: A's encoder keeps both spatial layers at every
    rate of the trace, so B decodes fewer only while an intra picture
    arrives with its base layer alone."""
    changes = [(t - start_s, now, was) for t, now, was in kitcall.layer_changes(log)]
    note('%s B: active layers %s' % (spec['sid'], ', '.join(
        '%d at %.1f s' % (now, t) for t, now, _ in changes) or 'never set'))
    for t0, t1, kbps in steps:
        fewer = sum(1 for t, now, was in changes if t0 <= t < t1 and now < was)
        note('%s B step at %d kbit/s: %d changes to fewer layers' % (spec['sid'], kbps, fewer))


def check_kit_wire(spec, report, wire):
    """ABAFB from B to A on the kit connection; its RTCP bandwidth (both
    ways) in every window of the call. Returns the median of A's (kbit/s),
    or None without a dissected capture."""
    if wire is None:
        note('NOTE: no dissected capture: the kit connection\'s RTCP is not checked')
        return None
    video = int(report['ssrcs']['A']['video'])
    # The kit connection's ports: those A's video packets travel between.
    ports = {(sport, dport) for _, sport, dport, p in wire['A']
             if len(p) >= 12 and not kitcall.rtcp_parts(p) and
             int.from_bytes(p[8:12], 'big') == video}
    check(len(ports) == 1, 'A\'s video on %d port pairs' % len(ports))
    a_port, b_port = next(iter(ports))
    rtcp = {}
    for side, (src, dst) in (('A', (a_port, b_port)), ('B', (b_port, a_port))):
        rtcp[side] = [(at, len(p), kitcall.rtcp_parts(p)) for at, sport, dport, p in wire[side]
                      if (sport, dport) == (src, dst) and kitcall.rtcp_parts(p)]
        check(rtcp[side], '%s sent no RTCP on the kit connection' % side)
    feedback = sum(1 for _, _, parts in rtcp['B'] for part in parts
                   if kitcall.is_aba_feedback(part))
    note('%s: %d ABAFB from B to A' % (spec['sid'], feedback))
    check(feedback > 0, 'no ABAFB from B to A')
    # On the wire: the clear packet, the SRTCP index and tag, UDP and IP; in
    # whole windows from the first RTCP packet to the last.
    first = min(r[0][0] for r in rtcp.values())
    last = max(r[-1][0] for r in rtcp.values())
    starts = np.arange(first, last - KIT_RTCP_WINDOW_S, KIT_RTCP_WINDOW_S)

    def rates(packets):
        return np.array([sum((n + 4 + 10 + 28) * 8 for at, n, _ in packets
                             if s <= at < s + KIT_RTCP_WINDOW_S) / KIT_RTCP_WINDOW_S / 1000
                         for s in starts])

    ways = {side: rates(packets) for side, packets in rtcp.items()}
    both = ways['A'] + ways['B']
    note('%s RTCP on the kit connection in windows of %d s: %.1f..%.1f kbit/s (A %.1f..%.1f, '
         'B %.1f..%.1f)' % (spec['sid'], KIT_RTCP_WINDOW_S, both.min(), both.max(),
                            ways['A'].min(), ways['A'].max(), ways['B'].min(), ways['B'].max()))
    check(both.min() >= 10, 'RTCP on the kit connection at %.1f kbit/s' % both.min())
    return float(np.median(ways['A']))


def check_kit_frames(spec, run, figures, start_ns, steps):
    """B's PNGs (a second apart) in every step of the trace; their bands and
    PSNR are checked with the other calls'."""
    sink = run['sinks'][1]
    updates = figures['video'][1]['updates']
    shown = [(updates[int(n[5:-4])][2] - start_ns) / 1e9 for n in os.listdir(sink.png_dir)
             if n.startswith('frame') and n.endswith('.png') and int(n[5:-4]) < len(updates)]
    arrivals = sorted((ns - start_ns) / 1e9 for _, _, ns in updates)
    for i, (t0, t1, kbps) in enumerate(steps):
        pngs = sum(1 for t in shown if t0 <= t < t1)
        inside = [t for t in arrivals if t0 <= t < t1]
        gap = max(np.diff([t0] + inside + [t1])) if inside else t1 - t0
        note('%s B step %d: %d PNGs, %d frames drawn, longest gap %.2f s'
             % (spec['sid'], i + 1, pngs, len(inside), gap))
        check(pngs >= (t1 - t0) - 3, 'B saved %d PNGs in step %d' % (pngs, i + 1))
        check(gap < 2, 'B drew no frame for %.1f s in step %d' % (gap, i + 1))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('--keep', action='store_true',
                        help='keep the data roots (logs, capture) of a passing run')
    parser.add_argument('--media', action='store_true',
                        help='calls with voice and video (PCMU, G722, H263 first)')
    parser.add_argument('--kit', action='store_true',
                        help='the kit path\'s video call over a shaped, lossy link')
    parser.add_argument('--codec', choices=['H263', 'H264-SVC'], default='H263',
                        help='the video codec offered first in the --kit call')
    parser.add_argument('--sound-server', action='store_true',
                        help='with --media: the G722 and VP8 call on sound servers')
    parser.add_argument('--bench', action='store_true',
                        help='G722 and VP8 calls of 30 s with their latency and CPU figures, '
                             'on the virtual devices and on sound servers')
    ARGS = parser.parse_args()
    endtoend.ARGS = ARGS
    try:
        if ARGS.kit:
            work, homes = run_kit(ARGS.codec)
        elif ARGS.media or ARGS.bench:
            work, homes = run_media(ARGS.bench, ARGS.sound_server)
        else:
            work, homes = run()
    except Failure as e:
        print('FAIL two helpers (data roots kept in %s): %s' % (' '.join(ROOTS), e))
        return 1
    if ARGS.keep:
        print('data roots in %s' % ' '.join(ROOTS))
    else:
        for home in [work] + homes:
            home.cleanup()
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    print('PASS two helpers')
    return 0


if __name__ == '__main__':
    sys.exit(main())
