#!/usr/bin/python3
"""Reference activity counts for steady sinusoids at 30 Hz, two ways:

1. The closed form: raw = A sin(2 pi f t) g gives, once the filters have
   settled, a count per second of sum_{k=0..9} q(A G |sin(2 pi f k / 10 + phi)|)
   with G = 0.965 |H_c(f)| |H_bp(f)|^2 and phi = arg H_c(f) (the forward and
   backward band-pass adds no phase), q(x) = floor(min(x, 2.13) / 0.0164) for
   x >= 0.068, else 0. Frequencies are whole multiples of 0.5 Hz, so every
   second holds whole periods and the sum does not depend on the second.
2. A numpy/scipy re-implementation of the count chain (filtfilt from the
   steady state, no padding; lfilter from the steady state of the first
   sample; decimation by 3; clip, dead band, quantum; sums of 10), whose
   interior seconds must equal the closed form.

Writes actigraphy_counts.txt: amplitudes (g), frequencies (Hz) and the counts
per second.

Run:  /usr/bin/python3 tests/passive/reference/make_actigraphy_counts.py
"""

import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "../../../library/resources")
RATE = 30.0
GAIN = 0.965
CLIP = 2.13
DEAD_BAND = 0.068
QUANTUM = 0.0164

CASES = [(0.1, 1.0), (0.5, 1.0), (0.5, 2.0), (1.0, 0.5), (0.3, 1.5), (0.05, 2.0), (0.8, 1.0), (2.5, 1.0),
         (0.25, 0.5)]


def coefficients(name):
    table = np.loadtxt(os.path.join(RESOURCES, name))
    return table[:, 0], table[:, 1]


BAND_B, BAND_A = coefficients("actigraphy_bandpass.tsv")
COUNT_B, COUNT_A = coefficients("actigraphy_count_filter.tsv")
COUNT_B = COUNT_B * GAIN


def quantise(x):
    x = np.minimum(np.abs(x), CLIP)
    return np.where(x >= DEAD_BAND, np.floor(x / QUANTUM), 0.0)


def closed_form(amplitude, frequency):
    _, hc = signal.freqz(COUNT_B, COUNT_A, worN=[frequency], fs=RATE)
    _, hb = signal.freqz(BAND_B, BAND_A, worN=[frequency], fs=RATE)
    gain = np.abs(hc[0]) * np.abs(hb[0]) ** 2
    phase = np.angle(hc[0])
    k = np.arange(10)
    return float(np.sum(quantise(amplitude * gain * np.abs(np.sin(2 * np.pi * frequency * k / 10 + phase)))))


def steady_pass(b, a, x):
    return signal.lfilter(b, a, x, zi=signal.lfilter_zi(b, a) * x[0])[0]


def count_chain(raw):
    band = steady_pass(BAND_B, BAND_A, raw[::-1])[::-1]
    band = steady_pass(BAND_B, BAND_A, band)
    filtered = steady_pass(COUNT_B, COUNT_A, band)
    decimated = quantise(filtered[::3])
    blocks = int(np.ceil(decimated.size / 10))
    padded = np.zeros(blocks * 10)
    padded[: decimated.size] = decimated
    return padded.reshape(blocks, 10).sum(axis=1)


def main():
    expected = []
    seconds = 600
    t = np.arange(int(seconds * RATE)) / RATE
    for amplitude, frequency in CASES:
        value = closed_form(amplitude, frequency)
        counts = count_chain(amplitude * np.sin(2 * np.pi * frequency * t))
        interior = counts[120:-120]
        assert np.all(interior == value), (amplitude, frequency, value, np.unique(interior))
        expected.append(value)
    write_reference(os.path.join(HERE, "actigraphy_counts.txt"), [
        line("amplitudes", [c[0] for c in CASES]),
        line("frequencies", [c[1] for c in CASES]),
        line("countsPerSecond", expected),
    ])


if __name__ == "__main__":
    main()
