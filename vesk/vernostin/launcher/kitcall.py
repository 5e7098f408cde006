"""The kit call between two helpers (twohelpers.py --kit): the link fixture
that puts A's kit sends over an emulated link, and the measures over what
the call left: A's log (the link's start, the bandwidth statistics lines,
the encoder's target), the kit connection's RTCP in the capture, and the
frames B saved, each placed on the link's trace.
"""

import json
import os
import re


def write_link_fixture(folder, link):
    """The link fixture and its rate trace in |folder|; returns the
    fixture's path."""
    trace = os.path.join(folder, 'link-trace.txt')
    with open(trace, 'w') as f:
        f.write('# ms kbit/s\n')
        for at_ms, kbps in link['steps']:
            f.write('%d %d\n' % (at_ms, kbps))
    path = os.path.join(folder, 'link.json')
    with open(path, 'w') as f:
        json.dump({'rate_trace': os.path.basename(trace), 'delay_ms': link['delay_ms'],
                   'loss': link['loss'], 'seed': link['seed'],
                   'queue_bytes': link['queue_bytes']}, f)
    return path


# --- A's log ----------------------------------------------------------------

# Log lines start with the process's clock, "[seconds:milliseconds] ", and
# the writing thread's id.
_PREFIX = r'\[(\d+):(\d{3})\] (?:\[\w+\] )?'
LINK_START = re.compile(_PREFIX + r'Kit link started at (\d+) ns monotonic')
LINK_STOP = re.compile(r'Kit link stopped: (\d+) packets sent, (\d+) delivered, (\d+) lost, '
                       r'(\d+) dropped at the full queue')
STATISTICS = re.compile(_PREFIX + r'DezClientBw: \nAudio: (.*)\nVideo: (.*)\nData : (.*)\n'
                        r'Total: (.*)')
BIT_RATE = re.compile(_PREFIX + r'DezClientBitRate: Bit rate set to +(\d+) (?:kbps )?\(out of '
                      r'+(\d+)(?: kbps)?\) on source (\d+) \[(\w*)\]')
LAYERS = re.compile(_PREFIX + r'DezH264SvcDecoderPlugIn: (?:I|TL0) frame of source \d+ has '
                    r'(?:decoded )?\d+ layers; setting (\d+) layers active \(was (\d+)\)')
FIELD = re.compile(r'([A-Za-z][\w-]*) +(\d+)')
DISPLAYING = re.compile(r'DezH264SvcDecoderPlugIn: Displaying (?:interpolated )?level \w frame from '
                        r'source (\d+) with timestamp (\d+) at monotonic time [\d.]+: (\d+) layers '
                        r'decoded, (\d+) rendered')
SENT = re.compile(r'DezClientSender: Sent \d+ byte payload, seq=(\d+), ts=(\d+),')
SHAPER_DROPPED = re.compile(r'DezClientSender: Shaper dropped RTP packet seq (\d+) \(realseq \d+\) '
                            r'ssrc (\d+):')
RENDERED = re.compile(r'Changed rendered resolution of ssrc (\d+) to (\d+)x(\d+)')
REPORT = re.compile(r'Sending (\["jmidata",.*\]) to \S+$', re.M)
UNKNOWN_KBPS = 0xFFFFFFFF // 1000  # an estimate not yet made, as the lines print it


def _seconds(sec, ms):
    return int(sec) + int(ms) / 1000.0


def link_start(text):
    """(log seconds, CLOCK_MONOTONIC ns) of the link's first packet, or
    None."""
    m = LINK_START.search(text)
    return (_seconds(m.group(1), m.group(2)), int(m.group(3))) if m else None


def layer_changes(text):
    """(log seconds, layers active, layers before) of each change of the
    scalable decoder's active layers."""
    return [(_seconds(m.group(1), m.group(2)), int(m.group(3)), int(m.group(4)))
            for m in LAYERS.finditer(text)]


def displayed(text, ssrc):
    """(RTP time stamp, layers decoded, layers rendered) of every picture the
    scalable decoder showed of source |ssrc|."""
    return [(int(m.group(2)), int(m.group(3)), int(m.group(4))) for m in DISPLAYING.finditer(text)
            if int(m.group(1)) == ssrc]


def shaper_dropped(text, ssrc):
    """The RTP time stamps of the pictures of source |ssrc| of which the
    sender's rate shaper dropped a packet (in the sender's log |text|)."""
    stamps = {int(m.group(1)): int(m.group(2)) for m in SENT.finditer(text)}
    return {stamps[int(m.group(1))] for m in SHAPER_DROPPED.finditer(text)
            if int(m.group(2)) == ssrc and int(m.group(1)) in stamps}


def rendered_sizes(text, ssrc):
    """(width, height) of each change of the size the video channel renders
    source |ssrc| at."""
    return [(int(m.group(2)), int(m.group(3))) for m in RENDERED.finditer(text)
            if int(m.group(1)) == ssrc]


def receive_rates(output, sid, ssrc):
    """(received, decoded, shown) frames a second of the video receiver of
    |ssrc| in each "jmidata" report of call |sid| a helper sent its page."""
    rates = []
    for m in REPORT.finditer(output):
        report = json.loads(m.group(1))
        if report[2] != sid:
            continue
        for channel in report[4]:
            rates += [(r['rfps'], r['dfps'], r['fps']) for r in channel
                      if r.get('t') == 'r' and r.get('s') == ssrc and 'rfps' in r]
    return rates


def protected_packets(path):
    """The CRC-32 of every packet a helper's SRTP send check wrote down."""
    try:
        with open(path) as f:
            return {int(fields[4], 16) for fields in (line.split() for line in f)
                    if len(fields) == 5}
    except OSError:
        return set()


def link_counts(text):
    """{sent, delivered, lost, dropped} of the stopped link, or None."""
    m = LINK_STOP.search(text)
    return dict(zip(('sent', 'delivered', 'lost', 'dropped'), map(int, m.groups()))) if m else None


def statistics(text, start):
    """The bandwidth statistics lines: {'t': seconds on the trace, 'audio',
    'video', 'data', 'total': {field: kbit/s or count}}."""
    rows = []
    for m in STATISTICS.finditer(text):
        row = {'t': _seconds(m.group(1), m.group(2)) - start}
        for name, part in zip(('audio', 'video', 'data', 'total'), m.groups()[2:]):
            row[name] = {k: int(v) for k, v in FIELD.findall(part)}
        rows.append(row)
    return rows


def bit_rates(text, start):
    """(seconds on the trace, kbit/s) of the encoder targets set (the kit
    carries the call's video only)."""
    return [(_seconds(m.group(1), m.group(2)) - start, int(m.group(3)))
            for m in BIT_RATE.finditer(text)]


def steps_of(link, end_s):
    """(start s, end s, kbit/s) of each step of the trace, the last ending
    at |end_s|."""
    steps = link['steps']
    out = []
    for i, (at_ms, kbps) in enumerate(steps):
        stop = steps[i + 1][0] / 1000.0 if i + 1 < len(steps) else end_s
        out.append((at_ms / 1000.0, stop, kbps))
    return out


# --- RTCP -------------------------------------------------------------------

def rtcp_parts(packet):
    """(packet type, format, bytes) of each RTCP packet of a compound
    packet; empty when it is not RTCP."""
    parts = []
    at = 0
    while at + 4 <= len(packet):
        if packet[at] >> 6 != 2 or not 192 <= packet[at + 1] <= 223:
            break
        length = (int.from_bytes(packet[at + 2:at + 4], 'big') + 1) * 4
        if at + length > len(packet):
            break
        parts.append((packet[at + 1], packet[at] & 0x1F, packet[at:at + length]))
        at += length
    return parts


def is_aba_feedback(part):
    """An ABAFB: payload-specific feedback of format 15 whose feedback
    starts with the vendor bytes 0x56 0x79."""
    ptype, fmt, data = part
    return ptype == 206 and fmt == 15 and data[12:14] == b'\x56\x79'
