#!/usr/bin/python3
"""scipy's time for the operations of bench_filters on the same day-long
128 Hz signal, for comparison on the same machine.

- kernel low-pass: oaconvolve with the same parabolic kernel, mode "same"
  (scipy has no renormalised edges; their cost is negligible);
- forward-backward IIR: filtfilt with padtype=None, 4th-order Butterworth;
- polyphase resampling: resample_poly with the same filter (least-squares
  design times Kaiser(5), designed inside the timed call as ours is) and
  edge extension.

Run:  /usr/bin/python3 bench/filters_scipy.py
"""
import math
import os
import sys
import time

import numpy as np
from scipy import signal

RATE = 128.0
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "numeric", "reference"))
from smoothing_reference import kernel  # noqa: E402


def resample(x, up, down):
    g = math.gcd(up, down)
    m = max(up, down) // g
    taps = 20 * m + 1
    h = signal.firls(taps, [0, 1.0 / m, 1.0 / m, 1], [1, 1, 0, 0]) * signal.windows.kaiser(taps, 5.0)
    return signal.resample_poly(x, up, down, window=h / h.sum(), padtype="edge")


def best_of(call, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times) * 1e3


def main():
    x = np.random.default_rng(2026).standard_normal(128 * 86400)
    b, a = signal.butter(4, 0.1)
    for cutoff in (1.0, 0.1):
        h = kernel(RATE, cutoff)
        ms = best_of(lambda: signal.oaconvolve(x, h, mode="same"))
        print("scipy oaconvolve (kernel %.2f Hz, %d taps)  %9.1f ms" % (cutoff, len(h), ms))
    print("scipy filtfilt (butter 4, padtype=None)      %9.1f ms" % best_of(lambda: signal.filtfilt(b, a, x, padtype=None)))
    for up in (30, 100):
        print("scipy resample_poly (%3d/128, edge)          %9.1f ms" % (up, best_of(lambda: resample(x, up, 128))))


if __name__ == "__main__":
    main()
