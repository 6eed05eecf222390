#!/usr/bin/python3
"""Reference values for the FIR design and filtering tests, from scipy.

Writes fir.txt: one named column per line ("name rows 1 v0 v1 ...").

Run:  /usr/bin/python3 tests/numeric/reference/make_fir.py
"""

import numpy as np
from scipy import signal

from reference_io import line, write_reference

BLACKMAN_EXACT = [7938.0 / 18608.0, 9240.0 / 18608.0, 1430.0 / 18608.0]


def main():
    out = {}
    for n in (2, 5, 8, 201):
        out["hamming_%d" % n] = signal.windows.hamming(n, sym=True)
    for n, beta in ((7, 5.0), (41, 5.0), (10, 2.5), (6, 0.0)):
        out["kaiser_%d_%g" % (n, beta)] = signal.windows.kaiser(n, beta, sym=True)

    # Windowed-sinc low-pass in hertz: firwin scales to unit gain at 0 Hz,
    # which is the division by the tap sum.
    for rate, cutoff, duration in ((100.0, 10.0, 0.2), (100.0, 10.0, 0.235), (128.0, 3.0, 1.0)):
        taps = int(duration * rate)
        taps = taps if taps % 2 == 1 else taps + 1
        out["lowpass_%g_%g_%g" % (rate, cutoff, duration)] = signal.firwin(
            taps, cutoff, fs=rate, window=("general_cosine", BLACKMAN_EXACT))

    out["windowfir_201_lumbar"] = signal.firwin(201, [0.01, 0.06], pass_zero=False, window="hamming")
    out["windowfir_31_low"] = signal.firwin(31, 0.3, window="hamming")
    out["windowfir_31_high"] = signal.firwin(31, 0.3, pass_zero=False, window="hamming")
    out["windowfir_40_two"] = signal.firwin(40, [0.1, 0.2, 0.5, 0.6], pass_zero=False, window="hamming")

    out["firls_41"] = signal.firls(41, [0, 0.5, 0.5, 1], [1, 1, 0, 0])
    out["firls_31_sloped"] = signal.firls(31, [0, 0.2, 0.3, 0.6, 0.7, 1], [1, 0.5, 0, 0, 0.8, 0.8], weight=[1, 3, 2])
    out["firls_61"] = signal.firls(61, [0, 1.0 / 3, 1.0 / 3, 1], [1, 1, 0, 0])

    rng = np.random.default_rng(7)
    x = rng.standard_normal(500) + np.linspace(-2, 3, 500)
    out["x"] = x
    short = rng.standard_normal(7)
    out["b_short"] = short
    long_taps = rng.standard_normal(157)
    out["b_long"] = long_taps
    out["filterfir_short"] = signal.lfilter(short, [1.0], x)
    out["filterfir_long"] = signal.lfilter(long_taps, [1.0], x)
    long_as_signal = rng.standard_normal(800)
    out["b_longer_than_x"] = long_as_signal
    out["filterfft_longer"] = signal.oaconvolve(long_as_signal, x)[:len(x)]

    # Centred filter with zeros outside the record.
    sym = signal.firwin(21, 0.2)
    out["h_sym"] = sym
    out["nodelay_sym"] = np.convolve(x, sym)[10:10 + len(x)]

    write_reference("fir.txt", [line(name, values) for name, values in out.items()])


if __name__ == "__main__":
    main()
