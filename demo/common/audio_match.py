"""Finds recorded audio in the audio it was made from, with numpy: WAV files
read, bands cut out of spectra, the lag and the correlation of the best
match, per window or over a whole recording, tone powers by Goertzel
filters, and a recording brought to another rate by its spectrum."""
import wave

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
        return w.getframerate(), x.reshape(-1, w.getnchannels())[:, 0]


def fast_size(n):
    """A transform size of at least |n| that the FFT takes quickly: a
    recording's own length can have large prime factors, which makes one
    transform of a few seconds of audio take the better part of a second."""
    return 1 << max(0, n - 1).bit_length()


def band(x, rate, low, high):
    size = fast_size(len(x))
    spectrum = np.fft.rfft(x, size)
    f = np.fft.rfftfreq(size, 1.0 / rate)
    spectrum[(f < low) | (f > high)] = 0
    return np.fft.irfft(spectrum, size)[:len(x)]


def best_lag(x, y, max_lag):
    """The lag (y late) of the cross-correlation peak and the normalised
    correlation there."""
    n = fast_size(len(x) + len(y))
    xc = np.fft.irfft(np.fft.rfft(y, n) * np.conj(np.fft.rfft(x, n)), n)
    lag = int(np.argmax(xc[:max_lag + 1]))
    a, b = x[:len(y) - lag], y[lag:lag + len(x)]
    m = min(len(a), len(b))
    a, b = a[:m], b[:m]
    return lag, float(np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b)))


def goertzel_blocks(x, rate, freqs, block):
    """Per block, the power at each frequency over the block's energy."""
    n = len(x) // block
    out = np.zeros((n, len(freqs)))
    t = np.arange(block)
    for k, f in enumerate(freqs):
        c = np.exp(-2j * np.pi * f * t / rate)
        for i in range(n):
            seg = x[i * block:(i + 1) * block]
            energy = np.dot(seg, seg) + 1e-9
            out[i, k] = 2.0 * abs(np.dot(seg, c)) ** 2 / block / energy
    return out


def windowed_correlation(x, y, lag, rate, skip, window_ms=250, spoiled=0):
    """The correlation of y against x in windows of |window_ms| where x speaks,
    each at its best lag within 40 ms of |lag|, weighted by x's energy: the
    gain control's slow changes of the microphone volume do not count, and
    a delay that a lost device period shifted is followed. Windows that
    overlap one of the |skip| spans (s) are left out, and so are the
    |spoiled| windows that correlate worst: a device period lost on a busy
    machine (silence played, or audio dropped before it was sent) spoils
    the window it falls in. Also the number of windows whose delay differs
    from |lag| by more than 2 ms."""
    size = rate * window_ms // 1000
    reach = rate * 40 // 1000
    shifted = 0
    starts = range(reach, len(x) - size, size)
    energies = [np.dot(x[s:s + size], x[s:s + size]) for s in starts]
    floor = 0.1 * np.mean(energies)
    windows = []
    for k, s in enumerate(starts):
        if energies[k] < floor or any(s < b * rate and s + size > a * rate for a, b in skip):
            continue
        a = x[s:s + size]
        b = y[s + lag - reach:s + lag + size + reach]
        if len(b) < size + 2 * reach:
            break
        n = fast_size(len(a) + len(b))
        xc = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)[:len(b) - len(a) + 1]
        best = int(np.argmax(xc))
        b = b[best:best + size]
        if abs(best - reach) > rate // 500:
            shifted += 1
        windows.append((np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-9), energies[k]))
    windows.sort()
    kept = windows[min(spoiled, max(len(windows) - 1, 0)):]
    weight = sum(e for _, e in kept)
    return (sum(c * e for c, e in kept) / weight if weight else 0.0), shifted


def window_lags(x, y, rate, max_lag):
    """(start, lag, correlation) of each quarter second of y that carries
    speech, at the lag (0..max_lag, y late) where it matches x best."""
    w = rate // 4
    loud = 0.05 * np.max(np.abs(y))
    out = []
    for start in range(max_lag, len(y) - w, w):
        seg = y[start:start + w]
        if np.max(np.abs(seg)) < loud or start - max_lag + w > len(x):
            continue
        ref = x[max(0, start - max_lag):start + w]
        # A power of two: the pieces' own lengths can make a slow transform.
        n = 1 << (len(ref) + w).bit_length()
        xc = np.fft.irfft(np.fft.rfft(ref, n) * np.conj(np.fft.rfft(seg, n)), n)[:len(ref) - w + 1]
        energy = np.convolve(ref * ref, np.ones(w), "valid")
        norm = xc / np.sqrt(np.maximum(energy, 1e-9) * np.dot(seg, seg))
        k = int(np.argmax(norm))
        out.append((start, start - (max(0, start - max_lag) + k), float(norm[k])))
    return out


def to_rate(x, rate, target):
    """|x| at |target| Hz, its spectrum cut or padded (rates in whole
    ratios)."""
    n = len(x) * target // rate
    spectrum = np.fft.rfft(x)
    resized = np.zeros(n // 2 + 1, dtype=complex)
    m = min(len(spectrum), len(resized))
    resized[:m] = spectrum[:m]
    return np.fft.irfft(resized, n) * (n / len(x))
