#!/usr/bin/python3
"""Reference outputs of the kernel low-pass filter, from a short numpy
re-implementation: kernel half-width interpolated linearly in the design table,
parabolic weights normalised to unit sum, centred convolution whose first and
last half outputs are divided by the sum of the weights that met data.

Writes kernel_filter.txt: "x" the input signal and "filtered" its outputs,
one column per case of CASES (sample rate, cutoff), in that order.

Run:  /usr/bin/python3 tests/numeric/reference/make_kernel_filter.py
"""
import numpy as np

from reference_io import line, write_reference
from smoothing_reference import kernel, smooth

CASES = [(128.0, 5.0), (128.0, 1.0), (100.0, 0.3), (128.0, 62.0), (50.0, 7.3)]
N = 3000


def main():
    rng = np.random.default_rng(20261214)
    t = np.arange(N)
    x = rng.standard_normal(N) + 3.0 * np.sin(2 * np.pi * t / 400.0) + 1.5
    filtered = np.column_stack([smooth(kernel(r, c), x) for r, c in CASES])
    write_reference("kernel_filter.txt", [line("x", x), line("filtered", filtered)])


if __name__ == "__main__":
    main()
