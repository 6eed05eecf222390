#!/usr/bin/python3
"""Reference arm coordination measures, computed with numpy.

A 10 s wrist recording at 128 Hz (smooth random gyroscope, an orientation
turning about a slowly wandering axis) and a table of strides (left and right
step samples; -1 marks a step without an epoch day): windows of 96 samples
before and 96 after each step, the eight signals (gyroscope x, y, z, the sum
of their squares, the running sums of x, y, z less their value at the step,
and the angle in degrees from the orientation at the step through quaternion
products), the synchronised average of each side's windows and the
percentage of each window's variance it explains. Strides with a step
within 96 samples of an end, or without an epoch day, are dropped with both
sides; the others are taken in the time order of their left steps. The windows themselves are kept for the signals that are built from
the raw ones (3, 4 and 7). Writes coordination.txt.
Run: /usr/bin/python3 make_coordination.py
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

fs = 128.0
n = 1280
before = after = 96
rng = np.random.default_rng(20261215)
t = np.arange(n) / fs


def smooth_noise(scale):
    kernel = np.hanning(33)
    return scale * np.convolve(rng.standard_normal(n + 32), kernel / kernel.sum(), mode="valid")


stride = 1.1
gyroscope = np.column_stack([
    2.0 * np.sin(2 * np.pi * t / stride) + smooth_noise(0.6),
    0.5 * np.sin(4 * np.pi * t / stride + 0.3) + smooth_noise(0.4),
    smooth_noise(0.8),
])
axis = np.column_stack([np.ones(n), 0.3 * np.sin(0.5 * t), 0.2 * np.cos(0.3 * t)])
axis /= np.linalg.norm(axis, axis=1)[:, None]
angle = 0.6 * np.sin(2 * np.pi * t / stride) + 0.1 * t
orientation = np.column_stack([np.cos(angle / 2), np.sin(angle / 2)[:, None] * axis])

left = [int(round(k * stride * fs)) + 100 for k in range(7)]
steps = [[l, l + 70] for l in left]
steps.append([300, 380])   # out of time order with the rows before it
steps.append([60, 150])    # left step within 96 samples of the start
steps.append([1100, 1190])  # right step within 96 samples of the end
steps.append([900, -1])    # a right step without an epoch day
steps = np.array(steps)


def product(p, q):
    """Hamilton products of rows of p with the quaternion q (scalar first)."""
    w1, x1, y1, z1 = p.T
    w2, x2, y2, z2 = q
    return np.column_stack([
        w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2,
        w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
        w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
        w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2,
    ])


def window(index, k):
    span = slice(k - before, k + after + 1)
    if index < 3:
        return gyroscope[span, index]
    if index == 3:
        return np.sum(gyroscope[span] ** 2, axis=1)
    if index < 7:
        running = np.cumsum(gyroscope[:, index - 4])
        return running[span] - running[k]
    reference = orientation[k] * np.array([1, -1, -1, -1])
    scalar = np.minimum(np.abs(product(orientation[span], reference)[:, 0]), 1.0)
    angles = np.arccos(scalar) * 360.0 / np.pi
    angles[before] = 0.0
    return angles


valid = [r for r in range(len(steps))
         if all(k >= before and k + after < n for k in steps[r])]
valid.sort(key=lambda r: steps[r, 0])  # the strides in time order
lines = [line("gyroscope", gyroscope), line("orientation", orientation), line("steps", steps),
         line("validRows", valid)]
for index in range(8):
    values = np.zeros((len(valid), 2))
    for c, side in enumerate(["Left", "Right"]):
        segments = np.array([window(index, steps[r, c]) for r in valid])
        average = segments.mean(axis=0)
        grand = average.mean()
        total = np.mean((segments - grand) ** 2, axis=1)
        residual = np.mean((segments - average) ** 2, axis=1)
        values[:, c] = 100.0 * (total - residual) / total.mean()
        lines += [line("average%d%s" % (index, side), average), line("grandAverage%d%s" % (index, side), [grand])]
        if index in (3, 4, 7):
            lines.append(line("segments%d%s" % (index, side), segments))
    lines.append(line("values%d" % index, values))
write_reference(os.path.join(here, "coordination.txt"), lines)
