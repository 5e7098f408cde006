#!/usr/bin/env python3
"""Reference model of the resampler arithmetic, in Python integers.

Written from the stages' definitions alone (the all-pass sections, the
coefficient sets, the fractional FIR rows and the composite chains), not from
the C++ code. It prints the expected values that resample_unittest.cc pins:

    python3 resample_reference.py
"""

# ---------------------------------------------------------------- arithmetic


def w32(x):
    """x wrapped to a two's-complement 32-bit value."""
    return ((x + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


def sat16(x):
    return max(-32768, min(32767, x))


# Python's >> on negative integers is the arithmetic shift.

# Int32-domain sets (Q14 on differences) and int16-domain sets (unsigned Q16).
A = (821, 6110, 12382)
B = (3050, 9368, 15063)
P = (3284, 24441, 49528)
Q = (12199, 37471, 60255)


def toward(d):
    """d >> 14, plus 1 when the shifted value is negative."""
    v = d >> 14
    return v + 1 if v < 0 else v


class AllPass:
    """Three first-order all-pass sections, state s0..s3."""

    def __init__(self, c):
        self.c = c
        self.s = [0, 0, 0, 0]

    def run(self, x):
        s, c = self.s, self.c
        d = w32(x - s[1])
        t1 = w32(s[0] + w32(c[0] * ((w32(d + 8192)) >> 14)))
        s[0] = x
        d = w32(t1 - s[2])
        t2 = w32(s[1] + w32(c[1] * toward(d)))
        s[1] = t1
        d = w32(t2 - s[3])
        s[3] = w32(s[2] + w32(c[2] * toward(d)))
        s[2] = t2
        return s[3]


class AllPassQ16:
    """The int16-domain form: t = s + floor(d * c / 65536) per section."""

    def __init__(self, c):
        self.c = c
        self.s = [0, 0, 0, 0]

    def run(self, x):
        s, c = self.s, self.c
        t0 = w32(s[0] + ((w32(x - s[1]) * c[0]) >> 16))
        s[0] = x
        t1 = w32(s[1] + ((w32(t0 - s[2]) * c[1]) >> 16))
        s[1] = t0
        s[3] = w32(s[2] + ((w32(t1 - s[3]) * c[2]) >> 16))
        s[2] = t1
        return s[3]


def q15(x):
    return (x << 15) + 16384


# ------------------------------------------------------------ half-band stages


class DownsampleBy2:
    def __init__(self):
        self.q, self.p = AllPassQ16(Q), AllPassQ16(P)

    def run(self, x):
        out = []
        for i in range(0, len(x) - 1, 2):
            a = self.q.run(x[i] << 10)
            b = self.p.run(x[i + 1] << 10)
            out.append(sat16(w32(a + b + 1024) >> 11))
        return out


class UpsampleBy2:
    def __init__(self):
        self.p, self.q = AllPassQ16(P), AllPassQ16(Q)

    def run(self, x):
        out = []
        for v in x:
            out.append(sat16(w32(self.p.run(v << 10) + 512) >> 10))
            out.append(sat16(w32(self.q.run(v << 10) + 512) >> 10))
        return out


class UpBy2ShortToInt:
    def __init__(self):
        self.a, self.b = AllPass(A), AllPass(B)

    def run(self, x):
        even = [self.a.run(q15(v)) >> 15 for v in x]
        odd = [self.b.run(q15(v)) >> 15 for v in x]
        return [v for pair in zip(even, odd) for v in pair]


class UpBy2IntToShort:
    def __init__(self):
        self.a, self.b = AllPass(A), AllPass(B)

    def run(self, x):
        even = [sat16(self.a.run(v) >> 15) for v in x]
        odd = [sat16(self.b.run(v) >> 15) for v in x]
        return [v for pair in zip(even, odd) for v in pair]


class DownBy2IntToShort:
    def __init__(self):
        self.b, self.a = AllPass(B), AllPass(A)

    def run(self, x):
        out = []
        for i in range(len(x) // 2):
            e = self.b.run(x[2 * i]) >> 1
            o = self.a.run(x[2 * i + 1]) >> 1
            out.append(sat16(w32(e + o) >> 15))
        return out


class LPBy2ShortToInt:
    def __init__(self):
        self.late_b, self.even_a = AllPass(B), AllPass(A)
        self.even_b, self.odd_a = AllPass(B), AllPass(A)
        self.last_odd = q15(0)  # the state starts zeroed: its output is 0
        self.primed = False

    def run(self, x):
        out = []
        for i in range(len(x) // 2):
            xe, xo = q15(x[2 * i]), q15(x[2 * i + 1])
            # Branch B over the odd inputs delayed by one: its input now is
            # the odd input of the previous pair (none before the first).
            late = (self.late_b.run(self.last_odd) if self.primed else 0) >> 1
            self.last_odd, self.primed = xo, True
            even = self.even_a.run(xe) >> 1
            out.append(w32(late + even) >> 15)
            out.append(w32((self.even_b.run(xe) >> 1) + (self.odd_a.run(xo) >> 1)) >> 15)
        return out


# ----------------------------------------------------------- fractional stages

R48_32 = ((778, -2050, 1087, 23285, 12903, -3783, 441, 222),
          (222, 441, -3783, 12903, 23285, 1087, -2050, 778))
R32_24 = ((767, -2362, 2434, 24406, 10620, -3838, 721, 90),
          (386, -381, -2646, 19062, 19062, -2646, -381, 386),
          (90, 721, -3838, 10620, 24406, 2434, -2362, 767))
R44_MID = (-156, 974, -3863, 18603, 21691, -6246, 2353, -712, 126)
R44 = ((117, -669, 2245, -6183, 26267, 13529, -3245, 845, -138),
       (-101, 612, -2283, 8532, 29790, -5138, 1789, -524, 91),
       (50, -292, 1016, -3064, 32010, 3933, -1147, 315, -53))
R32_22 = ((127, -712, 2359, -6333, 23456, 16775, -3695, 945, -154),
          (-39, 230, -830, 2785, 32366, -2324, 760, -218, 38),
          (117, -663, 2222, -6133, 26634, 13070, -3174, 831, -137),
          (-77, 457, -1677, 5958, 31175, -4136, 1405, -408, 71),
          (98, -560, 1900, -5406, 29240, 9423, -2480, 663, -110))


def dot(c, x):
    return w32(16384 + sum(a * b for a, b in zip(c, x)))


def dot_pair(a, a0, b0, c):
    """(16384 + sum c[j] a[a0 + j], 16384 + sum c[j] a[b0 - j])."""
    return (dot(c, [a[a0 + j] for j in range(9)]),
            dot(c, [a[b0 - j] for j in range(9)]))


def r48_32(x, k):
    out = []
    for n in range(k):
        b = x[3 * n:]
        out += [dot(R48_32[0], b[0:8]), dot(R48_32[1], b[1:9])]
    return out


def r32_24(x, k):
    out = []
    for n in range(k):
        b = x[4 * n:]
        out += [dot(R32_24[r], b[r:r + 8]) for r in range(3)]
    return out


def r44_32(x, k):
    out = []
    for n in range(k):
        b = x[11 * n:]
        o = [0] * 8
        o[0] = w32((b[3] << 15) + 16384)
        o[4] = dot(R44_MID, b[5:14])
        o[1], o[7] = dot_pair(b, 0, 17, R44[0])
        o[2], o[6] = dot_pair(b, 2, 15, R44[1])
        o[3], o[5] = dot_pair(b, 3, 14, R44[2])
        out += o
    return out


def r32_22_block(b):
    o = [0] * 11
    o[0] = w32((b[3] << 15) + 16384)
    o[1], o[10] = dot_pair(b, 0, 22, R32_22[0])
    o[2], o[9] = dot_pair(b, 2, 20, R32_22[1])
    o[3], o[8] = dot_pair(b, 3, 19, R32_22[2])
    o[4], o[7] = dot_pair(b, 5, 17, R32_22[3])
    o[5], o[6] = dot_pair(b, 6, 16, R32_22[4])
    return o


def r32_22_int(x, k):
    out = []
    for n in range(k):
        out += r32_22_block(x[16 * n:])
    return out


def r32_22_short(x, k):
    out = []
    for n in range(k):
        b = x[16 * n:]
        o = r32_22_block(b)
        out += [sat16(b[3])] + [sat16(v >> 15) for v in o[1:]]
    return out


# ------------------------------------------------------------------ composites


class Fractional:
    """A fractional stage with its 8 words of history in front."""

    def __init__(self, stage, k):
        self.stage, self.k, self.history = stage, k, [0] * 8

    def run(self, x):
        buf = self.history + x
        self.history = buf[-8:]
        return self.stage(buf, self.k)


class Chain:
    def __init__(self, parts, block, stages):
        self.parts, self.block, self.stages = parts, block, stages

    def run(self, x):
        out = []
        for p in range(self.parts):
            y = x[p * self.block:(p + 1) * self.block]
            for s in self.stages:
                y = s.run(y)
            out += y
        return out


def composite(name):
    if name == "48to16":
        return Chain(1, 480, [LPBy2ShortToInt(), Fractional(r48_32, 160), DownBy2IntToShort()])
    if name == "16to48":
        return Chain(1, 160, [UpBy2ShortToInt(), Fractional(r32_24, 80), UpBy2IntToShort()])
    if name == "22to16":
        return Chain(5, 44, [UpBy2ShortToInt(), Fractional(r44_32, 8), DownBy2IntToShort()])
    if name == "16to22":
        return Chain(4, 40, [UpBy2ShortToInt(), Fractional(r32_22_short, 5)])
    if name == "22to8":
        return Chain(2, 110, [LPBy2ShortToInt(), Fractional(r44_32, 10), DownBy2IntToShort()])
    if name == "8to22":
        return Chain(2, 40, [UpBy2ShortToInt(), Fractional(r32_22_int, 5), UpBy2IntToShort()])
    raise ValueError(name)


# ---------------------------------------------------------------------- inputs


def pattern(count, seed, lo=-32768, hi=32767):
    """The tests' input: a 32-bit linear congruential sequence mapped to
    [lo, hi]; the same formula is in resample_unittest.cc."""
    out, state = [], seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(lo + (state >> 8) % (hi - lo + 1))
    return out


def emit(name, values):
    print(f"  // {name}")
    line = "  "
    for v in values:
        item = f"{v}, "
        if len(line) + len(item) > 100:
            print(line.rstrip())
            line = "  "
        line += item
    print(line.rstrip())


def weighted_sum(values):
    return sum((i + 1) * v for i, v in enumerate(values))


def main():
    # Half-band stages: two calls of 16 inputs each on one state.
    x16 = pattern(32, 1)
    x32 = [v << 15 for v in pattern(32, 2, -30000, 30000)]
    for name, cls, x in (("DownsampleBy2", DownsampleBy2, x16),
                         ("UpsampleBy2", UpsampleBy2, x16),
                         ("UpBy2ShortToInt", UpBy2ShortToInt, x16),
                         ("LPBy2ShortToInt", LPBy2ShortToInt, x16),
                         ("DownBy2IntToShort", DownBy2IntToShort, x32),
                         ("UpBy2IntToShort", UpBy2IntToShort, x32)):
        stage = cls()
        emit(name, stage.run(x[:16]) + stage.run(x[16:]))
    # Fractional stages: two blocks from int16-range inputs.
    xf = pattern(40, 3)
    emit("48khzTo32khz", r48_32(xf, 2))
    emit("32khzTo24khz", r32_24(xf, 2))
    emit("44khzTo32khz", r44_32(xf, 2))
    emit("32khzTo22khzIntToInt", r32_22_int(xf, 2))
    emit("32khzTo22khzIntToShort", r32_22_short(pattern(40, 5, -39000, 39000), 2))
    # Composites: two 10 ms blocks of a pattern at a quarter of full scale;
    # samples 0..7 of the second output block and the weighted sum of both.
    ins = {"48to16": 480, "16to48": 160, "22to16": 220, "16to22": 160, "22to8": 220, "8to22": 80}
    for name, n in ins.items():
        chain = composite(name)
        x = pattern(2 * n, 4, -8192, 8191)
        y = chain.run(x[:n])
        second = chain.run(x[n:])
        print(f"  // {name}: second[0..7], weighted sum")
        print("  ", second[:8], weighted_sum(y + second))


if __name__ == "__main__":
    main()
