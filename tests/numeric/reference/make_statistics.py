#!/usr/bin/python3
"""Writes statistics_reference.txt: column statistics and moving variances
computed with numpy, for tests/numeric/statistics_test.cpp. Per column case
"column_<case>" and its "mean_", "std_", "rms_", "iqr_" and "percentiles_"
(rows of fraction and value); per moving-variance case i
"movingvariance_settings_i" (rate, duration, overlap), "movingvariance_x_i"
and the result "movingvariance_i".

Run with Debian's python (numpy): /usr/bin/python3 make_statistics.py

Percentiles are order statistics without interpolation at the sorted index
round((m - 1) * p) with halves rounded up; numpy's 'nearest' method rounds
halves to even, so the index is formed here and checked against numpy away
from ties.
"""
import math

import numpy as np

from reference_io import line, write_reference

rng = np.random.default_rng(20261214)
FRACTIONS = [0.0, 0.05, 0.1, 0.25, 0.3, 0.5, 0.75, 0.9, 0.95, 1.0]


def percentile(v, p):
    w = np.sort(v[np.isfinite(v)])
    m = len(w)
    if m == 0:
        return math.nan
    if m == 1:
        return w[0]
    pos = (m - 1.0) * p
    k = int(math.floor(pos + 0.5))
    if abs(pos - math.floor(pos) - 0.5) > 1e-9:
        assert w[k] == np.percentile(w, 100 * p, method="nearest")
    return w[k]


def column_case(out, name, v):
    out.append(line("column_" + name, v))
    finite_or_inf = v[~np.isnan(v)]
    mean = np.mean(finite_or_inf) if len(finite_or_inf) else math.nan
    std = np.std(finite_or_inf, ddof=1) if len(finite_or_inf) > 1 else math.nan
    out.append(line("mean_" + name, mean))
    out.append(line("std_" + name, std))
    out.append(line("rms_" + name, np.sqrt(np.mean(v ** 2))))
    out.append(line("percentiles_" + name, [[p, percentile(v, p)] for p in FRACTIONS]))
    out.append(line("iqr_" + name, percentile(v, 0.75) - percentile(v, 0.25)))


def moving_variance(x, rate, duration, overlap):
    n = x.shape[0]
    length = int(rate * duration)
    window = 2 * (length // 2) + 1
    half = (window - 1) // 2
    if overlap == 1.0:
        hop, count = 1, n
    else:
        hop = max(int(window * (1.0 - overlap)), 1)
        count = n // hop
    result = np.zeros(n)
    value = 0.0
    for i in range(count):
        c = i * hop
        a, b = max(0, c - half), min(n - 1, c + half)
        seg = x[a:b + 1, :]
        value = float(np.sum(np.var(seg, axis=0, ddof=1))) if b > a else float(np.sum(0.0 * seg))
        result[max(0, c - hop // 2):min(n - 1, c + hop // 2) + 1] = value
    result[hop * (count - 1):] = value
    return result


def moving_case(out, index, rate, duration, overlap, x):
    suffix = "_%d" % index
    out.append(line("movingvariance_settings" + suffix, [[rate, duration, overlap]]))
    out.append(line("movingvariance_x" + suffix, x))
    out.append(line("movingvariance" + suffix, moving_variance(x, rate, duration, overlap)))


def main():
    out = []
    column_case(out, "odd", rng.normal(3.0, 2.0, 101))
    column_case(out, "even", rng.normal(-1.0, 5.0, 40))
    column_case(out, "ties", np.array([4.0, 1.0, 3.0, 2.0]))
    column_case(out, "five", np.array([9.0, 2.0, 7.0, 4.0, 5.0]))
    with_gaps = rng.uniform(0.0, 10.0, 57)
    with_gaps[[3, 17, 40]] = np.nan
    column_case(out, "gaps", with_gaps)
    repeated = np.round(rng.uniform(0.0, 5.0, 33))
    column_case(out, "repeated", repeated)

    moving_case(out, 0, 128.0, 1.0, 0.99, rng.normal(0.0, 1.0, (400, 3)))
    moving_case(out, 1, 256.0, 1.0, 0.99, rng.normal(0.0, 1.0, (700, 2)))
    moving_case(out, 2, 10.0, 1.0, 0.5, rng.normal(0.0, 1.0, (53, 1)))
    moving_case(out, 3, 7.0, 1.0, 1.0, rng.normal(0.0, 1.0, (20, 3)))
    gapped = rng.normal(0.0, 1.0, (60, 2))
    gapped[30, 1] = np.nan
    moving_case(out, 4, 9.0, 1.0, 0.0, gapped)

    write_reference("statistics_reference.txt", out)


if __name__ == "__main__":
    main()
