#!/usr/bin/python3
"""Reference response of the passive lumbar analysis' 40 Hz low-pass, from
scipy.signal.freqz of the taps the library embeds.

Writes lumbar_passive_filters.txt: the gain in dB at a grid of frequencies
(Hz, at 40 Hz sampling), the gains at 3 and 3.5 Hz, and the largest linear
gain from 4 Hz to the Nyquist frequency.

Run:  /usr/bin/python3 tests/passive/reference/make_lumbar_passive_filters.py
"""

import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TAPS = os.path.join(HERE, "../../../library/resources/lumbar_passive_lowpass.tsv")
RATE = 40.0


def gain_db(taps, frequencies):
    _, h = signal.freqz(taps, [1.0], worN=np.asarray(frequencies, dtype=float), fs=RATE)
    return 20.0 * np.log10(np.abs(h))


def main():
    taps = np.loadtxt(TAPS)
    assert taps.size == 102
    frequencies = np.array([0.0, 0.5, 1.0, 2.0, 2.5, 3.0, 3.25, 3.5, 3.75, 4.0, 5.0, 8.0, 12.0, 19.5])
    dense = np.linspace(4.0, 20.0, 16001)
    _, h = signal.freqz(taps, [1.0], worN=dense, fs=RATE)
    write_reference(os.path.join(HERE, "lumbar_passive_filters.txt"), [
        line("frequencies", frequencies),
        line("gainDb", gain_db(taps, frequencies)),
        line("gainDbAt3Hz", [gain_db(taps, [3.0])[0]]),
        line("gainDbAt3p5Hz", [gain_db(taps, [3.5])[0]]),
        line("largestGainFrom4Hz", [np.max(np.abs(h))]),
    ])


if __name__ == "__main__":
    main()
