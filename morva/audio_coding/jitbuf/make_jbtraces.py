#!/usr/bin/python3
"""Writes the packet traces that the jitter-buffer tools, tests and
benchmarks share, and prints each one's ideal.

A trace has a line per 20 ms packet, in sequence order:
    seq send_ms arrival_ms
with "-" for the arrival of a lost packet; arrival order may differ from
sequence order. Each trace is 60 s (3000 packets), made from a fixed seed:

  clean    a constant 40 ms network delay
  jitter   3 % random loss, 0-30 ms of delay variation (packets keep order)
  bursty   5 % loss in bursts, 0-40 ms of delay variation, 5 % of the
           packets overtaken by one or two later ones
  spikes   0-5 ms of delay variation and a 300 ms delay spike every 5 to 9 s
           (the packets behind a spike arrive in a burst)

The ideal of a trace (numpy): the loss rate; the 95 % and 99.95 % quantiles
of the inter-arrival time in packets (measured as a jitter buffer sees it:
arrival order, the share of lost packets taken out, a reordered packet
counted late); D95 and D100, the least fixed delays beyond the fastest
packet's that keep 95 % and 100 % of the arrived packets in time.

Run: /usr/bin/python3 make_jbtraces.py [--out DIR] [--check]
(--check compares the committed traces with what the generator gives.)"""

import argparse
import os
import random
import sys

import numpy as np

PACKETS = 3000
PACKET_MS = 20
BASE_DELAY_MS = 40
NAMES = ("clean", "jitter", "bursty", "spikes")
HERE = os.path.dirname(os.path.abspath(__file__))


def in_order(delays):
    """Arrival times of packets sent every 20 ms with these delays (None:
    lost) when no packet overtakes the one before it."""
    out = []
    last = -1.0
    for i, d in enumerate(delays):
        if d is None:
            out.append(None)
            continue
        arrival = max(i * PACKET_MS + d, last)
        out.append(arrival)
        last = arrival
    return out


def clean(rng):
    return [i * PACKET_MS + BASE_DELAY_MS for i in range(PACKETS)]


def jitter(rng):
    delays = [None if rng.random() < 0.03 else BASE_DELAY_MS + rng.uniform(0, 30)
              for _ in range(PACKETS)]
    return in_order(delays)


def bursty(rng):
    # Two-state loss: 5 % of the time in the lossy state, bursts of three
    # packets on average.
    leave = 1.0 / 3.0
    enter = 0.05 / 0.95 * leave
    lossy = False
    delays = []
    for _ in range(PACKETS):
        lossy = (rng.random() >= leave) if lossy else (rng.random() < enter)
        delays.append(None if lossy else BASE_DELAY_MS + rng.uniform(0, 40))
    arrivals = in_order(delays)
    # 5 % of the packets are held back behind the next one or two.
    for i in range(PACKETS - 3):
        if arrivals[i] is None or rng.random() >= 0.05:
            continue
        later = [a for a in arrivals[i + 1:i + 3] if a is not None]
        if later:
            arrivals[i] = max(later) + rng.uniform(1, 10)
    return arrivals


def spikes(rng):
    delays = [BASE_DELAY_MS + rng.uniform(0, 5) for _ in range(PACKETS)]
    at = rng.randint(150, 300)
    while at < PACKETS:
        delays[at] += 300
        at += rng.randint(250, 450)
    return in_order(delays)


MAKERS = {"clean": (clean, 1), "jitter": (jitter, 2), "bursty": (bursty, 3), "spikes": (spikes, 4)}


def render(name):
    maker, seed = MAKERS[name]
    arrivals = maker(random.Random(seed))
    lines = []
    for seq, arrival in enumerate(arrivals):
        send = seq * PACKET_MS
        lines.append("%d %d %s\n" % (seq, send, "-" if arrival is None else str(int(round(arrival)))))
    return "".join(lines)


def read(path):
    """(seq, send_ms, arrival_ms or None) per line."""
    rows = []
    with open(path) as f:
        for line in f:
            seq, send, arrival = line.split()
            rows.append((int(seq), int(send), None if arrival == "-" else int(arrival)))
    return rows


def inter_arrivals(rows):
    """Inter-arrival times in packets as a jitter buffer measures them."""
    got = sorted((a, seq) for seq, _, a in rows if a is not None)
    iat = []
    for (a0, s0), (a1, s1) in zip(got, got[1:]):
        t = int((a1 - a0) // PACKET_MS)
        step = s1 - s0
        if step > 1:
            t -= min(t, step - 1)
        elif step < 0:
            t += -step + 1
        iat.append(min(t, 64))
    return np.array(iat)


def quantile(iat, tail):
    """The least B >= 1 with at most |tail| of the times above it."""
    for b in range(1, 65):
        if np.mean(iat > b) <= tail:
            return b
    return 64


def ideal(path):
    rows = read(path)
    arrived = [(s, a) for _, s, a in rows if a is not None]
    delay = np.array([a - s for s, a in arrived], float)
    delay -= delay.min()
    iat = inter_arrivals(rows)
    return {
        "loss": 1.0 - len(arrived) / len(rows),
        "iat95": quantile(iat, 0.05),
        "iat9995": quantile(iat, 0.0005),
        "d95": int(np.sort(delay)[int(np.ceil(0.95 * len(delay))) - 1]),
        "d100": int(delay.max()),
    }


def describe(name, values):
    return ("%s: loss %.4f iat95 %d iat9995 %d d95 %d d100 %d"
            % (name, values["loss"], values["iat95"], values["iat9995"], values["d95"],
               values["d100"]))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", default=os.path.join(HERE, "traces"))
    p.add_argument("--check", action="store_true")
    args = p.parse_args()
    if args.check:
        stale = []
        for name in NAMES:
            path = os.path.join(args.out, name + ".txt")
            if not os.path.exists(path) or open(path).read() != render(name):
                stale.append(path)
        if stale:
            sys.exit("make_jbtraces: not what the generator gives: " + " ".join(stale))
        print("make_jbtraces: %d traces up to date" % len(NAMES))
        return
    os.makedirs(args.out, exist_ok=True)
    for name in NAMES:
        path = os.path.join(args.out, name + ".txt")
        with open(path, "w") as f:
            f.write(render(name))
        print(describe(name, ideal(path)))


if __name__ == "__main__":
    main()
