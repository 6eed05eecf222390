#!/usr/bin/python3
"""Reference foot orientation, the sigma-point filter written out with numpy.

A foot turning at a varying rate about all three axes while its accelerometer
reads a swaying gravity, 400 samples at 640 Hz, trusted with variance 1 at
every sample (one stance period over the whole series, so no low-pass filter
is involved). Forward pass from (1, 0, 0, 0) with covariance 100 I, backward
pass from the last forward estimate with covariance 0.01 I, process noise
(128 / fs) 1e-6 I; eight sigma points x +- rows of 2 chol(P) (upper factor);
process model q (x) r with r the rotation over one sample at the mean rate
of the two samples (conjugated backwards); measurement model R(q)' g; each
update's covariance made symmetric; smoothing before the backward update with
P_s = (Pf^-1 + Pb^-1)^-1, x_s = P_s (Pf^-1 q_f + Pb^-1 x_b), x_b negated when
its dot product with q_f is negative.
Writes track_orientation.txt. Run: /usr/bin/python3 make_track_orientation.py
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

fs = 640.0
N = 400
g = np.array([0.0, 0.0, 9.8066])
t = np.arange(N) / fs
gyr = np.column_stack([0.8 * np.sin(3.0 * t), -0.5 * np.cos(2.0 * t) + 0.3, 1.2 + 0.2 * t])
acc = np.column_stack([3.0 * np.sin(4.0 * t), 2.0 * np.cos(3.0 * t) - 1.0, 9.0 + np.sin(7.0 * t)])
variance = np.ones(N)
Q = (128.0 / fs) * 1e-6 * np.eye(4)


def multiply(a, b):
    return np.array([a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                     a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                     a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                     a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]])


def process(x, w, forward):
    q = x / np.linalg.norm(x)
    theta = np.linalg.norm(w) / fs
    f = np.sin(theta / 2.0) / theta if theta != 0.0 else 0.5
    r = np.concatenate([[np.cos(theta / 2.0)], (1.0 if forward else -1.0) * f * w / fs])
    p = multiply(q, r)
    return p / np.linalg.norm(p)


def measurement(x):
    a, b, c, d = x / np.linalg.norm(x)
    rotation = np.array([[a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)],
                         [2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)],
                         [2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d]])
    return rotation.T @ g


def sigma_points(x, P):
    U = 2.0 * np.linalg.cholesky(P).T  # upper factor, P = U' U
    return [x + s * U[j] for j in range(4) for s in (1.0, -1.0)]


def run_pass(forward, x0, P0, stored=None):
    posterior, covariance, smoothed = np.zeros((N, 4)), [None] * N, np.zeros((N, 4))
    x, P = x0, P0
    for step in range(N):
        k = step if forward else N - 1 - step
        if step == 0:
            x_hat, P_hat = x0.copy(), P0.copy()
        else:
            w = (gyr[k - 1 if forward else k + 1] + gyr[k]) / 2.0
            chi = [process(p, w, forward) for p in sigma_points(x, P)]
            x_hat = np.mean(chi, axis=0)
            x_hat /= np.linalg.norm(x_hat)
            P_hat = sum(np.outer(c - x_hat, c - x_hat) for c in chi) / 8.0 + Q
        points = sigma_points(x_hat, P_hat)
        z = [measurement(p) for p in points]
        z_hat = np.mean(z, axis=0)
        S = sum(np.outer(zj - z_hat, zj - z_hat) for zj in z) / 8.0 + variance[k] * np.eye(3)
        C = sum(np.outer(p - x_hat, zj - z_hat) for p, zj in zip(points, z)) / 8.0
        K = C @ np.linalg.inv(S)
        x = x_hat + K @ (acc[k] - z_hat)
        x /= np.linalg.norm(x)
        P = P_hat - K @ S @ K.T
        P = (P + P.T) / 2.0
        if not forward:
            q_f, A = stored[0][k], np.linalg.inv(stored[1][k])
            x_b = -x_hat if q_f @ x_hat < 0.0 else x_hat
            B = np.linalg.inv(P_hat)
            P_s = np.linalg.inv(A + B)
            smoothed[k] = P_s @ (A @ q_f + B @ x_b)
        posterior[k], covariance[k] = x, P
    return posterior, covariance, smoothed


forward_q, forward_P, _ = run_pass(True, np.array([1.0, 0.0, 0.0, 0.0]), 100.0 * np.eye(4))
_, _, smoothed = run_pass(False, forward_q[N - 1].copy(), 0.1 * 0.1 * np.eye(4), (forward_q, forward_P))

write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "track_orientation.txt"),
                [line("gyroscopes", gyr), line("accelerometers", acc), line("forward", forward_q),
                 line("orientation", smoothed)])
