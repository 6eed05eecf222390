#!/usr/bin/python3
"""Reference quantiles for quantile_test.cpp: numpy's "hazen" method, which is
definition 5 of Hyndman and Fan. Prints one C++ table row per case.

Run:  /usr/bin/python3 tests/numeric/quantile_reference.py
"""
import numpy as np

SETS = {
    "single": [3.5],
    "pair": [2.0, -1.0],
    "five": [4.0, 1.0, 3.0, 2.0, 5.0],
    "ties": [0.7, 0.2, 0.7, 0.7, 1.9, -0.4],
    "spread": [12.25, 3.5, 9.75, 0.125, 7.0, 5.5, 11.0, 2.25, 8.5, 6.0, 10.5],
}
LEVELS = [0.0, 0.03, 0.1, 0.35, 0.4, 0.5, 0.62, 0.9, 0.97, 1.0]

for name, values in SETS.items():
    for p in LEVELS:
        q = np.quantile(np.array(values), p, method="hazen")
        print('    {"%s", %r, %.17g},' % (name, p, q))
