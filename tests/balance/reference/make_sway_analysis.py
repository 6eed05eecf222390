#!/usr/bin/python3
"""Reference of the classic sway analysis, re-implemented step by step in
numpy from its description: reorientation to the mean of a reference segment,
trimming by the delays, the centred windowed-sinc low-pass at 3.5 Hz (the
taps of make_fir.py, ends divided by the taps that met data), the sign
normalisation, detrending, the inclination-angle stabilogram and the 33
measures.

Input (built the same way by the C++ test): 4096 samples at 128 Hz of a
sensor tilted 10 degrees forward whose trunk sways 1 degree at 0.6 Hz
(coronal) and 1.5 degrees at 0.8 Hz (sagittal), with a slow lateral drift and
a small vertical wobble. Two cases: a still period of 0 to 300 as reference,
and none (the first three seconds); both with delays of 1 s.
Writes sway_analysis.txt. Run: /usr/bin/python3 make_sway_analysis.py
"""
import os
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from make_fir import BLACKMAN_EXACT  # noqa: E402
from reference_io import line, write_reference  # noqa: E402

RATE = 128.0
N = 4096
G = 9.806
FIELDS = ["duration", "angleEllipseA", "angleEllipseB", "angleEllipseBeta", "angleEllipseArea", "angleRms",
          "angleRmsML", "angleRmsAP", "accEllipseA", "accEllipseB", "accEllipseBeta", "accEllipseArea", "accRms",
          "accRmsML", "accRmsAP", "meanVelocity", "meanVelocityML", "meanVelocityAP", "pathLength", "pathLengthML",
          "pathLengthAP", "range", "rangeML", "rangeAP", "jerk", "jerkML", "jerkAP", "cFreq", "cFreqML", "cFreqAP",
          "freqD", "freqDML", "freqDAP"]


def accelerometer():
    t = np.arange(N) / RATE
    c = np.deg2rad(1.0) * np.sin(2 * np.pi * 0.6 * t)
    s = np.deg2rad(1.5) * np.sin(2 * np.pi * 0.8 * t + 0.4) + np.deg2rad(10.0)
    vertical = -G * np.cos(c) * np.cos(s) + 0.02 * np.sin(2 * np.pi * 1.7 * t)
    ml = G * np.sin(c) + 0.01 * t
    ap = G * np.cos(c) * np.sin(s)
    return np.column_stack([vertical, ml, ap])


def lowpass(x, cutoff):
    duration = min(0.5 * len(x) / RATE, 20.0 / cutoff)
    taps = int(duration * RATE)
    taps = taps if taps % 2 == 1 else taps + 1
    h = signal.firwin(taps, cutoff, fs=RATE, window=("general_cosine", BLACKMAN_EXACT))
    return np.convolve(x, h, "same") / np.convolve(np.ones(len(x)), h, "same")


def reorient(ml, ap, v, first, last):
    m_ml, m_ap, m_v = ml[first:last + 1].mean(), ap[first:last + 1].mean(), v[first:last + 1].mean()
    a1 = np.arctan(m_ml / np.sqrt(m_ap ** 2 + m_v ** 2))
    a2 = np.arctan(m_ap / m_v)
    ap1 = ap * np.cos(a2) + v * np.sin(-a2)
    v1 = v * np.cos(a2) - ap * np.sin(-a2)
    ml2 = ml * np.cos(a1) - v1 * np.sin(-a1)
    v2 = v1 * np.cos(a1) + ml * np.sin(-a1)
    return ml2, ap1, v2


def detrend(x):
    # The toolbox fits the line over the positions (i + 1) / n, held in single
    # precision.
    n = len(x)
    p = ((np.arange(n, dtype=np.float32) + np.float32(1)) / np.float32(n)).astype(np.float64)
    design = np.column_stack([p, np.ones(n)])
    return x - design @ np.linalg.lstsq(design, x, rcond=None)[0]


def ellipse(x):
    lam, vec = np.linalg.eigh(np.cov(x[:, 0], x[:, 1]))
    if np.linalg.det(vec) > 0:
        vec[:, 0] = -vec[:, 0]
    a, b = 2.4477 * np.sqrt(lam[0]), 2.4477 * np.sqrt(lam[1])
    beta = np.arctan(vec[0, 0] / vec[0, 1])
    beta = np.pi - beta if beta > 0 else -beta
    return [a, b, beta, np.pi * a * b]


def frequency(s):
    n = len(s)
    df = RATE / n
    f = np.arange(n) * df
    lower = int(np.argmin(np.abs(f - 0.15)))
    lower += 1 if f[lower] < 0.15 else 0
    upper = int(np.argmin(np.abs(f - 3.5)))
    upper -= 1 if f[upper] > 3.5 else 0
    p = (np.abs(np.fft.fft(s - s.mean())) ** 2 / n)[lower:upper + 1]
    w = (np.arange(lower, upper + 1) + 1) * df
    s0, s1, s2 = p.sum(), (w * p).sum(), (w * w * p).sum()
    return np.sqrt(s2 / s0), np.sqrt(1 - s1 ** 2 / (s0 * s2))


def analyse(acc, reference):
    v, ml, ap = acc[:, 0], acc[:, 1], acc[:, 2]
    ml, ap, v = reorient(ml, ap, v, *reference)
    first, last = int(1.0 * RATE), int(N - 1.0 * RATE - 1)
    ml, ap, v = ml[first:last + 1], ap[first:last + 1], v[first:last + 1]
    r = {"duration": (len(ml) - 1) * (1 / RATE)}
    ml, ap, v = lowpass(ml, 3.5), lowpass(ap, 3.5), lowpass(v, 3.5)
    if v.mean() > 0:
        v = -v
    else:
        ml = -ml
    ml, ap = detrend(ml), detrend(ap)
    angles = np.column_stack([np.rad2deg(np.arctan(ml / np.sqrt(v ** 2 + ap ** 2))),
                              np.rad2deg(np.arctan(ap / np.sqrt(v ** 2 + ml ** 2)))])
    angles -= angles.mean(axis=0)
    acc2 = np.column_stack([ml, ap])
    dt = 1 / RATE

    def rms(x):
        return [np.sqrt(np.mean(x[:, 0] ** 2 + x[:, 1] ** 2)), np.sqrt(np.mean(x[:, 0] ** 2)),
                np.sqrt(np.mean(x[:, 1] ** 2))]

    def triple(fn):
        rr = np.hypot(ml, ap)
        return [fn(rr), fn(ml), fn(ap)]

    r.update(zip(["angleEllipseA", "angleEllipseB", "angleEllipseBeta", "angleEllipseArea"], ellipse(angles)))
    r.update(zip(["angleRms", "angleRmsML", "angleRmsAP"], rms(angles)))
    r.update(zip(["accEllipseA", "accEllipseB", "accEllipseBeta", "accEllipseArea"], ellipse(acc2)))
    r.update(zip(["accRms", "accRmsML", "accRmsAP"], rms(acc2)))
    vx = np.cumsum((ml[:-1] + ml[1:]) / 2) * dt
    vy = np.cumsum((ap[:-1] + ap[1:]) / 2) * dt
    r.update(zip(["meanVelocity", "meanVelocityML", "meanVelocityAP"],
                 [np.mean(np.hypot(vx, vy)), np.mean(np.abs(vx)), np.mean(np.abs(vy))]))
    dx, dy = np.diff(ml), np.diff(ap)
    scale = r["duration"] / 30.0
    r.update(zip(["pathLength", "pathLengthML", "pathLengthAP"],
                 [np.hypot(dx, dy).sum() / scale, np.abs(dx).sum() / scale, np.abs(dy).sum() / scale]))
    r.update(zip(["range", "rangeML", "rangeAP"], [np.hypot(np.ptp(ml), np.ptp(ap)), np.ptp(ml), np.ptp(ap)]))
    r.update(zip(["jerk", "jerkML", "jerkAP"], triple(lambda z: dt * np.trapz(np.gradient(z, dt) ** 2))))
    fr = triple(frequency)
    r.update(zip(["cFreq", "cFreqML", "cFreqAP"], [q[0] for q in fr]))
    r.update(zip(["freqD", "freqDML", "freqDAP"], [q[1] for q in fr]))
    return [r[k] for k in FIELDS], angles, acc2


def main():
    acc = accelerometer()
    out = []
    for name, reference in (("still", (0, 300)), ("initial", (0, 383))):
        values, angles, acc2 = analyse(acc, reference)
        out.append(line("values_" + name, values))
        out.append(line("stabilogram_angle_" + name, angles[::16]))
        out.append(line("stabilogram_acc_" + name, acc2[::16]))
    write_reference(os.path.join(HERE, "sway_analysis.txt"), out)


if __name__ == "__main__":
    main()
