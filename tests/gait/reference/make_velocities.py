#!/usr/bin/python3
"""Reference foot velocities, computed sample by sample with numpy.

Two feet with stance marks and strides over a synthetic earth-frame
acceleration (noise whose envelope swells in the middle of each swing).
Stage one integrates between stance periods forwards and backwards, counting
the samples since each integration started, and blends the two with weights
1/count; stage two integrates each step from the last stance sample before
it to the first stance sample after it, blends forwards and backwards with
weights 1/(j - s) and 1/(e - j), and finds the step's burst of acceleration
energy (1 % and 99 % of its cumulative energy, widened by 0.05 s).
Writes velocities.txt. Run: /usr/bin/python3 make_velocities.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

rng = np.random.default_rng(20261214)
fs = 640.0
N = 1500
# Stance periods (first, last), inclusive. The right foot is moving at both
# ends of the recording; the left foot has a short stance inside its second
# step, where stage one starts again and stage two integrates through.
stances = [np.array([[0, 99], [400, 520], [700, 720], [900, 1010], [1350, 1499]]),
           np.array([[50, 180], [600, 700], [1100, 1200], [1420, 1460]])]
# Three strides: each step from the end of a stance to the start of a later one.
steps = [np.array([[99, 400], [520, 900], [1010, 1350]]),
         np.array([[180, 600], [700, 1100], [1200, 1420]])]


def acceleration(stance):
    envelope = np.full(N, 0.05)
    edges = np.concatenate([[0], stance.ravel(), [N - 1]])
    for a, b in zip(edges[0::2], edges[1::2]):  # the swings between stances
        if b > a:
            t = np.arange(N)
            envelope += 3.0 * np.exp(-0.5 * ((t - 0.5 * (a + b)) / (0.12 * (b - a))) ** 2)
    return rng.normal(0.0, 1.0, (N, 3)) * envelope[:, None]


def D(a, i, j):
    return (a[i] + a[j]) / (2.0 * fs)


def initial_velocities(a, stance):
    v = np.zeros((N, 3))
    vF, vB, pF, pB, pS = (np.zeros((N, 3)) for _ in range(5))
    cF = np.ones(N)
    cB = np.ones(N)
    for first, last in stance:
        cF[first:last + 1] = 0
        cB[first:last + 1] = 0
    for j in range(1, N):
        if cF[j] != 0:
            vF[j] = vF[j - 1] + D(a, j - 1, j)
            pF[j] = pF[j - 1] + (vF[j - 1] + vF[j]) / (2.0 * fs)
            cF[j] = cF[j - 1] + 1
    for i in range(N - 2, -1, -1):
        if cB[i] != 0:
            vB[i] = vB[i + 1] - D(a, i, i + 1)
            pB[i] = pB[i + 1] - (vB[i + 1] + vB[i]) / (2.0 * fs)
            cB[i] = cB[i + 1] + 1
    for j in range(N):
        if cF[j] != 0 and cB[j] != 0:
            wF, wB = 1.0 / cF[j], 1.0 / cB[j]
            v[j] = (wF * vF[j] + wB * vB[j]) / (wF + wB)
            pS[j] = (wF * pF[j] + wB * pB[j]) / (wF + wB)
    return v, pS


def final_velocities(a, v, steps):
    v = v.copy()
    vF = np.zeros((N, 3))
    vB = np.zeros((N, 3))
    bursts = []
    margin = int(0.05 * fs)
    for s, e in steps:
        energy = np.cumsum(np.sum(a[s:e + 1] ** 2, axis=1))
        C = energy / energy[-1]
        b = s
        while b < e and C[b - s] < 0.01:
            b += 1
        t = e
        while t > b and C[t - s] > 0.99:
            t -= 1
        bursts.append([max(s, b - margin), min(e, t + margin)])
        if e - s >= 2:
            for j in range(s + 1, e):
                vF[j] = vF[j - 1] + D(a, j - 1, j)
            for i in range(e - 1, s, -1):
                vB[i] = vB[i + 1] - D(a, i, i + 1)
            for j in range(s + 1, e):
                w1, w2 = 1.0 / (j - s), 1.0 / (e - j)
                v[j] = (w1 * (vF[j] - vF[s]) + w2 * (vB[j] - vB[e])) / (w1 + w2)
    return v, np.array(bursts)


lines = []
for foot, stance in enumerate(stances):
    a = acceleration(stance)
    initial, smoothed_position = initial_velocities(a, stance)
    final, bursts = final_velocities(a, initial, steps[foot])
    lines.append(line("stance%d" % foot, stance))
    lines.append(line("steps%d" % foot, steps[foot]))
    lines.append(line("acceleration%d" % foot, a))
    lines.append(line("initial%d" % foot, initial))
    lines.append(line("positionSmoothed%d" % foot, smoothed_position))
    lines.append(line("final%d" % foot, final))
    lines.append(line("bursts%d" % foot, bursts))
write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "velocities.txt"), lines)
