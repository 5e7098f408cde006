#!/usr/bin/python3
# Checks a kitwire run with independent tools: text2pcap turns its hex dumps
# into one pcap (mergecap joins the sent and received streams), tshark
# dissects every RTP packet (profile 0xBEDE, elements 6 and 7 with their
# bytes, which are compared with what the sender put in), and the loss event
# rate is recomputed from the printed loss intervals with RFC 5348's weights.
#
#   kitwire_check.py path/to/kitwire workdir
import os
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
out = subprocess.run([tool, '--out', work, '--seed', '7'], check=True, capture_output=True,
                     text=True).stdout
lines = [l.split() for l in out.splitlines()]
fields = {l[0]: l[1:] for l in lines}

pcaps = []
for name, ports in (('sent', '5004,5006'), ('received', '6004,6006')):
    pcap = os.path.join(work, name + '.pcap')
    subprocess.run(['text2pcap', '-q', '-u', ports, os.path.join(work, 'kitwire_%s.txt' % name),
                    pcap], check=True)
    pcaps.append(pcap)
both = os.path.join(work, 'kitwire.pcap')
subprocess.run(['mergecap', '-w', both] + pcaps, check=True)
dissected = subprocess.run(
    ['tshark', '-r', both, '-d', 'udp.port==5004,rtp', '-d', 'udp.port==6004,rtp', '-T', 'fields',
     '-e', 'udp.srcport', '-e', 'rtp.seq', '-e', 'rtp.ext.profile', '-e', 'rtp.hdr_ext',
     '-e', 'rtp.ext.rfc5285.id', '-e', 'rtp.ext.rfc5285.data'],
    check=True, capture_output=True, text=True).stdout.splitlines()
rows = [r.split('\t') for r in dissected if r.strip()]
sent = [r for r in rows if r[0] == '5004']
received = [r for r in rows if r[0] == '6004']
count = int(fields['received'][1])
dropped = int(fields['received'][3])
assert len(sent) == count, (len(sent), count)
assert len(received) == count - dropped, (len(received), count - dropped)
for r in rows:
    assert r[2] == '0xbede', r
    assert r[4] == '6,7', r
    tfrc, seq = r[5].split(',')
    index = (int(r[1]) - 65000) % 65536
    # TFRC: round trip 40,000 us, send time 10,000 us per packet; the
    # session sequence number runs from 0xFFFF00 over its wrap.
    assert tfrc == '%06x%08x' % (40000, index * 10000), r
    assert seq == '%06x' % ((0xFFFF00 + index) & 0xFFFFFF), r

# RFC 5348 5.4: the mean loss interval over the newest eight, with and
# without the open one.
intervals = [int(v) for v in fields['intervals']]
weights = [1, 1, 1, 1, 0.8, 0.6, 0.4, 0.2]
k = min(len(intervals) - 1, 8)
assert k >= 1, intervals
i_tot0 = sum(intervals[i] * weights[i] for i in range(k))
i_tot1 = sum(intervals[i + 1] * weights[i] for i in range(k))
w_tot = sum(weights[:k])
p = 1.0 / (max(i_tot0, i_tot1) / w_tot)
printed = int(fields['loss_event_rate'][0]) / 2.0**32
assert abs(printed - p) <= 1e-6 * max(p, 1e-9) + 2.0**-31, (printed, p)
nacks = [l for l in lines if l[0] == 'nack']
assert nacks, 'no NACK messages'
print('kitwire: %d sent, %d received, %d NACK messages, loss event rate %.6f (oracle %.6f)' %
      (len(sent), len(received), len(nacks), printed, p))
