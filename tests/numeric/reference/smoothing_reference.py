"""numpy re-implementations shared by the reference scripts and the scipy
benchmark: the kernel low-pass design (half-width interpolated linearly in
the design table, parabolic weights of unit sum) and the centred filter whose
first and last half outputs are divided by the sum of the taps that met data.
"""
import math
import os

import numpy as np

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "library", "resources",
                     "kernel_lowpass_design.tsv")


def kernel(rate, cutoff):
    table = np.loadtxt(TABLE)
    fc = cutoff / rate
    k = int(np.argmax(table[:, 0] > fc))
    c0, b0 = table[k - 1]
    c1, b1 = table[k]
    bandwidth = b0 + (fc - c0) * (b1 - b0) / (c1 - c0)
    half = math.ceil(bandwidth) - 1
    w = 1.0 - ((np.arange(2 * half + 1) - half) / bandwidth) ** 2
    return w / w.sum()


def smooth(h, x):
    half = (len(h) - 1) // 2
    n = len(x)
    y = np.convolve(x, h)[half:half + n]
    met = np.convolve(np.ones(n), h)[half:half + n]
    y[:half] /= met[:half]
    y[n - half:] /= met[n - half:]
    return y
