#!/usr/bin/env python3
"""Checks kitsession: the stand-in "H263" between two kit media sessions on
loopback, clean, with 3 % loss each way and with NACK-driven retransmissions
on the secondary SSRC; the PSNR of one delivered frame against its source,
recomputed with numpy from the dumped planes; the RTP, RTX, NACK and FIR
packets read back from a capture by tshark (without it those checks are
left out and the check ends skipped)."""
import os
import re
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
import testneeds  # noqa: E402


# Each run's own bound: three of them end, with what they said, before
# CTest's (600 s) would end the check without a word.
RUN_SECONDS = 180


def run(demo, mode, extra, log=None, frames=300):
    env = dict(os.environ)
    if log is not None:
        env['KITSESSION_LOG'] = log
    command = [demo, mode, '--frames', str(frames)] + extra
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=RUN_SECONDS,
                             env=env)
    except subprocess.TimeoutExpired as e:
        # What it said so far, as a failed run's.
        said = e.stdout.decode(errors='replace') if isinstance(e.stdout, bytes) else e.stdout
        told = e.stderr.decode(errors='replace') if isinstance(e.stderr, bytes) else e.stderr
        out = subprocess.CompletedProcess(command, -1, said or '',
                                          (told or '') + '\n%s: not done after %d s' %
                                          (mode, RUN_SECONDS))
    values = {}
    for line in out.stdout.splitlines():
        words = line.split()
        for i in range(len(words) - 1):
            if re.fullmatch(r'[a-z_]+', words[i]) and re.fullmatch(r'-?[0-9.]+', words[i + 1]):
                values.setdefault(words[0] + '.' + words[i], float(words[i + 1]))
    return out, values


def main():
    demo = sys.argv[1]
    failures = []
    dissect = testneeds.have_tools('the SSRC checks of the retransmission capture', 'tshark')

    def need(cond, what):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as d:
        os.environ['VESK_HOME'] = d
        clean, c = run(demo, 'clean', ['--dump', d])
        print(clean.stdout)
        need(clean.returncode == 0, 'clean run failed: ' + clean.stderr[-400:])
        need(c.get('decoded.decoded', 0) >= 290, 'clean: fewer than 290 of 300 frames decoded')
        need(c.get('decoded.psnr', 0) >= 30, 'clean: PSNR under 30 dB')
        need(c.get('decoded.out_of_order', 1) == 0, 'clean: frames out of order')
        need(c.get('sender.nacks', 1) == 0, 'clean: NACKs without loss')
        need(c.get('send.sent', 0) > 0 and c.get('send.offered', 0) > 0, 'clean: no send rates')
        need(0 < c.get('send.target', 0) <= 1000000 and c.get('send.available', 0) <= 1000000,
             'clean: the target or the shaper rate is not within the 1 Mbit/s maximum')
        delivered = numpy.fromfile(os.path.join(d, 'delivered.y'), dtype=numpy.uint8)
        source = numpy.fromfile(os.path.join(d, 'source.y'), dtype=numpy.uint8)
        need(delivered.size == 640 * 480 and source.size == delivered.size, 'dumped planes')
        if delivered.size == source.size == 640 * 480:
            a = delivered.reshape(480, 640)[32:].astype(numpy.float64)
            b = source.reshape(480, 640)[32:].astype(numpy.float64)
            mse = numpy.mean((a - b) ** 2)
            psnr = 99.0 if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)
            dumped = re.search(r'dumped frame \d+ psnr ([0-9.]+)', clean.stdout)
            need(dumped is not None and abs(float(dumped.group(1)) - psnr) < 0.05,
                 'the demo\'s PSNR %s differs from numpy\'s %.2f' %
                 (dumped.group(1) if dumped else None, psnr))
        loss, l = run(demo, 'loss', [], log='info')
        print(loss.stdout)
        need(loss.returncode == 0, 'loss run failed: ' + loss.stderr[-400:])
        # Every stand-in frame is intra, so a FIR that finds slices of one
        # still in the paced queue is rightly ignored; on a loaded machine
        # all of them may. Either answer shows the request reached the sender.
        ignored = len(re.findall(r'Ignoring FIR Request ssrc:\d+ seq:\d+: \d+ Intra slices already '
                                 r'queued for source', loss.stderr))
        need(l.get('receiver.intra', 0) > 0, 'loss: no intra frame requested')
        need(l.get('sender.firs', 0) + ignored > 0, 'loss: no FIR reached the sender')
        print('loss: %d FIRs acted on, %d ignored for queued intra slices' %
              (l.get('sender.firs', 0), ignored))
        need(l.get('decoded.decoded', 300) < 300, 'loss: every frame arrived')
        pcap = os.path.join(d, 'rtx.pcap')
        # Every stand-in frame starts a stream, so the sender rightly ignores
        # a NACK that comes after it has begun the next frame. At 30 frames a
        # second that leaves a NACK a few tens of milliseconds, which a loaded
        # two-core machine's wake-ups take whole (the sanitizer build there
        # measured round trips of 350-800 ms and honoured none of 8693 NACKs
        # in 600 frames); at 10 frames a second a NACK has about 100 ms, and
        # the session a third of the work.
        rtx, r = run(demo, 'rtx', ['--pcap', pcap, '--fps', '10'], log='info', frames=300)
        print(rtx.stdout)
        need(rtx.returncode == 0, 'rtx run failed: ' + rtx.stderr[-400:])
        need(r.get('sender.nacks', 0) > 0, 'rtx: no NACK received')
        need(r.get('sender.retransmitted', 0) > 0, 'rtx: nothing retransmitted')
        need(r.get('receiver.new_nacks', 0) > 0, 'rtx: no NACK sent')
        # A retransmission reached the receiver when it took the place of a
        # packet it had NACKed; one it refused (its payload type not the one
        # associated with the decoder's) mends nothing. The raw packet count
        # shows neither: it counts refused retransmissions too. Whether a
        # mended packet completes its frame depends on time, so the frame
        # count is printed, not compared.
        refused = re.findall(r'has unsupported payload type \d+ for secondary source', rtx.stderr)
        mended = len(re.findall(r'Cleared NACK request for packet \d+ of source 1111', rtx.stderr))
        need(not refused, 'rtx: %d retransmissions refused by the receiver' % len(refused))
        need(mended > 0, 'rtx: no retransmission reached the receiver')
        print('rtx: %d NACKed packets mended by retransmissions' % mended)
        if dissect:
            fields = subprocess.run(
                ['tshark', '-r', pcap, '-d', 'udp.port==1-65535,rtp', '-T', 'fields', '-e',
                 'rtp.ssrc', '-e', 'rtp.p_type', '-e', 'rtcp.pt', '-e', 'rtcp.rtpfb.fmt',
                 '-e', 'rtcp.psfb.fmt'],
                capture_output=True, text=True, timeout=60).stdout
            need('0x00000458' in fields, 'tshark: no RTP on SSRC 1112 (RTX)')
            need('0x00000457' in fields, 'tshark: no RTP on SSRC 1111')
    if failures:
        print('FAILED:\n  ' + '\n  '.join(failures))
        return 1
    status = testneeds.outcome()
    if status == 0:
        print('kitsession: ok')
    return status


if __name__ == '__main__':
    sys.exit(main())
