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

The relay server is bin/relaystub, the settings are written with bin/regtool.
"""

import argparse
import bz2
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

import endtoend
from endtoend import Failure, check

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
            log = [t for p, t in texts.items()
                   if os.path.basename(p) == 'oveskplugin-%s.log.bz2' % sid]
            check(log and INSECURE_SEND in log[0],
                  'helper %d: the log of call %s lacks "%s"' % (home.index, sid, INSECURE_SEND))
        for path, text in texts.items():
            for secret in secrets_seen:
                check(secret not in text, '%s holds a secret (%s...)' % (path, secret[:6]))
            check(not kp.search(text), '%s holds a "kp" value' % path)
        output = ''.join(t for p, t in texts.items() if os.path.basename(p).startswith('helper-'))
        count = output.count('STATE_INPROGRESS')
        check(count >= calls, 'helper %d logged STATE_INPROGRESS %d times for %d calls'
              % (home.index, count, calls))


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
        # Heuristics first: a port of the ranges may be some other protocol's.
        [tshark, '-r', path, '-n', '-o', 'udp.try_heuristic_first:TRUE',
         '--enable-heuristic', 'rtp_udp', '-T', 'fields',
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('--keep', action='store_true',
                        help='keep the data roots (logs, capture) of a passing run')
    ARGS = parser.parse_args()
    endtoend.ARGS = ARGS
    try:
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
