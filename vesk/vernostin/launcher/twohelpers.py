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
                          [--media [--graph-camera | --sound-server] | --kit [--codec H263|H264-SVC]
                           | --bench [--faults] | --window] [--tsan]
                          [--loss PCT] [--delay MS] [--jitter MS] [--offer plain|red|red-ulpfec]

--media runs calls with voice and video instead (run_media): each helper
with a microphone of spoken phrases, a WAV speaker and a camera clip, each
page drawing the other side's camera into a texturesink of its own; PCMU,
then G722 with VP8, then G722 with VP8 and helper B stopped (SIGSTOP) for
1.5 s in the middle, whose speech must be clean again both ways after the
freeze, within 2 s of its end as the goal (check_freeze), then "H263" offered first (the kit
path's stand-in codec, drawn like VP8 but checked against a looser band and
PSNR). --kit is
one such "H263" call whose kit video leaves A over an emulated link
($VESK_KIT_LINK: a rate trace stepping from 1500 to 400 and 1000 kbit/s, 30 ms,
2 % loss), checked against A's bandwidth statistics and encoder targets, the
kit connection's RTCP in the capture and a PNG a second of B's (kitcall.py);
with --codec H264-SVC the call offers the kit's scalable H.264 first and
prints the layers B's decoder decodes in each step; then, over a plain
link, a scalable and a single-layer "H264" call, whose B draws the scalable
one at its own top layer at a PSNR near the single-layer one's.
--media --graph-camera makes A's camera a node of a PipeWire graph the run
starts (pwgraph.py: its own bus, daemon and session manager; bin/graphcamera
sending YUY2 640x480 at 30 frames a second of the clip's content) instead of
the fixture: a VP8 call, then one offering the kit's scalable H.264 first,
drawn at 640x480; B draws A's camera at the node's rate (within 20 %) and
at a PSNR of 30 dB (in the kit's call, a median of 30 and no frame below
27); in the second call the node goes away after 9 s, A's
camera says it is lost, B draws no more of it and the voice goes on.
With --sound-server, --media is one G722 and VP8 call whose helpers find
their microphone and speaker on a sound server each (soundserver.py): each
microphone hears that side's phrases, played into the server by pacat; what
it heard and what the speaker played are recorded by parecord and placed in
time by the server's own stream times; the voice meets the floors of the
calls on the virtual devices.
--bench is one longer G722 and VP8 call on the virtual devices and one on
the sound servers, whose latency and CPU figures are printed, with where the
time goes (the microphone's and the speaker's streams, the helpers' share),
both calls side by side; with --faults the same call follows beside busy loops of twice the
cores the run may use and with helper B frozen 1.5 s, each figure against the idle call's, each way's
frames counted at every stage from camera to page (print_fault_bench).
With DISPLAY set, every texturesink draws into windows of that X
server, so that a person can watch the calls (with --keep, say).
--window is one VP8 call whose B page's texturesink draws into a window of a
private Xvfb server (A's draws into none): grabs of that window taken with
xwd while the call runs each hold exactly a frame the sink received, those
of frames it saved equal their PNGs pixel for pixel, the frame numbers
they show rise with the PNGs', and at least 95 % of the updates that
arrived are answered 1 (drawn).
--tsan says the helpers come from the race checker's build (scripts/tsan),
whose threads take several times the CPU: but in the kit call, the
cameras play their clips at 15 frames a second and the screencasts run at
6, and every check counts with those rates; a window of speech later than
the call's delay, a voice below its SNR floor, a kit call's slow climb after
a step up of its link, and the share of frames drawn and the PSNR against
the single-layer call of the scalable call on a plain link are told, not
failed.

The relay server is bin/relaystub, the settings are written with bin/regtool.
"""

import argparse
import base64
import bz2
import functools
import json
import os
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np

import callmedia
import endtoend
import kitcall
import netlink
import portranges
import pwgraph
import sharecall
import soundserver
from endtoend import Failure, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'demo', 'common'))
import pngcheck  # noqa: E402  (demo/common/: the checks' own PNG decoder)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'demo', 'video', 'texturesink'))
import xwindows  # noqa: E402  (Xvfb, xwd grabs decoded, xwininfo)
import testneeds  # noqa: E402  (demo/common/: what a check without a tool does)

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
# The helpers' port ranges are drawn from [20000, 30200): below the ephemeral
# ports, and apart from the fixed ports other checks send on while these run.
RANGE_BAND = (20000, 30000)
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
    if len(line) != 6 or line[0] != 'udp':
        stub.stop()
        # Its own error output went to ours, above.
        check(False, 'relaystub did not start (exit status %s): %r' % (stub.proc.returncode, line))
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
    """coturn as a STUN-only server on 127.0.0.1, or None with the STUN
    call left out (testneeds) for the reason."""
    if not testneeds.have_tools('the STUN call', 'turnserver'):
        return None
    port = free_udp_port()
    output = tempfile.TemporaryFile(mode='w+')
    server = Server([shutil.which('turnserver'), '-n', '--stun-only', '--no-cli',
                     '-L', '127.0.0.1', '-p', str(port), '--no-tls', '--no-dtls',
                     '--log-file', 'stdout'],
                    stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and server.proc.poll() is None:
        if stun_answers(port):
            server.port = port
            output.close()
            return server
        time.sleep(0.1)
    server.stop()
    output.seek(0)
    said = output.read()[-2000:].strip() or '(no output)'
    output.close()
    testneeds.left_out('the STUN call', 'coturn did not answer on 127.0.0.1:%d (exit status %s): %s'
                       % (port, server.proc.returncode, said))
    return None


def start_capture(path, ports, ranges, where=None):
    """tcpdump on lo for the call's UDP packets (or, with |where|, on the
    device where[1] of the namespace that the command prefix where[0] enters),
    or None with the capture checks left out (testneeds) for the reason."""
    if not testneeds.have_tools('the capture checks', 'tcpdump'):
        return None
    program = shutil.which('tcpdump')
    parts = ['portrange %d-%d' % r for r in ranges] + ['port %d' % p for p in ports]
    # Immediate mode: packets reach the file as they come, not when a
    # kernel buffer block fills or times out, which the stop would cut off.
    prefix, device = where or ([], 'lo')
    capture = Server(prefix + [program, '-i', device, '-n', '-U', '--immediate-mode', '-w', path,
                      'udp and (%s)' % ' or '.join(parts)],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True)
    # tcpdump says it listens once the capture runs.
    line = capture.proc.stderr.readline()
    if 'listening on' not in line:
        capture.stop()
        rest = capture.proc.stderr.read()
        testneeds.left_out('the capture checks', 'tcpdump cannot capture on %s (exit status %s): %s'
                           % (device, capture.proc.returncode, (line + rest).strip()))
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


# The Error lines a run may log: each is one that the helper logs at error
# level by design for a situation the run makes, with the calls whose logs
# may hold it (a pattern of their session ids) and that situation. Any other
# line at error level fails the run (check_error_lines).
EXPECTED_ERRORS = [
    (r'HttpPortAllocator: no relay hosts configured\.', r'.*',
     'a call asks for a relay session while no relay host is set (every call before a "jf" '
     'names one): the port allocator logs it at error level'),
    (r"Jingle:Port\[.*\]: Received STUN binding error: class=\d+ number=\d+ "
     r"reason='STALE CREDENTIALS' from .*", r'.*',
     'a connectivity check that reaches the peer before its page passed this side\'s '
     'candidates on is answered 430, which the port logs at error level'),
    (r'Failure in SetLocalContent with action \d+', r'k\d',
     'a channel refuses a description whose crypto cannot be negotiated (the call gets "fe" 4): '
     'the channel logs the refusal at error level'),
    (r'Failure in SetRemoteContent with  action \d+', r'k\d',
     'the same refusal of the remote description'),
    (r'SRTP was offered for \w+ but the answer did not activate it: the channel sends and '
     r'receives nothing', r'k\d',
     'an answer that leaves a channel that requires crypto without SRTP: the channel refuses it '
     'at error level, beside the refusal lines above'),
    (r'Trying to send insecure packet when crypto is required by policy', r'k\d',
     'a page sends data on a call whose crypto failed: the channel refuses to send it in clear '
     'at error level'),
    (r'Stream already exists', r'c[12]x?',
     'a page\'s "jsa" of a stream that the peer\'s description already added (the screencast '
     'calls draw the other side\'s streams by their SSRCs): the video channel refuses to add it '
     'again at error level, and the stream is drawn'),
    (r'Stream does not exist', r'c2x?',
     'a page\'s "streamon" of an SSRC never offered (the call\'s mistakes): the rendering '
     'manager logs it at error level'),
    (r'Failed to start screencast\.', r'c2x?',
     'a "share-pick" of an SSRC never offered (the call\'s mistakes): the screencast cannot '
     'start, logged at error level'),
    (r'Morva:RTPSenderVideo::SendVP8 failed to send packet number \d+', r'e3',
     'A\'s side after its peer hung up: its transports are unwritable until its page ends the '
     'call, and every packet the engines send meanwhile fails, traced at error level'),
    (r'Morva:Channel::SendPacket\(\) RTP transmission using external transport failed', r'e3',
     'the same of the voice engine\'s packets'),
    (r'WebSocket message too big, opcode=1 length=\d+; closing the connection\.', r'c2x?|e2',
     'a page\'s message beyond what the helper takes: refused from its header at error level, '
     'as one longer than 32 bits is, and its connection closed'),
]
ERROR_LINE = re.compile(r'\bError\([\w.]+:\d+\): (.*)$', re.M)


def check_error_lines(homes, texts, sids):
    """Every line at error level in the helpers' output is one that
    EXPECTED_ERRORS gives a call of the run (|sids|), and every such line of
    a call's log one that it gives that call. |texts| are log_texts() of
    each of the |homes|."""
    unexpected = []
    for home, files in zip(homes, texts):
        for path, text in files.items():
            name = os.path.basename(path)
            log = re.fullmatch(r'oveskplugin-(.+)\.log\.bz2', name)
            if not log and not name.startswith('helper-'):
                continue
            calls = [log.group(1)] if log else sids
            for line in ERROR_LINE.findall(text):
                if not any(re.fullmatch(pattern, line) and
                           any(re.fullmatch(among, sid) for sid in calls)
                           for pattern, among, _ in EXPECTED_ERRORS):
                    unexpected.append('helper %s (%s): %s' % (SIDES[home.index], name, line))
    check(not unexpected, 'Error lines that no situation of the calls %s explains:\n%s'
          % (', '.join(sids), '\n'.join(sorted(set(unexpected)))))


RANGES = portranges.Holder()


def draw_ranges():
    """Separate port ranges for A and B in RANGE_BAND, which no other run on
    the machine holds until this one draws again or ends."""
    return RANGES.draw(RANGE_BAND, RANGE_SIZE, 2)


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
    if not testneeds.have_tools('the STUN, SRTP and port checks of the capture', 'tshark'):
        return
    tshark = shutil.which('tshark')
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
        ranges = draw_ranges()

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
        result, took = endtoend.run_pages(work, homes, helpers, 'callclient.mjs', plan, 120)
        note(result.stdout.rstrip())
        check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
              'the pages failed:\n%s%s' % (result.stdout, result.stderr))
        note('calls took %.1f s' % took)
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
        check_error_lines(homes, [log_texts(home) for home in homes],
                          [call['sid'] for call in calls])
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
# A helper stopped (SIGSTOP) this long, this far into the call (after both
# pages draw the other side's video): the machine's hiccup.
FREEZE = {'side': 1, 'at_s': 10, 'for_s': 1.5}
MEDIA_RUNS = [
    {'sid': 'm1', 'audio': 'PCMU', 'video': 'VP8', 'seconds': 20, 'snr_db': 10,
     'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0, 'buffer_ms': 80},
    {'sid': 'm2', 'audio': 'G722', 'video': 'VP8', 'seconds': 20, 'snr_db': 12,
     'voice_line': 'Selected voice codec G722/16000/1 (9)', 'voice_type': 9, 'buffer_ms': 80},
    # Helper B frozen for 1.5 s, 8 s into the call: speech clean again soon
    # after, both ways (check_freeze); B's camera and texture channel stand
    # still meanwhile.
    {'sid': 'm4', 'audio': 'G722', 'video': 'VP8', 'seconds': 20, 'snr_db': 12,
     'voice_line': 'Selected voice codec G722/16000/1 (9)', 'voice_type': 9, 'buffer_ms': 80,
     'freeze': dict(FREEZE, at_s=8), 'update_share': 0.8},
    {'sid': 'm3', 'audio': 'PCMU', 'video': 'H263', 'seconds': 8, 'snr_db': 10,
     'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0, 'buffer_ms': 80,
     'video_line': 'Selected video codec H263/640x400x30', 'video_types': {98}, 'psnr_db': 25,
     # The kit's send rate starts at the encoder's minimum, 50 kbit/s, where
     # the stand-in's coarsest frames cannot carry the band; it climbs in
     # the first seconds.
     'band': (90, 160), 'band_after_s': 3},
]
# The cameras' and the screencasts' frame rates with --tsan (main).
TSAN_CAMERA_FPS = 15
TSAN_SCREENCAST_FPS = 6
# The media calls by their names: the calls below are made from them.
MEDIA_RUN = {run['sid']: run for run in MEDIA_RUNS}
# Calls over a faulty link between the helpers' namespaces (netlink.py;
# root): l1 to l5, G722 and VP8.
NET_RUNS = netlink.calls(MEDIA_RUN['m2'])
BENCH_RUN = {'sid': 'b1', 'audio': 'G722', 'video': 'VP8', 'seconds': 30, 'snr_db': 12,
             'voice_line': 'Selected voice codec G722/16000/1 (9)', 'voice_type': 9}
# --bench --faults: the same call beside busy loops of twice the cores, and
# with helper B frozen; each figure against the idle call's (BENCH_RUN).
BENCH_FAULT_RUNS = [dict(BENCH_RUN, sid='b2', hog=True),
                    dict(BENCH_RUN, sid='b3', freeze=FREEZE)]
# After a freeze, speech is clean again within this long, both ways: from
# then on for CLEAN_HOLD_S every window of speech but a lone dip
# (clean_again) correlates at 0.7 or more, at a delay within CLEAN_DELAY_MS
# of the median before the freeze (a later hiccup of the loaded machine is no
# part of the freeze's garbling).
CLEAN_AFTER_S = 2.0
CLEAN_PEAK = 0.7
CLEAN_DELAY_MS = 50
CLEAN_HOLD_S = 2.0
# The voice windows' length (callmedia.voice_measure).
WINDOW_S = 0.3
# No window of a call's speech is later than the call's own delay by more
# than this: a delay that steps up for a moment, or a window that aligns
# nowhere (speech garbled or played twice), is a fault.
LATE_WINDOW_MS = 80
# On a lossy link a window below this peak is judged by the floors, not by
# its delay (callmedia.late_windows).
LOSSY_ALIGNED_PEAK = 0.5
# The windows looked at after the freeze: a loop of both sides' phrases.
CLEAN_SPAN_S = callmedia.LOOP_S
# The G722 and VP8 call on each helper's own sound server, its microphone
# fed with the phrases, its speaker recorded (soundserver.py).
SOUND_SERVER_RUN = dict(MEDIA_RUN['m2'], sid='p1', sound_server=True)
BENCH_SOUND_SERVER_RUN = dict(BENCH_RUN, sid='b4', sound_server=True)
# The virtual devices' period (callmedia.audio_fixture sets none: the default).
VIRTUAL_PERIOD_MS = 10.0
# The same beside busy loops of twice the cores: the streams raise their
# latency, and every spell of underruns is over within UNDERRUN_SPELL_S.
BENCH_SOUND_SERVER_HOG_RUN = dict(BENCH_SOUND_SERVER_RUN, sid='b5', hog=True)
UNDERRUN_SPELL_S = 2.0
# The VP8 call with A's effects: grey video and a 1 kHz tone mixed into its
# voice from 4 s on, both removed at 11 s.
EFFECTS_RUN = {'sid': 'e1', 'audio': 'PCMU', 'video': 'VP8', 'seconds': 16, 'snr_db': 10,
               'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0,
               'buffer_ms': 80, 'effects_at': (4, 11), 'png_every': 5}
# Calls that end otherwise than by both pages' "jt" (callclient.mjs,
# endCall), each with A's effects made at 2 s and on to the end: A's page's
# connection refused by its helper (a message beyond what it takes), A's side
# ended by its peer (B hangs up; A's transports stay unwritable past A's drop
# time-out of DROP_TIMEOUT_MS), and A's helper shut down (SIGTERM). What they
# check is the end itself: the pages' messages, the helpers' exits and their
# Error lines.
ENDING_RUNS = [dict(EFFECTS_RUN, sid=sid, seconds=5, effects_at=(2, None), end=end)
               for sid, end in (('e2', 'refused'), ('e3', 'peer'), ('e4', 'shutdown'))]
DROP_TIMEOUT_MS = 500
VIDEO_LINE = 'SetSendCodecs() : selected video codec VP8/640x400x30fps@2000kbps'
# VP8 travels in RED 101 (with ULPFEC 102 inside it) or plain as 100.
VP8_TYPES = {100, 101, 102}
PNG_EVERY = 15
SIDES = 'AB'


def png_period(ms):
    """A sink's --png-period-ms for a PNG at most every |ms| of a screencast
    at sharecall's 12 frames a second: as many frames apart at the
    screencasts' rate (--tsan runs them slower)."""
    return str(ms * sharecall.FPS // 12)


def png_every(frames):
    """A sink's --png-every for a PNG every |frames| of a camera at 30 frames
    a second: the same time apart at the cameras' rate (--tsan plays them
    slower)."""
    return str(max(1, frames * callmedia.FPS // 30))



class TextureSink(Server):
    """bin/texturesink as one page's 3D plugin, its lines kept in a file;
    |png| the options that choose the frames it saves."""

    def __init__(self, name, png_dir, png, env):
        os.makedirs(png_dir, exist_ok=True)
        self.name = name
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


class PageRun:
    """callclient.mjs run to its end, its lines also read while it runs, so
    that a step can wait for one of them."""

    def __init__(self, command, timeout, on_line=None):
        import threading
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.timeout = timeout
        self.on_line = on_line
        self.lines = []
        self.changed = threading.Condition()
        self.errors = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.error_reader = threading.Thread(
            target=lambda: self.errors.append(self.proc.stderr.read()), daemon=True)
        self.error_reader.start()

    def read(self):
        for line in self.proc.stdout:
            if self.on_line:
                self.on_line(line)
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_line(self, text, timeout):
        """True once a line holding |text| was printed; False when the pages
        ended or |timeout| s passed first."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                if any(line is not None and text in line for line in self.lines):
                    return True
                left = deadline - time.monotonic()
                if None in self.lines or left <= 0:
                    return False
                self.changed.wait(left)

    def wait(self):
        try:
            self.proc.wait(self.timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join()
        self.error_reader.join()
        return subprocess.CompletedProcess(self.proc.args, self.proc.returncode,
                                           ''.join(l for l in self.lines if l is not None),
                                           ''.join(self.errors))


def Freezer(helpers, freeze, pages):
    """Stops one helper (SIGSTOP) for |freeze['for_s']| s, |freeze['at_s']| s
    after the pages draw each other's streams; its |instants| the
    CLOCK_MONOTONIC ns of the stop and of the continue."""
    pid = helpers[freeze['side']].proc.pid
    return netlink.DuringCall(
        pages, freeze['at_s'], freeze['for_s'], lambda: os.kill(pid, signal.SIGSTOP),
        lambda: os.kill(pid, signal.SIGCONT),
        lambda stopped, resumed: note('helper %s stopped for %.2f s, from %d to %d ns monotonic'
                                      % (SIDES[freeze['side']], (resumed - stopped) / 1e9,
                                         stopped, resumed)))


def hog_size():
    """Twice the cores this run may use (it may be kept to some of the
    machine's; its children, the helpers and the loops, share them)."""
    return 2 * len(os.sched_getaffinity(0))


def start_hog():
    """Busy loops at normal priority, twice as many as the cores the call
    runs on, for a call beside a loaded machine."""
    return [Server([sys.executable, '-c', 'while True: pass'], stdin=subprocess.DEVNULL)
            for _ in range(hog_size())]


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


def run_media_call(work, adapters, mics, cameras, spec, png, displays=None, watch=None,
                   graph=None):
    """One call with voice and video between two fresh helpers, A's kit
    sends over the link of spec['link'] when it has one; |png| the
    texturesink options of A's page and B's, |displays| the DISPLAY of each
    (None: none) in place of ours, |watch| called with the sinks once they
    listen and returning what is called when the pages are done; returns
    what the checks read. With a |graph| (pwgraph.Graph), A has no camera
    fixture: its camera is a node of the graph sending frames of the clip's
    content (spec['graph_format']), removed spec['remove_camera_s'] seconds
    after the streams are drawn when the call names that time."""
    folder = os.path.join(work.root, spec['sid'])
    # A call made again (--call) gets a folder of its own.
    again = 1
    while os.path.exists(folder):
        again += 1
        folder = os.path.join(work.root, '%s-%d' % (spec['sid'], again))
    os.makedirs(folder)
    homes, sinks, helpers, capture, sampler, camera, hog = [], [], [], None, None, None, []
    removed, devices = [], []
    # The faulty link between the helpers' namespaces, when one is asked for.
    net = netlink.link_for(ARGS, spec, os.path.join(folder, 'link'))
    try:
        if net:
            net.start()
            note('%s: link %s' % (spec['sid'], net.describe()))
        if spec.get('hog'):
            hog = start_hog()
        for i in (0, 1):
            home = make_home(i, net.adapters(i) if net else adapters)
            if net:
                home.command_prefix = net.command(i)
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
            home.env.update(spec.get('env', ({}, {}))[i])
            # The call's effects need the product's installation folder.
            subprocess.run([os.path.join(ARGS.bindir, 'regtool'), 'set-string', SETTINGS_KEY,
                            'install_dir', os.path.join(home.root, 'install')],
                           env=home.env, check=True)
            for name, value in spec.get('settings', {}).items():
                kind = 'set-dword' if isinstance(value, int) else 'set-string'
                subprocess.run([os.path.join(ARGS.bindir, 'regtool'), kind, SETTINGS_KEY, name,
                                str(value)], env=home.env, check=True)
            homes.append(home)
        if graph:
            del homes[0].env['VESK_CAMERA_FIXTURE']
            homes[0].env.update(graph.env())
            camera = graph.camera(GRAPH_CAMERA_ID, 'Test Camera', [spec['graph_format']])
        send_checks = None
        if 'link' in spec:
            homes[0].env['VESK_KIT_LINK'] = kitcall.write_link_fixture(folder, spec['link'])
            # Each helper writes down every packet it protects, to hold the
            # capture to (the kit's resent packets get new header extensions).
            send_checks = [os.path.join(folder, 'srtp-sent-%s.txt' % side) for side in SIDES]
            for home, path in zip(homes, send_checks):
                home.env['VESK_SRTP_SEND_CHECK'] = path
        ranges = draw_ranges()
        names = ['vesk-call-%d-%s-%s' % (os.getpid(), spec['sid'], side) for side in SIDES]
        # In the helper's runtime folder, where its renderers look.
        envs = [dict(home.env) for home in homes]
        for env, display in zip(envs, displays or []):
            env.pop('DISPLAY', None)
            if display:
                env['DISPLAY'] = display
        sinks = [TextureSink(name, os.path.join(folder, 'png-%s' % side), options, env)
                 for name, side, env, options in zip(names, SIDES, envs, png)]
        watching = watch(sinks) if watch else None
        capture_path = os.path.join(folder, 'lo.pcap')
        if spec.get('capture', True):
            capture = start_capture(capture_path, [], ranges, net.capture_at(0) if net else None)
        report_path = os.path.join(folder, 'report.json')
        media = {key: spec[key] for key in ('audio', 'video', 'seconds')}
        offer = netlink.offer_for(ARGS, spec)
        if offer:
            media['offer'] = offer
        if 'size' in spec:
            media['size'] = list(spec['size'])
        if 'effects_at' in spec:
            media['effects'] = effect_steps(spec['effects_at'], tone_uri(folder))
        media['sinks'] = names
        if 'share' in spec:
            media['share'] = spec['share'](homes, folder)
        if 'screencast' in spec:
            media['screencast'] = spec['screencast']
        if 'big_message' in spec:
            media['bigMessage'] = spec['big_message']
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
        if 'end' in spec:
            plan['calls'][0]['end'] = spec['end']
        if spec.get('end') == 'peer':
            plan['helpers'][0]['dropTimeoutMs'] = DROP_TIMEOUT_MS
        if net:
            net.plan(plan, folder)
        plan_path = os.path.join(folder, 'plan.json')
        with open(plan_path, 'w') as f:
            json.dump(plan, f)
        helpers = [endtoend.start_helper(home) for home in homes]
        if net:
            net.forward_helpers(homes)
        sampler = CpuSampler([h.proc.pid for h in helpers] + [s.proc.pid for s in sinks])
        command = endtoend.node_command(os.path.join(HERE, 'callclient.mjs')) + [plan_path]
        timers = []

        def on_line(line):
            # A's helper is asked to end with the call up.
            if line.rstrip().endswith('call %s: shut down helper A' % spec['sid']):
                helpers[0].proc.send_signal(signal.SIGTERM)
            # A's camera leaves the graph while the call runs.
            if 'the remote streams are drawn on both' in line and 'remove_camera_s' in spec:
                def remove():
                    removed.append(time.monotonic_ns())
                    camera.stop()
                timers.append(threading.Timer(spec['remove_camera_s'], remove))
                timers[-1].start()

        try:
            pages = PageRun(command, 120 + spec['seconds'], on_line)
            freezer = Freezer(helpers, spec['freeze'], pages) if 'freeze' in spec else None
            outage = netlink.Outage(net, spec['outage'], pages, note) if 'outage' in spec else None
            result = pages.wait()
            if freezer:
                freezer.join()
            if outage:
                outage.join()
        finally:
            if watching:
                watching()
        for timer in timers:
            timer.join()
        note(result.stdout.rstrip())
        check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
              'the pages failed:\n%s%s' % (result.stdout, result.stderr))
        for helper, home in zip(helpers, homes):
            helper.expect_exit(0)
        sampler.stop()
        cpu = [sampler.per_name(h.proc.pid) for h in helpers]
        sink_cpu = [sum(sampler.per_name(s.proc.pid).values()) for s in sinks]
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
               'sink_cpu': sink_cpu,
               'freeze': freezer.instants if freezer else None,
               'texts': [log_texts(home) for home in homes],
               'report': report, 'ranges': ranges,
               'capture': capture_path if os.path.exists(capture_path) else None,
               'send_checks': send_checks,
               'camera_sent': camera.sent if camera else None,
               'removed_ns': removed[0] if removed else None,
               'outage': outage.instants if outage else None,
               'link': net.summary() if net else None}
        if devices:
            for device in devices:
                device.stop()
            # What each microphone heard, and when, is the voice's source.
            run['audio_clocks'] = [device.clock() for device in devices]
            run['mics'] = [(device.mic, callmedia.read_wav(device.mic)) for device in devices]
        return run
    finally:
        for busy in hog:
            busy.stop(signal.SIGKILL)
        if sampler:
            sampler.stop()
        for helper in helpers:
            helper.stop()
        for sink in sinks:
            sink.stop()
        if capture:
            stop_capture(capture)
        if camera:
            camera.stop()
        for device in devices:
            device.stop()
        if net:
            net.stop()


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
    |at[1]| s (None: kept to the call's end)."""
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
    ] + ([] if at[1] is None else [
        {'at_s': at[1], 'command': [dict(video, action='remove', effect_handle='g'),
                                    dict(voice, action='remove', effect_handle='t')]}])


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
    video = spec['video'] in ('VP8', 'H263', 'H264-SVC', 'H264')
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
        fault = speaker_stream_fault(run['outputs'][i], i == 1, window[0])
        if fault:
            late.append('%s %s: %s' % (sid, side, fault))
        if spec.get('sound_server'):
            spells = check_sound_server_lines(sid, side, run['outputs'][i])
            # Beside busy loops the underruns stop as the latency rises.
            too_long = [last - first for first, last in spells
                        if last - first > UNDERRUN_SPELL_S]
            if spec.get('hog') and too_long:
                late.append('%s %s: underruns went on for %.2f s' % (sid, side, max(too_long)))
        # Judged after the other checks, which then still report.
        floor = spec.get('peak_floor', 0.7)
        if voice['peak'] < floor:
            late.append('%s %s: voice correlation %.3f below %g' % (sid, side, voice['peak'],
                                                                     floor))
        if voice['snr_db'] < spec['snr_db']:
            text = ('%s %s: voice SNR %.1f dB below %d dB'
                    % (sid, side, voice['snr_db'], spec['snr_db']))
            # Under the race checker the same bursts of checked work that
            # step the delay up (below) make the jitter buffer stretch and
            # squeeze the speech, which the SNR of an aligned window counts
            # (7.8 and 9.7 dB on a busy machine): the correlation floor
            # judges the speech there.
            if getattr(ARGS, 'tsan', False):
                note('told, not failed under the race checker: ' + text)
            else:
                late.append(text)
        # A freeze (check_freeze) or a cut of the link garbles speech until
        # shortly after it.
        held = run['freeze'] or run.get('outage')
        held = held and (held[0] - WINDOW_S * 1e9, held[1] + CLEAN_AFTER_S * 1e9)
        # On a link that loses packets, a window that lost several in a row
        # is concealment, which correlates with the speech nowhere: its peak
        # lands anywhere. Only a window that still aligns tells a delay that
        # stepped up; the correlation and SNR floors judge the garbling.
        lossy = (spec.get('net') or {}).get('loss')
        for w in callmedia.late_windows(voice, LATE_WINDOW_MS, held,
                                        LOSSY_ALIGNED_PEAK if lossy else 0.0):
            text = ('%s %s: the window at %.1f s aligns at %.0f ms (correlation %.2f), more '
                    'than %.0f ms past the call\'s delay of %.0f ms'
                    % (sid, side, (w['at_ns'] - start) / 1e9, w['delay_ms'], w['peak'],
                       LATE_WINDOW_MS, voice['delay_ms']))
            # Under the race checker a burst of checked work (a share's
            # first frames) holds the audio threads up: the delay then steps
            # up for the checker's cost, which is no fault of the call.
            if getattr(ARGS, 'tsan', False):
                note('told, not failed under the race checker: ' + text)
            else:
                late.append(text)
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
        captured = clocks[other][2]
        if other == 0 and run.get('camera_sent') is not None:
            captured = {}
            for number, ns in run['camera_sent']:
                captured.setdefault(number, []).append(ns)
        figures.setdefault('video', []).append(
            check_texture(spec, run['sinks'][i], side, captured, video, late))
    if run['capture']:
        figures['wire'] = check_media_wire(spec, run, report)
    if strict:
        check(not late, '; '.join(late))
    for line in late:
        note('below the goal: ' + line)
    return figures


def speaker_stream_fault(output, callee, speech_ns):
    """What is wrong with the speaker streams of a helper's |output|, or
    None: the call plays into one stream, opened before its speech starts
    (|speech_ns|) and kept to its end. A |callee| rang first: its ring tone
    plays through a stream of the sound clips' engine, closed before the
    call's opens."""
    streams = callmedia.speaker_streams(output)
    ring = streams[:1] if callee and len(streams) == 2 else []
    call = streams[len(ring):]
    if len(call) != 1 or call[0][0] > speech_ns or \
            (ring and (ring[0][1] is None or ring[0][1] > call[0][0])):
        return 'speaker streams (start, stop ns) %s, not one for the call%s' % (
            streams, ' after the ring tone\'s' if callee else '')
    return None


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


SOUND_SERVER_ATTEMPTS = 3
SOUND_SERVER_UNDERRUN = re.compile(r'sound server: playback to "(\w+)" underruns: .*, at (\d+) ns '
                                   r'monotonic\)')
SOUND_SERVER_RAISES = re.compile(r'sound server: playback to "\w+" raises its latency to (\d+) ms')
DEVICE_LATENCY = re.compile(r'stops at \d+ ns monotonic.*; latency median (-?[\d.]+) ms, '
                            r'p95 (-?[\d.]+) ms')


def device_latencies(output):
    """{'capture': (median, p95), 'render': (median, p95)} in ms, from the
    last stop line of a helper's microphone and speaker streams, virtual or
    the sound server's, that tells the latency their audio met."""
    found = {}
    for line in output.splitlines():
        m = DEVICE_LATENCY.search(line)
        if not m:
            continue
        if line.startswith('sound server:'):
            flow = 'capture' if 'capture from' in line else 'render'
        else:
            flow = 'capture' if 'frames dropped' in line else 'render'
        found[flow] = (float(m.group(1)), float(m.group(2)))
    return found


def device_losses(output):
    """What a helper's streams lost, as their stop lines tell it: runs of
    underruns and overruns on a sound server, frames played as silence and
    dropped on the virtual devices."""
    if 'sound server: ' in output:
        stops = SOUND_SERVER_STOPS.findall(output)
        return (sum(int(n) for _, n, what in stops if what == 'underruns'),
                sum(int(n) for _, n, what in stops if what == 'overruns'))
    return tuple(sum(int(n) for n in re.findall(r'"\w+" stops at \d+ ns monotonic, (\d+) %s' % what,
                                               output))
                 for what in ('frames played as silence', 'frames dropped'))


def underrun_spells(output):
    """The spells of a helper's speaker underruns: (first, last) instants
    in s, a spell ending where UNDERRUN_SPELL_S pass without one. A stream
    that ran dry as it stopped had played out: that is no underrun."""
    instants = []
    for line in output.splitlines():
        m = SOUND_SERVER_UNDERRUN.search(line)
        if m:
            instants.append(int(m.group(2)) / 1e9)
        elif 'it ran dry as it stopped' in line and instants:
            instants.pop()
    spells = []
    for at in instants:
        if spells and at - spells[-1][1] <= UNDERRUN_SPELL_S:
            spells[-1][1] = at
        else:
            spells.append([at, at])
    return spells


def sound_server_underruns(output):
    """The underruns the stop lines of a helper's sound server streams tell."""
    return sum(int(count) for _, count, what in SOUND_SERVER_STOPS.findall(output)
               if what == 'underruns')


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
    raises = SOUND_SERVER_RAISES.findall(output)
    spells = underrun_spells(output)
    if raises or spells:
        note('%s %s: the speaker raised its latency in %d spells of underruns (to %s ms), the '
             'longest spell %.2f s (goal <= %.0f s)' % (
                 sid, side, len(raises), ', '.join(raises),
                 max(last - first for first, last in spells) if spells else 0.0,
                 UNDERRUN_SPELL_S))
    return spells


def check_texture(spec, sink, side, captured, video, late):
    """Updates counted, every saved PNG's frame number, PSNR, rising
    numbers; capture-to-render of the saved frames. PNGs shown in the first
    spec['band_after_s'] seconds of the stream are only counted. With
    spec['camera_textures'][side] = (texture, seconds), only that texture's
    updates are the camera's, shown for that many seconds."""
    updates = callmedia.sink_updates(sink.text())
    if not video:
        check(not updates, 'texturesink %s: %d updates of a call without video'
              % (side, len(updates)))
        return None
    only = spec.get('camera_textures', {}).get(side)
    camera = set(range(len(updates)))
    if only:
        # Until A's first "share-pick": B may draw the first shared frames
        # before its page moves the stream to another texture.
        until = spec.get('camera_until_ns', float('inf'))
        camera = {u[0] for u in sharecall.texture_updates(sink.text())
                  if u[1] == only[0] and u[4] < until}
    sent = (only[1] if only else spec['seconds']) * callmedia.FPS
    note('%s %s: %d texture updates for %d frames sent' % (spec['sid'], side, len(camera), sent))
    share = spec.get('update_share', 0.9)
    if share is not None and len(camera) < share * sent:
        late.append('texturesink %s: %d updates, fewer than %d %% of %d'
                    % (side, len(camera), round(100 * share), sent))
    size = tuple(spec.get('size', callmedia.TEXTURE))
    check(all(tuple(updates[i][:2]) == size for i in camera),
          'texturesink %s: an update is not %dx%d' % ((side,) + size))
    # A PNG is whole once its update line is out (the sink may have been
    # stopped while writing the next).
    pngs = sorted((int(name[5:-4]), name) for name in os.listdir(sink.png_dir)
                  if name.startswith('frame') and name.endswith('.png') and
                  int(name[5:-4]) < len(updates) and int(name[5:-4]) in camera)
    check(len(pngs) >= 5, 'texturesink %s saved %d PNGs' % (side, len(pngs)))
    settled = updates[0][2] + spec.get('band_after_s', 0) * 1e9 if updates else 0
    early = sum(1 for index, _ in pngs if updates[index][2] < settled)
    pngs = [(index, name) for index, name in pngs if updates[index][2] >= settled]
    check(len(pngs) >= 5, 'texturesink %s saved %d PNGs after the start' % (side, len(pngs)))
    numbers, psnrs, delays, base, low = [], [], [], 0, []
    loop = callmedia.CLIP_S * callmedia.FPS
    # The share of the PNGs that may be below the PSNR floor (none but
    # where the call says so).
    share_low = spec.get('psnr_low_share', 0)
    for index, name in pngs:
        width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, name))
        rgb = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3).astype(np.float64)
        luma = callmedia.rgb_to_luma(rgb)
        number = callmedia.band_number(luma, *spec.get('band', (60, 190)), size=size)
        if (number is None or number >= loop) and share_low > 0:
            # A frame without its number is a broken one: counted as below
            # the floor where some may be.
            low.append((name, None))
            continue
        check(number is not None and number < loop,
              'texturesink %s %s: no frame number in the band' % (side, name))
        psnr = callmedia.psnr_outside_watermark(luma, number, size)
        floor = spec.get('psnr_db', 30)
        if isinstance(floor, dict):
            floor = floor[side]
        if psnr < floor:
            low.append((name, psnr))
        check(psnr >= floor or share_low > 0,
              'texturesink %s %s (clip frame %d): PSNR %.1f dB below %g'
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
    check(len(low) <= share_low * (len(pngs)),
          'texturesink %s: %d of %d PNGs below the PSNR floor (at most %d %%): %s'
          % (side, len(low), len(pngs), round(100 * share_low), low[:5]))
    check(psnrs, 'texturesink %s: no PNG with a frame number' % side)
    check(all(b > a for a, b in zip(numbers, numbers[1:])),
          'texturesink %s: frame numbers do not rise: %s' % (side, numbers))
    median_floor = spec.get('psnr_median_db', {}).get(side)
    if median_floor is not None:
        check(float(np.median(psnrs)) >= median_floor,
              'texturesink %s: median PSNR %.1f dB below %g'
              % (side, float(np.median(psnrs)), median_floor))
    note('%s %s: %d PNGs, frames %d..%d, PSNR %.1f..%.1f dB%s'
         % (spec['sid'], side, len(pngs), numbers[0], numbers[-1], min(psnrs), max(psnrs),
            '; %d of the first %g s only counted' % (early, spec['band_after_s'])
            if 'band_after_s' in spec else ''))
    return {'updates': updates, 'delays_ms': delays, 'psnrs': psnrs, 'low': low,
            'pngs': len(pngs)}


def check_media_wire(spec, run, report):
    """SRTP and SRTCP only between the two ranges, with the call's payload
    types (the data streams' own 101 apart); every packet opened by its
    sender's key, no voice payload in clear. Returns each side's opened
    packets: (capture time s, source port, destination port, clear bytes)."""
    if not testneeds.have_tools('the SRTP and RTCP checks of the capture', 'tshark'):
        return
    tshark = shutil.which('tshark')
    result = subprocess.run(
        tshark_read(tshark, run['capture']) + ['-T', 'fields', '-E', 'separator=|',
         '-e', 'udp.srcport', '-e', 'udp.dstport', '-e', 'frame.protocols',
         '-e', 'rtp.p_type', '-e', 'rtp.ssrc', '-e', 'udp.payload', '-e', 'frame.time_relative'],
        capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, 'tshark failed: %s' % result.stderr)
    ranges = run['ranges']
    video_types = spec.get('video_types', VP8_TYPES)
    wanted = {spec['voice_type'], 13, 126} | video_types
    # Audio redundancy, where the pages offered it: the voice travels in it.
    red = {c[0] for c in report['offer']['audio'] if str(c[1]).lower() == 'red'}
    wanted |= red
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
    check(({spec['voice_type']} | red) & set(seen), 'no voice packet on the wire')
    check(any(t in seen for t in video_types - {102}), 'no video packet on the wire')
    with open(run['capture'], 'rb') as f:
        wire = f.read()
    keys = report['keys']
    opened_by_side = {}
    for sender in (0, 1):
        side = SIDES[sender]
        sent = [p for p in by_sender[sender] if p[3] and not p[3].startswith(('00', '01'))]
        if run.get('send_checks'):
            check_protected(spec, side, run['send_checks'][sender], run['texts'][sender],
                            [bytes.fromhex(p[3]) for p in sent])
        # A packet sent again on the peer's request (after a stall of the
        # peer) is the same bytes: it is opened once, as its first copy.
        first_copy = {}
        for p in sent:
            first_copy.setdefault(p[3], p)
        sent = [p for p in sent if first_copy[p[3]] is p]
        packets = [p[3] for p in sent]
        opened = [False] * len(packets)
        clear = [None] * len(packets)
        key_of = [None] * len(packets)
        failed = [None] * len(packets)

        def unprotect(key, batch):
            out = subprocess.run([os.path.join(ARGS.bindir, 'srtpunprotect'), '80', key],
                                 input='\n'.join(batch) + '\n',
                                 capture_output=True, text=True, timeout=60)
            check(out.returncode == 0, 'srtpunprotect failed: %s' % out.stderr)
            return out.stdout.splitlines()

        for key in keys.get(side, []):
            # Each key is tried on the packets the keys before it left.
            todo = [j for j, done in enumerate(opened) if not done]
            if not todo:
                break
            for j, line in zip(todo, unprotect(key, [packets[j] for j in todo])):
                if not line.startswith('fail'):
                    opened[j] = True
                    clear[j] = bytes.fromhex(line)
                    key_of[j] = key
                else:
                    failed[j] = line
        # A packet sent again with other header extensions is new bytes under
        # an index the session has already taken, which its replay check
        # refuses. Such a copy is opened in a session of its own that sees the
        # stream with the copy in place of the first one (a round per copy of
        # the same packet); it must open there as every other packet does.
        def rtp_id(packet):
            raw = bytes.fromhex(packet[:24]) if len(packet) >= 24 else b''
            return (raw[8:12], raw[2:4]) if len(raw) == 12 and 96 <= raw[1] & 0x7F < 128 else None
        first_opened = {}
        for j in range(len(packets)):
            if opened[j] and rtp_id(packets[j]) is not None:
                first_opened.setdefault(rtp_id(packets[j]), j)
        copies = [j for j in range(len(packets))
                  if not opened[j] and rtp_id(packets[j]) in first_opened]
        reopened = 0
        while copies:
            round_of, later = {}, []
            for j in copies:
                first = first_opened[rtp_id(packets[j])]
                if first in round_of:
                    later.append(j)
                else:
                    round_of[first] = j
            copies = later
            for key in {key_of[first] for first in round_of}:
                stream = [k for k in range(len(packets)) if key_of[k] == key]
                lines = unprotect(key, [packets[round_of.get(k, k)] for k in stream])
                for k, line in zip(stream, lines):
                    j = round_of.get(k)
                    if j is None:
                        continue
                    if line.startswith('fail'):
                        failed[j] = line
                    else:
                        # Opened, but left out of what the later checks read:
                        # they take each packet once, as its first copy.
                        opened[j] = True
                        reopened += 1
        if reopened:
            note('%s %s: %d copies of resent packets with other header extensions opened'
                 % (spec['sid'], side, reopened))
        resent = [j for j in range(len(packets))
                  if not opened[j] and rtp_id(packets[j]) in first_opened]
        check(not resent, '%s: %d copies of resent packets not opened, their first copies opened '
              '(sequence numbers and results %s)' % (side, len(resent), ', '.join(
                  '%d %s' % (int.from_bytes(bytes.fromhex(packets[j][4:8]), 'big'), failed[j])
                  for j in resent[:10])))
        check(packets and all(opened), '%s: %d of %d packets not opened by its keys'
              % (side, opened.count(False), len(packets)))
        # No voice payload as it was sent shows in the capture.
        voice = [packet[12 + 16:12 + 48] for packet in clear
                 if packet is not None and len(packet) >= 60 and
                 packet[1] & 0x7F in {spec['voice_type']} | red]
        check(not callmedia.found_in(wire, voice),
              '%s: a voice payload lies in clear on the wire' % side)
        opened_by_side[side] = [(at, int(sport), int(dport), packet)
                                for (at, sport, dport, _), packet in zip(sent, clear)
                                if packet is not None]
    return opened_by_side


def check_protected(spec, side, path, texts, wire):
    """Every packet a helper sent is on the wire as its channel protected it:
    the capture's packets against the lines of the helper's SRTP send check,
    which also says in its log when a packet changed in the transport."""
    protected = kitcall.protected_packets(path)
    check(protected, 'helper %s: its SRTP send check wrote nothing' % side)
    changed = [p for p in wire if zlib.crc32(p) not in protected]
    note('%s %s: %d packets on the wire, each as it was protected: %s'
         % (spec['sid'], side, len(wire), 'yes' if not changed else 'no, %d not' % len(changed)))
    check(not changed, '%s: %d packets on the wire are not as they were protected, the first %s'
          % (side, len(changed), changed[0][:16].hex() if changed else ''))
    logs = '\n'.join(texts.values())
    check('changed after it was protected' not in logs,
          'helper %s: a packet changed after it was protected' % side)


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
    # The mouth instants as a microphone hears them, on both kinds of
    # device. A device hands a period over once it has heard the period's
    # last frame, and the sound server times its microphone's frames so; the
    # virtual microphone's clock counts a period from the tick that hands it
    # over (all of it heard at once), a period later than it could have been
    # heard: its instants are taken a period earlier.
    heard_ms = 0.0 if spec.get('sound_server') else VIRTUAL_PERIOD_MS
    mouths = [(ns - int(heard_ms * 1e6), frame) for ns, frame in clocks[0][0]['mic']]
    voice = callmedia.voice_measure(run['homes'][1].spk, clocks[1][0]['spk'], mics[0][1],
                                    mouths, window)
    delays = [w['delay_ms'] for w in voice['windows'] if w['peak'] >= 0.5] if voice else []
    median = callmedia.percentile(delays, 50)
    note('bench mouth-to-ear A to B (%s): %d windows, median %.1f ms, p95 %.1f ms%s; floor %.1f ms '
         '(jitter buffer %s ms + 20 ms): ratio %.2f (goals: median <= 120 ms, ratio <= 2)'
         % (devices_of(spec), len(delays), median, callmedia.percentile(delays, 95),
            ' (%.1f ms by the virtual microphone\'s own clock)' % (median - heard_ms)
            if heard_ms else '', floor,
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
        note('bench CPU of helper %s: %.3f s per second of run (goal <= 0.3); %s'
             % (side, total, ', '.join('%s %.3f' % kv for kv in top)))
    # Where the time goes: A's microphone stream, B's speaker stream (the
    # latencies their audio met by the devices' own timing, medians), and
    # what is left, the helpers' own share.
    capture = tuple(v + heard_ms for v in
                    device_latencies(run['outputs'][0]).get('capture', (float('nan'),) * 2))
    render = device_latencies(run['outputs'][1]).get('render', (float('nan'),) * 2)
    losses = [sum(x) for x in zip(*(device_losses(output) for output in run['outputs']))]
    lost = ('underruns %d, overruns %d' if spec.get('sound_server')
            else 'frames played as silence %d, dropped %d') % tuple(losses)
    share = median - capture[0] - render[0]
    note('bench where the time goes A to B (%s): capture at A %.1f ms (p95 %.1f), render at B '
         '%.1f ms (p95 %.1f), the helpers %.1f ms of the %.1f ms mouth-to-ear; %s'
         % (devices_of(spec), capture[0], capture[1], render[0], render[1], share, median, lost))
    return {'median': median, 'p95': callmedia.percentile(delays, 95), 'capture': capture[0],
            'render': render[0], 'share': share, 'losses': losses, 'heard_ms': heard_ms}


def devices_of(spec):
    return 'sound server' if spec.get('sound_server') else 'virtual devices'


def freeze_span(spec, run):
    """The CLOCK_MONOTONIC ns of the freeze of |spec|'s call; for a call
    without one, the instants it would have had (the figures' baseline)."""
    if run.get('freeze'):
        return run['freeze']
    times = {k: int(v) for k, v in run['report']['media'][spec['sid']]['times'].items()}
    at = times['streamready'] + FREEZE['at_s'] * 1e9
    return at, at + FREEZE['for_s'] * 1e9


def clean_again(voice, span):
    """How long after |span|'s end speech stayed garbled: to the end of the
    last garbled window of speech before the first one from which no window
    is garbled for CLEAN_HOLD_S (0 when that is the first window after the
    freeze; CLEAN_SPAN_S when there is none), with the windows' median delay
    before and after, how many windows there were after, and how many of
    them were lone dips. A window below the mark is garbled unless it is
    alone: a window of speech next to it, and every one up to two windows
    away, clean. Such a single 0.3 s window between clean ones (a loaded
    machine gives some at the normal delay) is a dip of the measure, not
    speech garbled."""
    before = [w['delay_ms'] for w in voice['windows']
              if w['at_ns'] < span[0] and w['peak'] >= CLEAN_PEAK]
    level = float(np.median(before)) if before else float('nan')
    after = [w for w in voice['windows']
             if span[1] <= w['at_ns'] < span[1] + CLEAN_SPAN_S * 1e9]

    def clean(w):
        return w['peak'] >= CLEAN_PEAK and abs(w['delay_ms'] - level) <= CLEAN_DELAY_MS

    def garbled(j):
        if clean(after[j]):
            return False
        # The windows of speech up to two steps before and after it.
        near = [(abs(w['at_ns'] - after[j]['at_ns']) / 1e9, w) for w in after[max(0, j - 2):j + 3]
                if w is not after[j]]
        near = [(dt, w) for dt, w in near if dt <= 2.5 * WINDOW_S]
        return (not any(dt <= 1.5 * WINDOW_S for dt, _ in near) or
                not all(clean(w) for _, w in near))

    marks = [garbled(j) for j in range(len(after))]
    garbled_s = CLEAN_SPAN_S
    for i, w in enumerate(after):
        held = [j for j in range(i, len(after))
                if after[j]['at_ns'] < w['at_ns'] + CLEAN_HOLD_S * 1e9]
        if not any(marks[j] for j in held):
            garbled_s = max([0.0] + [(v['at_ns'] - span[1]) / 1e9 + WINDOW_S for v in after[:i]])
            break
    delays = [w['delay_ms'] for w in after if w['peak'] >= CLEAN_PEAK]
    return {'garbled_s': garbled_s, 'delay_before_ms': level, 'windows': len(after),
            'dips': sum(1 for j, w in enumerate(after) if not clean(w) and not marks[j]),
            'delay_after_ms': float(np.median(delays)) if delays else float('nan')}


def check_freeze(spec, run, figures):
    """Speech into and out of the frozen helper is clean again within
    CLEAN_AFTER_S of the freeze's end."""
    span = run['freeze']
    check(span is not None, 'the helper was not frozen')
    for i, voice in enumerate(figures['voice']):
        heard = clean_again(voice, span)
        note('%s %s hears %s, windows from the freeze\'s end: %s' % (
            spec['sid'], SIDES[i], SIDES[1 - i], ', '.join(
                '%+.1f s %.2f/%.0f ms' % ((w['at_ns'] - span[1]) / 1e9, w['peak'], w['delay_ms'])
                for w in voice['windows'])))
        note('%s %s hears %s: clean again %.1f s after the freeze (%d windows after it, %d '
             'lone dips), delay %.0f ms before, %.0f ms after'
             % (spec['sid'], SIDES[i], SIDES[1 - i], heard['garbled_s'], heard['windows'],
                heard['dips'], heard['delay_before_ms'], heard['delay_after_ms']))
        check(heard['windows'] > 0, '%s: no speech after the freeze' % SIDES[i])
        check(heard['garbled_s'] <= CLEAN_AFTER_S,
              '%s hears %s garbled %.1f s after the freeze (at most %.0f s)'
              % (SIDES[i], SIDES[1 - i], heard['garbled_s'], CLEAN_AFTER_S))


# The texture channel's lines of the frames it let go: while the page's
# plugin was behind (a count when it catches up, or at the end), and before
# the channel was ready (a line each).
PLUGIN_DROPS = re.compile(r'The plugin (?:caught up|was still behind) on texture \d+: '
                          r'(\d+) frames dropped')
EARLY_DROP = 'Still initializing; dropping frame for texture'


def wire_frames(packets, types):
    """Frames a side sent: the distinct (SSRC, timestamp) of its opened RTP
    packets of the video payload |types|."""
    frames = set()
    for _, _, _, packet in packets:
        if len(packet) >= 12 and packet[0] >> 6 == 2 and packet[1] & 0x7F in types:
            frames.add((packet[8:12], packet[4:8]))
    return len(frames)


def frame_chain(spec, run, figures):
    """Each way's video frames through the whole call, where each stage of
    the way is counted: captured by the sender's camera, sent (on the wire;
    None without tshark), decoded by the receiver (the frames its texture
    channel was given), let go by the channel while the page's plugin was
    behind or before it was ready, and drawn by the plugin."""
    types = spec.get('video_types', VP8_TYPES) - {102}
    chains = {}
    for i in (0, 1):
        sender, output = SIDES[1 - i], run['outputs'][i]
        captured = callmedia.device_clock(run['outputs'][1 - i])[2]
        wire = figures.get('wire')
        behind = sum(int(n) for n in PLUGIN_DROPS.findall(output))
        early = output.count(EARLY_DROP)
        drawn = len(figures['video'][i]['updates'])
        chains['%s to %s' % (sender, SIDES[i])] = {
            'captured': sum(len(v) for v in captured.values()),
            'sent': wire_frames(wire[sender], types) if wire else None,
            'decoded': drawn + behind + early, 'behind': behind, 'early': early,
            'drawn': drawn}
    return chains


DEVICE_STOP = re.compile(r'virtual audio: "(\w+)" stops at \d+ ns monotonic, (\d+) frames '
                         r'(dropped|played as silence)')


def fault_figures(spec, run, figures):
    """One call's figures of the fault bench: periods the devices lost,
    mouth-to-ear each way, the share of frames drawn each side, and how
    long speech stayed garbled after the freeze (or the same instant)."""
    period = callmedia.RATE // 100
    lost = {'dropped': 0, 'played as silence': 0}
    for output in run['outputs']:
        for _, frames, what in DEVICE_STOP.findall(output):
            lost[what] += int(frames)
    report = run['report']['media'][spec['sid']]
    times = {k: int(v) for k, v in report['times'].items()}
    window = (times['streamready'] + 1e9, times['jt'])
    out = {'sid': spec['sid'], 'dropped': lost['dropped'] / period,
           'silence': lost['played as silence'] / period,
           'hog': bool(spec.get('hog')), 'freeze': spec.get('freeze')}
    span = freeze_span(spec, run)
    for i, voice in enumerate(figures['voice']):
        way = '%s to %s' % (SIDES[1 - i], SIDES[i])
        delays = [w['delay_ms'] for w in voice['windows'] if w['peak'] >= 0.5]
        out[way] = (callmedia.percentile(delays, 50), callmedia.percentile(delays, 95))
        out['clean ' + way] = clean_again(voice, span)['garbled_s']
    for side, video in zip(SIDES, figures['video']):
        shown = [ns for _, _, ns in video['updates'] if window[0] <= ns <= window[1]]
        out['frames ' + side] = len(shown) / ((window[1] - window[0]) / 1e9) / callmedia.FPS
    out['chain'] = frame_chain(spec, run, figures)
    out['sink cpu'] = run['sink_cpu']
    return out


def print_fault_bench(runs):
    """Each fault call's figures beside the idle call's, as ratios (none
    when the idle call failed its checks)."""
    idle = next((run for run in runs if run['sid'] == BENCH_RUN['sid']), None)

    def ratio(value, base):
        if idle is None:
            return 'no idle call'
        return '%.2f' % (value / base) if base else ('1.00' if not value else 'idle 0')

    for run in runs:
        what = ('idle' if run['sid'] == BENCH_RUN['sid'] else
                'beside %d busy processes' % hog_size() if run['hog'] else
                'helper %s frozen %.1f s' % (SIDES[run['freeze']['side']],
                                             run['freeze']['for_s']))
        base = idle or run
        parts = ['periods dropped %.0f (ratio %s), played as silence %.0f (ratio %s)'
                 % (run['dropped'], ratio(run['dropped'], base['dropped']), run['silence'],
                    ratio(run['silence'], base['silence']))]
        for way in ('A to B', 'B to A'):
            parts.append('mouth-to-ear %s median %.1f ms (ratio %s), p95 %.1f ms (ratio %s)'
                         % (way, run[way][0], ratio(run[way][0], base[way][0]), run[way][1],
                            ratio(run[way][1], base[way][1])))
        for side in SIDES:
            parts.append('frames rendered at %s %.2f (ratio %s)'
                         % (side, run['frames ' + side],
                            ratio(run['frames ' + side], base['frames ' + side])))
        for way in ('A to B', 'B to A'):
            c, b = run['chain'][way], base['chain'][way]
            sent = ('%d (%.2f of them)' % (c['sent'], c['sent'] / c['captured'])
                    if c['sent'] is not None and c['captured'] else 'not counted')
            after = c['sent'] or c['captured']
            parts.append('frames %s: captured %d, sent %s, decoded %d (%.2f of those sent), '
                         'drawn by the page %d (%.2f of those decoded, ratio %s; let go while '
                         'the page\'s plugin was behind %d, before it was ready %d)'
                         % (way, c['captured'], sent, c['decoded'], c['decoded'] / max(after, 1),
                            c['drawn'], c['drawn'] / max(c['decoded'], 1),
                            ratio(c['drawn'] / max(c['decoded'], 1),
                                  b['drawn'] / max(b['decoded'], 1)),
                            c['behind'], c['early']))
        parts.append('CPU of the pages\' plugins (texturesink) A %.2f, B %.2f s a second'
                     % tuple(run['sink cpu']))
        for way in ('A to B', 'B to A'):
            if run['freeze']:
                parts.append('%s garbled %.1f s after the freeze (goal <= %.0f s; idle at the '
                             'same instant %.1f s)' % (way, run['clean ' + way], CLEAN_AFTER_S,
                                                       base['clean ' + way]))
                if run['clean ' + way] > CLEAN_AFTER_S:
                    note('below the goal: %s %s garbled %.1f s after the freeze, more than %.0f s'
                         % (run['sid'], way, run['clean ' + way], CLEAN_AFTER_S))
            else:
                parts.append('%s garbled %.1f s after the freeze\'s instant'
                             % (way, run['clean ' + way]))
        note('bench faults %s (%s): %s' % (run['sid'], what, '; '.join(parts)))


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


def media_call_once(work, adapters, mics, cameras, spec, png, bench):
    """One media call and its checks: the run, its figures and the failure
    of its checks (None when they passed). The effects call checks what the
    effects do; the voice and frame goals of the other calls are only
    printed for it. A call of ENDING_RUNS checks its end; the calls of
    ERROR_CHECKED their Error lines."""
    run = run_media_call(work, adapters, mics, cameras, spec, png)
    for side, cpu in zip(SIDES, run['cpu']):
        top = sorted(cpu.items(), key=lambda kv: -kv[1])[:6]
        note('%s CPU of helper %s: %.2f s a second; %s' % (
            spec['sid'], side, sum(cpu.values()), ', '.join('%s %.2f' % kv for kv in top)))
    try:
        if not bench and spec['sid'] in ERROR_CHECKED:
            check_error_lines(run['homes'], run['texts'], [spec['sid']])
        if 'end' in spec:
            check_ending(spec, run)
            return run, None, None
        figures = check_media_call(spec, run, mics, strict=not bench and 'effects_at' not in spec)
        if 'effects_at' in spec:
            check_effects(spec, run, figures)
        if 'freeze' in spec and not bench:
            check_freeze(spec, run, figures)
        if not bench:
            netlink.check_call(spec, run, figures, note, clean_again)
    except Failure as e:
        return run, None, e
    return run, figures, None


# The media calls whose Error lines are checked: those of a plain --media
# run. (The sound-server, bench, kit, graph-camera, window and faulty-link
# calls are not held to EXPECTED_ERRORS yet.)
ERROR_CHECKED = {spec['sid'] for spec in MEDIA_RUNS + [EFFECTS_RUN] + ENDING_RUNS}


def check_ending(spec, run):
    """What a call of ENDING_RUNS leaves: A's effects were made and on when
    it ended (the pages checked the end itself), and A's helper logged the
    end of its side."""
    notify = run['report']['media'][spec['sid']]['notify']
    for handle in ('g', 't'):
        check({'effect_handle': handle, 'status': 'initialized'} in notify,
              '%s: A\'s effect %s was not made: %s' % (spec['sid'], handle, json.dumps(notify)))
    note('%s: A\'s side ended (%s) with its effects on' % (spec['sid'], spec['end']))


def run_media(bench=False, sound_server=False):
    work, adapters, mics, cameras = media_work('vesk-two-helpers-media-')
    homes = []
    failed = []
    mouth_to_ear = {}
    runs = MEDIA_RUNS + [EFFECTS_RUN] + ENDING_RUNS
    if sound_server:
        runs = [SOUND_SERVER_RUN]
    if bench:
        runs = [BENCH_RUN, BENCH_SOUND_SERVER_RUN] + (BENCH_FAULT_RUNS if ARGS.faults else [])
    if ARGS.call:
        # Only the calls named; a bench call named with --media is checked as
        # a media call.
        known = {spec['sid']: spec for spec in MEDIA_RUNS + ENDING_RUNS
                 + [EFFECTS_RUN, SOUND_SERVER_RUN, BENCH_RUN, BENCH_SOUND_SERVER_RUN,
                    BENCH_SOUND_SERVER_HOG_RUN]
                 + BENCH_FAULT_RUNS + NET_RUNS}
        unknown = [sid for sid in ARGS.call if sid not in known]
        check(not unknown, 'no call named %s (calls: %s)' % (', '.join(unknown),
                                                             ', '.join(sorted(known))))
        runs = [known[sid] for sid in ARGS.call]
    bench_figures = []
    for spec in runs:
        started = time.monotonic()
        every = ['--png-every', png_every(3 if bench else spec.get('png_every', PNG_EVERY))]
        for attempt in range(1, SOUND_SERVER_ATTEMPTS + 1):
            run, figures, error = media_call_once(work, adapters, mics, cameras, spec,
                                                  [every, every], bench)
            homes += run['homes']
            # A sound server's stream that ran dry on a busy machine, as its
            # helper was held up, spoils the voice of that call: it is
            # called again, as a person would.
            dry = sum(sound_server_underruns(output) for output in run['outputs'])
            if error is None or not spec.get('sound_server') or bench or dry == 0 or \
                    spec.get('hog') or attempt == SOUND_SERVER_ATTEMPTS:
                break
            note('call %s failed while its sound server streams ran dry %d times: '
                 'called again (%d of %d)' % (spec['sid'], dry, attempt + 1,
                                              SOUND_SERVER_ATTEMPTS))
        # A call's failed checks are reported with the others' at the end.
        if error is not None:
            note('call %s failed: %s' % (spec['sid'], error))
            failed.append('call %s: %s' % (spec['sid'], error))
            continue
        note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
        if bench and spec in (BENCH_RUN, BENCH_SOUND_SERVER_RUN):
            mouth_to_ear[devices_of(spec)] = print_bench(spec, run, figures, mics)
        elif bench and spec is BENCH_SOUND_SERVER_HOG_RUN:
            print_bench(spec, run, figures, mics)
        if bench and ARGS.faults and not spec.get('sound_server'):
            bench_figures.append(fault_figures(spec, run, figures))
    if len(mouth_to_ear) == 2:
        note('bench mouth-to-ear A to B by devices: %s' % '; '.join(
            '%s median %.1f ms, p95 %.1f ms' % (name, f['median'], f['p95'])
            for name, f in mouth_to_ear.items()))
        server, virtual = mouth_to_ear['sound server'], mouth_to_ear['virtual devices']
        note('bench sound server against virtual devices A to B: mouth-to-ear %+.1f ms (goal <= '
             '15 ms; %+.1f ms by the virtual microphone\'s own clock): capture %+.1f ms, render '
             '%+.1f ms, the helpers %+.1f ms; sound server underruns %d, overruns %d (goal 0 on an '
             'idle machine)'
             % (server['median'] - virtual['median'],
                server['median'] - virtual['median'] + virtual['heard_ms'],
                server['capture'] - virtual['capture'], server['render'] - virtual['render'],
                server['share'] - virtual['share'], *server['losses']))
    if bench_figures:
        print_fault_bench(bench_figures)
    check(not failed, '\n'.join(failed))
    return work, homes


# The kit call: "H263" offered first, so the hybrid engine takes the kit
# path; A's kit sends go over the link of $VESK_KIT_LINK, whose rate steps
# down and up again, with delay and loss. B saves a PNG a second.
KIT_STEP_S = 15
KIT_RTCP_WINDOW_S = 5
KIT_RUN = dict(MEDIA_RUN['m3'], sid='kit1', seconds=3 * KIT_STEP_S + 1,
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
# Then, over a plain link, the scalable call and the single-layer "H264"
# call: B shows A's top layer itself, not its base scaled up, and draws it
# at a median PSNR within KIT_SVC_PSNR_DB of what the single-layer call
# draws (B's PNGs after the first seconds, while the kit's send rate climbs
# from its least).
KIT_PSNR_RUNS = [
    dict(MEDIA_RUN['m3'], sid=sid, video=video, seconds=14, band=(60, 190), band_after_s=4,
         update_share=0.8,
         video_line='Selected video codec %s/640x400x30' % video, video_types={payload},
         settings={'video_loglevel': 'LS_VERBOSE', 'diagnostic_log_size': 60 << 20})
    for sid, video, payload in (('kit3', 'H264-SVC', 99), ('kit4', 'H264', 97))]
KIT_SVC_PSNR_DB = 3.0
# The share of the scalable call's pictures B shows at their own top layer,
# at least.
KIT_SVC_WHOLE = 0.9


# The sharing call: VP8, A's screencast at sharecall.FPS frames a second.
SHARE_RUN = {'sid': 's1', 'audio': 'PCMU', 'video': 'VP8', 'seconds': 22, 'snr_db': 10,
             'voice_line': 'Selected voice codec PCMU/8000/1 (0)', 'voice_type': 0,
             'buffer_ms': 80, 'settings': {'screencast_fps': sharecall.FPS},
             # B draws A's camera into texture 1 until the first share (from
             # a little after "streamready" to 4 s after it).
             'camera_textures': {'B': (1, 3.5)},
             'shares': [
                 {'name': 'desktop share', 'step': 0, 'until': 1, 'texture': 2,
                  'size': sharecall.SCREEN, 'seed': 0, 'camera_after': 1},
                 {'name': 'window share', 'step': 2, 'until': 3, 'texture': 3,
                  'size': (sharecall.EDITOR['width'], sharecall.EDITOR['height']),
                  'seed': sharecall.EDITOR['id'], 'camera_after': 6},
             ],
             'results': [0, 0, 1],
             'notify': [(3, 'window-minimize'), (4, 'window-restore'), (5, 'window-close')]}


# The same under Xvfb: A's helper shares the X server's screen and xtestwin's
# windows, its picker answered by xdotool's clicks and keys.
SHARE_X11_RUN = dict(SHARE_RUN, sid='x1', seconds=27, notify=[(4, 'window-minimize'),
                                                   (5, 'window-restore'),
                                                   (6, 'window-close')])


# The calls with A's screencast stream (sharecall.check_screencast_run),
# each set up in another order: B's page adds the screencast stream with a
# "jsa" of its own and draws it before any share, then without that "jsa"
# and drawing it only after "share-result";
# the window share, a "share-remove", the desktop share, and in the second
# call the other way round. Statistics every second: A's count of the
# key-frame requests of the stream is read from them.
SCREENCAST_RUNS = [
    {'sid': 'c1', 'screencast': {'secondJsa': True, 'texture': sharecall.SCREENCAST_TEXTURE},
     'first_at_s': 3.4, 'order': [(sharecall.WINDOW, 6, False), (sharecall.DESKTOP, 4, False)]},
    {'sid': 'c2', 'screencast': {'secondJsa': False, 'texture': None},
     'first_at_s': 4.5, 'order': [(sharecall.DESKTOP, 3.5, True), (sharecall.WINDOW, 3.5, True)],
     # A's page sends 100 MB on a connection of its own before the shares
     # (at 1 s, closed within sharecall.BIG_MESSAGE_CLOSE_MS); the pages'
     # mistakes of sharecall.check_bad_input.
     'big_message': {'at_s': 1, 'bytes': 100 << 20}, 'bad': True},
]


def screencast_call(run, x11=None):
    """The settings of a call of SCREENCAST_RUNS; |x11| (click, shot) under
    Xvfb."""
    # Under Xvfb the picker is answered by clicks, a second after "share-pick".
    order = [(share, seconds + (1 if x11 else 0), late) for share, seconds, late in run['order']]
    steps, shares = sharecall.screencast_steps(order, run['first_at_s'], *(x11 or ()),
                                               bad=run.get('bad'))
    seconds = steps[-1]['at_s'] + 1.5
    extra = {key: run[key] for key in ('big_message', 'bad') if key in run}
    return dict(SHARE_RUN, sid=run['sid'] + ('x' if x11 else ''), seconds=seconds, **extra,
                screencast=run['screencast'], steps=steps, shares=shares,
                settings={'screencast_fps': sharecall.FPS, 'stats_interval': 1000,
                          'window_picker_choice': 'preselected:0'},
                # Both pages draw the other's camera into texture 1 all along.
                camera_textures={'A': (1, seconds), 'B': (1, seconds)}, update_share=0.8,
                # The first call checks what the wire carries.
                capture=False,
                results=[step['expect'] for step in steps if 'pick' in step])


def run_screencasts(work, adapters, mics, cameras, spec_env, x11=None, reference=None,
                    masks=()):
    """The calls of SCREENCAST_RUNS (those of --call when it names some):
    the figures of each and the helpers' data roots."""
    figures, homes = {}, []
    for entry in SCREENCAST_RUNS:
        spec = screencast_call(entry, x11)
        if ARGS.call and spec['sid'] not in ARGS.call and entry['sid'] not in ARGS.call:
            continue
        spec['env'] = spec_env
        spec['share'] = lambda homes, _, steps=spec['steps']: steps
        started = time.monotonic()
        # Three textures a sink: a PNG of each every SCREENCAST_PNG_PERIOD_MS.
        period = ['--png-period-ms', png_period(sharecall.SCREENCAST_PNG_PERIOD_MS)]
        run = run_media_call(work, adapters, mics, cameras, spec, [period, period],
                             displays=[None, None])
        homes += run['homes']
        check_error_lines(run['homes'], run['texts'], [spec['sid']])
        check_media_call(spec, run, mics)
        figures[spec['sid']] = sharecall.check_screencast_run(spec, run, note, reference, masks)
        note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
    return figures, homes


def start_xvfb():
    """Xvfb on a display of its own (black root, 1280x720): (server, name).
    One that does not start raises testneeds.Missing with its own words."""
    server = xwindows.Xvfb(24, '%dx%d' % sharecall.SCREEN, extra=['-br'])
    return server, server.display


def run_share(x11=False):
    """The sharing call over the virtual desktop of a fixture or, with
    |x11|, over a private X server's screen and windows."""
    work, adapters, mics, cameras = media_work('vesk-two-helpers-share-')
    spec = dict(SHARE_X11_RUN if x11 else SHARE_RUN)
    folder = os.path.join(work.root, 'desktop')
    os.makedirs(folder)
    xvfb = xtestwin = None
    try:
        if x11:
            testneeds.raise_unless_tools('Xvfb', 'xdotool')
            xvfb, display = start_xvfb()
            fifo = os.path.join(folder, 'xtestwin.commands')
            os.mkfifo(fifo)
            commands = os.open(fifo, os.O_RDWR)
            xtestwin = Server([os.path.join(ARGS.bindir, 'xtestwin'), '--display', display,
                               '--fps', str(sharecall.FPS)],
                              stdin=commands, stdout=subprocess.PIPE, text=True)
            check(xtestwin.proc.stdout.readline().strip() == 'ready', 'xtestwin did not start')
            masks = []
            # The notes window is titled as an older toolkit writes it (WM_NAME
            # of type STRING, a _NET_WM_NAME of another type): the window
            # picks by its title hint must find it all the same.
            for name, w, at, verb in (('notes', sharecall.NOTES, (40, 440), 'open-legacy'),
                                      ('editor', sharecall.EDITOR, (760, 320), 'open')):
                os.write(commands, ('%s %s %d %d %d %d %d %s\n' % (
                    verb, name, w['id'], w['width'], w['height'], at[0], at[1],
                    w['title'])).encode())
                answer = xtestwin.proc.stdout.readline().split()
                check(answer[:2] == ['window', name], 'xtestwin: %s' % answer)
                if name == 'editor':
                    spec['shares'] = [dict(spec['shares'][0]), dict(spec['shares'][1],
                                                                     seed=w['id'])]
                # The bands count on: the PSNR of the screen leaves them out.
                masks.append((at[0] + sharecall.BAND_LEFT, at[1] + sharecall.BAND_TOP,
                              16 * sharecall.BAND_BLOCK, sharecall.BAND_BLOCK))
            # The steps of x11_steps: the screen's picture taken at step 1.
            spec['shares'][0].update(reference=os.path.join(folder, 'root.png'), masks=masks,
                                     until=2, camera_after=2)
            spec['shares'][1].update(step=3, until=4, camera_after=7)
            spec['env'] = ({'DISPLAY': display, 'VESK_DESKTOP_FIXTURE': ''}, {'DISPLAY': ''})
            click = ['/usr/bin/python3', os.path.join(HERE, 'sharecall.py'), 'click',
                     '--display', display, '--xtestwin', os.path.join(ARGS.bindir, 'xtestwin')]
            spec['share'] = lambda homes, _: sharecall.x11_steps(click, fifo, folder)
        else:
            path, variants = sharecall.write_desktop_variants(folder)
            spec['env'] = ({'VESK_DESKTOP_FIXTURE': path}, {'DISPLAY': ''})

            def steps(homes, _):
                regtool = ['env', 'VESK_HOME=%s' % homes[0].env['VESK_HOME'],
                           'VESK_MACHINE_ROOT=%s' % homes[0].env['VESK_MACHINE_ROOT'],
                           os.path.join(ARGS.bindir, 'regtool')]
                return sharecall.virtual_steps(regtool, path, variants)
            spec['share'] = steps
        homes = []
        if not ARGS.call or spec['sid'] in ARGS.call:
            started = time.monotonic()
            every = ['--png-every', png_every(PNG_EVERY)]
            period = ['--png-period-ms', png_period(sharecall.PNG_PERIOD_MS)]
            # The sinks draw into no window: on A's display they would show
            # in the screen A shares.
            run = run_media_call(work, adapters, mics, cameras, spec, [every, period],
                                 displays=[None, None])
            homes += run['homes']
            if x11:
                # The picker's picture, kept beside the build as the run's
                # artefact.
                artefacts = os.path.join(os.path.dirname(os.path.abspath(ARGS.bindir)),
                                         'test-artefacts')
                os.makedirs(artefacts, exist_ok=True)
                shutil.copy(os.path.join(folder, 'picker.png'),
                            os.path.join(artefacts, 'share-picker.png'))
                note('the picker as xdotool clicked it: %s'
                     % os.path.join(artefacts, 'share-picker.png'))
            spec['camera_until_ns'] = int(run['report']['media'][spec['sid']]['times']['pick 0'])
            check_error_lines(run['homes'], run['texts'], [spec['sid']])
            check_media_call(spec, run, mics)
            sharecall.check_share_run(spec, run, note)
            note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
        # The calls with A's screencast stream, on the same screen and the
        # windows left (the editor is closed by now).
        if x11:
            shot = os.path.join(folder, 'screencast-root.png')
            figures, more = run_screencasts(
                work, adapters, mics, cameras, spec['env'],
                (click, sharecall.tell(fifo, 'shot root %s' % shot)), shot, masks)
        else:
            figures, more = run_screencasts(work, adapters, mics, cameras, spec['env'])
        homes += more
        for sid, shares in figures.items():
            note('%s share-pick to the first frame drawn on B: %s' % (sid, ', '.join(
                '%s %.0f ms' % (name, f['first_ms']) for name, f in shares.items())))
        return work, homes
    finally:
        if xtestwin:
            xtestwin.stop()
        if xvfb:
            xvfb.stop()


def run_kit(codec):
    work, adapters, mics, cameras = media_work('vesk-two-helpers-kit-')
    spec = KIT_SVC_RUN if codec == 'H264-SVC' else KIT_RUN
    started = time.monotonic()
    # B's frames are the kit's; A's come over the link unshaped.
    run = run_media_call(work, adapters, mics, cameras, spec,
                         [['--png-every', png_every(150)], ['--png-period-ms', '1000']])
    for side, cpu in zip(SIDES, run['cpu']):
        top = sorted(cpu.items(), key=lambda kv: -kv[1])[:6]
        note('%s CPU of helper %s: %.2f s a second; %s' % (
            spec['sid'], side, sum(cpu.values()), ', '.join('%s %.2f' % kv for kv in top)))
    figures = check_media_call(spec, run, mics)
    check_kit_call(spec, run, figures)
    note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
    homes = run['homes']
    if codec == 'H264-SVC':
        homes += check_kit_psnr(work, adapters, mics, cameras)
    return work, homes


def check_kit_psnr(work, adapters, mics, cameras):
    """The calls of KIT_PSNR_RUNS, one after the other: the median PSNR of
    B's PNGs of each, and the share of the scalable call's pictures B showed
    at their own top layer."""
    medians, homes = {}, []
    for spec in KIT_PSNR_RUNS:
        if getattr(ARGS, 'tsan', False):
            # Under the race checker the top layer's decoding of every
            # picture, checked code, costs B frames on a plain link (328
            # of 420 drawn on a busy machine): the share drawn is told.
            spec = dict(spec, update_share=None)
        started = time.monotonic()
        run = run_media_call(work, adapters, mics, cameras, spec,
                             [['--png-every', png_every(30)], ['--png-every', png_every(10)]])
        figures = check_media_call(spec, run, mics)
        medians[spec['video']] = float(np.median(figures['video'][1]['psnrs']))
        if spec['video'] == 'H264-SVC':
            log = call_log(run['texts'][1], spec['sid'])
            video = int(run['report']['media'][spec['sid']]['ssrcs']['A']['video'])
            # A picture of which A's rate shaper dropped a packet (one it
            # sent too late: the race checker's slow threads drop dozens)
            # never reached B whole, and shows as a lower layer scaled up,
            # as it should: the share counts the pictures B got whole.
            dropped = kitcall.shaper_dropped(call_log(run['texts'][0], spec['sid']), video)
            shown = [p for p in kitcall.displayed(log, video) if p[0] not in dropped]
            whole = sum(1 for _, decoded, rendered in shown if decoded >= rendered)
            note('%s B: %d of %d pictures that left A whole shown at their own top layer '
                 '(%d pictures lost a packet at A\'s rate shaper)' % (
                     spec['sid'], whole, len(shown), len(dropped)))
            check(shown and whole >= KIT_SVC_WHOLE * len(shown),
                  'helper B showed %d of %d scalable pictures that left A whole at their own '
                  'top layer, fewer than %d %%' % (whole, len(shown), round(100 * KIT_SVC_WHOLE)))
        note('call %s checked (%.1f s): B\'s median PSNR %.1f dB'
             % (spec['sid'], time.monotonic() - started, medians[spec['video']]))
        homes += run['homes']
    note('kit PSNR at B: H264-SVC %.1f dB, H264 %.1f dB (at most %.1f dB below)'
         % (medians['H264-SVC'], medians['H264'], KIT_SVC_PSNR_DB))
    text = ('helper B drew the scalable call at a median PSNR of %.1f dB, more than %.1f dB '
            'below the single-layer call\'s %.1f dB' % (medians['H264-SVC'], KIT_SVC_PSNR_DB,
                                                       medians['H264']))
    # Each call's PSNR follows its send rate's climb in its first seconds,
    # which the race checker's cost slows unequally (34.4 against 40.8 dB
    # on a busy machine): there the top-layer share above judges the
    # receiver, and the PSNRs are told.
    if getattr(ARGS, 'tsan', False) and medians['H264-SVC'] < medians['H264'] - KIT_SVC_PSNR_DB:
        note('told, not failed under the race checker: ' + text)
    else:
        check(medians['H264-SVC'] >= medians['H264'] - KIT_SVC_PSNR_DB, text)
    return homes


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

    # The statistics lines, at most one each 500 ms. The log's clock counts
    # whole milliseconds and stamps a line when it is written, which on a
    # busy machine can be some milliseconds after the instant the 500 ms
    # were measured from: two lines closer than 450 ms are a fault, not
    # jitter.
    # From the first estimate of the link on (before it the allocation is
    # the session's maximum).
    rows = [r for r in kitcall.statistics(logs[0], start_s)
            if 0 <= r['t'] <= end_s and r['total']['availBw'] != kitcall.UNKNOWN_KBPS]
    gaps = np.diff([r['t'] for r in rows])
    check(len(rows) > 2 and gaps.min() >= 0.45, 'helper A: %d statistics lines, the closest '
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
            text = ('step %d: the median video allocation %.0f kbit/s is not within 25 %% of %.0f'
                    % (i + 1, alloc, want))
            # A step up is followed as fast as the encoder makes its rate
            # (the recovery is bounded by the rate measured): under the race
            # checker the stand-in's checked loops make less of it, which is
            # the checker's cost, not the call's fault (kit1 reached 562 of
            # 991 kbit/s on a busy machine).
            if getattr(ARGS, 'tsan', False) and kbps > steps[i - 1][2] and \
                    abs(alloc - want) > 0.25 * want:
                note('told, not failed under the race checker: ' + text)
            else:
                check(abs(alloc - want) <= 0.25 * want, text)
        if i > 0 and kbps < steps[i - 1][2]:
            down = [t for t, k in targets if t0 <= t and k <= kbps]
            check(down and down[0] <= t0 + 5,
                  'the encoder target is not at most %d kbit/s within 5 s of the step at %.0f s'
                  % (kbps, t0))
            note('%s step %d: the encoder target is %d kbit/s or less %.1f s after the step'
                 % (sid, i + 1, kbps, down[0] - t0))
    if spec.get('svc'):
        check_kit_layers(spec, logs[1], start_s, steps)
        check_kit_pictures(spec, run, logs[1])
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


def check_kit_pictures(spec, run, log):
    """B's scalable decoder shows each of A's frames once, at the top
    layer's size, also those that came without their upper layer (the
    shaper drops it first while the rate is low); B's video channel renders
    one size, and its statistics show about the frames it receives."""
    sid = spec['sid']
    size = tuple(spec.get('size', callmedia.TEXTURE))
    video = int(run['report']['media'][sid]['ssrcs']['A']['video'])
    shown = kitcall.displayed(log, video)
    check(shown, 'helper B showed no picture of A\'s')
    stamps = [ts for ts, _, _ in shown]
    twice = len(stamps) - len(set(stamps))
    top = max(rendered for _, _, rendered in shown)
    lower = [ts for ts, _, rendered in shown if rendered != top]
    partial = sum(1 for _, decoded, rendered in shown if decoded < rendered)
    note('%s B: %d pictures shown at %d layers, %d of them with fewer layers decoded; %d at fewer '
         'layers, %d time stamps shown twice' % (sid, len(shown), top, partial, len(lower), twice))
    check(not twice, 'helper B showed %d of A\'s frames twice' % twice)
    check(not lower, 'helper B showed %d of A\'s frames below the top layer, the first with time '
          'stamp %s' % (len(lower), lower[0] if lower else ''))
    sizes = kitcall.rendered_sizes(log, video)
    note('%s B: rendered sizes %s' % (sid, ', '.join('%dx%d' % s for s in sizes)[:200]))
    check(sizes and set(sizes) == {size}, 'helper B rendered A\'s video at %s, not %dx%d alone'
          % (', '.join(sorted({'%dx%d' % s for s in sizes})), size[0], size[1]))
    rates = kitcall.receive_rates(run['outputs'][1], sid, video)
    note('%s B: frames a second received, decoded and shown, as its pages are told: %s'
         % (sid, ', '.join('%d/%d/%d' % r for r in rates)))
    check(len(rates) >= 3, 'helper B reported %d video receiver statistics' % len(rates))
    for received, decoded, rendered in rates:
        check(0.75 * received <= rendered <= received + 2 and decoded <= received + 2,
              'helper B\'s statistics: %d frames a second received, %d decoded, %d shown'
              % (received, decoded, rendered))


def check_kit_wire(spec, report, wire):
    """ABAFB from B to A on the kit connection; its RTCP bandwidth (both
    ways) in every window of the call. Returns the median of A's (kbit/s),
    or None without a dissected capture."""
    if wire is None:
        testneeds.left_out('the checks of the kit connection\'s RTCP', 'no dissected capture')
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
        # One picture a frame of A's camera at most.
        check(len(inside) <= 1.05 * callmedia.FPS * (t1 - t0) + 2,
              'B drew %d frames in the %.0f s of step %d' % (len(inside), t1 - t0, i + 1))


# The call whose B page draws into a window of a private Xvfb server: B
# saves every fifth frame, and the window is grabbed while the call runs.
WINDOW_RUN = dict(MEDIA_RUN['m1'], sid='w1', seconds=16)
WINDOW_PNG_EVERY = 5
WINDOW_GRAB_S = 0.2      # a grab this often at most
WINDOW_ANSWERED = 0.95   # the share of updates answered 1, at least
WINDOW_LINE = re.compile(r'texturesink: texture (\d+) of (\S+): window (0x[0-9a-f]+) of '
                         r'(\d+)x(\d+)')
TALLY_LINE = re.compile(r'texturesink: texture (\d+) of (\S+): (\d+) updates, (\d+) answered 1')


class WindowGrabs:
    """xwd grabs of the first window a sink opens, taken while the call
    runs: the CLOCK_MONOTONIC instants around each, the CRC-32 of its pixels
    as the sink's B, G, R, A bytes (A 255) and its R, G, B bytes
    (compressed)."""

    def __init__(self, server, sink):
        self.server, self.sink = server, sink
        self.grabs, self.errors = [], []
        self.window = self.info = None
        self.done = threading.Event()
        self.worker = threading.Thread(target=self.loop, daemon=True)
        self.worker.start()

    def loop(self):
        while not self.done.is_set():
            found = WINDOW_LINE.search(self.sink.text())
            if found:
                self.window = int(found.group(3), 16)
                self.info = xwindows.window_info(self.server.display, self.window)
                break
            self.done.wait(0.05)
        while not self.done.is_set():
            started = time.monotonic_ns()
            try:
                image = xwindows.grab(self.server.display, self.window)
            except (RuntimeError, ValueError, subprocess.TimeoutExpired) as e:
                self.errors.append(str(e))
                self.done.wait(0.2)
                continue
            ended = time.monotonic_ns()
            rgb = xwindows.rgb(image)
            bgra = np.full(rgb.shape[:2] + (4,), 255, dtype=np.uint8)
            bgra[..., :3] = rgb[..., ::-1]
            self.grabs.append({'start': started, 'end': ended, 'depth': image['pixmap_depth'],
                               'crc': zlib.crc32(bgra.tobytes()), 'shape': rgb.shape,
                               'rgb': zlib.compress(rgb.tobytes(), 1)})
            self.done.wait(max(0.0, WINDOW_GRAB_S - (ended - started) / 1e9))

    def stop(self):
        self.done.set()
        self.worker.join()


def run_window():
    work, adapters, mics, cameras = media_work('vesk-two-helpers-window-')
    spec = WINDOW_RUN
    started = time.monotonic()
    server = xwindows.Xvfb(24)
    watched = []

    def watch(sinks):
        watched.append(WindowGrabs(server, sinks[1]))
        return watched[0].stop

    try:
        run = run_media_call(work, adapters, mics, cameras, spec,
                             [['--png-every', png_every(PNG_EVERY)],
                              ['--png-every', png_every(WINDOW_PNG_EVERY), '--x11']],
                             displays=[None, server.display], watch=watch)
    finally:
        for grabs in watched:
            grabs.stop()
        server.stop()
    check_media_call(spec, run, mics)
    check_window(spec, run, watched[0])
    note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
    return work, run['homes']


def unwrapped(numbers):
    """Clip frame numbers counted on across the clip's restarts."""
    loop = callmedia.CLIP_S * callmedia.FPS
    out, base = [], 0
    for n in numbers:
        if out and n + base < out[-1] - loop // 2:
            base += loop
        out.append(n + base)
    return out


def check_window(spec, run, grabs):
    """B's window against B's sink: every grab holds the pixels of an update
    that had arrived, those of saved updates their PNG's exactly; the window
    never goes back, and its frame numbers rise with the PNGs'; the share
    of updates answered 1."""
    sid, sink = spec['sid'], run['sinks'][1]
    text = sink.text()
    found = WINDOW_LINE.search(text)
    check(found and grabs.window, 'texturesink B opened no window: %s' % text[-2000:])
    texture = int(found.group(1))
    size = (int(found.group(4)), int(found.group(5)))
    check(size == callmedia.TEXTURE, 'B\'s window is %dx%d' % size)
    check(grabs.info == ('%s texture %d' % (sink.name, texture),) + callmedia.TEXTURE,
          'B\'s window: title and size %r' % (grabs.info,))
    updates = []
    for line in text.splitlines():
        f = line.split()
        if len(f) == 10 and f[0] == 'update':
            updates.append((int(f[8]), int(f[9])))
    by_crc = {}
    for index, (crc, _) in enumerate(updates):
        by_crc.setdefault(crc, []).append(index)
    pngs = {int(n[5:-4]): n for n in os.listdir(sink.png_dir)
            if n.startswith('frame') and n.endswith('.png') and int(n[5:-4]) < len(updates)}
    shown, blank, latest, stray, png_equal, png_differ = [], 0, 0, [], 0, []
    for g in grabs.grabs:
        check(g['depth'] == 24, 'a grab of depth %d' % g['depth'])
        rgb = np.frombuffer(zlib.decompress(g['rgb']), dtype=np.uint8).reshape(g['shape'])
        arrived = [i for i in by_crc.get(g['crc'], []) if updates[i][1] <= g['end']]
        if not arrived:
            if not shown and not rgb.any():
                blank += 1  # before the first frame reached the window
            else:
                stray.append((g['end'] - updates[0][1]) / 1e9 if updates else 0)
            continue
        index = arrived[-1]
        if index == max((i for i, (_, ns) in enumerate(updates) if ns <= g['start']),
                        default=-1):
            latest += 1
        if index in pngs:
            width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, pngs[index]))
            want = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)
            if np.array_equal(want, rgb):
                png_equal += 1
            else:
                mse = float(np.mean((want.astype(np.float64) - rgb) ** 2))
                png_differ.append((index, 10 * np.log10(255.0 ** 2 / mse) if mse else 99))
        number = callmedia.band_number(callmedia.rgb_to_luma(rgb.astype(np.float64)))
        shown.append((index, number))
    note('%s B window: %d grabs (%d errors), %d blank before the first frame, %d holding an '
         'update that had arrived (%d the latest when the grab began), %d none; %d equal to '
         'their PNGs pixel for pixel, %d differing'
         % (sid, len(grabs.grabs), len(grabs.errors), blank, len(shown), latest, len(stray),
            png_equal, len(png_differ)))
    check(len(shown) >= 20, 'B\'s window: %d grabs of frames (%s)' % (len(shown),
                                                                    grabs.errors[:3]))
    check(not stray, 'B\'s window: %d grabs hold no update that had arrived (at %s s)'
          % (len(stray), ['%.2f' % t for t in stray[:5]]))
    check(not png_differ, 'B\'s window differs from the PNGs of updates %s (PSNR dB)'
          % png_differ[:5])
    check(png_equal >= 5, 'B\'s window: only %d grabs of saved updates' % png_equal)
    indexes = [i for i, _ in shown]
    check(all(b >= a for a, b in zip(indexes, indexes[1:])),
          'B\'s window went back to an earlier update: %s' % indexes)
    check(all(n is not None for _, n in shown), 'B\'s window: a grab without a frame number')
    # The frame numbers the window showed and those of the PNGs, in the
    # order of the updates that carried them.
    saved = []
    for index, name in pngs.items():
        width, height, pixels = pngcheck.decode(os.path.join(sink.png_dir, name))
        rgb = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)
        saved.append((index, callmedia.band_number(callmedia.rgb_to_luma(rgb.astype(np.float64)))))
    merged = sorted(set(shown) | {(i, n) for i, n in saved if n is not None})
    numbers = unwrapped([n for _, n in merged])
    check(all(b >= a for a, b in zip(numbers, numbers[1:])),
          'B\'s window and PNGs: frame numbers out of order: %s' % numbers)
    note('%s B window: frames %d..%d in the order of %d PNGs (frames %d..%d)'
         % (sid, min(n for _, n in shown), max(n for _, n in shown), len(saved),
            min(n for _, n in saved if n is not None), max(n for _, n in saved if n is not None)))
    tallies = [(int(u), int(a)) for t, name, u, a in TALLY_LINE.findall(text)
               if int(t) == texture and name == sink.name]
    check(tallies, 'texturesink B logged no tally of texture %d' % texture)
    arrived, answered = tallies[-1]
    check(arrived == len(updates), 'B\'s tally counts %d updates, its lines %d'
          % (arrived, len(updates)))
    note('%s B window: %d of %d updates answered 1 (%.1f %%, goal >= %d %%)'
         % (sid, answered, arrived, 100.0 * answered / max(arrived, 1), 100 * WINDOW_ANSWERED))
    check(answered >= WINDOW_ANSWERED * arrived, 'B answered 1 to %d of %d updates'
          % (answered, arrived))


# The calls whose camera on A is a node of a PipeWire graph of the run's
# own (YUY2 640x480 at 30 frames a second, the clip's content), drawn at
# 640x480 on both pages: VP8, then the kit's scalable H.264, whose camera
# node is removed while the call runs.
GRAPH_CAMERA_ID = 'vesk_graph_camera'
GRAPH_RUNS = [
    # The frames drawn are not counted against 30 a second: B's rate is
    # checked against what the node sent (check_graph_camera).
    dict(MEDIA_RUN['m1'], sid='g1', seconds=15, size=(640, 480), graph_format='YUY2:640x480@30',
         video_line='SetSendCodecs() : selected video codec VP8/640x480x30fps@2000kbps',
         update_share=None),
    # The voice after the removal is measured over 8 s, its last 2 s only
    # searched for delay, so that A's phrases fall in it. The kit's rate
    # control codes a frame now and then coarser than those around it (on
    # two cores, single frames of 29.2 and 29.6 dB among frames of 31 to
    # 35): B's drawing of the graph camera is held to a median of 30 dB and
    # every frame to 27, far above a wrong or broken picture; A draws B's
    # fixture camera as the kit calls do, held to their floor.
    dict(MEDIA_RUN['m3'], sid='g2', video='H264-SVC', seconds=18, size=(640, 480),
         graph_format='YUY2:640x480@30', video_line='Selected video codec H264-SVC/640x480x30',
         video_types={99}, band=(60, 190), psnr_db={'A': MEDIA_RUN['m3']['psnr_db'], 'B': 27},
         psnr_median_db={'B': 30}, remove_camera_s=9, update_share=None),
]


def run_graph_camera():
    work, adapters, mics, cameras = media_work('vesk-two-helpers-graph-')
    homes = []
    graph = pwgraph.Graph(ARGS.bindir)
    try:
        for spec in GRAPH_RUNS:
            started = time.monotonic()
            every = ['--png-every', png_every(PNG_EVERY)]
            run = run_media_call(work, adapters, mics, cameras, spec, [every, every], graph=graph)
            homes += run['homes']
            figures = check_media_call(spec, run, mics)
            check_graph_camera(spec, run, figures, mics)
            note('call %s checked (%.1f s)' % (spec['sid'], time.monotonic() - started))
    finally:
        graph.stop()
    return work, homes


def check_graph_camera(spec, run, figures, mics):
    """B draws A's graph camera at the rate the node sends (within 20 %)
    until the node goes away; then A's camera says it is lost, B draws no
    more of it and the voice goes on both ways."""
    sid = spec['sid']
    times = {k: int(v) for k, v in run['report']['media'][sid]['times'].items()}
    removed = run['removed_ns']
    # After the kit's first seconds, whose send rate climbs from its least.
    start = times.get('streamready', times['streamon']) + max(1, spec.get('band_after_s', 0)) * 1e9
    end = removed or times['jt']
    seconds = (end - start) / 1e9
    sent = sum(1 for _, ns in run['camera_sent'] if start <= ns < end)
    updates = figures['video'][1]['updates']
    drawn = sum(1 for _, _, ns in updates if start <= ns < end)
    note('%s: over %.1f s the graph camera sent %.1f frames a second, B drew %.1f (%+.0f %%)'
         % (sid, seconds, sent / seconds, drawn / seconds, 100 * (drawn / max(sent, 1) - 1)))
    check(sent and abs(drawn / sent - 1) <= 0.2,
          'B drew %d frames of A\'s camera while it sent %d' % (drawn, sent))
    lost = re.search(r'camera "%s" lost: .*' % GRAPH_CAMERA_ID, run['outputs'][0])
    if not removed:
        check(not lost, 'helper A: %s' % (lost.group(0) if lost else ''))
        return
    check(lost, 'helper A: no line that its camera is lost')
    note('%s A: %s' % (sid, lost.group(0)))
    last = max(ns for _, _, ns in updates)
    note('%s B: last frame of A drawn %.2f s after the camera went away'
         % (sid, (last - removed) / 1e9))
    check(last <= removed + 1e9, 'B drew A\'s camera %.1f s after it went away'
          % ((last - removed) / 1e9))
    clocks = [callmedia.device_clock(text) for text in run['outputs']]
    for i, home in enumerate(run['homes']):
        other = 1 - i
        voice = callmedia.voice_measure(home.spk, clocks[i][0]['spk'], mics[other][1],
                                        clocks[other][0]['mic'], (removed + 1e9, times['jt']))
        check(voice is not None, 'helper %s: its speaker played too little after the removal'
              % SIDES[i])
        note('%s %s hears %s after the removal: %d windows, median correlation peak %.3f, '
             'SNR %.1f dB' % (sid, SIDES[i], SIDES[other], len(voice['windows']), voice['peak'],
                              voice['snr_db']))
        check(voice['peak'] >= 0.7, '%s: voice correlation %.3f after the removal'
              % (SIDES[i], voice['peak']))


def needed_tools():
    """The programs of others the run of ARGS cannot do without (beyond
    node): without one it is skipped (testneeds), naming it."""
    tools = []
    if ARGS.share and ARGS.x11:
        tools += ['Xvfb', 'xdotool']
    if ARGS.window:
        tools += ['Xvfb', 'xwd', 'xwininfo']
    if ARGS.media and ARGS.graph_camera:
        tools += pwgraph.PROGRAMS
    elif ARGS.sound_server or ARGS.bench:
        tools += soundserver.PROGRAMS
    elif ARGS.media:
        tools += ['sox']  # the effects call's tone
    return tools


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
    parser.add_argument('--share', action='store_true',
                        help='a VP8 call in which A shares its desktop and a window')
    parser.add_argument('--x11', action='store_true',
                        help='with --share: the screen and windows of a private Xvfb')
    parser.add_argument('--graph-camera', action='store_true',
                        help='with --media: A\'s camera a node of a PipeWire graph of its own')
    parser.add_argument('--sound-server', action='store_true',
                        help='with --media: the G722 and VP8 call on sound servers')
    parser.add_argument('--bench', action='store_true',
                        help='G722 and VP8 calls of 30 s with their latency and CPU figures, '
                             'on the virtual devices and on sound servers')
    parser.add_argument('--window', action='store_true',
                        help='one VP8 call with B\'s texturesink drawing into a window of a '
                             'private Xvfb server, grabbed with xwd')
    parser.add_argument('--faults', action='store_true',
                        help='with --bench: the call again beside a CPU hog and with a helper '
                        'frozen, each figure against the idle call')
    parser.add_argument('--tsan', action='store_true',
                        help='the helpers run under the race checker (scripts/tsan): the cameras '
                             'play at %d frames a second, screencasts run at %d'
                             % (TSAN_CAMERA_FPS, TSAN_SCREENCAST_FPS))
    parser.add_argument('--call', action='append', metavar='NAME',
                        help='with --media or --bench: only this call (m4, b3, ...); given again, '
                             'that one too, or the same call once more; with --share: only '
                             'the calls named (s1, c1, c2)')
    netlink.add_arguments(parser)
    ARGS = parser.parse_args()
    endtoend.ARGS = ARGS
    if ARGS.tsan and not ARGS.kit:
        # The race checker checks every memory access of the helpers'
        # threads, which costs them several times the CPU: the cameras play
        # their clips and the screencasts run at half the rate, and every
        # check counts with it. Not in the kit call, whose bandwidth checks
        # follow the encoder's frame rate and whose codecs cost the checker
        # little (the stand-in's deflating and the H.264 library are not
        # checked code).
        callmedia.FPS = TSAN_CAMERA_FPS
        sharecall.FPS = TSAN_SCREENCAST_FPS
        SHARE_RUN['settings']['screencast_fps'] = sharecall.FPS
    endtoend.need_node()
    testneeds.need_tools(*needed_tools())
    netlink.need(ARGS)
    try:
        if ARGS.kit:
            work, homes = run_kit(ARGS.codec)
        elif ARGS.share:
            work, homes = run_share(ARGS.x11)
        elif ARGS.window:
            work, homes = run_window()
        elif ARGS.media and ARGS.graph_camera:
            work, homes = run_graph_camera()
        elif ARGS.media or ARGS.bench:
            work, homes = run_media(ARGS.bench, ARGS.sound_server)
        else:
            work, homes = run()
    except (Failure, pwgraph.Failure) as e:
        print('FAIL two helpers (data roots kept in %s): %s' % (' '.join(ROOTS), e))
        return 1
    except testneeds.Missing as e:
        testneeds.skip('%s (data roots kept in %s)' % (e, ' '.join(ROOTS)))
    if ARGS.keep:
        print('data roots in %s' % ' '.join(ROOTS))
    else:
        for home in [work] + homes:
            home.cleanup()
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    status = testneeds.outcome()
    if status == 0:
        print('PASS two helpers')
    return status


if __name__ == '__main__':
    sys.exit(main())
