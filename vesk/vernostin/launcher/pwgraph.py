"""A PipeWire graph of the run's own for the end-to-end scripts: a session
bus (dbus-daemon --session --fork), the PipeWire daemon and its session
manager (WirePlumber) in a private runtime folder, and cameras of known
content in it (bin/graphcamera). Everything is ended, and the folder
removed, by stop(). A helper finds the graph through PIPEWIRE_REMOTE
(env()). A program of the graph that is not installed, or a server of it
that does not come up, raises testneeds.Missing with its own words.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'demo', 'common'))
import testneeds  # noqa: E402  (demo/common/: what a check without a tool does)

# The programs of the graph (scripts/setup installs them).
PROGRAMS = ['dbus-daemon', 'pipewire', 'wireplumber', 'pw-cli']


class Failure(Exception):
    pass


def _end(proc, sig=signal.SIGTERM):
    if proc and proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Camera:
    """bin/graphcamera: a Video/Source node sending numbered frames; the
    send instants of the frames (number, ns monotonic) as it prints them."""

    def __init__(self, graph, bindir, name, description, formats, fault=None):
        argv = [os.path.join(bindir, 'graphcamera'), '--remote', graph.socket, '--name', name,
                '--description', description, '--frames']
        for f in formats:
            argv += ['--format', f]
        if fault:
            argv += ['--fault', fault]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.sent = []
        self.lines = []
        self.started = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.started.wait(15):
            self.stop()
            raise Failure('graphcamera %s did not start: %s' % (name, '\n'.join(self.lines)))

    def _read(self):
        for line in self.proc.stdout:
            f = line.split()
            if len(f) == 7 and f[0] == 'frame' and f[2] == 'sent':
                self.sent.append((int(f[1]), int(f[4])))
            else:
                self.lines.append(line.rstrip())
                if line.startswith('graphcamera: started'):
                    self.started.set()

    def stop(self):
        _end(self.proc)
        self.reader.join(5)


class Graph:
    def __init__(self, bindir):
        self.bindir = bindir
        self.dir = tempfile.mkdtemp(prefix='vesk-pw-')
        os.chmod(self.dir, 0o700)
        self.socket = os.path.join(self.dir, 'pipewire-0')
        self.procs = []
        self.cameras = []
        self.bus_pid = None
        try:
            self._start()
        except Exception:
            self.stop()
            raise

    def _env(self):
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': self.dir,
               'XDG_RUNTIME_DIR': self.dir, 'PIPEWIRE_RUNTIME_DIR': self.dir,
               'XDG_STATE_HOME': os.path.join(self.dir, 'state'),
               'XDG_CONFIG_HOME': os.path.join(self.dir, 'config')}
        if getattr(self, 'bus', None):
            env['DBUS_SESSION_BUS_ADDRESS'] = self.bus
        return env

    def _spawn(self, program):
        testneeds.raise_unless_tools(program)
        log = open(os.path.join(self.dir, program + '.log'), 'w')
        proc = subprocess.Popen([program], env=self._env(), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.procs.append(proc)
        return proc

    def _start(self):
        testneeds.raise_unless_tools(*PROGRAMS)
        out = subprocess.run(['dbus-daemon', '--session', '--fork', '--print-address=1',
                              '--print-pid=1', '--address=unix:path=' +
                              os.path.join(self.dir, 'bus')],
                             capture_output=True, text=True, timeout=30, env=self._env())
        lines = out.stdout.split()
        if out.returncode != 0 or len(lines) < 2:
            raise testneeds.Missing('dbus-daemon did not start (exit status %d): %s'
                                    % (out.returncode, out.stderr.strip() or 'no output'))
        self.bus, self.bus_pid = lines[0], int(lines[1])
        self.daemon = self._spawn('pipewire')
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise testneeds.Missing('pipewire did not start (exit status %s): %s'
                                        % (self.daemon.poll(), self.log('pipewire')))
            time.sleep(0.05)
        self.manager = self._spawn('wireplumber')
        # The session manager is up once its "default" metadata is there.
        deadline = time.monotonic() + 15
        while True:
            listed = subprocess.run(['pw-cli', '--remote', self.socket, 'ls', 'Metadata'],
                                    capture_output=True, text=True, timeout=10,
                                    env=self._env())
            if 'metadata.name = "default"' in listed.stdout:
                break
            if self.manager.poll() is not None or time.monotonic() > deadline:
                raise testneeds.Missing('wireplumber did not come up (exit status %s): %s'
                                        % (self.manager.poll(), self.log('wireplumber')))
            time.sleep(0.1)

    def log(self, program):
        try:
            with open(os.path.join(self.dir, program + '.log')) as f:
                return f.read()[-2000:]
        except OSError:
            return ''

    def env(self):
        """What a helper needs to find this graph."""
        return {'PIPEWIRE_REMOTE': self.socket}

    def camera(self, name, description, formats, fault=None):
        cam = Camera(self, self.bindir, name, description, formats, fault)
        self.cameras.append(cam)
        return cam

    def stop(self):
        for cam in self.cameras:
            cam.stop()
        for proc in reversed(self.procs):
            _end(proc)
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except OSError:
                pass
            self.bus_pid = None
        shutil.rmtree(self.dir, ignore_errors=True)
