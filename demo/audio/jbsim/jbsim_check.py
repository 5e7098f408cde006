#!/usr/bin/python3
"""Checks jbsim on speech (espeak-ng, sox) with numpy as the oracle:
- no loss or jitter: after the first second no concealment or stretch, and
  L16 (mono at 8, 16, 32 kHz, stereo at 32 kHz) is the input delayed by a
  constant, sample for sample;
- 20, 40 and 60 ms lost in voiced stretches: the first 10 ms of concealment
  keep the pitch (5 %) and the level (3 dB) of the 30 ms before, the level
  falls from the third call, and neither join steps further than the clean
  input does nearby;
- 2 s lost in noisy speech: background noise on ends at the noise floor
  (3 dB), off ends silent; fading fades out after 200 calls;
- after a loss and after a packet 30 ms late the speech joins without a
  click and what follows matches the input (correlation 0.9);
- a burst of 10 packets is accelerated back (the delay falls by what was
  accelerated, the pitch kept within 2 %, no clicks); a delay rise brings
  preemptive expand;
- the concealment's 16-band log-spectral distance to the input, against the
  same blocks left silent (at most half of it);
- stereo under jitter and loss: both channels keep one delay.

Run: /usr/bin/python3 jbsim_check.py --tool path/to/jbsim"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "common"))
import codec_speech  # noqa: E402  (make_speech)

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def read_wav(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        channels, rate = w.getnchannels(), w.getframerate()
    return rate, (x.reshape(-1, channels) if channels > 1 else x)


def write_wav(path, rate, x):
    x = np.clip(np.round(x), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1 if x.ndim == 1 else x.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(x.tobytes())


def write_trace(path, arrivals):
    """arrivals: per packet its arrival in ms, or None for a lost one."""
    with open(path, "w") as f:
        for seq, arrival in enumerate(arrivals):
            f.write("%d %d %s\n" % (seq, 20 * seq, "-" if arrival is None else str(int(arrival))))


def clean_arrivals(packets, delay=40):
    return [20 * k + delay for k in range(packets)]


class Run:
    def __init__(self, stdout, log_path, out_path, call):
        self.stdout = stdout
        self.rate, self.out = read_wav(out_path)
        self.call = call
        rows = [re.findall(r"-?\d+", line) for line in open(log_path)]
        self.log = np.array([[int(v) for v in row] for row in rows])  # call, ms, ts, type, vad, rate
        self.seconds = [dict((k, float(v)) for k, v in re.findall(r"(\w+) (-?[\d.]+)", line.split(":", 1)[1]))
                        for line in stdout.splitlines() if line.startswith("second ")]

    def field(self, key):
        line = next(l for l in self.stdout.splitlines() if l.startswith(key + ":"))
        return dict((k, float(v)) for k, v in re.findall(r"(\w+) (-?[\d.]+)", line.split(":", 1)[1]))

    def types(self):
        return self.log[:, 3]


def jbsim(tool, folder, name, src, arrivals, rate, codec="l16", extra=()):
    trace = os.path.join(folder, name + ".trace")
    out = os.path.join(folder, name + ".wav")
    log = os.path.join(folder, name + ".log")
    write_trace(trace, arrivals)
    cmd = [tool, "--codec", codec, "--rate", str(rate), "--in", src, "--trace", trace, "--out", out,
           "--log", log] + list(extra)
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("jbsim failed: %s\n%s%s" % (" ".join(cmd), done.stdout, done.stderr))
    return Run(done.stdout, log, out, rate // 100)


def rms(x):
    return np.sqrt(np.mean(np.square(x))) if len(x) else 0.0


def db(a, b):
    return 20 * np.log10(max(a, 1e-9) / max(b, 1e-9))


def pitch_lag(x, lo, hi):
    """The lag in lo..hi of the largest normalised autocorrelation of x."""
    best, lag = -2.0, lo
    for k in range(lo, hi + 1):
        a, b = x[k:], x[:-k]
        den = np.sqrt(np.dot(a, a) * np.dot(b, b))
        c = np.dot(a, b) / den if den > 0 else 0.0
        if c > best:
            best, lag = c, k
    return lag, best


def continuation_lag(y, start, n, lo, hi):
    """The lag in lo..hi at which y[start:start+n] best repeats what came
    before it."""
    block = y[start:start + n]
    best, lag = -2.0, lo
    for k in range(lo, hi + 1):
        prev = y[start - k:start - k + n]
        den = np.sqrt(np.dot(block, block) * np.dot(prev, prev))
        c = np.dot(block, prev) / den if den > 0 else 0.0
        if c > best:
            best, lag = c, k
    return lag


def same_pitch(a, b, tolerance):
    return any(abs(a / (b * f) - 1) <= tolerance for f in (1.0, 2.0, 0.5))


def output_delay(run, call_index):
    """How far the output lags the input at a call: the call's first sample
    against the time stamp it played."""
    return call_index * run.call - run.log[call_index][2]


def settled_call(run, c, calls=5):
    """The first call from c on after which the output's delay holds for
    |calls| calls."""
    delays = [output_delay(run, i) for i in range(len(run.log))]
    while c + calls < len(delays) and len(set(delays[c:c + calls])) > 1:
        c += 1
    return c


def max_step(x):
    return np.max(np.abs(np.diff(x))) if len(x) > 1 else 0.0


def voiced_packets(x, rate, count):
    """Packet numbers k of steady voiced stretches: from 40 ms before k to
    60 ms after, every 30 ms window has an autocorrelation peak above 0.7,
    and the 10 ms levels of the 40 ms before stay within 2 dB (the last within
    1 dB of the 30 ms before it)."""
    n = rate // 50
    call = rate // 100
    lo, hi = rate // 400, rate // 66
    found = []
    k = 60
    while k * n + 4 * n < len(x) and len(found) < count:
        window = x[k * n - 2 * n:k * n + 3 * n]
        levels = [rms(x[k * n - (j + 1) * call:k * n - j * call]) for j in range(4)]
        steady = abs(db(levels[0], rms(x[k * n - 3 * call:k * n]))) <= 1
        voiced = min(levels) > 300 and db(max(levels), min(levels)) <= 2 and steady and all(
            pitch_lag(window[i:i + 3 * call], lo, hi)[1] > 0.7 for i in range(0, len(window) - 3 * call + 1, call))
        if voiced:
            found.append(k)
            k += 8
        else:
            k += 1
    return found


def runs_of(values, wanted):
    """(start, end) index pairs of the runs where values == wanted."""
    runs, start = [], None
    for i, v in enumerate(list(values) + [None]):
        if v == wanted and start is None:
            start = i
        elif v != wanted and start is not None:
            runs.append((start, i))
            start = None
    return runs


def check_clean(tool, folder):
    for rate in (8000, 16000, 32000):
        src = os.path.join(folder, "s%d.wav" % rate)
        _, x = read_wav(src)
        packets = len(x) // (rate // 50)
        run = jbsim(tool, folder, "clean%d" % rate, src, clean_arrivals(packets), rate)
        later = run.seconds[1:]
        quiet = all(s["expand"] == 0 and s["accelerate"] == 0 and s["preemptive"] == 0 for s in later)
        check(quiet, "L16 at %d Hz without loss or jitter: no concealment or stretch after the first second" % rate)
        d = output_delay(run, 200)
        n = packets * (rate // 50) - 2 * rate
        same = np.array_equal(run.out[2 * rate:2 * rate + n], x[2 * rate - d:2 * rate - d + n])
        check(same, "L16 at %d Hz is the input delayed by %d samples, sample for sample" % (rate, d))
    _, x = read_wav(os.path.join(folder, "s8000.wav"))
    run = jbsim(tool, folder, "cleanpcmu", os.path.join(folder, "s8000.wav"),
                clean_arrivals(len(x) // 160), 8000, codec="pcmu")
    check(all(s["expand"] == 0 and s["accelerate"] == 0 and s["preemptive"] == 0 for s in run.seconds[1:]),
          "PCMU without loss or jitter: no concealment or stretch after the first second")
    src = os.path.join(folder, "st32000.wav")
    rate, x = read_wav(src)
    run = jbsim(tool, folder, "cleanstereo", src, clean_arrivals(len(x) // 640), rate, extra=["--stereo"])
    d = output_delay(run, 200)
    n = (len(x) // 640) * 640 - 2 * rate
    same = np.array_equal(run.out[2 * rate:2 * rate + n], x[2 * rate - d:2 * rate - d + n])
    check(same, "stereo L16 at 32 kHz is the input delayed by %d samples in both channels" % d)


def check_concealment(tool, folder):
    for rate in (8000, 16000):
        src = os.path.join(folder, "s%d.wav" % rate)
        _, x = read_wav(src)
        n = rate // 50
        call = rate // 100
        lo, hi = rate // 400, rate // 66
        positions = voiced_packets(x, rate, 6)
        check(len(positions) >= 6, "%d Hz: voiced stretches found at packets %s" % (rate, positions))
        for i, k in enumerate(positions):
            lost = 1 + i % 3
            arrivals = clean_arrivals(len(x) // n)
            for j in range(lost):
                arrivals[k + j] = None
            run = jbsim(tool, folder, "loss%d_%d" % (rate, i), src, arrivals, rate)
            concealed = [r for r in runs_of(run.types(), 1) if r[0] > 100]
            label = "%d Hz, %d ms lost at packet %d" % (rate, 20 * lost, k)
            if not concealed:
                check(False, label + ": concealed")
                continue
            c0, c1 = concealed[0]
            y = run.out
            s0 = c0 * call
            before = y[s0 - 3 * call:s0]
            first = y[s0:s0 + call]
            p_before = pitch_lag(before, lo, hi)[0]
            p_first = continuation_lag(y, s0, call, lo, hi)
            check(same_pitch(p_first, p_before, 0.05),
                  label + ": the first 10 ms keep the pitch (%d against %d samples)" % (p_first, p_before))
            level = db(rms(first), rms(before))
            check(abs(level) <= 3, label + ": the first 10 ms keep the level (%.1f dB)" % level)
            if c1 - c0 >= 3:
                # Each call's level over the last pitch period it played, so
                # that the cut of the periods does not move it.
                levels = [rms(y[(c0 + j + 1) * call - p_before:(c0 + j + 1) * call]) for j in range(c1 - c0)]
                check(np.mean(levels[2:]) < np.mean(levels[:2]) and levels[-1] < levels[0],
                      label + ": the level falls from the third call (%s)" % ", ".join("%.0f" % v for v in levels))
            d = output_delay(run, c0 - 1)
            margin = rate // 500  # 2 ms around each join
            for join in (s0, c1 * call):
                # The clean input around where the output is, up to where it
                # resumes after the loss.
                step = max_step(y[join - margin:join + margin])
                clean = max_step(x[max(0, join - d - rate // 20):join - d + lost * n + rate // 20])
                check(step <= clean, label + ": no click at the join at %d (step %d, clean %d)" % (join, step, clean))
            # The speech after the join (merged when the next packet is
            # ahead of the concealment: the concealment, a cross-fade, the
            # new speech) matches the input at its best lag once its delay
            # holds.
            start = (max(settled_call(run, c1), c1 + 1) + 2) * call
            c = follows_input(x, y, start, d, rate, 20 * lost)
            check(c >= 0.9, label + ": what follows the join matches the input (correlation %.3f)" % c)


def noisy_speech(folder, rate):
    """The speech after 1 s of lead-in, with white noise (sox) 20 dB below
    the active speech level; the noise's level."""
    src = os.path.join(folder, "s%d.wav" % rate)
    _, x = read_wav(src)
    x = np.concatenate([np.zeros(rate), x])
    noise_path = os.path.join(folder, "noise%d.wav" % rate)
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-b", "16", "-c", "1", noise_path, "synth",
                    "%.3f" % (len(x) / rate + 0.1), "whitenoise", "vol", "0.3"], check=True)
    _, noise = read_wav(noise_path)
    noise = noise[:len(x)]
    blocks = x[:len(x) // 160 * 160].reshape(-1, 160)
    active = blocks[np.sqrt(np.mean(blocks ** 2, axis=1)) > 300]
    noise *= rms(active) / 10 / rms(noise)
    path = os.path.join(folder, "noisy%d.wav" % rate)
    write_wav(path, rate, x + noise)
    return path, rms(noise)


def check_long_loss(tool, folder):
    rate = 8000
    call = rate // 100
    src, floor = noisy_speech(folder, rate)
    _, x = read_wav(src)
    packets = len(x) // (rate // 50)
    # The losses start 60 ms into the speech after the longest pause, where
    # the background noise was last learned.
    blocks = x[:packets * 160].reshape(-1, 160)
    quiet = np.sqrt(np.mean(blocks ** 2, axis=1)) < 2 * floor
    pause = max((r for r in runs_of(quiet[50:], True)), key=lambda r: r[1] - r[0])
    start = 50 + pause[1] + 3
    cases = ((0, start, 100), (2, start, 100), (1, start, 300))  # mode, first packet, packets lost
    for mode, first, lost in cases:
        arrivals = clean_arrivals(max(packets, first + lost + 50))
        for k in range(first, first + lost):
            arrivals[k] = None
        run = jbsim(tool, folder, "long%d" % mode, src, arrivals, rate, extra=["--bgn", str(mode)])
        # The calls that played the lost audio: from where the output
        # reached it to where the played time stamp moves past it (the VAD
        # may report concealment as passive normal speech).
        n = rate // 50
        c0 = (first * n + output_delay(run, 100)) // call
        c1 = 100 + int(np.argmax(run.log[100:, 2] >= (first + lost) * n - call))
        y = run.out
        last = rms(y[(c1 - 10) * call:c1 * call])
        label = "noisy speech, %d s lost, background noise mode %d" % (lost // 50, mode)
        if mode == 0:
            check(abs(db(last, floor)) <= 3,
                  label + ": ends at the noise floor (%.1f dB against it)" % db(last, floor))
        elif mode == 2:
            check(last < floor / 100, label + ": ends silent (level %.1f, the floor %.0f)" % (last, floor))
        else:
            # 200 concealment blocks of 15 ms (the voiced part has faded)
            # take 3 s; the noise then fades out.
            before = rms(y[(c0 + 170) * call:(c0 + 195) * call])
            windows = [rms(y[(c0 + 300 + 40 * j) * call:(c0 + 340 + 40 * j) * call]) for j in range(7)]
            falling = all(b < a for a, b in zip(windows, windows[1:]))
            check(abs(db(before, floor)) <= 3 and falling and db(last, floor) < -10,
                  label + ": at the floor before 200 calls (%.1f dB), then fading (%s), %.1f dB at the end"
                  % (db(before, floor), ", ".join("%.0f" % w for w in windows), db(last, floor)))


def align(x, y, at, n, lo, hi):
    """The input offset o in lo..hi whose n samples best match y[at:at+n]
    (normalised correlation), with that correlation."""
    block = y[at:at + n]
    best, where = -2.0, lo
    for o in range(max(0, lo), min(hi, len(x) - n) + 1):
        ref = x[o:o + n]
        den = np.sqrt(np.dot(block, block) * np.dot(ref, ref))
        c = np.dot(block, ref) / den if den > 0 else 0.0
        if c > best:
            best, where = c, o
    return where, best


def follows_input(x, y, start, delay, rate, grown_ms=0):
    """How well the 90 ms of output from |start| match the input at their
    best lags (from 40 ms below |delay| to 40 ms above it plus what the
    delay may have grown by): the median over three 30 ms windows, so that
    a later time stretch in one does not count."""
    n = 3 * rate // 100
    values = [align(x, y, at, n, at - delay - (grown_ms + 40) * rate // 1000, at - delay + rate // 25)[1]
              for at in (start, start + n, start + 2 * n)]
    return float(np.median(values))


def check_late_packet(tool, folder):
    for rate in (8000, 16000):
        src = os.path.join(folder, "s%d.wav" % rate)
        _, x = read_wav(src)
        call = rate // 100
        lo, hi = rate // 400, rate // 66
        for k in voiced_packets(x, rate, 3):
            arrivals = clean_arrivals(len(x) // (rate // 50))
            arrivals[k] += 30
            run = jbsim(tool, folder, "late%d_%d" % (rate, k), src, arrivals, rate)
            label = "%d Hz, packet %d 30 ms late" % (rate, k)
            concealed = [r for r in runs_of(run.types(), 1) if r[0] > 100]
            if not concealed:
                check(False, label + ": concealed while it was missing")
                continue
            c1 = concealed[0][1]
            y = run.out
            d = output_delay(run, concealed[0][0] - 1)
            join = c1 * call
            step = max_step(y[join - rate // 500:join + rate // 500])
            clean = max_step(x[max(0, join - d - rate // 20):join - d + rate // 20])
            check(step <= clean, label + ": joins without a click (step %d, clean %d)" % (step, clean))
            start = (max(settled_call(run, c1), c1 + 1) + 2) * call
            c = follows_input(x, y, start, d, rate)
            check(c >= 0.9, label + ": what follows matches the input (correlation %.3f)" % c)


def check_stretching(tool, folder):
    rate = 8000
    call = rate // 100
    src = os.path.join(folder, "s%d.wav" % rate)
    _, x = read_wav(src)
    packets = len(x) // (rate // 50)
    lo, hi = rate // 400, rate // 66
    # Ten packets of voiced speech held back and delivered together.
    first = voiced_packets(x, rate, 2)[1]
    arrivals = clean_arrivals(packets)
    for k in range(first, first + 10):
        arrivals[k] = arrivals[first + 9]
    run = jbsim(tool, folder, "burst", src, arrivals, rate)
    y = run.out
    concealed = [r for r in runs_of(run.types(), 1) if r[0] > 2 * first - 10]
    resumed = concealed[0][1] + 2
    settled = resumed + 250
    d0 = output_delay(run, concealed[0][0] - 1)
    # Playout resumes at the oldest held packet: the delay has grown by the
    # calls concealed meanwhile.
    start_delay = d0 + (concealed[0][1] - concealed[0][0]) * call
    end_delay = settled * call - align(x, y, settled * call, 5 * call, settled * call - start_delay - 200,
                                       settled * call - d0 + 200)[0]
    seconds = range(resumed // 100, settled // 100 + 1)
    accelerated = sum(run.seconds[s]["accelerate"] for s in seconds if s < len(run.seconds)) / 100 * rate
    fall = start_delay - end_delay
    check(accelerated > 0 and abs(fall - accelerated) <= 0.15 * accelerated + 2 * call,
          "a burst of 10 packets: the delay falls from %d to %d samples, by the %d accelerated" %
          (start_delay, end_delay, accelerated))
    pitch_ok, clicks_ok, windows = 0, 0, 0
    for at in range(resumed * call, settled * call, 3 * call):
        where, c = align(x, y, at, 3 * call, at - start_delay - 200, at - end_delay + 200)
        if c < 0.9 or rms(y[at:at + 3 * call]) < 300:
            continue
        windows += 1
        p_out, v_out = pitch_lag(y[at:at + 3 * call], lo, hi)
        p_in, v_in = pitch_lag(x[where:where + 3 * call], lo, hi)
        if v_in < 0.7 or same_pitch(p_out, p_in, 0.02):
            pitch_ok += 1
        clean = max_step(x[max(0, where - rate // 20):where + 3 * call + rate // 20])
        if max_step(y[at:at + 3 * call]) <= clean:
            clicks_ok += 1
    check(windows > 20 and pitch_ok == windows,
          "while accelerating: the pitch within 2 %% in %d of %d voiced windows" % (pitch_ok, windows))
    check(windows > 20 and clicks_ok == windows,
          "while accelerating: no click in %d of %d windows" % (clicks_ok, windows))

    # The delay rises: from packet 150 on it varies between 40 and 100 ms.
    rng = np.random.default_rng(7)
    arrivals = clean_arrivals(packets)
    for k in range(150, packets):
        arrivals[k] = max(arrivals[k - 1], 20 * k + 40 + int(rng.integers(0, 61)))
    run = jbsim(tool, folder, "rise", src, arrivals, rate)
    before = sum(s["preemptive"] for s in run.seconds[1:3])
    after = sum(s["preemptive"] for s in run.seconds[3:])
    check(before == 0 and after > 0,
          "a delay rise brings preemptive expand (%.2f %% before, %.2f %% after in all)" % (before, after))


def band_levels(block):
    """16 band levels in dB below full scale (floor -70)."""
    w = np.hanning(len(block))
    p = np.abs(np.fft.rfft(w * block / 32768.0)) ** 2 / np.sum(w ** 2)
    bands = np.array_split(p[1:], 16)
    return np.array([10 * np.log10(max(np.mean(b) * 2, 1e-7)) for b in bands])


def check_quality(tool, folder):
    rate = 16000
    src = os.path.join(folder, "s%d.wav" % rate)
    _, x = read_wav(src)
    call = rate // 100
    traces = os.path.join(HERE, "..", "..", "..", "morva", "audio_coding", "jitbuf", "traces")
    for name in ("jitter", "bursty"):
        rows = [line.split() for line in open(os.path.join(traces, name + ".txt"))]
        arrivals = [None if r[2] == "-" else int(r[2]) for r in rows]
        run = jbsim(tool, folder, "quality_" + name, src, arrivals, rate)
        concealed, silent = [], []
        for c in np.nonzero((run.types() == 1) | (run.types() == 3))[0]:
            if c < 100:
                continue
            at = run.log[c][2] % len(x)
            ref = x[at:at + call]
            if len(ref) < call or rms(ref) < 100:
                continue
            target = band_levels(ref)
            concealed.append(np.sqrt(np.mean((band_levels(run.out[c * call:(c + 1) * call]) - target) ** 2)))
            silent.append(np.sqrt(np.mean((-70 - target) ** 2)))
        ratio = np.mean(concealed) / np.mean(silent) if concealed else 1.0
        print("quality %s: %d concealed blocks, log-spectral distance %.1f dB against %.1f dB silent, "
              "ratio %.2f" % (name, len(concealed), np.mean(concealed), np.mean(silent), ratio))
        check(len(concealed) > 50 and ratio <= 0.5,
              "%s trace at 16 kHz: the concealment's log-spectral distance is %.2f of silence's" % (name, ratio))


def check_stereo(tool, folder):
    """Under jitter and loss the slave follows its master: wherever the left
    channel matches its input, the right one matches its own at the same
    lag."""
    src = os.path.join(folder, "st32000.wav")
    rate, x = read_wav(src)
    traces = os.path.join(HERE, "..", "..", "..", "morva", "audio_coding", "jitbuf", "traces")
    rows = [line.split() for line in open(os.path.join(traces, "jitter.txt"))][:len(x) // 640]
    run = jbsim(tool, folder, "stereo_jitter", src, [None if r[2] == "-" else int(r[2]) for r in rows], rate,
                extra=["--stereo"])
    n = 3 * rate // 100
    together, windows = 0, 0
    for at in range(2 * rate, len(x) - rate, rate // 10):
        where, c = align(x[:, 0], run.out[:, 0], at, n, at - rate // 4, at)
        ref = x[where:where + n, 1]
        if c < 0.9 or rms(ref) < 300:
            continue
        block = run.out[at:at + n, 1]
        windows += 1
        if np.dot(block, ref) / np.sqrt(np.dot(block, block) * np.dot(ref, ref) + 1e-9) >= 0.9:
            together += 1
    check(windows >= 10 and together == windows,
          "stereo under jitter: the right channel at the left one's lag in %d of %d windows" % (together, windows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    tool = parser.parse_args().tool
    with tempfile.TemporaryDirectory() as folder:
        codec_speech.make_speech(folder)
        check_clean(tool, folder)
        check_concealment(tool, folder)
        check_long_loss(tool, folder)
        check_late_packet(tool, folder)
        check_stretching(tool, folder)
        check_quality(tool, folder)
        check_stereo(tool, folder)
    if FAILURES:
        sys.exit("jbsim_check: %d checks failed" % len(FAILURES))
    print("jbsim_check: all checks passed")


if __name__ == "__main__":
    main()
