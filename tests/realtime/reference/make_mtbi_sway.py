#!/usr/bin/python3
"""Reference values of the real-time head-movement engine's coronal sway.

Writes mtbi_sway.txt:
  - a lumbar accelerometer series at 128 Hz (sensor x about vertical, a
    mounting tilt, a slow coronal sway and noise) of 3000 samples;
  - the sway the engine must hand out for each sample after its calibration
    at sample 384 (3 s of still forehead and sternum), with a 4 s window:
    the lumbar mounting angles from the means of the first 384 samples, the
    mediolateral acceleration, the Blackman-windowed low-pass of 3.5 Hz over
    5.7 s applied over the inputs held (oldest value with the first tap,
    at most 729 of them), and the root mean square about the least-squares
    line of the newest 512 filtered values, all computed directly.
Run: /usr/bin/python3 make_mtbi_sway.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402
from blackman_lowpass import blackman_lowpass  # noqa: E402

rng = np.random.default_rng(20261216)
rate = 128.0
samples = 3000
calibration = 384
window = 512

t = np.arange(samples) / rate
roll = np.radians(2.0 + 1.5 * np.sin(2 * np.pi * 0.3 * t) + 0.4 * np.sin(2 * np.pi * 1.7 * t))
pitch = np.radians(5.0)
g = 9.8066
accelerometer = np.column_stack([g * np.cos(roll) * np.cos(pitch), g * np.sin(roll), g * np.cos(roll) * np.sin(pitch)])
accelerometer += rng.normal(0.0, 0.05, accelerometer.shape)


taps = blackman_lowpass(rate, 3.5, 5.7)
ax, ay, az = accelerometer[:calibration].mean(axis=0)
angle_z = -np.arctan(ay / np.sqrt(ax * ax + az * az))
angle_y = -np.arctan(az / ax)
x, y, z = accelerometer.T
mediolateral = y * np.cos(angle_z) - (x * np.cos(angle_y) - z * np.sin(angle_y)) * np.sin(angle_z)

filtered = np.empty(samples)
for i in range(samples):
    held = mediolateral[max(0, i + 1 - taps.size):i + 1]
    filtered[i] = np.dot(held, taps[:held.size])


def detrended_rms(v):
    i = np.arange(v.size, dtype=float)
    slope, intercept = np.polyfit(i, v, 1)
    return np.sqrt(np.mean((v - (slope * i + intercept)) ** 2))


sway = np.array([detrended_rms(filtered[max(0, i + 1 - window):i + 1]) for i in range(calibration, samples)])

write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "mtbi_sway.txt"), [
    line("lumbarAccelerometer", accelerometer),
    line("filterTaps", taps),
    line("sway", sway),
])
