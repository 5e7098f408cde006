#!/usr/bin/python3
"""End-to-end check of voicecall: espeak-ng speech (sox makes it 48 kHz
mono) plays on the virtual microphone, channel A of the voice engine adapter
sends it to channel B, whose playout the virtual speaker writes to out.wav;
the sound-clip engine's device writes clip.wav.

numpy: with PCMU the speaker's normalised cross-correlation with the speech
(300-3400 Hz, 250 ms windows weighted by the speech's energy, each at its
best delay within 40 ms, the windows that reach into the DTMF second left
out, and as many of the worst as the microphone and speaker lost device
periods) is at least 0.8. A PCMU run below that whose devices lost frames or
whose delay moved in some windows (the jitter buffer stretching the audio
for a late thread on a loaded machine) is repeated up to twice before it
counts. With G.722 the 4-7 kHz band of the
speaker holds the energy of the speech's band within 6 dB. tshark (over
text2pcap of the tool's RTP dump) shows DTMF 5 as RFC 4733 events of
payload type 126 with the end bit. The log shows B's ringback stopped by
A's first packet and the engine's traces as "Morva:" lines. clip.wav holds
the looping 1 kHz clip from one to three seconds and silence after. A
voice processor on A's send SSRC sees one block per 10 ms of audio and,
zeroing them, leaves B's speaker below -60 dBFS. Without espeak-ng, sox,
text2pcap or tshark the check is skipped (77).

    voicecall_check.py path/to/voicecall
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
import audio_match  # noqa: E402
import call_fixture  # noqa: E402
import lo_capture  # noqa: E402
import testneeds  # noqa: E402

SECONDS = 8
TEXT = ("The quick brown fox jumps over the lazy dog. A voice call runs between two "
        "media channels of one engine, and the speaker plays what the second one hears.")


def write_fixture(folder, speech):
    endpoint = {"period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "rate": call_fixture.RATE}
    spk = dict(endpoint, id="spk", name="Speakers", flow="render", channels=2,
               sink={"type": "wav", "path": os.path.join(folder, "out.wav")})
    clip = dict(endpoint, id="clip", name="Headset", flow="render", channels=2,
                sink={"type": "wav", "path": os.path.join(folder, "clip.wav")})
    mic = dict(endpoint, id="mic", name="Microphone", flow="capture", channels=1,
               source={"type": "wav", "path": speech, "loop": False})
    path = os.path.join(folder, "call.json")
    with open(path, "w") as f:
        json.dump({"endpoints": [spk, clip, mic],
                   # The engine's index -1 is the communications device (the
                   # call), -2 the console default (the sound clips).
                   "defaults": {"render": {"console": "clip", "communications": "spk"}}}, f)
    return path


def run(tool, folder, speech, args):
    dump = os.path.join(folder, "a_to_b.txt")
    cmd = [tool, "--fixture", write_fixture(folder, speech), "--seconds", str(SECONDS),
           "--rtp-dump", dump] + args
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        print(done.stdout, done.stderr[-3000:])
        raise SystemExit(f"{' '.join(cmd)} failed ({done.returncode})")
    _, out = audio_match.read_wav(os.path.join(folder, "out.wav"))
    return done.stdout, done.stderr, out, dump


def dbfs(x):
    return 20 * np.log10(np.sqrt(np.mean(x * x)) / 32768.0 + 1e-12)


def band_energy(x, rate, low, high):
    spectrum = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    return float(np.sum(spectrum[(f >= low) & (f <= high)]))


def aligned(x, y, rate, low, high):
    """x and y over the span they share at the lag of y behind x."""
    lag, _ = audio_match.best_lag(audio_match.band(x, rate, low, high),
                                  audio_match.band(y, rate, low, high), rate // 2)
    m = min(len(x), len(y) - lag)
    return x[:m], y[lag:lag + m], lag


def check_common(name, summary, log, failures):
    seconds = re.findall(r"^t=(\d+) .* B ssrc=1111 received=(\d+)/", summary, re.M)
    if len(seconds) < SECONDS - 1 or int(seconds[-1][1]) < 50 * (SECONDS - 2):
        failures.append(f"{name}: statistics lines {seconds}")
    if not re.search(r"Stopped ringback on channel \d+ due to incoming media", log):
        failures.append(f"{name}: B's ringback was not stopped by incoming media")
    morva = len(re.findall(r"Morva:", log))
    if morva == 0:
        failures.append(f"{name}: no engine traces in the log")
    print(f"{name}: {len(seconds)} statistics lines, {morva} engine trace lines")


def check_dtmf(name, dump, folder, failures):
    pcap = os.path.join(folder, "a_to_b.pcap")
    subprocess.run(["text2pcap", "-q", "-t", "%H:%M:%S.", "-u", "5004,6004", dump, pcap],
                   check=True)
    rows = lo_capture.tshark(pcap, ["-d", "udp.port==6004,rtp", "-o",
                                    "rtpevent.event_payload_type_value:126", "-Y", "rtpevent"],
                             ["rtp.p_type", "rtpevent.event_id", "rtpevent.end_of_event"])
    events = {r["rtpevent.event_id"] for r in rows}
    ends = [r for r in rows if r["rtpevent.end_of_event"] in ("1", "True")]
    print(f"{name}: {len(rows)} RFC 4733 packets, events {sorted(events)}, {len(ends)} with "
          f"the end bit, payload types {sorted({r['rtp.p_type'] for r in rows})}")
    if not rows or events != {"5"} or not ends or {r["rtp.p_type"] for r in rows} != {"126"}:
        failures.append(f"{name}: DTMF 5 not seen as telephone events")


def check_clip(folder, failures):
    rate, clip = audio_match.read_wav(os.path.join(folder, "clip.wav"))
    block = rate // 10
    tone = []
    for i in range(len(clip) // block):
        seg = clip[i * block:(i + 1) * block]
        p = audio_match.goertzel_blocks(seg, rate, [1000.0], block)[0, 0] if np.any(seg) else 0.0
        tone.append(p > 0.5 and dbfs(seg) > -40)
    tone = np.array(tone)
    playing = tone[13:28].mean() if len(tone) > 28 else 0.0
    after = tone[34:].mean() if len(tone) > 34 else 1.0
    print(f"clip: 1 kHz in {playing:.0%} of 1.3-2.8 s, in {after:.0%} after 3.4 s")
    if playing < 0.9 or after > 0.0:
        failures.append("the sound clip did not loop until it was stopped")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    testneeds.need_tools("espeak-ng", "sox", "text2pcap", "tshark")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        speech = call_fixture.make_speech(folder, TEXT)
        rate, x = audio_match.read_wav(speech)

        for attempt in range(3):
            summary, log, y, dump = run(tool, folder, speech, ["--codec", "PCMU"])
            xb, yb = audio_match.band(x, rate, 300, 3400), audio_match.band(y, rate, 300, 3400)
            lag, _ = audio_match.best_lag(xb, yb, rate // 2)
            lost = call_fixture.device_lost_frames(log)
            spoiled = call_fixture.lost_periods([lost.get("mic", 0), lost.get("spk", 0)])
            corr, shifted = audio_match.windowed_correlation(xb, yb, lag, rate, [(1.8, 2.6)],
                                                             spoiled=spoiled)
            print(f"PCMU: delay {1000.0 * lag / rate:.1f} ms, correlation {corr:.3f}, "
                  f"lost frames {lost}, {shifted} windows at another delay")
            if corr >= 0.8:
                break
            if sum(lost.values()) == 0 and shifted == 0:
                failures.append(f"PCMU: correlation {corr:.3f} below 0.8")
                break
            print("PCMU: the devices lost frames or the delay moved; run again")
        else:
            failures.append(f"PCMU: every run lost frames or moved its delay and correlated "
                            f"below 0.8 (load {os.getloadavg()[0]:.1f})")
        check_common("PCMU", summary, log, failures)
        check_dtmf("PCMU", dump, folder, failures)
        check_clip(folder, failures)
        xs, ys, _ = aligned(x, y, rate, 300, 3400)
        pcmu_high = 10 * np.log10(band_energy(ys, rate, 4000, 7000) /
                                  band_energy(xs, rate, 4000, 7000))

        summary, log, y, dump = run(tool, folder, speech, ["--codec", "G722"])
        check_common("G722", summary, log, failures)
        if "codec=G722" not in summary:
            failures.append("G722: A does not send G.722")
        xs, ys, _ = aligned(x, y, rate, 300, 7000)
        # The same span of the speech, DTMF second excluded, in both.
        keep = np.ones(len(xs), dtype=bool)
        keep[int(1.8 * rate):int(2.6 * rate)] = False
        high = 10 * np.log10(band_energy(ys[keep], rate, 4000, 7000) /
                             band_energy(xs[keep], rate, 4000, 7000))
        low = 10 * np.log10(band_energy(ys[keep], rate, 300, 3400) /
                            band_energy(xs[keep], rate, 300, 3400))
        print(f"G722: 4-7 kHz {high:+.1f} dB against the speech (300-3400 Hz {low:+.1f} dB); "
              f"PCMU had {pcmu_high:+.1f} dB")
        if abs(high - low) > 6.0:
            failures.append(f"G722: 4-7 kHz band {high - low:+.1f} dB off the speech's")

        summary, log, y, dump = run(tool, folder, speech, ["--codec", "PCMU", "--processor",
                                                           "zero"])
        m = re.search(r"processor blocks=(\d+) audio_ms=(\d+)", summary)
        blocks, audio_ms = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
        # B plays the DTMF event it receives; that second is left out.
        quiet = dbfs(np.concatenate([y[int(1.0 * rate):int(1.8 * rate)], y[int(2.6 * rate):]]))
        print(f"processor: {blocks} blocks for {audio_ms} ms of audio, speaker after 1 s "
              f"{quiet:.1f} dBFS (without the DTMF second)")
        if blocks == 0 or audio_ms != 10 * blocks or blocks < 80 * (SECONDS - 1):
            failures.append("the voice processor did not see one block per 10 ms")
        if quiet > -60:
            failures.append(f"zeroed blocks left B's speaker at {quiet:.1f} dBFS")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
