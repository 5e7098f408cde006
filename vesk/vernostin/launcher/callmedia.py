"""The devices and the measures of a call with voice and video between two
helpers (twohelpers.py --media): the fixtures each helper's virtual devices
read (a microphone WAV of spoken phrases, a speaker WAV sink, a camera clip
whose frames carry their numbers), and the numpy checks over what the other
side played and drew, placed in time by the instants the devices and
texturesink log on CLOCK_MONOTONIC.
"""

import json
import os
import re
import subprocess
import wave

import numpy as np

RATE = 16000           # the virtual microphone and speaker
LOOP_S = 8.0           # the microphone's phrases repeat with this period
MAX_DELAY_S = 2        # the longest mouth-to-ear delay searched for
WIDTH, HEIGHT, FPS = 640, 480, 30
TEXTURE = (640, 400)   # the frame the call sends: the clip cropped centrally
CLIP_S = 20
BAND_ROW, BAND_COL, BLOCK = 232, 192, 16   # 16 blocks carry the frame number
PHRASES = {
    0: ['the quick brown fox jumps over the lazy dog',
        'seven silver swans swim slowly south'],
    1: ['a journey of a thousand miles begins with one step',
        'bright yellow kites fly high above the hills'],
}


def speech(text, voice, scratch):
    """One phrase of espeak-ng at RATE, as float samples."""
    raw = os.path.join(scratch, 'phrase.wav')
    fixed = os.path.join(scratch, 'phrase16.wav')
    subprocess.run(['espeak-ng', '-v', voice, '-s', '160', '-w', raw, text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(['sox', raw, '-r', str(RATE), '-c', '1', '-b', '16', fixed], check=True)
    return read_wav(fixed)


def read_wav(path):
    with wave.open(path, 'rb') as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
        channels = w.getnchannels()
    data = data.reshape(-1, channels)[:, 0] if channels > 1 else data
    return data.astype(np.float64)


def write_wav(path, samples):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(samples), -32768, 32767).astype('<i2').tobytes())


def write_phrases(path, side, scratch):
    """Side 0 speaks in the first half of every LOOP_S period, side 1 in the
    second: silence while the other side speaks."""
    total = int(LOOP_S * RATE)
    out = np.zeros(total)
    half = total // 2
    at = (0 if side == 0 else half) + int(0.2 * RATE)
    limit = (half if side == 0 else total) - int(0.2 * RATE)
    for text in PHRASES[side]:
        samples = speech(text, 'en-us' if side == 0 else 'en', scratch)
        n = min(len(samples), limit - at)
        if n <= 0:
            break
        peak = np.max(np.abs(samples[:n])) or 1.0
        out[at:at + n] = samples[:n] * (12000.0 / peak)
        at += n + int(0.25 * RATE)
    write_wav(path, out)
    return out


def audio_fixture(path, mic_wav, spk_wav, buffer_ms):
    """The microphone plays the phrases in a loop; the speaker writes a WAV.
    Their device buffers hold |buffer_ms|: what a client thread may be late
    by before a period is lost."""
    with open(path, 'w') as f:
        json.dump({'endpoints': [
            {'id': 'spk', 'name': 'Call Speakers', 'flow': 'render', 'rate': RATE,
             'channels': 1, 'sink': {'type': 'wav', 'path': spk_wav}, 'buffer_ms': buffer_ms},
            {'id': 'mic', 'name': 'Call Microphone', 'flow': 'capture', 'rate': RATE,
             'channels': 1, 'source': {'type': 'wav', 'path': mic_wav, 'loop': True},
             'buffer_ms': buffer_ms}]}, f)


_RAMP = np.add.outer(np.arange(HEIGHT) // 2, np.arange(WIDTH)).astype(np.int32)
_TRIANGLE = (48 + np.abs(np.arange(320) - 160)).astype(np.uint8)


def clip_luma(n):
    """Frame |n|'s luma: a ramp moving 3 pixels a frame (a triangle wave, so
    no hard edge), its number as 16 blocks, black for a 0 bit, white for 1."""
    luma = _TRIANGLE[(_RAMP + 3 * n) % 320]
    for bit in range(16):
        on = (n >> (15 - bit)) & 1
        c = BAND_COL + bit * BLOCK
        luma[BAND_ROW:BAND_ROW + BLOCK, c:c + BLOCK] = 235 if on else 16
    return luma


def write_clip(path, seconds=CLIP_S):
    """The camera's Y4M clip: |seconds| at FPS, 640x480, mild colour."""
    cy, cx = np.mgrid[0:HEIGHT // 2, 0:WIDTH // 2]
    u = (128 + 24 * np.sin(cx / 40.0)).astype(np.uint8).tobytes()
    v = (128 + 24 * np.cos(cy / 30.0)).astype(np.uint8).tobytes()
    with open(path, 'wb') as f:
        f.write(b'YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n' % (WIDTH, HEIGHT, FPS))
        for n in range(seconds * FPS):
            f.write(b'FRAME\n' + clip_luma(n).tobytes() + u + v)


def camera_fixture(path, clip):
    with open(path, 'w') as f:
        json.dump({'cameras': [{'name': 'Call Camera', 'id': 'clip', 'y4m': clip}]}, f)


# --- the instants the helpers and texturesink log -------------------------

AUDIO_START = re.compile(r'virtual audio: "(\w+)" starts at (\d+) ns monotonic, file frame (\d+)')
CAMERA_LINE = re.compile(r'dez: camera "(\w+)" (?:frame (\d+) )?(captured|starts|stops) '
                         r'at (\d+) ns monotonic')


def device_clock(text):
    """{endpoint: [(ns, file frame)]}, camera events [(what, ns)] and
    {clip frame: [capture ns]} from a helper's output."""
    audio = {}
    for endpoint, ns, frame in AUDIO_START.findall(text):
        audio.setdefault(endpoint, []).append((int(ns), int(frame)))
    camera, captured = [], {}
    for _, frame, what, ns in CAMERA_LINE.findall(text):
        if what == 'captured':
            captured.setdefault(int(frame), []).append(int(ns))
        else:
            camera.append((what, int(ns)))
    return audio, camera, captured


SPEAKER_STREAM = re.compile(r'(?:virtual audio: "spk"|sound server: playback to "\w+") '
                            r'(starts|stops)(?: playing)? at (\d+) ns monotonic')


def speaker_streams(text):
    """[start ns, stop ns or None] of each speaker stream a helper's output
    tells of (the virtual speaker's or a sound server's), in order."""
    streams = []
    for what, ns in SPEAKER_STREAM.findall(text):
        if what == 'starts':
            streams.append([int(ns), None])
        elif streams and streams[-1][1] is None:
            streams[-1][1] = int(ns)
    return streams


def sink_updates(text):
    """(width, height, ns) of every texture update texturesink printed."""
    updates = []
    for line in text.splitlines():
        f = line.split()
        if len(f) == 10 and f[0] == 'update':
            updates.append((int(f[4]), int(f[5]), int(f[9])))
    return updates


# --- voice -----------------------------------------------------------------

def band(x, low, high):
    """|x| limited to [low, high] Hz; the transform runs over a power of two
    (zeros after |x|), which a long call's odd length would make slow."""
    size = 1 << max(0, int(np.ceil(np.log2(max(len(x), 1)))))
    spectrum = np.fft.rfft(x, size)
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    spectrum[(freqs < low) | (freqs > high)] = 0
    return np.fft.irfft(spectrum, size)[:len(x)]


def speaker_times(count, starts):
    """CLOCK_MONOTONIC ns of each speaker WAV sample: a stream's samples
    follow its start instant, from the file frame it started on."""
    times = np.zeros(count)
    starts = sorted(starts, key=lambda s: s[1])
    for i, (ns, frame) in enumerate(starts):
        end = starts[i + 1][1] if i + 1 < len(starts) else count
        idx = np.arange(frame, min(end, count))
        times[idx] = ns + (idx - frame) * 1e9 / RATE
    return times


def microphone_at(times, mic, starts):
    """What the (looping) microphone produced at each instant of |times|,
    NaN before it first started."""
    out = np.full(len(times), np.nan)
    starts = sorted(starts)
    for i, (ns, frame) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else float('inf')
        sel = (times >= ns) & (times < end)
        idx = (frame + np.floor((times[sel] - ns) * RATE / 1e9).astype(np.int64)) % len(mic)
        out[sel] = mic[idx]
    return out


def align(speaker, reference, max_lag):
    """The lag (samples, speaker behind the reference) of the normalised
    cross-correlation peak in [0, max_lag], with the peak. |reference| is
    the window followed by max_lag zeros; each lag's correlation is divided
    by the energy of the speaker's samples it covers, so that a louder
    stretch of speech at a wrong lag cannot outweigh the window's own."""
    n = len(speaker) + max_lag
    size = 1 << int(np.ceil(np.log2(n * 2)))
    corr = np.fft.irfft(np.fft.rfft(speaker, size) * np.conj(np.fft.rfft(reference, size)), size)
    step = len(reference) - max_lag
    energy = np.concatenate([[0.0], np.cumsum(np.asarray(speaker, dtype=np.float64) ** 2)])
    covered = energy[step:step + max_lag + 1] - energy[:max_lag + 1]
    lags = corr[:max_lag + 1] / np.sqrt(np.maximum(covered, 1.0))
    best = int(np.argmax(lags))
    shifted = reference[:len(reference) - best] if best else reference
    s = speaker[best:best + len(shifted)]
    norm = np.sqrt(np.dot(s, s) * np.dot(shifted, shifted)) or 1.0
    return best, float(np.dot(s, shifted[:len(s)]) / norm)


def call_signals(spk_wav, spk_starts, mic, mic_starts, window_ns):
    """The speaker's samples inside the call's window, what the other
    side's microphone produced at the same instants (0 before it ran) and
    those instants (CLOCK_MONOTONIC ns)."""
    played = read_wav(spk_wav)
    times = speaker_times(len(played), spk_starts)
    sel = (times >= window_ns[0]) & (times <= window_ns[1])
    reference = microphone_at(times[sel], mic, mic_starts)
    return played[sel], np.nan_to_num(reference), times[sel]


def explained_power(heard, reference, low, high, n=512):
    """The speaker's power in [low, high] Hz that a linear response to the
    reference explains, and the rest (Welch segments of |n| samples): the
    signal and noise after delay and per-band gain alignment."""
    window = np.hanning(n)
    sxy = sxx = syy = 0
    for at in range(0, len(reference) - n + 1, n // 2):
        x = np.fft.rfft(reference[at:at + n] * window)
        y = np.fft.rfft(heard[at:at + n] * window)
        sxy = sxy + y * np.conj(x)
        sxx = sxx + np.abs(x) ** 2
        syy = syy + np.abs(y) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    sel = (freqs >= low) & (freqs <= high)
    explained = np.abs(sxy[sel]) ** 2 / np.maximum(sxx[sel], 1e-9)
    return float(np.sum(explained)), float(np.sum(np.maximum(syy[sel] - explained, 0))), \
        float(np.sum(sxx[sel])), float(np.sum(syy[sel]))


def voice_measure(spk_wav, spk_starts, mic, mic_starts, window_ns, seconds=0.3):
    """The speaker WAV against the other side's microphone over the call's
    window, in windows of |seconds| that hold the other side's speech, each
    aligned on its own: the jitter buffer changes the delay between and
    within talk spurts (and a late playout thread on a loaded machine adds
    to it). Per window the normalised cross-correlation peak (300-3400 Hz),
    its delay and the SNR in 300-3400 Hz after delay and gain alignment (the
    gain per 31 Hz band: the codec path's response is not flat); their
    medians, the SNR pooled over all windows, and the 4-7 kHz level of the
    speaker against the source's, gain aligned as 300-3400 Hz (dB), pooled
    over the windows whose alignment holds (peak 0.7 or more; all of them
    when none does): a window taken while the delay moves compares the
    band with other speech."""
    heard, reference, instants = call_signals(spk_wav, spk_starts, mic, mic_starts, window_ns)
    r = band(reference, 300, 3400)
    h = band(heard, 300, 3400)
    step = int(seconds * RATE)
    # Lip sync may hold the voice back by up to 1.5 s behind late video.
    most = MAX_DELAY_S * RATE
    windows = []
    signal = noise = 0.0
    high = []  # per window: the source's high band at the low band's gain, the speaker's
    for at in range(0, len(h) - step - most, step):
        ref = r[at:at + step]
        if np.sqrt(np.mean(ref ** 2)) < 300:
            continue  # the other side's silence
        lag, _ = align(h[at:at + step + most], np.concatenate([ref, np.zeros(most)]), most)
        got = h[at + lag:at + lag + step]
        peak = float(np.dot(got, ref) / (np.sqrt(np.dot(got, got) * np.dot(ref, ref)) or 1.0))
        said, played = reference[at:at + step], heard[at + lag:at + lag + step]
        s, n, said_low, played_low = explained_power(played, said, 300, 3400)
        _, _, said_high, played_high = explained_power(played, said, 4000, 7000)
        signal += s
        noise += n
        # The high band against the source's at the low band's gain.
        high.append((peak, said_high * played_low / (said_low or 1e-9), played_high))
        windows.append({'peak': peak, 'delay_ms': lag * 1000.0 / RATE, 'at_ns': float(instants[at]),
                        'snr_db': float(10 * np.log10(max(s, 1e-9) / (n or 1e-9)))})
    if not windows:
        return None
    aligned = [w for w in high if w[0] >= 0.7] or high
    high_ref = sum(w[1] for w in aligned)
    high_heard = sum(w[2] for w in aligned)
    return {'windows': windows,
            'peak': float(np.median([w['peak'] for w in windows])),
            'delay_ms': float(np.median([w['delay_ms'] for w in windows])),
            'snr_db': float(np.median([w['snr_db'] for w in windows])),
            'pooled_snr_db': float(10 * np.log10(signal / (noise or 1e-9))),
            'high_band_db': float(10 * np.log10((high_heard or 1e-9) / (high_ref or 1e-9)))}


def late_windows(voice, margin_ms, skip=None, min_peak=0.0):
    """The windows of |voice| (voice_measure) whose delay is more than
    |margin_ms| over the call's own (the windows' median), leaving out those
    that start within |skip| (a CLOCK_MONOTONIC ns span, or None) and those
    whose correlation peak is below |min_peak| (their alignment is noise)."""
    return [w for w in voice['windows']
            if w['delay_ms'] > voice['delay_ms'] + margin_ms and w['peak'] >= min_peak and
            not (skip and skip[0] <= w['at_ns'] < skip[1])]


def phrase_measure(spk_wav, spk_starts, mic, mic_starts, window_ns):
    """Each whole phrase of the other side (its speech between pauses of
    0.1 s or more) aligned at one delay: the normalised correlation
    (300-3400 Hz) at that delay. A jitter buffer that stretches or skips
    within a phrase moves its later part off the delay of its start, which
    the 0.3 s windows of voice_measure() forgive. Returns the phrases'
    median correlation, their delays and how many there were (None when the
    window holds none)."""
    heard, reference, _ = call_signals(spk_wav, spk_starts, mic, mic_starts, window_ns)
    r = band(reference, 300, 3400)
    h = band(heard, 300, 3400)
    most = MAX_DELAY_S * RATE
    speaking = np.abs(reference) > 0
    # Runs of speech joined across gaps shorter than 0.1 s.
    edges = np.flatnonzero(np.diff(np.concatenate([[0], speaking.astype(np.int8), [0]])))
    runs = []
    for start, end in zip(edges[::2], edges[1::2]):
        if runs and start - runs[-1][1] < RATE // 10:
            runs[-1][1] = end
        else:
            runs.append([start, end])
    peaks, delays = [], []
    for start, end in runs:
        if end - start < RATE // 2 or end + most > len(h):
            continue
        ref = r[start:end]
        lag, _ = align(h[start:end + most], np.concatenate([ref, np.zeros(most)]), most)
        got = h[start + lag:end + lag]
        peaks.append(float(np.dot(got, ref) / (np.sqrt(np.dot(got, got) * np.dot(ref, ref)) or 1.0)))
        delays.append(lag * 1000.0 / RATE)
    if not peaks:
        return None
    return {'peak': float(np.median(peaks)), 'peaks': peaks, 'delays_ms': delays,
            'phrases': len(peaks)}


# --- video -----------------------------------------------------------------

def rgb_to_luma(rgb):
    """The studio-range luma a BT.601 conversion came from."""
    full = 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]
    return 16 + full * 219.0 / 255.0 * (255.0 / 253.0)


def band_number(luma, dark=60, light=190, size=TEXTURE):
    """The frame number the band of a texture of |size| (the clip cropped
    centrally) carries, or None when a block is neither black (mean at most
    |dark|) nor white (at least |light|)."""
    top = BAND_ROW - (HEIGHT - size[1]) // 2
    left = BAND_COL - (WIDTH - size[0]) // 2
    n = 0
    for bit in range(16):
        c = left + bit * BLOCK
        mean = luma[top + 4:top + BLOCK - 4, c + 4:c + BLOCK - 4].mean()
        if dark < mean < light:
            return None
        n = (n << 1) | (1 if mean >= light else 0)
    return n


def psnr_outside_watermark(luma, n, size=TEXTURE):
    """Luma PSNR of a texture of |size| against clip frame |n| cropped
    centrally, the 8x8 watermark patch (columns 8-15, rows h-16 to h-9)
    left out."""
    top = (HEIGHT - size[1]) // 2
    left = (WIDTH - size[0]) // 2
    want = clip_luma(n)[top:top + size[1], left:left + size[0]].astype(np.float64)
    mask = np.ones(want.shape, dtype=bool)
    h = size[1]
    mask[h - 16:h - 8, 8:16] = False
    err = (luma - want)[mask]
    mse = float(np.mean(err ** 2)) or 1e-9
    return 10 * np.log10(255.0 ** 2 / mse)


def chroma_spread(rgb):
    """How far from grey a texture is: the mean over its pixels of the
    larger distance of U and V (BT.601) from 128. A grey picture through
    4:2:0, VP8 and an integer RGB conversion stays below 1."""
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    u = -0.148 * r - 0.291 * g + 0.439 * b
    v = 0.439 * r - 0.368 * g - 0.071 * b
    return float(np.mean(np.maximum(np.abs(u), np.abs(v))))


def found_in(haystack, needles):
    """The |needles| (bytes objects of at least 8 bytes) that occur in
    |haystack|: candidates by their first 8 bytes at every offset, each then
    compared whole. As quick for thousands of needles as for one."""
    needles = set(needles)
    if len(haystack) < 8 or not needles:
        return {n for n in needles if n in haystack}
    wanted = np.array(sorted({int.from_bytes(n[:8], 'little') for n in needles}),
                      dtype=np.uint64)
    found = set()
    # The 8-byte words at the offsets k, k + 8, k + 16 ...
    for k in range(8):
        words = np.frombuffer(haystack, dtype='<u8', offset=k, count=(len(haystack) - k) // 8)
        at = np.minimum(np.searchsorted(wanted, words), len(wanted) - 1)
        for j in np.flatnonzero(wanted[at] == words):
            found |= {n for n in needles if haystack.startswith(n, k + 8 * int(j))}
    return found


def percentile(values, q):
    return float(np.percentile(np.array(values), q)) if values else float('nan')
