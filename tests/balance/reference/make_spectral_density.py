#!/usr/bin/python3
"""Reference spectra for the two spectral density estimators.

Lomb: scipy.signal.lombscargle of each mean-removed column at the angular
frequencies 2 pi f, scaled so that the sum over the grid times the mean grid
step equals the population variance of the column; on even times and on
the same times with 20 % of the samples removed at random. Kernel: a direct
evaluation of the biweight smoothing (window strictly within half a width)
and its summed squares.
Writes spectral_density.txt. Run: /usr/bin/python3 make_spectral_density.py
"""
import os
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402


def lomb(t, x, f):
    out = np.zeros((len(f), x.shape[1]))
    for c in range(x.shape[1]):
        xc = x[:, c] - x[:, c].mean()
        p = signal.lombscargle(t, xc, 2 * np.pi * f)
        out[:, c] = p * np.mean(xc ** 2) / (p.sum() * np.mean(np.diff(f)))
    return out


def kernel(t, x, widths):
    out = np.zeros((len(widths), x.shape[1]))
    for i, h in enumerate(widths):
        half = 0.5 * h
        for c in range(x.shape[1]):
            xc = x[:, c] - x[:, c].mean()
            total = 0.0
            for k in range(len(t)):
                inside = (t > t[k] - half) & (t < t[k] + half)
                u = (t[k] - t[inside]) / half
                w = (1 - u ** 2) ** 2
                total += (np.sum(w * xc[inside]) / np.sum(w)) ** 2
            out[i, c] = total
    return out


def main():
    rng = np.random.default_rng(3)
    rate = 128.0
    t = np.arange(1280) / rate + 3.0
    x = np.column_stack([np.sin(2 * np.pi * 0.6 * t) + 0.3 * rng.standard_normal(len(t)),
                         1.5 * np.sin(2 * np.pi * 0.8 * t + 1.0) + 0.5 * np.cos(2 * np.pi * 1.7 * t)])
    f = 0.05 + np.arange(200) * 0.015
    keep = np.sort(rng.choice(len(t), size=int(0.8 * len(t)), replace=False))
    out = [line("times", t), line("signals", x), line("frequencies", f), line("kept", keep),
           line("lomb_even", lomb(t, x, f)), line("lomb_gaps", lomb(t[keep], x[keep], f))]
    tk = t[:300][keep[keep < 300]]
    xk = x[:300][keep[keep < 300]]
    widths = np.array([0.005, 0.1, 0.5, 1.3])
    out += [line("kernel_widths", widths), line("kernel", kernel(tk, xk, widths))]
    write_reference(os.path.join(HERE, "spectral_density.txt"), out)


if __name__ == "__main__":
    main()
