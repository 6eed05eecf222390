#!/usr/bin/python3
"""Writes lumbar_turn_bandpass.tsv: the 1281-tap band-pass FIR that the lumbar
turn detector applies to trunk accelerations, one coefficient per line.

A Hamming-windowed ideal band-pass from 0.3 Hz to 3.5 Hz at 128 Hz sampling,
scaled to a gain of exactly 1 at the pass-band centre 1.9 Hz, each tap rounded
to 12 significant digits. Sines of whole multiples of pi are taken as exactly
zero, so the end taps are 0. Run: /usr/bin/python3 lumbar_turn_bandpass.py
"""
import math
import os
from fractions import Fraction

TAPS = 1281
CENTRE = (TAPS - 1) // 2
RATE = 128
LOW = Fraction(3, 10)
HIGH = Fraction(7, 2)
MIDDLE = 1.9


def sin_pi(x):
    """sin(pi x) for a rational x, exactly 0 at whole numbers."""
    x = x % 2
    if x.denominator == 1:
        return 0.0
    return math.sin(math.pi * float(x))


def ideal(m):
    if m == 0:
        return float(2 * (HIGH - LOW) / RATE)
    return (sin_pi(2 * HIGH * m / RATE) - sin_pi(2 * LOW * m / RATE)) / (math.pi * m)


def taps():
    window = [0.54 - 0.46 * math.cos(2 * math.pi * k / (TAPS - 1)) for k in range(TAPS)]
    raw = [window[k] * ideal(k - CENTRE) for k in range(TAPS)]
    gain = sum(raw[k] * math.cos(2 * math.pi * MIDDLE * (k - CENTRE) / RATE) for k in range(TAPS))
    # Adding 0.0 turns the negative zero of the first tap into 0.
    return [float("%.12g" % (v / gain)) + 0.0 for v in raw]


def main():
    h = taps()
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "lumbar_turn_bandpass.tsv"), "w") as f:
        f.writelines("%.12g\n" % v for v in h)


if __name__ == "__main__":
    main()
