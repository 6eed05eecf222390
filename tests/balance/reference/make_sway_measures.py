#!/usr/bin/python3
"""Reference values of the classic sway measures, from their published
definitions computed with numpy.

A two-channel signal (sinusoids near 0.4 and 1.1 Hz with seeded noise, 1280
samples at 128 Hz) and its descriptors: RMS distance, the 95 % ellipse from
the covariance eigenvalues (area pi * 2.4477^2 * sqrt(l1 l2), the literal
2.4477 of the legacy metrics instead of sqrt(chi2(0.95, 2)) = 2.44775),
centroidal frequency sqrt(mu2 / mu0) and frequency dispersion
sqrt(1 - mu1^2 / (mu0 mu2)) over the bins from 0.15 to 3.5 Hz, each bin's
moments taken at the frequency one bin above it (the legacy offset), range,
path length, mean velocity and jerk.
Writes sway_measures.txt. Run: /usr/bin/python3 make_sway_measures.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 128.0
N = 1280


def centroid(s):
    s = s - s.mean()
    power = np.abs(np.fft.fft(s)) ** 2 / len(s)
    df = RATE / len(s)
    f = np.arange(len(s)) * df
    band = (f >= 0.15 - 1e-12) & (f <= 3.5 + 1e-12)
    p = power[band]
    w = f[band] + df
    mu0, mu1, mu2 = p.sum(), (w * p).sum(), (w * w * p).sum()
    return np.sqrt(mu2 / mu0), np.sqrt(1.0 - mu1 ** 2 / (mu0 * mu2))


def main():
    rng = np.random.default_rng(5)
    t = np.arange(N) / RATE
    x = 0.8 * np.sin(2 * np.pi * 0.4 * t + 0.3) + 0.1 * rng.standard_normal(N) + 0.05
    y = 1.3 * np.sin(2 * np.pi * 1.1 * t + 1.0) + 0.4 * np.sin(2 * np.pi * 0.4 * t) + 0.1 * rng.standard_normal(N)
    r = np.hypot(x, y)
    dt = 1.0 / RATE
    out = {"signal": np.column_stack([x, y])}
    out["rms"] = [np.sqrt(np.mean(r ** 2)), np.sqrt(np.mean(x ** 2)), np.sqrt(np.mean(y ** 2))]
    cov = np.cov(np.column_stack([x, y]), rowvar=False)
    lam, vec = np.linalg.eigh(cov)
    major = vec[:, 1]
    theta = np.arctan2(major[1], major[0]) % np.pi
    out["ellipse"] = [2.4477 * np.sqrt(lam[0]), 2.4477 * np.sqrt(lam[1]), theta,
                      np.pi * 2.4477 ** 2 * np.sqrt(lam[0] * lam[1])]
    rx, ry = np.ptp(x), np.ptp(y)
    out["range"] = [np.hypot(rx, ry), rx, ry]
    dx, dy = np.diff(x), np.diff(y)
    s = (N - 1) * dt / 30.0
    out["path_length"] = [np.hypot(dx, dy).sum() / s, np.abs(dx).sum() / s, np.abs(dy).sum() / s]
    vx = np.cumsum((x[:-1] + x[1:]) / 2) * dt
    vy = np.cumsum((y[:-1] + y[1:]) / 2) * dt
    out["mean_velocity"] = [np.mean(np.hypot(vx, vy)), np.mean(np.abs(vx)), np.mean(np.abs(vy))]

    def jerk(z):
        d = np.gradient(z, dt)
        return dt * np.trapz(d * d)

    out["jerk"] = [jerk(r), jerk(x), jerk(y)]
    cr, cx, cy = centroid(r), centroid(x), centroid(y)
    out["frequency"] = [cr[0], cx[0], cy[0], cr[1], cx[1], cy[1]]
    write_reference(os.path.join(HERE, "sway_measures.txt"), [line(name, values) for name, values in out.items()])


if __name__ == "__main__":
    main()
