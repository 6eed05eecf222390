#!/usr/bin/python3
"""Reference lateral step deviations for ankle_track_metrics_test.cpp: the
earth-frame acceleration of each ankle over a stride integrated forward and
backward, blended, integrated to a position, and the middle stance's signed
distance from the line through the stride's ends (cm).

Run:  /usr/bin/python3 tests/ankle_gait/lateral_step_deviation_reference.py
"""
import numpy as np

FS = 128.0


def left_acceleration(i):
    return np.array([0.5 * np.sin(2 * np.pi * i / 240), 0.3 * np.cos(2 * np.pi * i / 120),
                     0.1 * np.sin(2 * np.pi * i / 60)])


def right_acceleration(i):
    return np.array([0.4 * np.cos(2 * np.pi * i / 200), -0.25 * np.sin(2 * np.pi * i / 90),
                     0.05 * np.cos(2 * np.pi * i / 70)])


def deviation(acceleration, first, middle, last):
    X = np.array([acceleration(i) for i in range(first, last + 1)])
    n = len(X)
    d = 2 * FS
    F = np.zeros_like(X)
    G = np.zeros_like(X)
    F[0] = X[0] / d
    for j in range(1, n):
        F[j] = F[j - 1] + (X[j - 1] + X[j]) / d
    G[n - 1] = X[n - 1] / d
    for j in range(n - 2, -1, -1):
        G[j] = G[j + 1] - (X[j] + X[j + 1]) / d
    t = np.arange(1, n + 1, dtype=float)[:, None]
    u = np.arange(n, 0, -1, dtype=float)[:, None]
    V = (F / t + G / u) / (1 / t + 1 / u)
    Q = np.zeros_like(X)
    Q[0] = V[0] / d
    for j in range(1, n):
        Q[j] = Q[j - 1] + (V[j - 1] + V[j]) / d
    d1 = Q[middle - first] - Q[0]
    d2 = Q[n - 1] - Q[0]
    return 100 * np.linalg.norm(d1) * np.sin(np.arctan2(d2[0], d2[1]) - np.arctan2(d1[0], d1[1]))


# Left stride: stance before 40, stance between 150, stance after 280.
print("left  %.17g" % deviation(left_acceleration, 40, 150, 280))
# Right stride: stance before 110, stance between 215, stance after 345.
print("right %.17g" % deviation(right_acceleration, 110, 215, 345))
