#!/usr/bin/python3
"""Reference bumps for the search in one spectrum, from an independent
re-implementation of its rules in numpy: peaks (flat tops give one bump per
bin), edges stepped over flat tops, widening while both sides fall and the
chord stays below the spectrum (stopping short of the maximum width), the
minimum width, and the powers above each spectrum's own chord.

Spectra: smooth random spectra (sums of Gaussian bumps of random widths,
a falling background, small noise, some values rounded so that flat tops
occur) on a grid of 1/32 Hz, and hand-made ones for the edge cases.
Writes spectral_bumps.txt: per case "<case>_searched", "<case>_first",
"<case>_second", "<case>_limits" (first candidate, last candidate, df,
minimum and maximum width) and "<case>_bumps" (one row per bump: peak,
left, right, width, power in first, power in second).
Run: /usr/bin/python3 make_spectral_bumps.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

DF = 1.0 / 32.0


def chord(p, x, y, m):
    if x + m == y:
        return p[y]
    return p[x] + m * (p[y] - p[x]) / (y - x)


def chord_below(p, x, y):
    return all(p[x + m] >= chord(p, x, y, m) for m in range(y - x + 1))


def power(s, left, right, df):
    total = 0.0
    for m in range(right - left + 1):
        e = s[left + m] - chord(s, left, right, m)
        total += 0.0 if e < 0.0 else e
    return df * total


def search(p, first, second, f, df, k_low, k_high, w_min, w_max):
    n = len(p)
    bumps = []
    for a in range(max(k_low, 2), min(k_high, n - 1) + 1):
        r0 = min(a + 1, n - 1)
        if p[a - 1] > p[a] or p[r0] > p[a]:
            continue
        left = next((j for j in range(a - 1, 1, -1) if not p[j] == p[a]), 1)
        right = next((j for j in range(a + 1, n - 1) if not p[j] == p[a]), n - 1)
        width = f[right] - f[left]

        def left_ok(l, r):
            return l > 1 and p[l - 1] < p[l] and chord_below(p, l - 1, r)

        def right_ok(l, r):
            return r + 1 < n and p[r + 1] < p[r] and chord_below(p, l, r + 1)

        while left_ok(left, right) or right_ok(left, right):
            nl = left - 1 if left_ok(left, right) else left
            nr = right + 1 if right_ok(nl, right) else right
            width = f[nr] - f[nl]
            if width >= w_max:
                break
            left, right = nl, nr
        if width < w_min:
            continue
        bumps.append([a, left, right, width, power(first, left, right, df), power(second, left, right, df)])
    return np.array(bumps, dtype=float).reshape(-1, 6)


def smooth_random(rng, n):
    f = np.arange(n) * DF
    p = 0.02 * np.exp(-f / 2.0)
    for _ in range(rng.integers(3, 8)):
        centre = rng.uniform(0.2, f[-1])
        width = rng.uniform(0.05, 0.6)
        p += rng.uniform(0.01, 1.0) * np.exp(-0.5 * ((f - centre) / width) ** 2)
    p += rng.uniform(0.0, 1e-4, n)
    if rng.random() < 0.5:
        p = np.round(p, 3)
    return p


def main():
    rng = np.random.default_rng(20261215)
    cases = {}
    n = 200
    f = np.arange(n) * DF
    for i in range(12):
        searched = smooth_random(rng, n)
        other = smooth_random(rng, n)
        cases["random%02d" % i] = (searched, searched, other, 2, n - 2)
    # A cap that keeps falling for more than 1.8 Hz on both sides.
    cap = 1.0 - ((f - 3.0) / 4.0) ** 2
    cases["wide_cap"] = (cap, cap, 0.5 * cap, 2, n - 2)
    # A peak whose sides stop falling within 0.3 Hz: too narrow.
    narrow = 0.1 - 0.0001 * f
    narrow[94:107] = 0.1 + np.concatenate([np.linspace(0.0, 1.0, 7), np.linspace(1.0, 0.0, 7)[1:]])
    cases["narrow"] = (narrow, narrow, narrow, 2, n - 2)
    # A flat top of three equal bins between lower neighbours.
    flat = np.exp(-0.5 * ((f - 3.0) / 0.4) ** 2)
    flat[95:98] = flat[96]
    cases["flat_top"] = (flat, flat, 2.0 * flat, 2, n - 2)
    # A peak near 0 Hz whose left edge reaches bin 1; bin 1 as a candidate.
    low = np.exp(-0.5 * ((f - 0.1) / 0.5) ** 2)
    low[0] = 0.0
    cases["near_zero"] = (low, low, low, 1, n - 2)
    lines = []
    for name, (searched, first, second, k_low, k_high) in cases.items():
        bumps = search(searched, first, second, f, DF, k_low, k_high, 0.8, 1.8)
        lines.append(line(name + "_searched", searched))
        lines.append(line(name + "_first", first))
        lines.append(line(name + "_second", second))
        lines.append(line(name + "_limits", [k_low, k_high, DF, 0.8, 1.8]))
        lines.append(line(name + "_bumps", bumps if len(bumps) else np.zeros((0, 6))))
        print(name, len(bumps))
    write_reference(os.path.join(HERE, "spectral_bumps.txt"), lines)


if __name__ == "__main__":
    main()
