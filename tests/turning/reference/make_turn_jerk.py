#!/usr/bin/python3
"""Reference acceleration measures of lumbar turns, computed with numpy.

Three turns of mediolateral and vertical accelerations at 128 Hz (smooth
random signals of 129, 300 and 2 samples): the range of the mediolateral one,
and the jerk measures sqrt(T^3 J / V) with T = n / fs, J the sum of the
squared forward-difference jerks over fs and V the mean squared velocity
integrated from zero by running sums. Writes turn_jerk.txt.
Run: /usr/bin/python3 make_turn_jerk.py
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

fs = 128.0
rng = np.random.default_rng(20261215)
lines = []
for k, n in enumerate([129, 300, 2]):
    t = np.arange(n) / fs
    ml = 0.5 * np.sin(2 * np.pi * 1.3 * t + rng.uniform(0, 6)) + 0.05 * rng.standard_normal(n)
    ap = 0.3 * np.cos(2 * np.pi * 0.7 * t + rng.uniform(0, 6)) + 0.05 * rng.standard_normal(n)
    duration = n / fs
    mlJ = np.diff(ml) * fs
    apJ = np.diff(ap) * fs
    mlV = np.cumsum(ml) / fs
    apV = np.cumsum(ap) / fs
    J = np.sum(mlJ ** 2 + apJ ** 2) / fs
    Jml = np.sum(mlJ ** 2) / fs
    V = np.mean(mlV ** 2 + apV ** 2)
    Vml = np.mean(mlV ** 2)
    lines += [
        line("ml%d" % k, ml),
        line("ap%d" % k, ap),
        line("measures%d" % k, [ml.max() - ml.min(), np.sqrt(duration ** 3 * J / V), np.sqrt(duration ** 3 * Jml / Vml)]),
    ]
write_reference(os.path.join(here, "turn_jerk.txt"), lines)
