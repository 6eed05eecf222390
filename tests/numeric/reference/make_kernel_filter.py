#!/usr/bin/python3
"""Reference outputs of the kernel low-pass filter, from a short numpy
re-implementation: kernel half-width interpolated linearly in the design table,
parabolic weights normalised to unit sum, centred convolution whose first and
last half outputs are divided by the sum of the weights that met data.

Writes kernel_filter.txt: column 0 the input signal, then one column per case
of CASES (sample rate, cutoff), in that order.

Run:  /usr/bin/python3 tests/numeric/reference/make_kernel_filter.py
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "..", "..", "library", "resources", "kernel_lowpass_design.tsv")
CASES = [(128.0, 5.0), (128.0, 1.0), (100.0, 0.3), (128.0, 62.0), (50.0, 7.3)]
N = 3000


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


def main():
    rng = np.random.default_rng(20261214)
    t = np.arange(N)
    x = rng.standard_normal(N) + 3.0 * np.sin(2 * np.pi * t / 400.0) + 1.5
    columns = [x] + [smooth(kernel(r, c), x) for r, c in CASES]
    np.savetxt(os.path.join(HERE, "kernel_filter.txt"), np.column_stack(columns), fmt="%.17g")


if __name__ == "__main__":
    main()
