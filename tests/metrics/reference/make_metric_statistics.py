#!/usr/bin/python3
"""Writes metric_statistics_reference.txt: metric series and the statistics of
their valid rows computed with numpy, for tests/metrics/metric_statistics_test.cpp.
Per metric case: "<case>_values", "_flags", "_times" (rows x columns),
"_settings" (valid rows, non-negative 0/1), and for each statistic that
applies "<case>_<statistic, spaces as _>_whole", "_first" and "_second" (one
value per column of the statistic).

Run with Debian's python (numpy): /usr/bin/python3 make_metric_statistics.py

Rules: a row is valid when all its flags are 0; N valid rows are split into
halves of N // 2 and N - N // 2 rows. NaN values are left out of every
statistic. Percentiles are order statistics at the sorted index
round((m - 1) * p), halves rounded up, over the finite values.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "numeric", "reference"))
from reference_io import line, write_reference  # noqa: E402

rng = np.random.default_rng(9)


def percentile(v, p):
    w = np.sort(v[np.isfinite(v)])
    if len(w) == 0:
        return math.nan
    return w[int(math.floor((len(w) - 1.0) * p + 0.5))]


def nan_std(v):
    v = v[~np.isnan(v)]
    return np.std(v, ddof=1) if len(v) > 1 else math.nan


def nan_median(v):
    v = v[~np.isnan(v)]
    return np.median(v) if len(v) else math.nan


def mad(v):
    v = v[~np.isnan(v)]
    return np.median(np.abs(v - np.median(v))) if len(v) else math.nan


def fit(t, v):
    keep = ~np.isnan(t) & ~np.isnan(v)
    if keep.sum() < 2:
        return math.nan, math.nan
    slope, intercept = np.polyfit(t[keep], v[keep], 1)
    return slope, intercept


def per_column(x, f):
    return [f(x[:, c]) for c in range(x.shape[1])]


def statistics(v, t, non_negative):
    """(name, whole condition, half condition, function of (v, t)) in order."""
    cols = v.shape[1]
    lr = lambda x: x[:, 0] - x[:, 1]
    return [
        ("Average", lambda n: n >= 1, lambda h: h >= 1, lambda x, s: per_column(x, np.nanmean)),
        ("Median", lambda n: n >= 1, lambda h: h >= 1, lambda x, s: per_column(x, nan_median)),
        ("Standard Deviation", lambda n: n > 2, lambda h: h > 1, lambda x, s: per_column(x, nan_std)),
        ("Median Absolute Deviation", lambda n: n > 2, lambda h: h > 1, lambda x, s: per_column(x, mad)),
        ("Coefficient of Variation", lambda n: non_negative and n > 2, lambda h: non_negative and h > 1,
         lambda x, s: [100.0 * a / b for a, b in zip(per_column(x, nan_std), per_column(x, np.nanmean))]),
        ("Left-Right Average", lambda n: cols == 2 and n > 1, lambda h: cols == 2 and h > 1,
         lambda x, s: [abs(np.nanmean(lr(x)))]),
        ("Left-Right Percent of Mean", lambda n: non_negative and cols == 2 and n > 1,
         lambda h: non_negative and cols == 2 and h > 1,
         lambda x, s: [100.0 * abs(np.nanmean(lr(x)) / np.nanmean(x))]),
        ("Left-Right Standard Deviation", lambda n: cols == 2 and n > 1, lambda h: cols == 2 and h > 1,
         lambda x, s: [nan_std(lr(x))]),
        ("5th Percentile", lambda n: n > 20, lambda h: h > 20, lambda x, s: per_column(x, lambda c: percentile(c, 0.05))),
        ("95th Percentile", lambda n: n > 20, lambda h: h > 20, lambda x, s: per_column(x, lambda c: percentile(c, 0.95))),
        ("Trend", lambda n: n > 2, lambda h: h > 1, lambda x, s: [fit(s[:, c], x[:, c])[0] for c in range(cols)]),
        ("Intercept", lambda n: n > 2, lambda h: h > 1, lambda x, s: [fit(s[:, c], x[:, c])[1] for c in range(cols)]),
    ]


def metric_case(out, name, values, flags, non_negative):
    rows, cols = values.shape
    times = np.cumsum(rng.uniform(0.5, 1.5, (rows, cols)), axis=0) + 10.0
    out.append(line(name + "_values", values))
    out.append(line(name + "_flags", flags))
    out.append(line(name + "_times", times))
    valid = np.all(flags == 0, axis=1)
    v, t = values[valid], times[valid]
    n = v.shape[0]
    h = n // 2 if n > 1 else 0
    out.append(line(name + "_settings", [[n, int(non_negative)]]))
    for stat, whole, halves, f in statistics(values, times, non_negative):
        if not whole(n):
            continue
        prefix = "%s_%s_" % (name, stat.replace(" ", "_"))
        out.append(line(prefix + "whole", [f(v, t)]))
        if halves(h):
            out.append(line(prefix + "first", [f(v[:h], t[:h])]))
            out.append(line(prefix + "second", [f(v[h:], t[h:])]))


def main():
    out = []
    # One column, 50 rows: some invalid rows and a missing value among the valid ones.
    values = rng.normal(1.2, 0.2, (50, 1))
    flags = np.zeros((50, 1), dtype=np.uint64)
    flags[[4, 11, 30], 0] = [1, 3, 1]
    values[17, 0] = np.nan
    metric_case(out, "stride", values, flags, True)
    # Two columns (left, right), 47 rows, two invalid by one flag each.
    values = np.column_stack([rng.normal(0.6, 0.05, 47), rng.normal(0.55, 0.05, 47)])
    flags = np.zeros((47, 2), dtype=np.uint64)
    flags[5, 1] = 1
    flags[40, 0] = 2
    values[22, 1] = np.nan
    metric_case(out, "swing", values, flags, True)
    # Signed values: no coefficient of variation, no percent of mean.
    values = np.column_stack([rng.normal(0.0, 3.0, 9), rng.normal(1.0, 3.0, 9)])
    metric_case(out, "angle", values, np.zeros((9, 2), dtype=np.uint64), False)
    # Three columns, five rows: halves of 2 and 3, no left-right statistics.
    values = rng.uniform(1.0, 2.0, (5, 3))
    metric_case(out, "xyz", values, np.zeros((5, 3), dtype=np.uint64), True)

    write_reference(os.path.join(HERE, "metric_statistics_reference.txt"), out)


if __name__ == "__main__":
    main()
