"""A sound server of the run's own for the helpers' sound-server devices:
the system's pulseaudio daemon (it runs as root, without a sound card) in a
private runtime folder, reached through a socket there, with null sinks as
speakers and remapped sink monitors as microphones. pacat feeds a sink,
parecord records a monitor; each knows the CLOCK_MONOTONIC instant its
file's first frame was played or recorded, from the stream times it prints.
A daemon that is not installed or does not start raises testneeds.Missing,
with its own words.
"""

import os
import re
import subprocess
import sys
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'demo', 'common'))
import testneeds  # noqa: E402  (demo/common/: what a check without a tool does)

START_S = 10.0
# The daemon and its clients (scripts/setup installs pulseaudio and its utils).
PROGRAMS = ['pulseaudio', 'pactl', 'pacat', 'parecord']


def quoted(description):
    """A description as the server's module arguments take it."""
    return description.replace(' ', '\\ ')


def null_sink(name, description, rate):
    # Without rewinds: a monitor hears once what the sink plays.
    return ('load-module module-null-sink sink_name=%s rate=%d norewinds=1 '
            'sink_properties=device.description="%s"' % (name, rate, quoted(description)))


def microphone(name, description, sink, rate):
    """A source |name| that hears the sink |sink|: what is played there."""
    return ('load-module module-remap-source source_name=%s master=%s.monitor rate=%d '
            'source_properties=device.description="%s"'
            % (name, sink, rate, quoted(description)))


class SoundServer:
    """The daemon in |folder| (made here) with the module lines of
    |modules|; self.env is the environment of its clients."""

    def __init__(self, folder, modules):
        testneeds.raise_unless_tools('pulseaudio', 'pactl')
        os.makedirs(folder)
        self.folder = folder
        self.socket = os.path.join(folder, 'native')
        self.env = dict(os.environ, PULSE_SERVER='unix:' + self.socket,
                        PULSE_COOKIE=os.path.join(folder, 'cookie'))
        script = os.path.join(folder, 'server.pa')
        with open(script, 'w') as f:
            f.write('load-module module-native-protocol-unix socket=%s auth-anonymous=1\n'
                    % self.socket)
            f.write(''.join(line + '\n' for line in modules))
        self.log = open(os.path.join(folder, 'server.log'), 'w')
        self.proc = subprocess.Popen(
            ['pulseaudio', '-n', '-F', script, '--daemonize=no', '--exit-idle-time=-1',
             '--use-pid-file=no', '--log-target=stderr', '--log-level=error'],
            env={'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': folder,
                 'XDG_RUNTIME_DIR': folder},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + START_S
        while subprocess.run(['pactl', 'info'], env=self.env, capture_output=True).returncode:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(os.path.join(folder, 'server.log')) as f:
                    said = f.read().strip()[-2000:]
                raise testneeds.Missing('the sound server (pulseaudio) in %s did not start '
                                        '(exit status %s): %s'
                                        % (folder, self.proc.returncode, said or 'no output'))
            time.sleep(0.05)

    def pactl(self, *args):
        result = subprocess.run(['pactl'] + list(args), env=self.env, capture_output=True,
                                text=True, timeout=30)
        if result.returncode:
            raise RuntimeError('pactl %s: %s' % (' '.join(args), result.stderr.strip()))
        return result.stdout

    def stop(self):
        testneeds.stop_server(self.proc)
        self.log.close()


TIME_LINE = re.compile(rb'Time: (\d+\.\d+) sec')


class TimedStream:
    """pacat or parecord with -v, whose lines "Time: T sec; ..." give the
    stream's time (the instant of the frame being played, or recorded)
    while it runs: the instant its first frame was played or recorded is
    the lowest (receipt - T) over the lines (a line read late only adds)."""

    def __init__(self, argv, env, stdin=subprocess.DEVNULL):
        self.proc = subprocess.Popen(argv + ['-v'], env=env, stdin=stdin,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.first_ns = None
        self.lines = 0
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b''
        while True:
            chunk = self.proc.stderr.read1(4096)
            if not chunk:
                return
            now = time.monotonic_ns()
            pending += chunk
            *lines, pending = re.split(rb'[\r\n]', pending)
            for line in lines:
                m = TIME_LINE.search(line)
                if m and float(m.group(1)) > 0:
                    zero = now - int(float(m.group(1)) * 1e9)
                    self.first_ns = zero if self.first_ns is None else min(self.first_ns, zero)
                    self.lines += 1

    def stop(self):
        if self.proc.poll() is None:
            # SIGINT: parecord finishes its file.
            self.proc.send_signal(2)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)


def feed(server, sink, raw_path, rate):
    """pacat playing the 16-bit mono samples of |raw_path| into |sink|,
    100 ms ahead."""
    return TimedStream(['pacat', '--playback', '--device', sink, '--rate', str(rate),
                        '--channels', '1', '--format', 's16le', '--latency-msec', '100',
                        raw_path], server.env)


def record(server, sink, wav_path, rate):
    """parecord writing what |sink| plays (its monitor) to |wav_path|."""
    return TimedStream(['parecord', '--device', sink + '.monitor', '--rate', str(rate),
                        '--channels', '1', '--format', 's16le', '--latency-msec', '20',
                        '--file-format=wav', wav_path], server.env)


class CallDevices:
    """One helper's microphone and speaker on a server of its own, in
    |folder|: the default speaker "Call Speaker", and the default
    microphone "Call Microphone", which hears the sink "Phrase Feed" that
    pacat plays the 16-bit mono WAV |phrases| into, looped for |seconds| and
    more. parecord records the microphone (what the helper hears: self.mic)
    and the speaker's monitor (what the helper plays: self.spk), at |rate|;
    self.clock() says when their first frames were."""

    def __init__(self, folder, phrases, seconds, rate):
        self.server = SoundServer(os.path.join(folder, 'server'), [
            null_sink('speaker', 'Call Speaker', 48000),
            null_sink('feed', 'Phrase Feed', rate),
            microphone('microphone', 'Call Microphone', 'feed', rate),
            'set-default-sink speaker',
            'set-default-source microphone'])
        self.env = self.server.env
        self.mic = os.path.join(folder, 'mic-heard.wav')
        self.spk = os.path.join(folder, 'spk-played.wav')
        raw = os.path.join(folder, 'phrases.raw')
        with wave.open(phrases, 'rb') as w:
            loop = w.readframes(w.getnframes())
            period = w.getnframes() / w.getframerate()
        with open(raw, 'wb') as f:
            f.write(loop * (int((seconds + 60) / period) + 1))
        self.streams = [record(self.server, 'speaker', self.spk, rate),
                        TimedStream(['parecord', '--device', 'microphone', '--rate', str(rate),
                                     '--channels', '1', '--format', 's16le',
                                     '--latency-msec', '20', '--file-format=wav', self.mic],
                                    self.env),
                        # A feed that runs late only delays what the
                        # microphone hears, which is recorded as it is.
                        feed(self.server, 'feed', raw, rate)]

    def clock(self):
        """{'spk': [(ns, 0)], 'mic': [(ns, 0)]}: the instants the first
        frames of self.spk and self.mic were played and heard (each only
        when its recorder told its times)."""
        return {name: [(stream.first_ns, 0)]
                for name, stream in zip(('spk', 'mic'), self.streams) if stream.first_ns}

    def stop(self):
        for stream in self.streams:
            stream.stop()
        self.server.stop()
