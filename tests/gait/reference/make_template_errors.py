#!/usr/bin/python3
"""Reference template errors, computed window by window with numpy.

Writes template_errors.txt: random signals, templates and weights, and the
errors of every window computed directly from the definitions
    e[n] = (1/L) sum_k w_k^2 (x[n+k] - p_k)^2
    r[n] = (1/C) sum_c e_c[n] / scale_c   (w = 1 / sigma_c)
so that the filtering route of the library can be checked against them.
Run: /usr/bin/python3 make_template_errors.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

rng = np.random.default_rng(20261214)


def fast_error(x, p, w):
    L = len(p)
    return np.array([np.mean(w ** 2 * (x[n:n + L] - p) ** 2) for n in range(len(x) - L + 1)])


lines = []


def emit(name, values):
    lines.append(line(name, np.ravel(values)))


# One channel: a long signal, a one-sample template, a signal as long as
# its template.
for case, (n, L) in {"long": (400, 37), "single": (50, 1), "exact": (29, 29)}.items():
    x = rng.normal(9.8, 2.0, n)
    p = rng.normal(9.8, 2.0, L)
    w = rng.uniform(0.2, 3.0, L)
    emit(case + "_x", x)
    emit(case + "_p", p)
    emit(case + "_w", w)
    emit(case + "_e", fast_error(x, p, w))

# Four channels: the signal matrix column by column, each channel's template
# (average, sigma, scale), and the combined error.
N, L, C = 300, 41, 4
X = rng.normal(0.0, 1.5, (N, C)) + np.array([9.8, 0.0, 9.8, 0.0])
r = np.zeros(N - L + 1)
for c in range(C):
    average = rng.normal(X[:, c].mean(), 1.0, L)
    sigma = rng.uniform(0.3, 2.0, L)
    scale = rng.uniform(0.5, 4.0)
    emit("matrix_col%d" % c, X[:, c])
    emit("matrix_average%d" % c, average)
    emit("matrix_sigma%d" % c, sigma)
    emit("matrix_scale%d" % c, [scale])
    r += fast_error(X[:, c], average, 1.0 / sigma) / scale
emit("matrix_r", r / C)
write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "template_errors.txt"), lines)
