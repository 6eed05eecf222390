#!/usr/bin/python3
"""Writes calculus_reference.txt: integrals, derivatives, phase unwrapping,
sinc, Fourier transforms, detrending and strict local extrema computed with
numpy and scipy, for tests/numeric/calculus_test.cpp, fourier_test.cpp and
peaks_test.cpp.

Run with Debian's python (numpy, scipy): /usr/bin/python3 make_calculus.py

Each line is "name rows cols" followed by the values row by row; index lists
are written as doubles.
"""

import numpy as np
from scipy import integrate, signal

from reference_io import line, write_reference

rng = np.random.default_rng(20261215)


out = []

# A smooth signal with noise, 200 samples.
n = 200
t = np.arange(n)
x = np.sin(2 * np.pi * t / 37.0) * 3.0 + 0.02 * t + rng.normal(size=n) * 0.3
out.append(line("signal", x))
out.append(line("trapz", [np.trapz(x)]))
out.append(line("cumtrapz", integrate.cumulative_trapezoid(x)))
out.append(line("difference", np.diff(x)))
out.append(line("gradient", np.gradient(x)))
sinc_x = np.concatenate([rng.uniform(-6, 6, 50), [0.0, -0.0, 1.0, -3.0, 0.5]])
out.append(line("sinc_x", sinc_x))
out.append(line("sinc", np.sinc(sinc_x)))

# A phase that winds several turns, wrapped into (-pi, pi].
phase = np.cumsum(rng.uniform(-1.5, 2.5, n))
wrapped = np.angle(np.exp(1j * phase))
out.append(line("wrapped", wrapped))
out.append(line("unwrapped", np.unwrap(wrapped)))

# Fourier transforms of an odd and an even length.
for length in (64, 75):
    y = rng.normal(size=length)
    spectrum = np.fft.fft(y)
    out.append(line("fft_signal_%d" % length, y))
    out.append(line("fft_real_%d" % length, spectrum.real))
    out.append(line("fft_imag_%d" % length, spectrum.imag))
    z = rng.normal(size=length) + 1j * rng.normal(size=length)
    inverse = np.fft.ifft(z)
    out.append(line("ifft_in_real_%d" % length, z.real))
    out.append(line("ifft_in_imag_%d" % length, z.imag))
    out.append(line("ifft_real_%d" % length, inverse.real))
    out.append(line("ifft_imag_%d" % length, inverse.imag))

# Removal of the least-squares line.
out.append(line("detrend", signal.detrend(x, type="linear")))

# Strict local extrema of a noisy signal: scipy never lists the end samples,
# and with the default order 1 it compares each sample with both neighbours.
extrema_signal = np.round(rng.normal(size=120), 1)
out.append(line("extrema_signal", extrema_signal))
out.append(line("argrelmax", signal.argrelmax(extrema_signal)[0]))
out.append(line("argrelmin", signal.argrelmin(extrema_signal)[0]))

write_reference("calculus_reference.txt", out)
