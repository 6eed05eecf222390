#!/usr/bin/python3
"""Frequency responses of the lumbar turn detector's two filter tables, read
from the library's resource tables.

The heading-rate low-pass (10th-order IIR, 11 b and 11 a) at 0 to 4 Hz: its
poles cluster near z = 1, so evaluating its polynomials in doubles (as
scipy's freqz does) loses about 4e-4 of the gain at low frequencies; the
reference gains are therefore evaluated in 60-digit decimal arithmetic on the
coefficients as doubles (the values the library filters with, whose rounding
alone moves the DC gain from 0.99307 for the decimal table to 0.99289), and
scipy's DC gain and -3 dB frequency are kept beside them. The 1281-tap
band-pass, well conditioned, with scipy's freqz at the frequencies its design
names. Writes filters.txt.
Run: /usr/bin/python3 make_filters.py
"""
import decimal
import os
import sys

import numpy as np
from scipy.signal import freqz

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

resources = os.path.join(here, "../../../library/resources")
table = np.loadtxt(os.path.join(resources, "lumbar_turn_lowpass.tsv"))
b, a = table[:, 0], table[:, 1]
h = np.loadtxt(os.path.join(resources, "lumbar_turn_bandpass.tsv"))

decimal.getcontext().prec = 60
D = decimal.Decimal
PI = D("3.14159265358979323846264338327950288419716939937510582097494459")


def cos_sin(x):
    """cos and sin of a Decimal angle by their series."""
    x = x % (2 * PI)
    c, s, term, n = D(1), D(0), D(1), 0
    while True:
        n += 1
        term = term * x / n
        if n % 4 == 1:
            s += term
        elif n % 4 == 2:
            c -= term
        elif n % 4 == 3:
            s -= term
        else:
            c += term
        if abs(term) < D("1e-58"):
            return c, s


def exact_gain(frequency):
    rows = [line_.split() for line_ in open(os.path.join(resources, "lumbar_turn_lowpass.tsv"))]
    num = [D(0), D(0)]
    den = [D(0), D(0)]
    for k, (bk, ak) in enumerate(rows):
        c, s = cos_sin(-2 * PI * D(repr(frequency)) * k / 128)
        num = [num[0] + D(float(bk)) * c, num[1] + D(float(bk)) * s]
        den = [den[0] + D(float(ak)) * c, den[1] + D(float(ak)) * s]
    return float(((num[0] ** 2 + num[1] ** 2) / (den[0] ** 2 + den[1] ** 2)).sqrt())


fs = 128.0
lowpassFrequencies = np.array([0.0, 0.5, 1.0, 1.5, 1.9, 2.5, 3.0, 4.0])
lowpass = [exact_gain(f) for f in lowpassFrequencies]
_, scipyDc = freqz(b, a, worN=[0.0], fs=fs)
fine = np.linspace(0.0, 4.0, 40001)
_, fineResponse = freqz(b, a, worN=fine, fs=fs)
relative = 20 * np.log10(np.abs(fineResponse) / np.abs(fineResponse[0]))
cutoff = fine[np.argmax(relative < -3.0)]

bandpassFrequencies = np.array([0.05, 0.1, 0.3, 0.5, 1.0, 1.9, 3.0, 3.5, 4.0, 10.0])
_, bandpass = freqz(h, 1.0, worN=bandpassFrequencies, fs=fs)

write_reference(os.path.join(here, "filters.txt"), [
    line("lowpass_frequencies", lowpassFrequencies),
    line("lowpass_gain", lowpass),
    line("lowpass_scipy_dc_gain", np.abs(scipyDc)),
    line("lowpass_scipy_cutoff", [cutoff]),
    line("bandpass_frequencies", bandpassFrequencies),
    line("bandpass_gain", np.abs(bandpass)),
])
