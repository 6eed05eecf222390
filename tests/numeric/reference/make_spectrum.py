#!/usr/bin/python3
"""Reference Blackman-Tukey densities from a direct numpy implementation.

Autocorrelations are plain lag sums (numpy.correlate) rather than FFTs, and
the lag window is the autocorrelation of the exact Blackman window
(coefficients 7938, 9240, 1430 over 18608) normalised to 1 at lag 0. The
density is |FFT| of the lag-windowed two-sided autocorrelation, zero-padded
to nfft, over the sample rate, at bins 0 ... nfft/2.

Writes spectrum_reference.txt: one matrix per line, "name rows cols values";
"settings_i" holds sample rate, window duration and requested frequencies.
Run with Debian's python: /usr/bin/python3 make_spectrum.py
"""
import math

import numpy as np

from reference_io import line, write_reference


def blackman(n):
    i = np.arange(n)
    return (7938 - 9240 * np.cos(2 * np.pi * i / (n - 1)) + 1430 * np.cos(4 * np.pi * i / (n - 1))) / 18608


def next_pow2(v):
    return 0 if v < 1 else 2 ** math.ceil(math.log2(v))


def blackman_tukey(signal, fs, duration, nfreq):
    n = len(signal)
    x = signal - signal.mean()
    t = math.floor(2 * duration * fs + 0.5)
    lags = t + 1 if t + 1 < 2 * n else 2 * n - 1
    if lags % 2 == 0:
        lags += 1
    m = (lags + 1) // 2
    w = blackman(m)
    c = np.correlate(w, w, "full")[m - 1:]
    c = c / c[0]
    lag_window = np.concatenate([c[:0:-1], c])
    r = np.correlate(x, x, "full")[n - 1:] / n
    s = np.concatenate([r[m - 1:0:-1], r[:m]])
    nfft = next_pow2(2 * nfreq - 2)
    if lags > nfft:
        nfft = next_pow2(lags)
    k = nfft // 2 + 1
    density = np.abs(np.fft.fft(s * lag_window, nfft))[:k] / fs
    return np.arange(k) * fs / nfft, density


def main():
    rng = np.random.default_rng(4131)
    cases = [
        (rng.normal(size=1000), 128.0, 2.0, 513),
        (rng.normal(size=100) + 5.0, 128.0, 2.0, 129),
        (np.cumsum(rng.normal(size=50)), 10.0, 0.25, 1),
        (np.sin(2 * np.pi * 7.3 * np.arange(300) / 100.0) + 0.1 * rng.normal(size=300), 100.0, 1.5, 2048),
    ]
    out = []
    for i, (signal, fs, duration, nfreq) in enumerate(cases):
        frequencies, density = blackman_tukey(signal, fs, duration, nfreq)
        out.append(line("signal_%d" % i, signal))
        out.append(line("settings_%d" % i, [fs, duration, nfreq]))
        out.append(line("frequencies_%d" % i, frequencies))
        out.append(line("density_%d" % i, density))
    write_reference("spectrum_reference.txt", out)


if __name__ == "__main__":
    main()
