#!/usr/bin/python3
"""Reference values for the resampling tests.

Polyphase: scipy.signal.resample_poly with our filter as its window (the
least-squares design times a Kaiser window, normalised to unit sum; scipy
multiplies it by the reduced up factor) and the signal extended by its edge
values. Linear: numpy.interp. Zero stuffing: a short numpy re-implementation
(stuffed signal, exact-Blackman windowed sinc of the default length applied
centred with renormalised edges, then every d-th sample from ceil(d/2) - 1).

Writes resample.txt: one named column per line ("name rows 1 v0 v1 ...").

Run:  /usr/bin/python3 tests/numeric/reference/make_resample.py
"""
import math

import numpy as np
from scipy import signal

from reference_io import line, write_reference
from smoothing_reference import smooth

BLACKMAN_EXACT = [7938.0 / 18608.0, 9240.0 / 18608.0, 1430.0 / 18608.0]
POLYPHASE = [(4, 2), (3, 1), (1, 3), (30, 128), (128, 100), (2, 3)]
STUFFING = [(2, 3), (1, 4), (3, 1), (5, 2)]
DECIMATION = [2, 3, 4, 5]


def polyphase_taps(up, down):
    g = math.gcd(up, down)
    u, d = up // g, down // g
    m = max(u, d)
    taps = 20 * m + 1
    h = signal.firls(taps, [0, 1.0 / m, 1.0 / m, 1], [1, 1, 0, 0]) * signal.windows.kaiser(taps, 5.0)
    return h / h.sum()


def lowpass(x, rate, cutoff):
    duration = min(0.5 * len(x) / rate, 20.0 / cutoff)
    taps = int(duration * rate)
    taps = taps if taps % 2 == 1 else taps + 1
    h = signal.firwin(taps, cutoff, fs=rate, window=("general_cosine", BLACKMAN_EXACT))
    return smooth(h, x)


def stuffed(x, u, d):
    n = len(x)
    if u > 1:
        z = np.zeros(u * n)
        z[int(math.ceil(u / 2.0)) - 1::u] = x
        f = u * lowpass(z, float(u), min(0.5 * u / d, 0.45))
    else:
        f = lowpass(x, 1.0, min(0.5 / d, 0.45))
    if d == 1:
        return f
    return f[int(math.ceil(d / 2.0)) - 1::d]


def decimated(x, d):
    """Every d-th sample from ceil(d/2) - 1 of the centred low-pass of x."""
    n = len(x)
    cutoff = min(0.5 / d, 0.45)
    taps = int(min(0.5 * n, 20.0 / cutoff))
    taps = taps if taps % 2 == 1 else taps + 1
    h = signal.firwin(taps, cutoff, fs=1.0, window=("general_cosine", BLACKMAN_EXACT))
    half = (taps - 1) // 2
    kept = np.arange(int(math.ceil(d / 2.0)) - 1, n, d)
    # Kept output j is causal output j + half; upfirdn gives causal outputs
    # 0, d, 2d, ... of the signal it is given, so shift by `lead` zeros.
    lead = (-(kept[0] + half)) % d
    start = (kept[0] + half + lead) // d
    y = signal.upfirdn(h, np.concatenate([np.zeros(lead), x]), 1, d)[start:start + len(kept)]
    met = signal.upfirdn(h, np.concatenate([np.zeros(lead), np.ones(n)]), 1, d)[start:start + len(kept)]
    edge = (kept < half) | (kept + half >= n)
    y[edge] /= met[edge]
    return y


def main():
    out = {}
    rng = np.random.default_rng(5)
    n = 300
    t = np.arange(n)
    x = np.sin(2 * np.pi * t / 60.0) + 0.3 * rng.standard_normal(n) + 2.0
    out["x"] = x
    for up, down in POLYPHASE:
        out["poly_taps_%d_%d" % (up, down)] = polyphase_taps(up, down)
        out["poly_%d_%d" % (up, down)] = signal.resample_poly(
            x, up, down, window=polyphase_taps(up, down), padtype="edge")
    for u, d in STUFFING:
        out["stuff_%d_%d" % (u, d)] = stuffed(x, u, d)

    long_x = np.sin(2 * np.pi * np.arange(2000) / 37.0) + 0.5 * rng.standard_normal(2000) - 1.0
    out["long_x"] = long_x
    for d in DECIMATION:
        out["decimate_%d" % d] = decimated(long_x, d)
    out["decimate_short_4"] = decimated(x, 4)

    for r_in, r_out in ((100.0, 40.0), (40.0, 120.0), (128.0, 30.0)):
        r = r_in / r_out
        m = int(math.floor((n - 1) / r + 1))
        out["linear_%g_%g" % (r_in, r_out)] = np.interp(np.linspace(0.0, (m - 1) * r, m), t, x)

    write_reference("resample.txt", [line(name, values) for name, values in out.items()])


if __name__ == "__main__":
    main()
