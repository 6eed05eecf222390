#!/usr/bin/python3
"""Reference output of the orientation tracker, from an independent numpy
re-implementation of its filter: quaternion sigma-point filter (8 points of
weight 1/8, S = 2 chol(P) with the upper factor), forward pass, backward pass
with the two-filter smoother, the whole run twice; measurement variance
max(scale * spread + offset, 1e-6); P symmetrised after each update; the
backward prediction negated in the smoother when it points away from the
forward estimate. Default settings, gravity 9.8066, gyroscope noise 1e-6.

Input: the lumbar sensor of a simulated walking recording (with turns), written by the
simulator tool, noise-free:
    build/tools/simulate_recording --scenario walking-turns --seed 1 --accelerometer-noise 0 \
        --gyroscope-noise 0 --output /tmp/walk.h5
    /usr/bin/python3 tests/orientation/reference/make_orientation_track.py /tmp/walk.h5

Writes orientation_track_walking.txt: one row per sample of a 20 s excerpt,
columns accelerometer (3), gyroscope (3), then the expected orientation (4).
"""
import os
import sys

import h5py
import numpy as np
import scipy.linalg

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "numeric", "reference"))
from smoothing_reference import kernel, smooth  # noqa: E402

FS = 128.0
EXCERPT_START = 2.0  # s
EXCERPT_LENGTH = 20.0  # s
GRAVITY = np.array([0.0, 0.0, 9.8066])
GYRO_NOISE = 1e-6
SCALE, OFFSET = 1000.0, 0.0
MEAN_SQUARE_CUTOFF, VARIANCE_CUTOFF = 5.0, 10.0
FLOOR = 1e-6


def qmul(a, b):
    return np.array([a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                     a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                     a[0] * b[2] + a[2] * b[0] - a[1] * b[3] + a[3] * b[1],
                     a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1]])


def rotation(q):
    q0, q1, q2, q3 = q / np.linalg.norm(q)
    return np.array([[q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q0 * q2 + q1 * q3)],
                     [2 * (q0 * q3 + q1 * q2), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)],
                     [2 * (q1 * q3 - q0 * q2), 2 * (q0 * q1 + q2 * q3), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3]])


def process(x, w, forward):
    q = x / np.linalg.norm(x)
    theta = np.linalg.norm(w) / FS
    k = 0.5 if theta == 0.0 else np.sin(theta / 2) / theta
    r = np.concatenate(([np.cos(theta / 2)], k * w / FS))
    if not forward:
        r[1:] = -r[1:]
    p = qmul(q, r)
    return p / np.linalg.norm(p)


def measure(x):
    return rotation(x).T @ GRAVITY


def variance_signal(acc):
    m = np.sqrt(np.sum(acc ** 2, axis=1))
    r = np.sqrt(smooth(kernel(FS, MEAN_SQUARE_CUTOFF), m ** 2))
    d = smooth(kernel(FS, VARIANCE_CUTOFF), (m - r) ** 2)
    return np.maximum(SCALE * d + OFFSET, FLOOR)


def sigma_points(x, P):
    S = 2.0 * scipy.linalg.cholesky(P, lower=False)
    pts = []
    for j in range(4):
        pts.append(x + S[j])
        pts.append(x - S[j])
    return pts


def run(acc, gyr, v, x0, P0):
    n = len(acc)
    Q = GYRO_NOISE * np.eye(4)
    xf_all = np.zeros((n, 4))
    Pf_all = np.zeros((n, 4, 4))
    smoothed = np.zeros((n, 4))
    Ps0 = None
    for forward in (True, False):
        order = range(n) if forward else range(n - 1, -1, -1)
        start = (x0, P0) if forward else (xf_all[n - 1], 0.1 * 0.1 * np.eye(4))
        x, P = start
        for k, i in enumerate(order):
            if k == 0:
                xp, Pp = start
            else:
                prev = i - 1 if forward else i + 1
                w = (gyr[prev] + gyr[i]) / 2
                props = [process(p, w, forward) for p in sigma_points(x, P)]
                xp = sum(props) / 8
                xp = xp / np.linalg.norm(xp)
                Pp = sum(np.outer(p - xp, p - xp) for p in props) / 8 + Q
            c = sigma_points(xp, Pp)
            z = [measure(cj) for cj in c]
            zp = sum(z) / 8
            Pzz = sum(np.outer(zj - zp, zj - zp) for zj in z) / 8 + v[i] * np.eye(3)
            Pxz = sum(np.outer(cj - xp, zj - zp) for cj, zj in zip(c, z)) / 8
            K = Pxz @ np.linalg.inv(Pzz)
            x = xp + K @ (acc[i] - zp)
            x = x / np.linalg.norm(x)
            P = Pp - K @ Pzz @ K.T
            P = (P + P.T) / 2
            if forward:
                xf_all[i] = x
                Pf_all[i] = P
            else:
                xf, Pf = xf_all[i], Pf_all[i]
                xb = -xp if np.dot(xp, xf) < 0 else xp
                Pfi, Pbi = np.linalg.inv(Pf), np.linalg.inv(Pp)
                Ps = np.linalg.inv(Pfi + Pbi)
                smoothed[i] = Ps @ (Pfi @ xf + Pbi @ xb)
                if i == 0:
                    Ps0 = Ps
    return smoothed, Ps0


def lumbar(path):
    with h5py.File(path, "r") as f:
        for unit in f["/Sensors"].values():
            label = unit["Configuration"].attrs["Label 0"]
            label = label.decode() if isinstance(label, bytes) else str(label)
            if label == "Lumbar":
                return np.array(unit["Accelerometer"], dtype=float), np.array(unit["Gyroscope"], dtype=float)
    raise SystemExit("no lumbar sensor in " + path)


def main():
    acc, gyr = lumbar(sys.argv[1])
    first = int(EXCERPT_START * FS)
    last = first + int(EXCERPT_LENGTH * FS)
    if last > len(acc):
        raise SystemExit("recording shorter than the excerpt")
    acc, gyr = acc[first:last], gyr[first:last]
    v = variance_signal(acc)
    smoothed, Ps0 = run(acc, gyr, v, np.array([1.0, 0.0, 0.0, 0.0]), 100.0 * np.eye(4))
    smoothed, _ = run(acc, gyr, v, smoothed[0].copy(), Ps0)
    np.savetxt(os.path.join(HERE, "orientation_track_walking.txt"), np.column_stack([acc, gyr, smoothed]),
               fmt="%.17g")


if __name__ == "__main__":
    main()
