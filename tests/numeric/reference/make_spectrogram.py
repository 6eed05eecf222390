#!/usr/bin/python3
"""Reference segment densities of the two spectrograms.

Each segment is cut at the planned start, multiplied by the exact Blackman
window scaled to a mean square of 1, and estimated with the direct numpy
Blackman-Tukey implementation of make_spectrum.py. The full spectrogram cuts
the signal after removing its mean, the compact one cuts the raw signal.
Plan for 1000 samples at 100 Hz, 2 s segments, 10 estimates per second:
S = 200, hop 10, full spectrogram 80 segments from sample 5, compact one
80 segments from sample 5 as well.

Writes spectrogram_reference.txt: one matrix per line, "name rows cols values".
Run with Debian's python: /usr/bin/python3 make_spectrogram.py
"""
import numpy as np

from make_spectrum import blackman, blackman_tukey
from reference_io import line, write_reference

FS = 100.0
SEGMENT = 200
HOP = 10
FIRST = 5
LAG_DURATION = 0.5
SEGMENTS = (0, 37, 79)


def main():
    rng = np.random.default_rng(4132)
    t = np.arange(1000) / FS
    signal = 3.0 + np.sin(2 * np.pi * (5.0 + 2.0 * t) * t) + 0.2 * rng.normal(size=t.size)
    taper = blackman(SEGMENT)
    taper = taper * np.sqrt(SEGMENT / np.sum(taper ** 2))
    out = [line("signal", signal)]
    centred = signal - signal.mean()
    for k in SEGMENTS:
        start = FIRST + k * HOP
        _, full = blackman_tukey(centred[start:start + SEGMENT] * taper, FS, LAG_DURATION, 129)
        _, compact = blackman_tukey(signal[start:start + SEGMENT] * taper, FS, LAG_DURATION, 129)
        out.append(line("full_%d" % k, full))
        out.append(line("compact_%d" % k, compact))
    write_reference("spectrogram_reference.txt", out)


if __name__ == "__main__":
    main()
