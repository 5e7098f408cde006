#!/usr/bin/python3
"""Writes a C++ source file holding one designed table of 256 int16 values
drawn from a normal distribution: the first entries are given, the others are
seeded Gaussian draws moved and scaled so that the whole table has the stated
mean and standard deviation (population form).

Run:
  /usr/bin/python3 gen_gaussian_table.py --out FILE --include HEADER \\
      --symbol NAME --seed N --mean M --std S --first a,b,c...
  /usr/bin/python3 gen_gaussian_table.py --check FILE

The arguments are written into the file's second line; --check reads them
back, makes the table again and compares the file with it."""

import argparse
import io
import math
import random
import shlex
import sys

SIZE = 256
MARK = "// Made by: gen_gaussian_table.py "


def gaussians(seed, count):
    # Box-Muller over Random.random(), whose sequence is fixed for a seed.
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        u1 = 1.0 - rng.random()
        u2 = rng.random()
        r = math.sqrt(-2.0 * math.log(u1))
        out.append(r * math.cos(2 * math.pi * u2))
        out.append(r * math.sin(2 * math.pi * u2))
    return out[:count]


def design(seed, mean, std, first):
    rest = SIZE - len(first)
    z = gaussians(seed, rest)
    zm = sum(z) / rest
    zs = math.sqrt(sum((v - zm) ** 2 for v in z) / rest)
    z = [(v - zm) / zs for v in z]
    # The free entries get mean mf and deviation sf such that the whole
    # table has the target sum and sum of squares.
    total = SIZE * mean
    squares = SIZE * (std * std + mean * mean)
    mf = (total - sum(first)) / rest
    var_f = (squares - sum(v * v for v in first)) / rest - mf * mf
    if var_f <= 0:
        sys.exit("gen_gaussian_table: the given first entries leave no spread")
    sf = math.sqrt(var_f)
    values = list(first) + [max(-32768, min(32767, round(mf + sf * v))) for v in z]
    return values


def render(args, values):
    text = io.StringIO()
    text.write("// Generated: do not edit.\n")
    text.write(MARK + " ".join(shlex.quote(a) for a in (
        "--include", args.include, "--symbol", args.symbol, "--seed", str(args.seed),
        "--mean", repr(args.mean), "--std", repr(args.std),
        "--first", ",".join(str(v) for v in args.first))) + "\n")
    text.write("// %d normally distributed values; the first %d are given, the rest are\n"
               "// seeded draws set to a table mean of %g and a deviation of %g.\n"
               % (SIZE, len(args.first), args.mean, args.std))
    text.write('#include "%s"\n\n' % args.include)
    text.write("extern const int16_t %s[%d] = {\n" % (args.symbol, SIZE))
    for row in range(0, SIZE, 10):
        text.write("    " + ", ".join(str(v) for v in values[row:row + 10]) + ",\n")
    text.write("};\n")
    return text.getvalue()


def parse(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--out")
    p.add_argument("--check")
    p.add_argument("--include")
    p.add_argument("--symbol")
    p.add_argument("--seed", type=int)
    p.add_argument("--mean", type=float)
    p.add_argument("--std", type=float)
    p.add_argument("--first", type=lambda s: [int(v) for v in s.split(",")])
    return p.parse_args(argv)


def main():
    args = parse(sys.argv[1:])
    if args.check:
        with open(args.check) as f:
            lines = f.read().splitlines(True)
        if len(lines) < 2 or not lines[1].startswith(MARK):
            sys.exit("gen_gaussian_table: %s has no line of arguments" % args.check)
        made = parse(shlex.split(lines[1][len(MARK):]))
        expected = render(made, design(made.seed, made.mean, made.std, made.first))
        if "".join(lines) != expected:
            sys.exit("gen_gaussian_table: %s differs from what its arguments give" % args.check)
        print("gen_gaussian_table: %s is up to date" % args.check)
        return
    for name in ("out", "include", "symbol", "seed", "mean", "std", "first"):
        if getattr(args, name) is None:
            sys.exit("gen_gaussian_table: --%s is needed" % name)
    with open(args.out, "w") as f:
        f.write(render(args, design(args.seed, args.mean, args.std, args.first)))


if __name__ == "__main__":
    main()
