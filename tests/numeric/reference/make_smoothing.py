#!/usr/bin/python3
"""Reference values of the Savitzky-Golay, Gaussian and envelope smoothers.

Savitzky-Golay: scipy.signal.savgol_filter(mode='interp'), which fits the
first and last frame at the ends, as the library does.
Gaussian: a direct weighted sum with weights exp(-o^2 / (2 s^2)), s = w // 5,
over offsets -w//2 ... w - 1 - w//2, each output divided by the weights of
the offsets that meet data.
Envelope detector: a loop-for-loop numpy re-implementation (analytic signal
with bins 1 ... n/2 + 1 doubled and bins from n/2 + 3 cleared, running mean,
adaptive threshold) on a signal with bursts.

Writes smoothing_reference.txt: one matrix per line, "name rows cols values".
Run with Debian's python: /usr/bin/python3 make_smoothing.py
"""
import math

import numpy as np
from scipy.signal import savgol_filter

from reference_io import line, write_reference

SAVGOL_CASES = [(2, 5, 50), (3, 11, 200), (0, 7, 30), (4, 9, 9), (1, 3, 10), (0, 1, 12), (5, 21, 100)]
GAUSS_CASES = [(5, 60), (9, 60), (10, 60), (11, 60), (25, 60), (10, 7), (12, 3)]
# (length, smoothing window, duration, padded); 1025 pads to 2048 and 6 to 8,
# 2048 unpadded is a power of two as it stands.
ENVELOPE_CASES = [(300, 8, 10, False), (1000, 16, 25, True), (1001, 16, 25, True), (1024, 4, 6, True),
                  (1025, 16, 25, True), (2048, 8, 10, False), (6, 2, 2, True)]


def gaussian(x, w):
    s = w // 5
    d = 2.0 * s * s
    offsets = np.arange(-(w // 2), w - w // 2)
    g = np.exp(-offsets.astype(float) ** 2 / d)
    g /= g.sum()
    y = np.zeros(len(x))
    for i in range(len(x)):
        inside = (i + offsets >= 0) & (i + offsets < len(x))
        y[i] = np.sum(g[inside] * x[i + offsets[inside]]) / np.sum(g[inside])
    return y


def pad(x):
    n = len(x)
    size = 2 ** math.ceil(math.log2(n))
    if size == n:
        return x.copy()
    gap = size - n
    g = gap // 2
    p = np.zeros(size)
    p[:n] = x
    p[n:n + g + 1] = x[:g + 1]
    p[size - g:] = x[n - g:]
    if gap % 2 == 1:
        p[n + g + 1] = (x[g + 1] + x[n - 1 - g]) / 2
    return p


def envelope_detector(x, smooth, duration, padded):
    n = len(x)
    signal = pad(x) if padded else x
    size = len(signal)
    spectrum = np.fft.fft(signal)
    half = size // 2
    spectrum[1:half + 2] *= 2
    spectrum[half + 3:] = 0
    envelope = np.abs(np.fft.ifft(spectrum))[:n]
    s = np.convolve(envelope, np.full(smooth, 1.0 / smooth))
    s = s - s.mean()
    s = s / s.max()
    m = len(s)
    threshold = 4 * s.mean()
    noise_level = signal_level = 0.0
    seen = False
    result = np.zeros(m)
    noise = np.zeros(m - duration)
    levels = np.zeros(m - duration)
    thresholds = np.zeros(m - duration)
    for i in range(m - duration):
        window = s[i:i + duration + 1]
        if np.all(window > threshold):
            result[i] = 1
            signal_level = 0.1 * window.mean()
            seen = True
            noise[i] = noise_level
            threshold = noise_level + 0.5 * abs(signal_level - noise_level)
        else:
            noise_level = window.mean() if window.mean() < threshold else noise.mean()
            noise[i] = noise_level
            if seen:
                threshold = noise_level + 0.5 * abs(signal_level - noise_level)
        thresholds[i] = threshold
        levels[i] = signal_level
    return signal, envelope, s, result, noise, levels, thresholds


def main():
    rng = np.random.default_rng(4123)
    out = []
    for i, (order, length, n) in enumerate(SAVGOL_CASES):
        x = np.cumsum(rng.normal(size=n))
        out.append(line("savgol_x_%d" % i, x))
        out.append(line("savgol_y_%d" % i, savgol_filter(x, length, order, mode="interp")))
    for i, (w, n) in enumerate(GAUSS_CASES):
        x = np.cumsum(rng.normal(size=n)) + rng.normal(size=n)
        out.append(line("gauss_x_%d" % i, x))
        out.append(line("gauss_y_%d" % i, gaussian(x, w)))
    for i, (n, smooth, duration, padded) in enumerate(ENVELOPE_CASES):
        t = np.arange(n)
        bursts = ((t // 120) % 2 == 1).astype(float)
        x = bursts * np.sin(2 * np.pi * t / 9.0) + 0.05 * rng.normal(size=n)
        names = ("xPad", "envelope", "smoothedEnvelope", "result", "noiseBuffer", "noiseThresholdBuffer",
                 "thresholdBuffer")
        out.append(line("envelope_x_%d" % i, x))
        for name, values in zip(names, envelope_detector(x, smooth, duration, padded)):
            out.append(line("envelope_%s_%d" % (name, i), values))
    write_reference("smoothing_reference.txt", out)


if __name__ == "__main__":
    main()
