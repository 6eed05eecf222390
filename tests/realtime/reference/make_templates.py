#!/usr/bin/python3
"""Reference step templates, template errors and adaptations of the real-time
gait engine, computed with numpy from their definitions on synthetic
magnitude histories.

The histories are 5000 filtered squared magnitudes (left acceleration, left
angular rate, right acceleration, right angular rate) ending at template
sample t = 6000, with a burst at every step of each foot (left peaks every
700 samples, right ones 350 samples later) and the candidates of the initial
detector around them. Writes templates.txt:
  - the histories and candidates;
  - per side: gait cycle, template delay, average, sigma (weights), scale;
  - errors E of each side's template over the stretches ending 0, 100 and 350
    samples before the newest;
  - the left template after one adaptation with the window ending at t - 1000.
Run: /usr/bin/python3 make_templates.py
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 640.0
G = 9.806
T = 6000
LAG = 113 + 32  # upsampler delay + template filter delay
UPSAMPLED_COUNT = T + LAG
S0 = 5000

rng = np.random.default_rng(54)
u = np.arange(T - S0 + 1, T + 1)  # sample index of every history position
mags = np.zeros((4, S0))
mags[0] = mags[2] = G * G
candidates = [[], []]
for side in (0, 1):
    for peak in range(300 + 350 * side, T - 300, 700):
        peak_jitter = peak + int(rng.integers(-3, 4))
        mags[2 * side] += 250.0 * np.exp(-(((u - peak_jitter) / 25.0) ** 2))
        mags[2 * side + 1] += 25.0 * np.exp(-(((u - peak_jitter) / 60.0) ** 2))
        candidates[side].append([peak - 200, peak + 250 + int(rng.integers(0, 5)), peak])
mags += rng.uniform(-0.02, 0.5, mags.shape)
roots = np.sqrt(np.maximum(mags, 0.0))


def position(sample):
    return S0 - 1 - (T - sample)


def build(side):
    C = candidates[side]
    counted = [c for c in C if 0.4 < (c[1] - c[0]) / FS < 2.0]
    assert len(counted) >= 4
    stride_sum = 0
    strides = 0
    for i in range(1, len(C)):
        d = (C[i][2] - C[i - 1][2]) / FS
        if 0.4 < d < 2.0:
            stride_sum = int(stride_sum + FS * d)
            strides += 1
    gcs = stride_sum // strides
    start = math.floor(-0.3 * gcs)
    end = math.floor(0.8 * gcs)
    n = end - start
    if n % 2 == 0:
        end += 1
        n += 1
    delay = int(0.8 * n / 1.1)
    b = 0
    while b < len(C) and UPSAMPLED_COUNT + LAG - start - C[b][2] >= S0:
        b += 1
    last = len(C) - 1
    steps = len(C) - b
    if C[last][2] + end + LAG > T:
        last -= 1
        steps -= 1
    average = np.zeros((4, n))
    for j in range(b, last + 1):
        p0 = position(C[j][2] + start)
        assert p0 >= 0 and p0 + n <= S0
        average += roots[:, p0:p0 + n]
    average /= steps
    hi = int(0.6 * n / 1.1)
    spread = np.zeros((4, n))
    used = 0
    for j in range(b, last + 1):
        if C[j][1] + end > T:
            continue
        e = position(C[j][2])
        while e >= 2 and mags[2 * side][e] > 1.2 * G * G:
            e -= 1
        if e + start < 0 or e + start + n > S0:
            continue
        used += 1
        spread[:, :hi + 1] += (roots[:, e + start:e + start + hi + 1] - average[:, :hi + 1]) ** 2
    variance = spread / (used - 1)
    variance[:, hi + 1:] = 1e6 / (used - 1)
    sigma = 1.0 / np.maximum(variance, 1e-6)
    rows = (6 * n) // 11
    x = average[:, :rows].copy()
    x[0::2] = G - x[0::2]
    scale = (x ** 2 * sigma[:, :rows]).sum(axis=1) / rows
    return gcs, delay, average, sigma, scale


def error(average, sigma, scale, offset):
    n = average.shape[1]
    rows = (6 * n) // 11
    p = S0 + offset - n
    distance = (sigma[:, :rows] * (roots[:, p:p + rows] - average[:, :rows]) ** 2).sum(axis=1)
    return (distance / rows / scale).mean()


def adapt(average, sigma, step):
    average = average.copy()
    sigma = sigma.copy()
    n = average.shape[1]
    p0 = S0 - 1 - (T - step) - n
    rows = (6 * n) // 11
    gravity = np.array([9.81, 0.0, 9.81, 0.0])[:, None]
    v = roots[:, p0:p0 + rows]
    d = v - average[:, :rows]
    rate = 1.0 - 0.95
    sigma[:, :rows] = 1.0 / (rate * d ** 2 + 0.95 / sigma[:, :rows])
    average[:, :rows] = rate * (v - gravity) + 0.95 * (average[:, :rows] - gravity) + gravity
    x = average[:, :rows].copy()
    x[0::2] = 9.81 - x[0::2]
    scale = (x ** 2 * sigma[:, :rows]).sum(axis=1) / (6.0 * n / 11.0)
    return average, sigma, scale


lines = [line("magnitudes", mags.T), line("candidatesLeft", candidates[0]), line("candidatesRight", candidates[1])]
for side, name in ((0, "Left"), (1, "Right")):
    gcs, delay, average, sigma, scale = build(side)
    lines += [line("gaitCycle" + name, gcs), line("delay" + name, delay), line("average" + name, average.T),
              line("sigma" + name, sigma.T), line("scale" + name, scale),
              line("errors" + name, [error(average, sigma, scale, offset) for offset in (0, -100, -350)])]
    if side == 0:
        adapted = adapt(average, sigma, T - 1000)
        lines += [line("adaptedAverageLeft", adapted[0].T), line("adaptedSigmaLeft", adapted[1].T),
                  line("adaptedScaleLeft", adapted[2])]
write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates.txt"), lines)
