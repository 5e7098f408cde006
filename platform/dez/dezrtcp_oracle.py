#!/usr/bin/python3
"""Reception statistics of an RTP arrival log, computed independently.

Input lines: "p <seq> <rtp ts> <arrival ns> <clock rate>" for a received
packet, "r" for a report. For every report it prints
"<extended highest> <cumulative lost> <fraction lost> <jitter>", following
the sequence-number rules, loss and interarrival jitter formulas of RFC 3550
(appendix A.1, A.3, A.8; the jitter as a real number, truncated)."""

import sys

MAX_DROPOUT = 3000
MAX_MISORDER = 100
SEQ_MOD = 1 << 16


def main():
    started = False
    max_seq = cycles = base = received = 0
    bad_seq = SEQ_MOD + 1
    expected_prior = received_prior = 0
    transit = None
    jitter = 0.0
    out = []
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        if f[0] == "p":
            seq, ts, arrival, clock = int(f[1]), int(f[2]), int(f[3]), int(f[4])
            if not started:
                started, base, max_seq, cycles, received = True, seq, seq, 0, 0
                expected_prior = received_prior = 0
            else:
                delta = (seq - max_seq) % SEQ_MOD
                if delta < MAX_DROPOUT:
                    if seq < max_seq:
                        cycles += SEQ_MOD
                    max_seq = seq
                elif delta <= SEQ_MOD - MAX_MISORDER:
                    if seq == bad_seq:
                        started, base, max_seq, cycles, received = True, seq, seq, 0, 0
                        expected_prior = received_prior = 0
                    else:
                        bad_seq = (seq + 1) % SEQ_MOD
                        continue
            received += 1
            units = (arrival * clock // 1000000000) % (1 << 32)
            t = (units - ts) % (1 << 32)
            if transit is not None:
                d = (t - transit) % (1 << 32)
                if d >= 1 << 31:
                    d -= 1 << 32
                jitter += (abs(d) - jitter) / 16.0
            transit = t
        else:
            extended = cycles + max_seq
            expected = extended - base + 1
            lost = expected - received
            e_int = expected - expected_prior
            r_int = received - received_prior
            expected_prior, received_prior = expected, received
            l_int = e_int - r_int
            fraction = 0 if e_int == 0 or l_int <= 0 else min(255, (l_int << 8) // e_int)
            out.append("%d %d %d %d" % (extended, lost, fraction, int(jitter)))
    print("\n".join(out))


main()
