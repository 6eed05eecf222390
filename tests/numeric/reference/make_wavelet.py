#!/usr/bin/python3
"""Reference values of the one-scale continuous wavelet transform.

pywt.cwt(..., 'gaus2', method='conv') samples the same Mexican-hat wavelet on
1024 points from -5 to 5 and convolves the signal with its integral. Its
kernel has ceil(scale * 10 + 1) samples, so only scales for which scale * 10
is a whole number are compared (there it equals floor(scale * 10) + 1), and
none with a two-sample kernel, which pywt cuts to nothing.

Writes wavelet_reference.txt: one matrix per line, "name rows cols values".
Run with Debian's python: /usr/bin/python3 make_wavelet.py
"""
import numpy as np
import pywt

from reference_io import line, write_reference

SCALES = (0.5, 1.0, 2.5, 3.2, 10.0, 25.6)


def main():
    psi, grid = pywt.ContinuousWavelet("gaus2").wavefun(level=10)
    span = grid[-1] - grid[0]
    rng = np.random.default_rng(11)
    n = 300
    t = np.arange(n)
    signal = np.sin(2 * np.pi * t / 37.0) + 0.3 * rng.normal(size=n)
    out = [line("signal", signal), line("scales", SCALES)]
    for i, scale in enumerate(SCALES):
        assert float(scale * span).is_integer() and scale * span >= 2
        coefficients, _ = pywt.cwt(signal, [scale], "gaus2", method="conv")
        assert coefficients.shape == (1, n)
        out.append(line("cwt_%d" % i, coefficients[0]))
    write_reference("wavelet_reference.txt", out)


if __name__ == "__main__":
    main()
