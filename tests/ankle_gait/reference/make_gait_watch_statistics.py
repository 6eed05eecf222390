#!/usr/bin/python3
"""Reference daily-life gait summaries for the gait bout detector's
statistics: seeded stride lengths and speeds of both sides with gaps (NaN),
per-bout walk distances, and per-bout valid stride counts and walking
durations in which bouts that were not valid are NaN.

Percentiles are the nearest-index order statistic over the finite values of
each column: the sorted value at index round((m - 1) p), halves rounded up
(numpy's own "nearest" method rounds halves to even, so the index is formed
here). Sums of the counts and durations skip NaN; the walk distance is the
plain sum of each column. Writes gait_watch_statistics.txt.
Run: /usr/bin/python3 make_gait_watch_statistics.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402


def nearest_index_percentile(column, p):
    finite = np.sort(column[np.isfinite(column)])
    if finite.size == 0:
        return np.nan
    return finite[int(np.floor((finite.size - 1) * p + 0.5))]


def column_percentiles(matrix, p):
    return np.array([[nearest_index_percentile(matrix[:, c], p) for c in range(matrix.shape[1])]])


rng = np.random.default_rng(20261215)
length = rng.uniform(1.0, 1.6, size=(41, 2))
length[rng.choice(41, 6, replace=False), 0] = np.nan
length[rng.choice(41, 4, replace=False), 1] = np.nan
speed = rng.uniform(0.6, 1.7, size=(40, 2))
speed[rng.choice(40, 5, replace=False), 1] = np.nan
distance = rng.uniform(5.0, 60.0, size=(7, 1))
counts = rng.integers(3, 40, size=9).astype(float)
durations = rng.uniform(4.0, 50.0, size=9)
counts[[2, 6]] = np.nan
durations[[2, 6]] = np.nan

write_reference(os.path.join(HERE, "gait_watch_statistics.txt"), [
    line("strideLength", length),
    line("strideSpeed", speed),
    line("walkDistance", distance),
    line("strideCounts", counts),
    line("durations", durations),
    line("medianStrideLength", column_percentiles(length, 0.5)),
    line("medianStrideSpeed", column_percentiles(speed, 0.5)),
    line("strideSpeed95", column_percentiles(speed, 0.95)),
    line("walkDistanceSum", np.sum(distance, axis=0, keepdims=True)),
    line("strideCountSum", np.nansum(counts)),
    line("durationSum", np.nansum(durations)),
])
