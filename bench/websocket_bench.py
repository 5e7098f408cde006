#!/usr/bin/python3
"""The helper's WebSocket under many pages, with Node's own WebSocket client
(websocket_bench.mjs): a release helper (bin/veskhost, its default log level)
in a scratch data root, pinned to one core, the clients on others.

1. Rate: 200 connections each doing 500 round trips (["ping"] answered by
   ["pong"]) against the helper, and the same over plain TCP against a Node
   echo server on the helper's core, in the same run (echo, then helper and
   echo in turns, four times over): round trips per second of both and
   "x_echo", the mean of the helper's rates over the mean of the echo's. The connections are shared out among client
   processes, one per client core, so that the clients (a WebSocket client
   costs more per message than the helper) leave the server's core the
   limit.
2. Cost per round trip: the helper's CPU time (user and system, from /proc)
   over the round trips of 40,000 round trips spread over 50, 200 and 800
   connections, the three in turns, eight times over; "x_800_over_50" is the
   cost at 800 over the cost at 50. The clients close their connections only
   after the helper's CPU time is read: the closes are no round trips.

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF
    cmake --build build-rel --target veskhost
    /usr/bin/python3 bench/websocket_bench.py --bindir build-rel/bin [--cpu 6 --client-cpus 3,4,5]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'vesk', 'vernostin', 'launcher'))
import framedclient  # noqa: E402  (a plugin's side of the framed socket)

CLIENT = os.path.join(HERE, 'websocket_bench.mjs')
APP_FOLDER = os.path.join('Orvane', 'Orvane Vesk Plugin')
WAIT_S = 60.0
TURNS = 4
# The cost's turns are shorter than the rate's: more of them average out the
# machine's changes of speed.
COST_TURNS = 8


def pinned(command, cpu):
    return command if cpu is None else ['taskset', '-c', str(cpu)] + command


def node_command(node):
    version = subprocess.run([node, '--version'], capture_output=True, text=True,
                             check=True).stdout.strip()
    command = [node]
    # Node 22 has the WebSocket client without the switch.
    if int(version.lstrip('v').split('.')[0]) < 22:
        command.append('--experimental-websocket')
    return command + [CLIENT]


def cpu_seconds(pid):
    """User and system time of a process, in seconds."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


class Helper:
    """A helper in a scratch data root, until stop()."""

    def __init__(self, bindir, cpu):
        self.root = tempfile.mkdtemp(prefix='veskhost-wsbench-')
        env = dict(os.environ)
        env['VESK_HOME'] = self.root
        env['VESK_MACHINE_ROOT'] = os.path.join(self.root, 'machine')
        self.out = open(os.path.join(self.root, 'helper.out'), 'wb')
        self.proc = subprocess.Popen(pinned([os.path.join(bindir, 'veskhost')], cpu), env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        self.port_file = os.path.join(self.root, APP_FOLDER, 'veskhost_ws_port')
        deadline = time.monotonic() + WAIT_S
        while not (os.path.exists(self.port_file) and os.path.getsize(self.port_file) == 20):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                sys.exit('the helper did not write its WebSocket port file')
            time.sleep(0.05)
        # A plugin connection for the whole run: the helper ends when its
        # last connection goes, which would be at the end of each client.
        self.keeper = framedclient.FramedClient(os.path.join(self.root, APP_FOLDER,
                                                             'veskhost_port'))
        self.keeper.handshake()

    def stop(self):
        if hasattr(self, 'keeper'):
            self.keeper.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        shutil.rmtree(self.root, ignore_errors=True)


def run_clients(args, where, mode, connections, rounds, server_pid=None):
    """Round trips and seconds of one run of the clients (the connections
    shared out among them; the seconds of the slowest); with |server_pid|,
    also the CPU seconds that process spent in the timed part."""
    cpus = args.client_cpus or [None]
    clients = []
    for i, cpu in enumerate(cpus):
        share = connections // len(cpus) + (1 if i < connections % len(cpus) else 0)
        if share == 0:
            continue
        clients.append(subprocess.Popen(
            pinned(node_command(args.node) + [mode, where, str(share), str(rounds)], cpu),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
    for client in clients:
        line = client.stdout.readline().strip()
        if line != 'ready':
            for other in clients:
                other.kill()
            sys.exit('the %s client did not get ready: %s' % (mode, line))
    before = cpu_seconds(server_pid) if server_pid else 0
    for client in clients:
        client.stdin.write('go\n')
        client.stdin.flush()
    trips, seconds = 0, 0.0
    lines = [client.stdout.readline().split() for client in clients]
    after = cpu_seconds(server_pid) if server_pid else 0
    for line in lines:
        if len(line) != 3 or line[0] != 'done':
            # A client that failed may be gone: no "close" is written to it.
            for client in clients:
                client.kill()
            sys.exit('the %s client failed: %s' % (mode, ' '.join(line)))
    for client in clients:
        client.stdin.write('close\n')
        client.stdin.flush()
    for client, line in zip(clients, lines):
        client.wait(WAIT_S)
        trips += int(line[1])
        seconds = max(seconds, float(line[2]))
    return trips, seconds, after - before


def echo_rate(args):
    """Round trips per second of the clients against a plain TCP echo."""
    echo = subprocess.Popen(pinned(node_command(args.node)[:-1] + [CLIENT, 'echo'], args.cpu),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    words = echo.stdout.readline().split()
    if len(words) != 2 or words[0] != 'port':
        sys.exit('the echo did not start')
    try:
        trips, seconds, _ = run_clients(args, words[1], 'tcp', 200, 500)
        return trips / seconds
    finally:
        echo.stdin.close()
        echo.wait(WAIT_S)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node'))
    parser.add_argument('--cpu', type=int, help='core of the helper and the echo')
    parser.add_argument('--client-cpus', type=lambda text: [int(c) for c in text.split(',')],
                        help='cores of the client processes, comma-separated (one process '
                             'each; default one unpinned process)')
    args = parser.parse_args()
    if not args.node:
        sys.exit('node is missing')

    helper = Helper(args.bindir, args.cpu)
    try:
        # The echo before and after each run of the helper, the rates as
        # means of their turns: one run alone moves with the machine's load.
        echoes = [echo_rate(args)]
        rates = []
        for _ in range(TURNS):
            trips, seconds, _ = run_clients(args, helper.port_file, 'ws', 200, 500)
            rates.append(trips / seconds)
            echoes.append(echo_rate(args))
        rate = sum(rates) / len(rates)
        echo = sum(echoes) / len(echoes)
        print('rate: helper %.0f round trips/s (%s), echo %.0f (%s), x_echo %.3f' %
              (rate, ', '.join('%.0f' % r for r in rates), echo,
               ', '.join('%.0f' % e for e in echoes), rate / echo))
        # The counts take turns, in one order and then the other, so that a
        # change of the machine's speed during the run weighs on each alike.
        counts = (50, 200, 800)
        totals = {n: [0, 0.0, 0.0] for n in counts}
        for turn in range(COST_TURNS):
            for connections in counts if turn % 2 == 0 else reversed(counts):
                trips, seconds, cpu = run_clients(args, helper.port_file, 'ws', connections,
                                                  40000 // connections, helper.proc.pid)
                for i, value in enumerate((trips, seconds, cpu)):
                    totals[connections][i] += value
        costs = {}
        for connections in counts:
            trips, seconds, cpu = totals[connections]
            costs[connections] = cpu / trips
            print('cost: %d connections, %.1f us of helper CPU per round trip, '
                  '%.0f round trips/s' % (connections, 1e6 * costs[connections], trips / seconds))
        print('cost: x_800_over_50 %.3f' % (costs[800] / costs[50]))
    finally:
        helper.stop()


if __name__ == '__main__':
    main()
