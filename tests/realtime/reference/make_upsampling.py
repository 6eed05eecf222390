#!/usr/bin/python3
"""Reference values of the real-time gait engine's streamed filters.

Writes upsampling.txt:
  - the interpolation taps at 128 Hz (factor 5), from the unwindowed sinc
    with cut-off 0.45 of the input rate, normalised to sum to 5;
  - an input series and scipy.signal.upfirdn(taps, x, up=5), which the
    engine's upsampled stream must equal once its raw window is full;
  - the Blackman-windowed low-pass taps of the magnitude filters at 640 Hz
    (4 Hz over 0.3 s, 10 Hz over 0.1 s), a non-negative series of bursts and
    scipy.signal.lfilter of it through each, which the streamed filters must
    equal.
Run: /usr/bin/python3 make_upsampling.py
"""
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402
from blackman_lowpass import blackman_lowpass  # noqa: E402

rng = np.random.default_rng(20261215)

factor = 5
taps = 45 * factor
i = np.arange(taps) - (taps - 1) // 2
h = np.where(i == 0, 0.9 / factor, np.sin(2 * np.pi * i * 0.45 / factor) / (np.where(i == 0, 1, i) * np.pi))
h = h / (h.sum() / factor)

x = rng.normal(0.0, 1.0, 200) + np.sin(np.arange(200) * 0.1)
upsampled = signal.upfirdn(h, x, up=factor)


initial = blackman_lowpass(640.0, 4.0, 0.3)
template = blackman_lowpass(640.0, 10.0, 0.1)
bursts = np.zeros(2000)
for start in (300, 900, 1500):
    bursts[start:start + 60] = rng.uniform(50.0, 400.0, 60)
bursts += rng.uniform(0.0, 1.0, bursts.size)

write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "upsampling.txt"), [
    line("interpolationTaps", h),
    line("input", x),
    line("upfirdn", upsampled),
    line("initialTaps", initial),
    line("templateTaps", template),
    line("bursts", bursts),
    line("initialFiltered", signal.lfilter(initial, [1.0], bursts)),
    line("templateFiltered", signal.lfilter(template, [1.0], bursts)),
])
