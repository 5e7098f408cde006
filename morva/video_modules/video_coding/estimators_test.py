#!/usr/bin/python3
"""Checks the video coding module's estimators and timing against models
written here with numpy from their definitions: the jitter estimator (frame
size statistics, Kalman filter over slope and offset, noise statistics with
outlier clamping, the estimate and its round-trip term), the round-trip
filter (jumps and drifts), the inter-frame delay, the time stamp
extrapolator (recursive least squares with a two-sided CUSUM), the codec
timer and the timing's current delay and render times.

Seeded sequences (delays, sizes, round trips, time stamps across the wrap)
go through the vcmestimators tool; doubles must agree within 1e-9 relative,
integers exactly.

usage: estimators_test.py PATH_TO_VCMESTIMATORS
"""
import math
import subprocess
import sys

import numpy as np

U32 = 1 << 32


def s32(x):
    x &= 0xFFFFFFFF
    return x - U32 if x >= 0x80000000 else x


def trunc(x):
    return int(math.trunc(x))


class RttModel:
    def __init__(self):
        self.reset()

    def reset(self):
        self.got = False
        self.avg = 0.0
        self.var = 0.0
        self.max = 0
        self.fact = 1
        self.jump = 0
        self.drift = 0
        self.jbuf = [0] * 5
        self.dbuf = [0] * 5

    def short(self, buf, n):
        if n == 0:
            return
        self.max = max(buf[:n])
        self.avg = sum(float(v) for v in buf[:n]) / n

    def update(self, rtt):
        if not self.got:
            if rtt == 0:
                return
            self.got = True
        rtt = min(rtt, 3000)
        f = (self.fact - 1) / self.fact if self.fact > 1 else 0.0
        self.fact = min(self.fact + 1, 35)
        old = (self.avg, self.var)
        self.avg = f * self.avg + (1 - f) * rtt
        self.var = f * self.var + (1 - f) * (rtt - self.avg) ** 2
        self.max = max(self.max, rtt)
        if not self.jump_ok(rtt):
            self.avg, self.var = old
        self.drift_detect(rtt)

    def jump_ok(self, rtt):
        diff = self.avg - rtt
        if abs(diff) <= 2.5 * math.sqrt(self.var):
            self.jump = 0
            return True
        sign = 1 if diff >= 0 else -1
        if sign != (1 if self.jump >= 0 else -1):
            self.jump = 0
        if abs(self.jump) < 5:
            self.jbuf[abs(self.jump)] = rtt
            self.jump += sign
        if abs(self.jump) >= 5:
            self.short(self.jbuf, abs(self.jump))
            self.fact = 6
            self.jump = 0
            return True
        return False

    def drift_detect(self, rtt):
        if self.max - self.avg > 3.5 * math.sqrt(self.var):
            if self.drift < 5:
                self.dbuf[self.drift] = rtt
                self.drift += 1
            if self.drift >= 5:
                self.short(self.dbuf, self.drift)
                self.fact = 6
                self.drift = 0
        else:
            self.drift = 0


class JitterModel:
    def __init__(self):
        self.rtt = RttModel()
        self.reset()

    def reset(self):
        self.theta = np.array([1.0 / 64000.0, 0.0])
        self.P = np.array([[1e-4, 0.0], [0.0, 1e2]])
        self.Q = np.array([[2.5e-10, 0.0], [0.0, 1e-10]])
        self.var_noise = 4.0
        self.avg_noise = 0.0
        self.alpha_count = 1.0
        self.avg_fs = 500.0
        self.var_fs = 100.0
        self.max_fs = 500.0
        self.prev_fs = 0
        self.fs_sum = 0
        self.fs_count = 0
        self.prev_est = -1.0
        self.filtered = 0.0
        self.startup = 0
        self.nacks = 0
        self.rtt.reset()

    def noise(self, d, incomplete):
        alpha = (self.alpha_count - 1) / self.alpha_count
        self.alpha_count = min(self.alpha_count + 1, 400.0)
        mean = alpha * self.avg_noise + (1 - alpha) * d
        var = alpha * self.var_noise + (1 - alpha) * (d - self.avg_noise) ** 2
        if not incomplete or var > self.var_noise:
            self.avg_noise, self.var_noise = mean, var
        self.var_noise = max(self.var_noise, 1.0)

    def kalman(self, delay, ds):
        self.P = self.P + self.Q
        if self.max_fs < 1.0:
            return
        sigma = max((300.0 * math.exp(-abs(ds) / self.max_fs) + 1)
                    * math.sqrt(self.var_noise), 1.0)
        h = np.array([float(ds), 1.0])
        Mh = self.P @ h
        denom = h @ Mh + sigma
        if abs(denom) < 1e-9:
            return
        K = Mh / denom
        residual = delay - (self.theta @ h)
        self.theta = self.theta + K * residual
        self.theta[0] = max(self.theta[0], 1e-6)
        self.P = (np.eye(2) - np.outer(K, h)) @ self.P

    def estimate(self):
        threshold = max(2.33 * math.sqrt(self.var_noise) - 30.0, 1.0)
        ret = self.theta[0] * (self.max_fs - self.avg_fs) + threshold
        if ret < 1.0:
            ret = 1.0 if self.prev_est <= 0.01 else self.prev_est
        ret = min(ret, 10000.0)
        self.prev_est = ret
        return ret

    def update(self, delay, size, incomplete):
        if size == 0:
            return
        ds = size - self.prev_fs
        if self.fs_count < 5:
            self.fs_sum += size
            self.fs_count += 1
        elif self.fs_count == 5:
            self.avg_fs = self.fs_sum / 5.0
            self.fs_count += 1
        if not incomplete or size > self.avg_fs:
            avg = 0.97 * self.avg_fs + 0.03 * size
            if size < self.avg_fs + 2 * math.sqrt(self.var_fs):
                self.avg_fs = avg
            self.var_fs = max(0.97 * self.var_fs + 0.03 * (size - avg) ** 2, 1.0)
        self.max_fs = max(0.9999 * self.max_fs, float(size))
        had_prev = self.prev_fs != 0
        self.prev_fs = size
        if not had_prev:
            return
        if delay > 500:  # an outage, not jitter
            return
        dev = delay - (self.theta[0] * ds + self.theta[1])
        if (abs(dev) < 15 * math.sqrt(self.var_noise)
                or size > self.avg_fs + 3 * math.sqrt(self.var_fs)):
            self.noise(dev, incomplete)
            if (not incomplete or dev >= 0) and ds > -0.25 * self.max_fs:
                self.kalman(delay, ds)
        else:
            self.noise((15 if dev >= 0 else -15) * math.sqrt(self.var_noise),
                       incomplete)
        if self.startup >= 30:
            self.filtered = self.estimate()
        else:
            self.startup += 1

    def jitter(self, mult):
        j = max(self.estimate(), self.filtered)
        if self.nacks >= 3:
            j += self.rtt.max * mult
        return j


class InterFrameModel:
    def __init__(self):
        self.reset(0)

    def reset(self, now):
        self.wraps = 0
        self.prev_ts = 0
        self.prev_wall = 0

    def calc(self, ts, now):
        if self.prev_wall == 0:
            self.prev_wall, self.prev_ts = now, ts
            return 1, 0
        before = self.wraps
        if ts < self.prev_ts:
            if s32(ts - self.prev_ts) > 0:
                self.wraps += 1
        elif s32(self.prev_ts - ts) > 0:
            self.wraps -= 1
        since = self.wraps - before
        if (since == 0 and ts < self.prev_ts) or since < 0:
            return 0, 0
        dts = trunc((ts + since * U32 - self.prev_ts) / 90.0 + 0.5)
        delay = (now - self.prev_wall) - dts
        self.prev_ts, self.prev_wall = ts, now
        return 1, delay


class ExtrapolatorModel:
    def __init__(self):
        self.reset(0)

    def reset(self, now):
        self.start = now
        self.prev = now
        self.first = 0
        self.w = [90.0, 0.0]
        self.P = [[1.0, 0.0], [0.0, 1e10]]
        self.first_after_reset = True
        self.prev_ts = 0
        self.wraps = 0
        self.count = 0
        self.pos = 0.0
        self.neg = 0.0

    def detect(self, err):
        err = min(max(err, -7000.0), 7000.0)
        self.pos = max(self.pos + err - 6600.0, 0.0)
        self.neg = min(self.neg + err + 6600.0, 0.0)
        if self.pos > 60000.0 or self.neg < -60000.0:
            self.pos = self.neg = 0.0
            return True
        return False

    def update(self, now, ts, clock_now):
        if now - self.prev > 10000:
            self.reset(clock_now)
        else:
            self.prev = now
        t = float(now - self.start)
        before = self.wraps
        if self.prev_ts != 0:
            if ts < self.prev_ts:
                if s32(ts - self.prev_ts) > 0:
                    self.wraps += 1
            elif s32(self.prev_ts - ts) > 0:
                self.wraps -= 1
        self.prev_ts = ts
        if self.first_after_reset:
            self.first = ts
            self.first_after_reset = False
            self.w[1] = -self.w[0] * t
        self.w[1] = self.w[1] - (self.wraps - before) * 4294967295.0
        residual = (float(ts) - float(self.first)) - t * self.w[0] - self.w[1]
        if self.detect(residual) and self.count >= 2:
            self.P[1][1] = 1e10
        P = self.P
        K0 = P[0][0] * t + P[0][1]
        K1 = P[1][0] * t + P[1][1]
        denom = 1.0 + t * K0 + K1
        g0, g1 = K0 / denom, K1 / denom
        self.w[0] += g0 * residual
        self.w[1] += g1 * residual
        a = t * P[0][0] + P[1][0]
        b = t * P[0][1] + P[1][1]
        self.P = [[P[0][0] - g0 * a, P[0][1] - g0 * b],
                  [P[1][0] - g1 * a, P[1][1] - g1 * b]]
        if self.count < 2:
            self.count += 1

    def local(self, ts):
        ts &= 0xFFFFFFFF
        if self.count == 0:
            return -1
        if self.count < 2:
            return self.prev + trunc(((ts - self.prev_ts) & 0xFFFFFFFF) / 90.0 + 0.5)
        if self.w[0] < 1e-3:
            return self.start
        return trunc((float(ts) - float(self.first) - self.w[1]) / self.w[0]
                     + float(self.start) + 0.5)


class CodecTimerModel:
    def __init__(self):
        self.reset()

    def reset(self):
        self.filtered = 0
        self.first = True
        self.short = 0
        self.hist = [[0, -1] for _ in range(20)]

    def stop(self, start, now):
        d = s32(now - start)
        if self.first:
            self.first = False
            return d
        h = self.hist
        if h[0][1] >= 0 and now - h[0][1] < 1000:
            self.short = max(self.short, d)
        else:
            if h[0][1] == -1:
                self.short = d
            else:
                h.pop()
                h.insert(0, [0, -1])
            if self.short == 0:
                self.short = d
            h[0] = [self.short, now]
            self.short = 0
        self.filtered = self.short
        for m, when in h:
            if when == -1 or now - when > 20000:
                break
            self.filtered = max(self.filtered, m)
        return d


class TimingModel:
    def __init__(self):
        self.ex = ExtrapolatorModel()
        self.ct = CodecTimerModel()
        self.reset(0)

    def reset(self, now):
        self.ex.reset(now)
        self.ct.reset()
        self.render_delay = 10
        self.min_delay = 0
        self.required = 0
        self.current = 0
        self.prev_ts = 0

    def max_decode(self):
        return -1 if self.ct.filtered < 0 else self.ct.filtered

    def target(self):
        return max(self.required + self.max_decode() + self.render_delay, 0)

    def update(self, ts):
        target = max(self.target(), self.min_delay)
        if self.current == 0:
            self.current = target
        elif target != self.current:
            diff = target - self.current
            if ts < 0xFFFF and self.prev_ts > 0xFFFF0000:
                ticks = ts + U32 - self.prev_ts
            else:
                ticks = ts - self.prev_ts
            limit = (ticks * 100) // 90000 if ticks >= 0 else -((-ticks * 100) // 90000)
            if limit <= 0:
                return
            self.current += min(max(diff, -limit), limit)
        self.prev_ts = ts

    def late(self, render, actual):
        target = max(self.target(), self.min_delay)
        delayed = actual - (render - self.max_decode() - self.render_delay)
        if delayed < 0:
            return
        self.current = min(self.current + delayed, target)

    def render_time(self, ts, now):
        local = self.ex.local(ts)
        if local - now > 2000:
            return -1
        if local == -1:
            local = now
        return local + self.current

    def max_wait(self, render, now):
        return max(render - now - self.max_decode() - self.render_delay, 0)


def close(a, b):
    return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b))


class Script:
    def __init__(self):
        self.lines = []
        self.expected = []  # (kind, values, command)

    def cmd(self, text, expect=None):
        self.lines.append(text)
        if expect is not None:
            self.expected.append((expect, text))


def jitter_sequence(rng, script):
    je = JitterModel()
    script.cmd("je.reset")
    je.reset()
    for n in range(900):
        key = n % 90 == 0
        size = int(rng.integers(38000, 42000)) if key else int(rng.integers(5000, 15001))
        if rng.random() < 0.02:
            size = 0
        delay = int(round(size / 800.0 + rng.normal(0, 18)))
        if rng.random() < 0.03:
            delay += int(rng.integers(200, 2000)) * (1 if rng.random() < 0.7 else -1)
        incomplete = 1 if rng.random() < 0.1 else 0
        if rng.random() < 0.05:
            script.cmd("je.nacked")
            je.nacks = min(je.nacks + 1, 3)
        if rng.random() < 0.2:
            rtt = int(rng.choice([0, 40, 60, 80, 400, 5000])) if rng.random() < 0.2 \
                else int(rng.integers(50, 90))
            script.cmd("je.rtt %d" % rtt)
            je.rtt.update(rtt)
        if n == 450:
            script.cmd("je.reset")
            je.reset()
        je.update(delay, size, incomplete)
        e0 = je.jitter(0.0)
        e1 = je.jitter(1.0)
        script.cmd("je.update %d %d %d" % (delay, size, incomplete), ("je", [e0, e1]))


def rtt_sequence(rng, script):
    model = RttModel()
    script.cmd("rtt.reset")
    samples = [0, 0] + list(rng.integers(90, 110, 40))
    samples += list(rng.integers(15, 25, 7))        # a jump down
    samples += list(rng.integers(300, 320, 6))      # a jump up
    samples += [int(100 + 3 * i) for i in range(40)]  # a drift
    samples += [5000, 4000, 0, 3000]
    samples += list(rng.integers(50, 400, 60))
    for s in samples:
        model.update(int(s))
        script.cmd("rtt.update %d" % int(s), ("rtt", [model.max]))


def interframe_sequence(rng, script):
    model = InterFrameModel()
    now = 1000
    ts = 0xFFFFFFFF - 3000 * 60
    script.cmd("ifd.reset %d" % now)
    model.reset(now)
    for _ in range(300):
        now += int(rng.integers(20, 50))
        if rng.random() < 0.15:
            # Reordered; just after the wrap this is a backward wrap.
            q = (ts - 3000 * int(rng.integers(1, 4))) & 0xFFFFFFFF
        else:
            ts = (ts + int(rng.integers(2500, 3501))) & 0xFFFFFFFF
            q = ts
        valid, delay = model.calc(q, now)
        script.cmd("ifd.calc %d %d" % (q, now), ("ifd", [valid, delay]))


def extrapolator_sequence(rng, script):
    model = ExtrapolatorModel()
    now = 5000
    ts = 0xFFFFFFFF - 90 * 4000
    script.cmd("ex.reset %d" % now)
    model.reset(now)
    for n in range(700):
        step = 33
        if n == 300:
            step = 10500            # a gap: start over
        now += step + int(rng.integers(-5, 6))
        ts = (ts + int(3000 * 1.0004) + int(rng.integers(-30, 31))) & 0xFFFFFFFF
        if n == 500:
            ts = (ts + 900000) & 0xFFFFFFFF   # the sender's clock jumps
        arrival = now + (5000 if 60 <= n < 250 else 0)  # the path's delay steps
        model.update(arrival, ts, arrival)
        now = arrival - (5000 if 60 <= n < 250 else 0)
        script.cmd("ex.update %d %d" % (arrival, ts),
                   ("ex", [model.local(ts), model.local(ts + 3000), model.local(ts + 90000)]))
    residuals = list(rng.normal(12000, 1500, 200)) + list(rng.normal(-12000, 1500, 200))
    residuals += list(rng.normal(0, 9000, 100))
    for r in residuals:
        alarm = model.detect(float(r))
        script.cmd("ex.detect %.17g" % r, ("alarm", [1 if alarm else 0]))


def codec_timer_sequence(rng, script):
    model = CodecTimerModel()
    script.cmd("ct.reset")
    now = 10000
    for n in range(1500):
        now += int(rng.integers(25, 46)) if n != 700 else 25000
        d = int(rng.integers(5, 20))
        if rng.random() < 0.01:
            d = int(rng.integers(60, 120))
        if rng.random() < 0.005:
            d = -int(rng.integers(1, 50))
        if n == 1000:
            script.cmd("ct.reset")
            model.reset()
        got = model.stop(now - d, now)
        script.cmd("ct.stop %d %d" % (now - d, now), ("ct", [got, model.filtered]))


def timing_sequence(rng, script):
    model = TimingModel()
    now = 20000
    ts = 0xFFFFFFFF - 90 * 3000
    script.cmd("tm.reset %d" % now)
    model.reset(now)
    for n in range(900):
        now += 33 + int(rng.integers(-3, 4))
        ts = (ts + int(rng.integers(2700, 3400))) & 0xFFFFFFFF
        if rng.random() < 0.05:
            req = int(rng.integers(0, 300))
            script.cmd("tm.required %d" % req)
            model.required = req
        if n == 400:
            script.cmd("tm.min 250")
            model.min_delay = 250
        if n == 600:
            script.cmd("tm.renderdelay 25")
            model.render_delay = 25
        if rng.random() < 0.9:
            arrival = now - int(rng.integers(0, 15))
            script.cmd("tm.incoming %d %d" % (ts, arrival))
            model.ex.update(arrival, ts, arrival)
        q = ts if rng.random() < 0.95 else (ts - 6000) & 0xFFFFFFFF
        script.cmd("tm.update %d" % q)
        model.update(q)
        render = model.render_time(ts, now)
        script.cmd("tm.query %d %d" % (ts, now),
                   ("tm", [render, model.max_wait(render, now), model.target()]))
        start = now + 2
        dec = int(rng.integers(3, 25))
        script.cmd("tm.stopdecode %d %d %d" % (ts, start, start + dec))
        model.ct.stop(start, start + dec)
        if rng.random() < 0.1:
            actual = render + int(rng.integers(-40, 60))
            script.cmd("tm.late %d %d" % (render, actual))
            model.late(render, actual)
        if n == 750:
            script.cmd("tm.resetdecode")
            model.ct.reset()
        if n == 800:
            # A flush: the estimates and the delays start over.
            script.cmd("tm.reset %d" % now)
            model.reset(now)
    # After one arrival render times follow it by the ticks: 2000 ms ahead is
    # the furthest taken.
    script.cmd("tm.reset %d" % now)
    model.reset(now)
    script.cmd("tm.incoming %d %d" % (ts, now))
    model.ex.update(now, ts, now)
    for ahead in (1999, 2000, 2001, 2500):
        far = (ts + 90 * ahead) & 0xFFFFFFFF
        render = model.render_time(far, now)
        script.cmd("tm.query %d %d" % (far, now),
                   ("tm", [render, model.max_wait(render, now), model.target()]))


def run(tool, seed):
    rng = np.random.default_rng(seed)
    script = Script()
    for make in (jitter_sequence, rtt_sequence, interframe_sequence,
                 extrapolator_sequence, codec_timer_sequence, timing_sequence):
        make(rng, script)
    out = subprocess.run([tool], input="\n".join(script.lines) + "\n",
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise AssertionError("tool failed: %s" % out.stderr)
    got = out.stdout.splitlines()
    if len(got) != len(script.expected):
        raise AssertionError("seed %d: %d result lines, %d expected"
                             % (seed, len(got), len(script.expected)))
    failures = 0
    checked = {}
    for line, ((kind, values), command) in zip(got, script.expected):
        fields = line.split()
        checked[kind] = checked.get(kind, 0) + 1
        ok = fields[0] == kind and len(fields) == len(values) + 1
        if ok:
            for text, want in zip(fields[1:], values):
                if isinstance(want, float):
                    ok &= close(float(text), want)
                else:
                    ok &= int(text) == int(want)
        if not ok:
            failures += 1
            if failures <= 10:
                print("seed %d: %s -> %s, model %s" % (seed, command, line, values))
    return failures, checked


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    total = 0
    for seed in (1, 2, 3):
        failures, checked = run(sys.argv[1], seed)
        total += failures
        print("seed %d: %s, %d differ" % (
            seed, ", ".join("%s %d" % kv for kv in sorted(checked.items())), failures))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
