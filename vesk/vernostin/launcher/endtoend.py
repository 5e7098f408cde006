"""Runs the real helper (bin/veskhost) in scratch data folders and talks to it
as the plugins and pages do: over the framed socket (framedclient.py) and the
WebSocket (wsclient.mjs, Node's built-in client).

    python3 endtoend.py --bindir <build>/bin [--node <node>] [-k <name>]

Every case gets its own data root (VESK_HOME), so nothing here touches the
user's folders or another helper's.
"""

import argparse
import bz2
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

import framedclient
import pwgraph
import soundserver

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'demo', 'common'))
import testneeds  # noqa: E402  (demo/common/: what a check without a tool does)

WAIT_S = 60.0  # generous: the helper runs under sanitizers on a loaded machine
APP_FOLDER = os.path.join('Orvane', 'Orvane Vesk Plugin')
PORT_FILES = ('veskhost_port', 'veskhost_ws_port')

ARGS = None


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Home:
    """A scratch data root for one case."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='veskhost-e2e-')
        self.app_data = os.path.join(self.root, APP_FOLDER)
        self.env = dict(os.environ)
        self.env['VESK_HOME'] = self.root
        # The machine's registry too: nothing of the caller's leaks in.
        self.env['VESK_MACHINE_ROOT'] = os.path.join(self.root, 'machine')
        # Nor the machine's sound server: a case that wants one starts its own.
        self.env['PULSE_SERVER'] = 'unix:' + os.path.join(self.root, 'no-sound-server')
        self.env.pop('VESK_AUDIO_FIXTURE', None)
        self.count = 0

    def port_file(self, name):
        return os.path.join(self.app_data, name)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Helper:
    """One veskhost process with its output kept in a file."""

    def __init__(self, home, *args):
        home.count += 1
        self.output_path = os.path.join(home.root, 'helper-%d.out' % home.count)
        self.out = open(self.output_path, 'wb')
        # A prefix that runs it elsewhere (another network namespace).
        self.proc = subprocess.Popen(
            getattr(home, 'command_prefix', []) + [os.path.join(ARGS.bindir, 'veskhost')] +
            list(args),
            env=home.env, stdin=subprocess.DEVNULL, stdout=self.out,
            stderr=subprocess.STDOUT)

    def output(self):
        if not self.out.closed:
            self.out.flush()
        with open(self.output_path, 'rb') as f:
            return f.read().decode('utf-8', 'replace')

    def wait(self, timeout=WAIT_S):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure('helper did not end in %.0f s; output:\n%s' %
                          (timeout, self.output()))
        self.out.close()
        # The launcher's exit code is the result as a byte: -1 reads 255.
        return code - 256 if code > 127 else code

    def expect_exit(self, expected):
        code = self.wait()
        check(code == expected, 'helper ended with %d, expected %d; output:\n%s'
              % (code, expected, self.output()))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


def wait_for_port_files(home, helper):
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        sizes = []
        for name in PORT_FILES:
            try:
                sizes.append(os.stat(home.port_file(name)).st_size)
            except FileNotFoundError:
                sizes.append(-1)
        if sizes == [20, 20]:
            return
        if helper.proc.poll() is not None:
            raise Failure('helper ended (%d) before writing its port files; '
                          'output:\n%s' % (helper.proc.returncode, helper.output()))
        time.sleep(0.05)
    raise Failure('port files did not appear; output:\n%s' % helper.output())


def check_port_files(home):
    ports = set()
    for name in PORT_FILES:
        path = home.port_file(name)
        mode = stat.S_IMODE(os.stat(path).st_mode)
        check(mode == 0o600, '%s has mode %o, not 600' % (name, mode))
        port, cookie = framedclient.read_port_file(path)
        check(0 < port < 65536, '%s holds port %d' % (name, port))
        check(re.fullmatch(r'[A-Za-z0-9+/]{16}', cookie) is not None,
              '%s holds a cookie outside the Base64 alphabet' % name)
        ports.add(port)
    check(len(ports) == 2, 'both port files name the same port')


def check_port_files_gone(home):
    for name in PORT_FILES:
        check(not os.path.exists(home.port_file(name)), '%s left behind' % name)


def start_helper(home, *args):
    helper = Helper(home, '--loglevel=LS_INFO', *args)
    try:
        wait_for_port_files(home, helper)
    except Exception:
        helper.stop()
        raise
    return helper


def need_node():
    """Ends the run as skipped (testneeds) when node is not at hand: the
    pages' side of every call."""
    if not ARGS.node:
        testneeds.skip('node is not installed (scripts/setup installs nodejs)')


def node_command(script=None):
    check(ARGS.node, 'node is missing (scripts/setup installs nodejs)')
    version = subprocess.run([ARGS.node, '--version'], capture_output=True,
                             text=True, check=True).stdout.strip()
    major = int(version.lstrip('v').split('.')[0])
    command = [ARGS.node]
    # Node 22 has the WebSocket client without the switch.
    if major < 22:
        command.append('--experimental-websocket')
    return command + [script or os.path.join(HERE, 'wsclient.mjs')]


def run_node(home, scenario):
    result = subprocess.run(
        node_command() + [home.port_file('veskhost_ws_port'), scenario],
        capture_output=True, text=True, timeout=WAIT_S * 2)
    check(result.returncode == 0 and result.stdout.strip().endswith('ok'),
          'WebSocket client (%s) failed:\n%s%s' %
          (scenario, result.stdout, result.stderr))


# The cases.

def case_pages_plugins_and_single_instance(home):
    helper = start_helper(home)
    plugin = None
    try:
        check_port_files(home)
        # A plugin connects first and stays: the helper lives while it does.
        plugin = framedclient.FramedClient(home.port_file('veskhost_port'))
        framedclient.run_session(plugin)

        run_node(home, 'session')
        run_node(home, 'badcookie')

        intruder = framedclient.FramedClient(home.port_file('veskhost_port'))
        answer = intruder.handshake(cookie='x' * 16)
        intruder.close()
        check(answer == '', 'a wrong cookie got %r back' % answer)

        second = Helper(home, '--loglevel=LS_WARNING')
        second.expect_exit(1)
        check('Instance already running' in second.output(),
              'second helper did not log "Instance already running":\n%s' %
              second.output())

        plugin.expect_pong()
        plugin.close()
        plugin = None
        # The last connection went away: the helper ends by itself.
        helper.expect_exit(0)
        check_port_files_gone(home)
    finally:
        if plugin:
            plugin.close()
        helper.stop()


def case_call_through_the_session_handler(home):
    helper = start_helper(home)
    try:
        run_node(home, 'call')
        # The page was the only connection: the helper ends with it.
        helper.expect_exit(0)
        check_port_files_gone(home)
        out = helper.output()
        for line in ('Initiating new session s1 with bob@example.org/b',
                     'Ignoring redundant initiate.',
                     'Portallocator accepted specified port range of 40200 - 40300',
                     'Active experiments: cc',
                     'Terminating session s1'):
            check(line in out, 'the helper did not log %r:\n%s' % (line, out))
        # No sound server answers at the address it is given.
        check(re.search(r'sound server: none answers \(.+\): the audio devices are the '
                        r'virtual pair', out), 'the helper did not fall back to the virtual '
              'pair:\n%s' % out)
    finally:
        helper.stop()



def case_plain_start_logs_no_error(home):
    """Started as scripts/run starts it, on a machine without a camera, the
    helper logs no error for what the machine has not got: no display
    adapter, no firewall, no camera; nor do the logs of a call."""
    home.env.pop('VESK_CAMERA_FIXTURE', None)
    home.env['PIPEWIRE_REMOTE'] = os.path.join(home.root, 'no-pipewire')
    helper = start_helper(home, '--logfile=')
    try:
        start_up = helper.output()
        run_node(home, 'call')
        helper.expect_exit(0)
        out = helper.output()
        check('cameras: none' in out, 'the helper found a camera:\n%s' % out)
        errors = [line for line in start_up.splitlines() if 'Error(' in line]
        check(not errors, 'start-up logged errors:\n%s' % '\n'.join(errors))
        # Each log the call writes opens with the system's facts.
        check(out.count('Gpu: device-name=') >= 2 and 'Initiating new session s1' in out,
              'no call with a log of its own:\n%s' % out)
        for text in ('Direct3D9', 'WinFirewall', 'firewall exception'):
            check(text not in out, 'the helper logged %r:\n%s' % (text, out))
    finally:
        helper.stop()


def case_effect_commands_of_a_call(home):
    # The call's effects need the product's installation folder (its data
    # folder holds no face models: no effect here needs them).
    subprocess.run([os.path.join(ARGS.bindir, 'regtool'), 'set-string',
                    r'HKCU\Software\Orvane\Orvane Vesk Plugin', 'install_dir',
                    os.path.join(home.root, 'install')], env=home.env, check=True)
    helper = start_helper(home)
    try:
        run_node(home, 'effects')
        helper.expect_exit(0)
        out = helper.output()
        for line in ('On Media Effect',
                     'Registering Video Stream: g',
                     'Registering Voice Stream: a',
                     'Effect with handle: g already added',
                     'Resource host and path cannot hold control characters.'):
            check(line in out, 'the helper did not log %r:\n%s' % (line, out))
    finally:
        helper.stop()


def case_graceful_shutdown_waits_for_the_call(home):
    helper = start_helper(home)
    page = None
    try:
        page = subprocess.Popen(
            node_command() + [home.port_file('veskhost_ws_port'), 'shed'],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = page.stdout.readline()
        check(line.strip() == 'call up', 'the page got no call: %s%s' %
              (line, page.stdout.read() if page.poll() is not None else ''))
        # Another helper of the user asks this one to end gracefully.
        Helper(home, '--kill').expect_exit(2)
        rest = page.communicate(timeout=WAIT_S * 2)[0]
        check(page.returncode == 0 and rest.strip().endswith('ok'),
              'the page failed:\n%s' % rest)
        helper.expect_exit(0)
        out = helper.output()
        for text in ('Graceful shutdown requested.',
                     'Received initiate while trying to terminate'):
            check(text in out, 'the helper did not log %r:\n%s' % (text, out))
        check_port_files_gone(home)
    finally:
        if page and page.poll() is None:
            page.kill()
            page.wait()
        helper.stop()


def case_kill_flag_ends_the_running_helper(home):
    helper = start_helper(home)
    try:
        killer = Helper(home, '--kill')
        killer.expect_exit(2)
        helper.expect_exit(0)
        check('Received kShedMsg' in helper.output(),
              'the helper was not asked through its window:\n%s' % helper.output())
        check_port_files_gone(home)
    finally:
        helper.stop()


def case_sigterm_closes_the_helper(home):
    helper = start_helper(home)
    try:
        helper.proc.send_signal(signal.SIGTERM)
        helper.expect_exit(0)
        check('Received kCloseMsg' in helper.output(),
              'SIGTERM did not arrive as a close:\n%s' % helper.output())
        check_port_files_gone(home)
    finally:
        helper.stop()


def case_devices_of_the_sound_server(home):
    """The page lists the sound server's microphone and speaker by their
    descriptions, picks them, and sees a speaker added and removed while
    the helper runs in the next device state it is sent."""
    server = soundserver.SoundServer(os.path.join(home.root, 'sound'), [
        soundserver.null_sink('speaker', 'Test Speaker', 48000),
        soundserver.microphone('microphone', 'Test Microphone', 'speaker', 16000)])
    helper = page = None
    try:
        for name in ('PULSE_SERVER', 'PULSE_COOKIE'):
            home.env[name] = server.env[name]
        helper = start_helper(home)
        page = subprocess.Popen(
            node_command() + [home.port_file('veskhost_ws_port'), 'devices'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True)
        lines = {}
        module = None
        for line in page.stdout:
            word, _, rest = line.strip().partition(' ')
            lines[word] = rest
            if word == 'add':
                module = server.pactl('load-module', 'module-null-sink', 'sink_name=headset',
                                      'sink_properties=device.description="Test\\ Headset"')
                page.stdin.write('added\n')
                page.stdin.flush()
            elif word == 'remove':
                server.pactl('unload-module', module.strip())
                page.stdin.write('removed\n')
                page.stdin.flush()
        page.wait(WAIT_S)
        check(page.returncode == 0 and 'ok' in lines,
              'the page failed: %s' % ' | '.join('%s %s' % kv for kv in lines.items()))
        state, picked = json.loads(lines['state']), json.loads(lines['picked'])
        check(state[3] == ['__default_device', 'Test Microphone'] and
              state[5] == ['__default_device', 'Test Speaker'],
              'the devices listed are not the server\'s: %s' % state)
        check(picked[2] == '1' and picked[4] == '1', 'the choice did not hold: %s' % picked)
        shrunk = json.loads(lines['shrunk'])
        check(shrunk[5] == state[5] and shrunk[4] == '1',
              'after the removal: %s' % shrunk)
        helper.expect_exit(0)
        out = helper.output()
        check(re.search(r'sound server: \S+: the audio devices are its 1 microphone and '
                        r'1 speaker', out), 'the helper did not log its choice:\n%s' % out)
    finally:
        if page and page.poll() is None:
            page.kill()
            page.wait()
        if helper:
            helper.stop()
        server.stop()


def case_unwritable_port_file_fails_start_up(home):
    # Something that is not a file where the plugins' port file goes.
    os.makedirs(home.port_file('veskhost_port'))
    helper = Helper(home)
    try:
        helper.expect_exit(-1)
    finally:
        helper.stop()
    check(not os.path.exists(home.port_file('veskhost_ws_port')),
          'the WebSocket port file was left behind')
    saved = os.path.join(home.app_data, 'oveskplugin-init.log.bz2')
    check(os.path.isfile(saved), 'no diagnostic log saved as %s' % saved)
    with open(saved, 'rb') as f:
        text = bz2.decompress(f.read()).decode('utf-8', 'replace')
    check('Failed to start listener' in text,
          'the saved log does not tell why start-up failed:\n%s' % text[-2000:])


def case_cameras_of_the_pipewire_graph(home):
    # Without a camera fixture the helper takes the graph's cameras: one of
    # known content described as "Test Camera" is listed and picked; a
    # second one added and removed shows in the next broadcasts.
    graph = pwgraph.Graph(ARGS.bindir)
    helper = None
    try:
        graph.camera('vesk_test_camera', 'Test Camera', ['YUY2:640x480@30'])
        home.env.pop('VESK_CAMERA_FIXTURE', None)
        home.env.update(graph.env())
        helper = start_helper(home)
        page = subprocess.Popen(node_command() + [home.port_file('veskhost_ws_port'), 'cameras'],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        lines = []
        second = None
        try:
            for line in page.stdout:
                lines.append(line.rstrip())
                if line.startswith('step add'):
                    second = graph.camera('second_camera', 'Second Camera', ['MJPG:1280x720@30'])
                elif line.startswith('step remove'):
                    second.stop()
                else:
                    continue
                page.stdin.write('done\n')
                page.stdin.flush()
            page.wait(WAIT_S)
        finally:
            _stop_process(page)
        text = '\n'.join(lines)
        check(page.returncode == 0 and text.strip().endswith('ok'),
              'the camera page failed:\n%s' % text)
        for line in lines:
            if line.startswith(('cameras:', 'after')):
                print('  page %s' % line)
        out = helper.output()
        check('cameras: the Video/Source nodes of the PipeWire graph' in out,
              'the helper did not say it takes the graph\'s cameras:\n%s' % out[-3000:])
    finally:
        if helper:
            helper.stop()
        graph.stop()


def _stop_process(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


CASES = [
    case_pages_plugins_and_single_instance,
    case_call_through_the_session_handler,
    case_plain_start_logs_no_error,
    case_effect_commands_of_a_call,
    case_graceful_shutdown_waits_for_the_call,
    case_kill_flag_ends_the_running_helper,
    case_sigterm_closes_the_helper,
    case_devices_of_the_sound_server,
    case_unwritable_port_file_fails_start_up,
    case_cameras_of_the_pipewire_graph,
]


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--bindir', required=True)
    parser.add_argument('--node', default=shutil.which('node') or '')
    parser.add_argument('-k', dest='only', default='')
    ARGS = parser.parse_args()
    need_node()

    failed = 0
    for case in CASES:
        if ARGS.only and ARGS.only not in case.__name__:
            continue
        home = Home()
        try:
            case(home)
            print('PASS %s' % case.__name__)
            home.cleanup()
        except testneeds.Missing as e:
            testneeds.left_out(case.__name__, str(e))
            home.cleanup()
        except Exception as e:
            failed += 1
            detail = str(e) if isinstance(e, Failure) else traceback.format_exc()
            print('FAIL %s (data root kept: %s)\n%s' % (case.__name__, home.root,
                                                        detail))
        sys.stdout.flush()
    return 1 if failed else testneeds.outcome()


if __name__ == '__main__':
    sys.exit(main())
