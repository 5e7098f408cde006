"""A faulty network between the two helpers of a call: each helper in a
network namespace of its own, the two joined by a veth pair or, when the
link delays, through a third namespace where a hub (vde_switch --hub) on a
tap device and a wire filter (wirefilter) to a second tap carry every frame
both ways, late by the delay and its jitter. A share of the UDP datagrams
each side receives is dropped at random (nftables, numgen); the whole link
can be cut (outage) and restored while the call runs; the wire filter can
also duplicate datagrams and let them overtake each other.

    link = netlink.Link(folder, loss=5, delay_ms=60, jitter_ms=20)
    link.start()
    ... helpers started under link.command(side) ...
    link.stop()

The namespaces are named after this process (vesk-net-<pid>-a, -b, -l):
those of a run that was killed are removed by the next one. Everything
the link started ends with stop(), which the caller runs in a finally
clause (also on Ctrl-C); the link's own processes are ended by their pids.
"""

import collections
import ctypes
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import threading
import time

import numpy as np

PREFIX = 'vesk-net-'
# The two helpers' addresses (the link's own /24, inside its namespaces
# only: nothing routes it anywhere else).
ADDRESSES = ('10.231.0.1', '10.231.0.2')
PREFIX_LENGTH = 24
PROGRAMS = ('ip', 'nft', 'nsenter')
DELAY_PROGRAMS = ('vde_switch', 'wirefilter')
CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


class LinkError(Exception):
    pass


def missing_programs(delayed):
    """The programs of others the link needs and the machine lacks."""
    wanted = PROGRAMS + (DELAY_PROGRAMS if delayed else ())
    return [name for name in wanted if not shutil.which(name)]


def can_make_namespaces():
    """Whether this process may make network namespaces (root)."""
    return os.geteuid() == 0


def _run(argv, what, input_text=None):
    result = subprocess.run(argv, input=input_text, capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise LinkError('%s failed (%s): %s' % (what, ' '.join(argv),
                                                 (result.stderr or result.stdout).strip()))
    return result.stdout


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def sweep_stale():
    """Removes the namespaces of earlier runs whose process is gone."""
    try:
        names = _run(['ip', 'netns', 'list'], 'listing the namespaces')
    except (LinkError, OSError):
        return
    for line in names.splitlines():
        found = re.match(r'%s(\d+)-[abl]\b' % re.escape(PREFIX), line.strip())
        if found and not _alive(int(found.group(1))):
            subprocess.run(['ip', 'netns', 'del', line.split()[0]], capture_output=True)


def _interrupted(signum, frame):
    raise KeyboardInterrupt('signal %d' % signum)


def _stop_on_sigterm():
    """A SIGTERM (a test's time-out) ends the run as Ctrl-C does, through the
    finally clauses that remove the namespaces; a handler of the caller's
    own stays."""
    if threading.current_thread() is threading.main_thread() and \
            signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _interrupted)


class Link:
    """The two helpers' namespaces and what joins them; |loss| in per cent
    of the UDP datagrams each side receives, |delay_ms| each way, with a
    random variation of up to |jitter_ms| either side; |duplicate| per cent
    of the frames sent twice and, with |reorder|, frames may overtake each
    other (both by the wire filter, which then runs at any delay); |truncate|
    per cent of A's datagrams also arrive as a copy cut short (Truncator)."""

    def __init__(self, folder, loss=0.0, delay_ms=0, jitter_ms=0, duplicate=0.0, reorder=False,
                 truncate=0.0):
        self.folder = folder
        self.loss = float(loss)
        self.delay_ms = int(delay_ms)
        self.jitter_ms = int(jitter_ms)
        self.duplicate = float(duplicate)
        self.reorder = bool(reorder)
        self.truncate = float(truncate)
        self.truncator = None
        self.filtered = bool(self.delay_ms or self.jitter_ms or self.duplicate or self.reorder)
        tag = '%s%d-' % (PREFIX, os.getpid())
        self.names = [tag + 'a', tag + 'b']
        self.middle = tag + 'l'
        self.made = []
        self.servers = []
        self.forwarders = []

    # The command line prefix that runs a program in side |side|'s namespace.
    def command(self, side):
        return ['nsenter', '--net=/run/netns/%s' % self.names[side], '--']

    def describe(self):
        parts = ['loss %g %%' % self.loss, 'delay %d ms' % self.delay_ms,
                 'jitter %d ms' % self.jitter_ms]
        if self.duplicate:
            parts.append('duplicates %g %%' % self.duplicate)
        if self.reorder:
            parts.append('reordered')
        if self.truncate:
            parts.append('%g %% of A\'s datagrams also cut short' % self.truncate)
        return ', '.join(parts)

    def _ns(self, name, *argv, what=None, input_text=None):
        return _run(['ip', 'netns', 'exec', name] + list(argv), what or ' '.join(argv),
                    input_text)

    def _add_namespace(self, name):
        _run(['ip', 'netns', 'add', name], 'making namespace %s' % name)
        self.made.append(name)
        self._ns(name, 'ip', 'link', 'set', 'lo', 'up')
        # No IPv6 chatter (router solicitations, address checks) on the link.
        self._ns(name, 'sysctl', '-q', '-w', 'net.ipv6.conf.all.disable_ipv6=1')
        self._ns(name, 'sysctl', '-q', '-w', 'net.ipv6.conf.default.disable_ipv6=1')

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        sweep_stale()
        _stop_on_sigterm()
        try:
            for name in self.names:
                self._add_namespace(name)
            if self.filtered:
                self._start_filtered()
            else:
                _run(['ip', 'link', 'add', 'va', 'netns', self.names[0], 'type', 'veth',
                      'peer', 'name', 'vb', 'netns', self.names[1]], 'joining the namespaces')
            for side, device in enumerate(('va', 'vb')):
                self._ns(self.names[side], 'ip', 'addr', 'add',
                         '%s/%d' % (ADDRESSES[side], PREFIX_LENGTH), 'dev', device)
                self._ns(self.names[side], 'ip', 'link', 'set', device, 'up')
                self._ns(self.names[side], 'nft', '-f', '-', what='the loss rules of side %d' % side,
                         input_text=self._rules())
            self._wait_reachable()
            if self.truncate:
                self.truncator = Truncator(self.path(0), 'va', ADDRESSES[0], self.truncate)
        except BaseException:
            self.stop()
            raise
        return self

    def _rules(self):
        # Datagrams received are dropped, not those sent: a capture at the
        # sender's device then shows all it sent. The "outage" chain cuts
        # the link while it holds a rule.
        share = int(round(self.loss * 100))
        drop = ('meta l4proto udp numgen random mod 10000 < %d counter drop' % share
                if share > 0 else '')
        return ('table inet vesk_link {\n'
                '  chain outage {\n  }\n'
                '  chain input {\n'
                '    type filter hook input priority 0; policy accept;\n'
                '    iifname "lo" accept\n'
                '    jump outage\n'
                '    %s\n'
                '  }\n'
                '}\n' % drop)

    def _start_filtered(self):
        middle = self.middle
        self._add_namespace(middle)
        for side, (device, port) in enumerate((('va', 'la'), ('vb', 'lb'))):
            _run(['ip', 'link', 'add', device, 'netns', self.names[side], 'type', 'veth',
                  'peer', 'name', port, 'netns', middle], 'joining namespace %d' % side)
        # Side A's port and tap A on one bridge, side B's port and tap B on
        # the other: the hub on tap A and the wire filter to tap B join them.
        for bridge, port, tap in (('bra', 'la', 'ta'), ('brb', 'lb', 'tb')):
            self._ns(middle, 'ip', 'tuntap', 'add', tap, 'mode', 'tap')
            self._ns(middle, 'ip', 'link', 'add', bridge, 'type', 'bridge')
            for device in (port, tap):
                self._ns(middle, 'ip', 'link', 'set', device, 'master', bridge)
                self._ns(middle, 'ip', 'link', 'set', device, 'up')
            self._ns(middle, 'ip', 'link', 'set', bridge, 'up')
        sock = os.path.join(self.folder, 'hub')
        self._server(['vde_switch', '--hub', '--tap', 'ta', '--sock', sock], 'hub')
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(sock, 'ctl')):
            if time.monotonic() > deadline or self.servers[-1][0].poll() is not None:
                raise LinkError('vde_switch did not start: %s' % self._log('hub'))
            time.sleep(0.05)
        argv = ['wirefilter', '-v', '%s:tap://tb' % sock]
        if self.delay_ms or self.jitter_ms:
            argv += ['-d', '%d+%d' % (self.delay_ms, self.jitter_ms) if self.jitter_ms
                     else str(self.delay_ms)]
        if self.duplicate:
            argv += ['-D', '%g' % self.duplicate]
        if self.reorder:
            argv.append('-N')
        self._server(argv, 'wirefilter')

    def _server(self, argv, name):
        # Each reads its console from a pipe that stays open until stop():
        # at the end of its input it would end.
        log = open(os.path.join(self.folder, name + '.log'), 'w')
        proc = subprocess.Popen(['nsenter', '--net=/run/netns/%s' % self.middle, '--'] + argv,
                                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        self.servers.append((proc, log, name))

    def _log(self, name):
        try:
            with open(os.path.join(self.folder, name + '.log')) as f:
                return f.read()[-2000:].strip() or '(no output)'
        except OSError:
            return '(no log)'

    def _wait_reachable(self):
        """Until a datagram from A reaches B (the hub and filter forward, the
        devices are up): loss may take some, so several are sent."""
        sender = socket_in(self.path(0), socket.SOCK_DGRAM)
        receiver = socket_in(self.path(1), socket.SOCK_DGRAM)
        try:
            sender.bind((ADDRESSES[0], 0))
            receiver.bind((ADDRESSES[1], 0))
            receiver.settimeout(0.2)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                for proc, _, name in self.servers:
                    if proc.poll() is not None:
                        raise LinkError('%s ended: %s' % (name, self._log(name)))
                sender.sendto(b'probe', receiver.getsockname())
                try:
                    if receiver.recv(16) == b'probe':
                        return
                except socket.timeout:
                    pass
        finally:
            sender.close()
            receiver.close()
        raise LinkError('side B cannot be reached from side A over the link (%s)'
                        % self.describe())

    def path(self, side):
        return '/run/netns/%s' % self.names[side]

    def set_outage(self, on):
        """Drops every datagram either side receives while |on|."""
        for name in self.names:
            rule = ('add rule inet vesk_link outage meta l4proto udp counter drop\n' if on else
                    'flush chain inet vesk_link outage\n')
            self._ns(name, 'nft', '-f', '-', what='the outage rule', input_text=rule)

    def dropped(self):
        """Datagrams each side's loss rule dropped: [A's, B's]."""
        counts = []
        for name in self.names:
            text = self._ns(name, 'nft', 'list', 'chain', 'inet', 'vesk_link', 'input')
            found = re.search(r'numgen random .* counter packets (\d+)', text)
            counts.append(int(found.group(1)) if found else 0)
        return counts

    def forward(self, side, port):
        """A TCP port on 127.0.0.1 of our namespace leading to |port| on
        127.0.0.1 of side |side|'s namespace (the page's WebSocket to its
        helper, which listens on its own loopback only)."""
        forwarder = Forwarder(self.path(side), port)
        self.forwarders.append(forwarder)
        return forwarder.port

    def stop(self):
        if self.truncator:
            self.truncator.stop()
        for forwarder in self.forwarders:
            forwarder.stop()
        self.forwarders = []
        for proc, log, name in self.servers:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if proc.stdin:
                proc.stdin.close()
            log.close()
        self.servers = []
        for name in reversed(self.made):
            subprocess.run(['ip', 'netns', 'del', name], capture_output=True)
        self.made = []


def enter(netns):
    """Moves the calling thread (alone) into the network namespace at
    |netns|: the sockets it makes from then on are that namespace's."""
    fd = os.open(netns, os.O_RDONLY)
    try:
        if _libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), 'setns %s' % netns)
    finally:
        os.close(fd)


def socket_in(netns, kind, family=socket.AF_INET, proto=0):
    """A socket of the namespace at |netns|, made by a thread that entered
    it (the socket stays the namespace's in every thread)."""
    made = []

    def make():
        try:
            enter(netns)
            made.append(socket.socket(family, kind, proto))
        except OSError as e:
            made.append(e)
    worker = threading.Thread(target=make)
    worker.start()
    worker.join()
    if isinstance(made[0], OSError):
        raise made[0]
    return made[0]


class Truncator:
    """Sends a copy cut short of |share| per cent of the UDP datagrams that
    leave |device| of the namespace at |netns| from |address| (the copy's
    payload a random 20 to 80 % of the original's), beside the original."""

    def __init__(self, netns, device, address, share):
        self.sniffer = socket_in(netns, socket.SOCK_RAW, socket.AF_PACKET, socket.htons(0x0003))
        self.sniffer.bind((device, 0))
        self.sender = socket_in(netns, socket.SOCK_RAW, socket.AF_INET, socket.IPPROTO_RAW)
        self.address = socket.inet_aton(address)
        self.share = share / 100.0
        self.sent = 0
        self.random = random.Random(11)
        self.ours = collections.deque(maxlen=64)
        self.done = threading.Event()
        self.worker = threading.Thread(target=self.loop, daemon=True)
        self.worker.start()

    def loop(self):
        outgoing = 4  # PACKET_OUTGOING
        while not self.done.is_set():
            if not select.select([self.sniffer], [], [], 0.2)[0]:
                continue
            try:
                frame, where = self.sniffer.recvfrom(65536)
            except OSError:
                return
            ip = frame[14:]
            if where[2] != outgoing or len(ip) < 28 or ip[0] >> 4 != 4 or ip[9] != 17 or \
                    ip[12:16] != self.address or bytes(ip) in self.ours:
                continue
            head = (ip[0] & 15) * 4
            payload = ip[head + 8:]
            if len(payload) < 40 or self.random.random() >= self.share:
                continue
            keep = int(len(payload) * self.random.uniform(0.2, 0.8))
            udp = ip[head:head + 4] + struct.pack('>HH', 8 + keep, 0)
            # The kernel fills in the total length and the checksum.
            packet = ip[:2] + b'\0\0' + ip[4:10] + b'\0\0' + ip[12:head] + udp + payload[:keep]
            self.ours.append(bytes(packet))
            try:
                self.sender.sendto(packet, (socket.inet_ntoa(ip[16:20]), 0))
                self.sent += 1
            except OSError:
                pass

    def stop(self):
        self.done.set()
        self.worker.join(5)
        self.sniffer.close()
        self.sender.close()


class Forwarder:
    """Connections accepted on 127.0.0.1 here, each joined to |port| on the
    loopback of the namespace at |netns| by a thread that entered it."""

    def __init__(self, netns, port):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.netns = netns
        self.target = port
        self.done = threading.Event()
        self.error = None
        self.wake_r, self.wake_w = os.pipe()
        self.worker = threading.Thread(target=self.loop, daemon=True)
        self.worker.start()

    def loop(self):
        try:
            enter(self.netns)
        except OSError as e:
            self.error = str(e)
            return
        pairs = {}
        try:
            while not self.done.is_set():
                readable, _, _ = select.select([self.listener, self.wake_r] + list(pairs), [], [])
                for s in readable:
                    if s is self.wake_r or (s is not self.listener and s not in pairs):
                        continue
                    if s is self.listener:
                        outer, _ = self.listener.accept()
                        inner = socket.create_connection(('127.0.0.1', self.target), timeout=10)
                        inner.settimeout(None)
                        for a in (outer, inner):
                            a.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                        pairs[outer], pairs[inner] = inner, outer
                        continue
                    try:
                        data = s.recv(65536)
                    except OSError:
                        data = b''
                    if data:
                        pairs[s].sendall(data)
                        continue
                    # One side closed: the other is closed with it.
                    other = pairs.pop(s)
                    pairs.pop(other, None)
                    for a in (s, other):
                        a.close()
        except OSError as e:
            self.error = str(e)
        finally:
            for s in pairs:
                s.close()

    def stop(self):
        self.done.set()
        os.write(self.wake_w, b'x')
        self.worker.join(5)
        self.listener.close()
        os.close(self.wake_r)
        os.close(self.wake_w)


def write_port_file(path, port, cookie):
    """A port file as the helper writes it: the port (32 bits, little
    endian) and its cookie."""
    with open(path, 'wb') as f:
        f.write(struct.pack('<I', port) + cookie)


# --- the two-helper calls' side --------------------------------------------

def add_arguments(parser):
    """The link options of twohelpers.py (--media and --kit)."""
    parser.add_argument('--loss', type=float, default=0.0, metavar='PCT',
                        help='each helper in a network namespace of its own; this share of the '
                             'UDP datagrams each side receives is dropped at random')
    parser.add_argument('--delay', type=int, default=0, metavar='MS',
                        help='the link between the namespaces delays every frame this long, '
                             'each way')
    parser.add_argument('--jitter', type=int, default=0, metavar='MS',
                        help='with --delay: each frame\'s delay varies at random by up to this '
                             'much either side of it')
    parser.add_argument('--offer', choices=sorted(OFFERS), default=None,
                        help='the codecs the pages offer beside the chosen ones: plain, "red" '
                             'for audio, or "red" for audio and "red" with "ulpfec" for video '
                             '(absent: the pages\' own, video with "red" and "ulpfec")')


# The codec sets a page may offer beside the chosen codecs.
OFFERS = {
    'plain': {'audioRed': False, 'videoFec': False},
    'red': {'audioRed': True, 'videoFec': False},
    'red-ulpfec': {'audioRed': True, 'videoFec': True},
}


def wanted(args, spec=None):
    """The link a call of |args| and |spec| runs over, as Link's keywords;
    None when the call runs on loopback."""
    keys = dict(spec.get('net', {})) if spec else {}
    for name, key in (('loss', 'loss'), ('delay', 'delay_ms'), ('jitter', 'jitter_ms')):
        value = getattr(args, name, 0) or 0
        if value:
            keys.setdefault(key, value)
    if not keys and not (spec or {}).get('outage'):
        return None
    return keys


def need(args):
    """Ends the run as skipped (testneeds) when a link was asked for and
    the machine cannot make one."""
    import testneeds
    keys = wanted(args)
    if keys is None:
        return
    if getattr(args, 'jitter', 0) and not getattr(args, 'delay', 0):
        raise SystemExit('--jitter needs --delay')
    if not can_make_namespaces():
        testneeds.skip('a faulty link needs root, for network namespaces')
    testneeds.need_tools(*(PROGRAMS + (DELAY_PROGRAMS if keys.get('delay_ms') or
                                       keys.get('jitter_ms') else ())))


def offer_for(args, spec):
    """The codec set the pages of a call offer beside the chosen codecs:
    the call's own, or that of --offer, or None (the pages' own)."""
    if spec.get('offer'):
        return spec['offer']
    return OFFERS[args.offer] if getattr(args, 'offer', None) else None


def link_for(args, spec, folder):
    """The Link of one call (not started), or None."""
    keys = wanted(args, spec)
    if keys is None:
        return None
    import testneeds
    if not can_make_namespaces():
        testneeds.skip('the call %s needs root, for network namespaces' % spec['sid'])
    missing = missing_programs(bool(keys.get('delay_ms') or keys.get('jitter_ms') or
                                    keys.get('duplicate') or keys.get('reorder')))
    if missing:
        testneeds.skip('the call %s needs %s' % (spec['sid'], testneeds.not_installed(missing)))
    return CallLink(folder, **keys)


class CallLink(Link):
    """A Link as a two-helper call uses it: each helper's adapter fixture,
    its capture device, its page's forwarded port file."""

    def adapters(self, side):
        path = os.path.join(self.folder, 'adapters-%d' % side)
        with open(path, 'w') as f:
            f.write('vtest0 %s/%d\n' % (ADDRESSES[side], PREFIX_LENGTH))
        return path

    def capture_at(self, side):
        return (self.command(side), ('va', 'vb')[side])

    def plan(self, plan, folder):
        """Points each page of the |plan| at its forwarded port file and at
        its helper's address; over a lossy link the pages send their data
        texts again until they arrive."""
        self.port_files = []
        if self.loss:
            plan['dataResendMs'] = 300
        for side, helper in enumerate(plan['helpers']):
            self.port_files.append((helper['portFile'],
                                    os.path.join(folder, 'forwarded-port-%d' % side)))
            helper['portFile'] = self.port_files[-1][1]
            helper['address'] = ADDRESSES[side]

    def forward_helpers(self, homes):
        """Once the helpers wrote their port files: each forwarded from
        here."""
        for side, (real, forwarded) in enumerate(self.port_files):
            with open(real, 'rb') as f:
                data = f.read()
            port = struct.unpack('<I', data[:4])[0]
            write_port_file(forwarded, self.forward(side, port), data[4:])

    def summary(self):
        try:
            dropped = self.dropped()
        except LinkError:
            dropped = None
        return {'describe': self.describe(), 'dropped': dropped, 'loss': self.loss,
                'delay_ms': self.delay_ms, 'jitter_ms': self.jitter_ms,
                'truncated': self.truncator.sent if self.truncator else 0,
                'duplicate': self.duplicate, 'reorder': self.reorder}


class DuringCall:
    """Calls |begin|, |at_s| s after the pages draw each other's streams,
    and |end| |for_s| s later; |instants| the CLOCK_MONOTONIC ns of the two,
    also given to |told|."""

    def __init__(self, pages, at_s, for_s, begin, end, told):
        self.pages = pages
        self.at_s, self.for_s = at_s, for_s
        self.begin, self.end, self.told = begin, end, told
        self.instants = None
        self.worker = threading.Thread(target=self.run, daemon=True)
        self.worker.start()

    def run(self):
        if not self.pages.wait_line('the remote streams are drawn on both', 60):
            return
        time.sleep(self.at_s)
        began = time.monotonic_ns()
        self.begin()
        time.sleep(self.for_s)
        self.end()
        ended = time.monotonic_ns()
        self.instants = (began, ended)
        self.told(began, ended)

    def join(self):
        self.worker.join()


def Outage(link, outage, pages, note):
    """Cuts the link for |outage['for_s']| s, |outage['at_s']| s after the
    pages draw each other's streams (a DuringCall)."""
    return DuringCall(pages, outage['at_s'], outage['for_s'], lambda: link.set_outage(True),
                      lambda: link.set_outage(False),
                      lambda cut, back: note('link cut for %.2f s, from %d to %d ns monotonic'
                                             % ((back - cut) / 1e9, cut, back)))


# --- the calls over a faulty link and their checks -------------------------

# The speech floors of the calls at 5 % loss and at 60 ± 20 ms: median
# correlation 0.85 and SNR 5 dB each way (their video has the perfect link's
# floors).
NET_FLOORS = {'peak_floor': 0.85, 'snr_db': 5}
# The median mouth-to-ear delay each way of the call at 60 ± 20 ms, drawn
# for each datagram alone (so that some overtake others), at most: the
# link's 60 ms and the voice jitter buffer's target for its jitter (40 ms,
# 60 with a peak) over the perfect link's 120 to 140 ms. Twelve ways of such
# calls on a loaded machine measured 190 to 223 ms. A page that offers its
# video without FEC has the video's delay count a round trip once frames
# needed retransmissions, and lip sync holds the voice back to it: 208 to
# 261 ms (bench/call_network_bench.py --stages measures each stage).
LATE_MOUTH_TO_EAR_MS = 260


def calls(base):
    """The calls over a faulty link, made from the media call |base|."""
    return [
        dict(base, sid='l1', seconds=16, net={'loss': 5}, **NET_FLOORS),
        dict(base, sid='l2', seconds=12, net={'delay_ms': 60, 'jitter_ms': 20, 'reorder': True},
             mouth_to_ear_ms=LATE_MOUTH_TO_EAR_MS, **NET_FLOORS),
        # Cut 5 s after the streams are drawn: voice back within 1 s, video
        # within 2 s of the link's return, the voice outside the cut held to
        # the usual floor (check_outage) and, the cut being shorter than the
        # 5 s after which a connection is no longer writable, the pages told
        # of no transport that stopped being writable. With the cut lasting
        # 7 s (l5), they are, and of its return.
        dict(base, sid='l3', seconds=16, outage={'at_s': 5, 'for_s': 3}, update_share=0.6,
             peak_floor=0, snr_db=-100),
        dict(base, sid='l5', seconds=24, outage={'at_s': 9, 'for_s': 7}, update_share=0.4,
             peak_floor=0, snr_db=-100),
        # 5 % of A's datagrams also arrive cut short, 5 % of the frames both
        # ways twice, and frames overtake each other: the receivers drop
        # what cannot be opened and count it (check_bad_datagrams). The
        # capture would hold the truncated copies: none is taken.
        dict(base, sid='l4', seconds=12, capture=False, update_share=0.8,
             net={'delay_ms': 20, 'jitter_ms': 15, 'reorder': True, 'duplicate': 5,
                  'truncate': 5}),
    ]

def check_mouth_to_ear(spec, figures, note):
    """Each way's median delay of the speech windows that align (peak 0.5
    or more) within spec['mouth_to_ear_ms']."""
    for i, side in enumerate('AB'):
        delays = [w['delay_ms'] for w in figures['voice'][i]['windows'] if w['peak'] >= 0.5]
        _check(delays, '%s: no window of speech aligns' % side)
        median = float(np.median(delays))
        note('%s %s: mouth-to-ear %.0f ms (median of %d windows; at most %d)'
             % (spec['sid'], side, median, len(delays), spec['mouth_to_ear_ms']))
        _check(median <= spec['mouth_to_ear_ms'],
               '%s: the mouth-to-ear delay is %.0f ms, more than %d'
               % (side, median, spec['mouth_to_ear_ms']))


VOICE_BACK_S = 1.0
VIDEO_BACK_S = 2.0
# The receive side's line of each datagram it drops, and the reason its SRTP
# session gives (7: the authentication failed, a datagram cut short; 9: a
# replay, a duplicate).
DROP_LINE = re.compile(r'Failed to unprotect (?:audio|video|data) RTC?P packet|'
                       r'Dropping incoming \w+ \w+ packet: wrong size')
SRTP_REASON = re.compile(r'Failed to unprotect SRTC?P packet, err=(\d+)')


def check_call(spec, run, figures, note, clean_again):
    """The checks a call over a faulty link adds: after an outage, with
    broken datagrams, and the mouth-to-ear delay over a late link."""
    if run.get('outage'):
        check_outage(spec, run, figures, note, clean_again)
    if spec.get('mouth_to_ear_ms'):
        check_mouth_to_ear(spec, figures, note)
    link = run.get('link') or {}
    if link.get('truncated') or link.get('duplicate') or link.get('reorder'):
        check_bad_datagrams(spec, run, figures, note)


def _check(condition, message):
    if not condition:
        # twohelpers' own failure, which its runs report.
        from endtoend import Failure
        raise Failure(message)


def transport_heard(run, sid, side, since_ns=0):
    """The "trstate" and "fw" messages side |side|'s page got from
    |since_ns| on (CLOCK_MONOTONIC ns)."""
    heard = run['report']['media'][sid].get('transport', {}).get(side, [])
    return [m for m in heard if int(m['at']) >= since_ns]


# A connection whose checks go unanswered this long is no longer writable.
UNWRITABLE_S = 5.0


def check_outage(spec, run, figures, note, clean_again):
    """The link came back: speech of each way clean again (clean_again)
    within VOICE_BACK_S and at the usual floor outside the cut, video drawn
    again within VIDEO_BACK_S and on to the end. Each page heard of the cut
    as the transports saw it: after UNWRITABLE_S without answers a "trstate"
    that not all are writable, and one that they are again after the
    return; a shorter cut leaves them writable."""
    sid = spec['sid']
    cut, back = run['outage']
    times = {k: int(v) for k, v in run['report']['media'][sid]['times'].items()}
    for i, side in enumerate('AB'):
        other = 'AB'[1 - i]
        outside = [w['peak'] for w in figures['voice'][i]['windows']
                   if w['at_ns'] + 0.3e9 < cut or w['at_ns'] >= back + VOICE_BACK_S * 1e9]
        note('%s %s hears %s outside the cut: %d windows, median correlation peak %.3f'
             % (sid, side, other, len(outside), float(np.median(outside)) if outside else 0))
        _check(outside and float(np.median(outside)) >= 0.7,
               '%s hears %s at a median correlation below 0.7 outside the cut' % (side, other))
        heard = clean_again(figures['voice'][i], (cut, back))
        note('%s %s hears %s: clean again %.1f s after the link\'s return (%d windows after it, '
             '%d lone dips), delay %.0f ms before, %.0f ms after'
             % (sid, side, other, heard['garbled_s'], heard['windows'], heard['dips'],
                heard['delay_before_ms'], heard['delay_after_ms']))
        _check(heard['windows'] > 0, '%s: no speech after the outage' % side)
        # Every window that starts VOICE_BACK_S after the return is clean.
        _check(heard['garbled_s'] <= VOICE_BACK_S + 0.3 + 1e-9,
               '%s hears %s garbled %.1f s after the link came back (at most %.0f s)'
               % (side, other, heard['garbled_s'], VOICE_BACK_S))
        shown = sorted(ns for _, _, ns in figures['video'][i]['updates'])
        during = [ns for ns in shown if cut + 0.5e9 <= ns < back]
        after = [ns for ns in shown if ns >= back]
        _check(after, '%s drew no frame after the link came back' % side)
        gaps = [(b - a) / 1e9 for a, b in zip(after, after[1:] + [times['jt']])]
        note('%s %s: %d frames drawn while the link was cut, the first after its return %.2f s '
             'later, the longest gap after it %.2f s'
             % (sid, side, len(during), (after[0] - back) / 1e9, max(gaps)))
        _check(after[0] - back <= VIDEO_BACK_S * 1e9,
               '%s drew its first frame %.1f s after the link came back (at most %.0f s)'
               % (side, (after[0] - back) / 1e9, VIDEO_BACK_S))
        _check(max(gaps) <= 1.0, '%s: video stalls %.1f s after the link came back'
               % (side, max(gaps)))
        told = transport_heard(run, sid, side, cut)
        # The messages whose writability differs from the one before.
        shown, last = [], None
        for m in told:
            key = (m['method'], m['value'].get('allWritable'), m['value'].get('anyWritable')) \
                if isinstance(m['value'], dict) else (m['method'], m['value'])
            if key != last:
                shown.append(m)
            last = key
        note('%s %s\'s page heard %d messages from the cut on, these changing writability: %s'
             % (sid, side, len(told), ', '.join(
                 '%+.1f s %s %s' % ((int(m['at']) - cut) / 1e9, m['method'],
                                    json.dumps(m['value'], sort_keys=True)) for m in shown)
                or 'nothing'))
        states = [m for m in told if m['method'] == 'trstate']
        lost = [m for m in states if not m['value'].get('allWritable')]
        if (back - cut) / 1e9 < UNWRITABLE_S:
            _check(not lost, '%s\'s page heard of transports not writable after a cut of %.1f s'
                   % (side, (back - cut) / 1e9))
            continue
        _check(lost and int(lost[0]['at']) < back,
               '%s\'s page heard of no transport that stopped being writable in a cut of %.1f s'
               % (side, (back - cut) / 1e9))
        again = [m for m in states if int(m['at']) > int(lost[0]['at']) and
                 m['value'].get('allWritable')]
        _check(again, '%s\'s page heard of no transport writable again after the return' % side)
        note('%s %s\'s page: not all writable %.1f s after the cut, all writable again %.1f s '
             'after the return' % (sid, side, (int(lost[0]['at']) - cut) / 1e9,
                                    (int(again[0]['at']) - back) / 1e9))


def check_bad_datagrams(spec, run, figures, note):
    """Reordered, duplicated and truncated datagrams: each helper dropped and
    counted what it could not use (its log's lines of them), and both
    streams ran to the end."""
    sid = spec['sid']
    link = run['link']
    times = {k: int(v) for k, v in run['report']['media'][sid]['times'].items()}
    for i, side in enumerate('AB'):
        logs = '\n'.join(run['texts'][i].values())
        drops = len(DROP_LINE.findall(logs))
        reasons = collections.Counter(int(r) for r in SRTP_REASON.findall(logs))
        note('%s %s: %d datagrams dropped (SRTP failures by reason: %s); the link cut %d of '
             'A\'s short' % (sid, side, drops, ', '.join('%d: %d' % kv for kv in
                                                        sorted(reasons.items())) or 'none',
                            link.get('truncated', 0)))
        if side == 'B' and link.get('truncated'):
            _check(reasons[7] > 0, 'B counted no failed authentication of the %d truncated '
                   'datagrams' % link['truncated'])
        if link.get('duplicate'):
            _check(reasons[9] > 0, '%s counted no replayed datagram' % side)
        _check(drops >= sum(reasons.values()),
               '%s: %d SRTP failures but %d datagrams dropped' % (side, sum(reasons.values()),
                                                                 drops))
        shown = sorted(ns for _, _, ns in figures['video'][i]['updates'])
        _check(shown and times['jt'] - shown[-1] <= 1e9,
               '%s: its video stopped %.1f s before the end' % (side, (times['jt'] - shown[-1]) / 1e9
                                                              if shown else float('nan')))
        last = max(w['at_ns'] for w in figures['voice'][i]['windows'])
        _check(times['jt'] - last <= 6e9, '%s: no speech in the last 6 s of the call' % side)
