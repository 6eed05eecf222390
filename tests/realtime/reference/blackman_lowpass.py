"""The library's windowed-sinc low-pass (exact Blackman window), shared by the
reference scripts of the real-time engines."""
import numpy as np


def blackman_lowpass(rate, cutoff, duration):
    n = int(duration * rate)
    if n % 2 == 0:
        n += 1
    k = np.arange(n)
    u = (k - (n - 1) / 2) / rate
    safe = np.where(u == 0, 1.0, u)
    taps = np.where(u == 0, 2 * cutoff, np.sin(2 * np.pi * cutoff * safe) / (np.pi * safe))
    window = (0.4265907136715391 - 0.4965606190885641 * np.cos(2 * np.pi * k / (n - 1))
              + 0.07684866723989682 * np.cos(4 * np.pi * k / (n - 1)))
    taps = taps * window
    return taps / taps.sum()
