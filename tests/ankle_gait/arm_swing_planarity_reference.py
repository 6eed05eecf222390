#!/usr/bin/python3
"""Reference arm swing planarities for gait_range_of_motion_arm_swing_test.cpp
and gait_range_of_motion_walk_test.cpp.

A hanging forearm R = Ry(phi) Rx(chi) R0 swings by phi = A sin(u) about the
lateral axis and by chi = B cos(u) sideways, a quarter period apart, with
u = w t + p, p the phase at which the stride starts. Its gyroscope is
phi' (sin chi, 0, cos chi) + chi' (0, -1, 0) in sensor axes (x along the
forearm). The planarity of one stride is the share of the larger principal
variance of the rates across the forearm, turned back by the integrated
rate along it.

That integrated axial rate is not zero over a stride: the axial rate
phi' sin chi ~ A B w cos^2(u) has the mean A B w / 2 (the cone the forearm
sweeps turns it about itself by about pi A B per stride). To second order in
A and B, over one whole period (w = 1, f = theta / (A B)):
    theta = A B f(u),  f(u) = (u - p) / 2 + (sin 2u - sin 2p) / 4
    D1 = B sin u - A^2 B f cos u
    D2 = A cos u + A B^2 f sin u - (A B^2 / 2) cos^3 u
    <f sin u cos u> = 1/16 - cos(2p) / 8
    var D1 = B^2 / 2 - A^2 B^2 (1/8 - cos(2p) / 4)
    var D2 = A^2 / 2 - A^2 B^2 (1/4 + cos(2p) / 4)
(the covariance is of fourth order and moves the variances only at sixth).
So the planarity is 100 A^2 / (A^2 + B^2) only to first order: for A = 20 and
B = 10 degrees it runs from about 79 (stride starting at the swing's zero,
p = 0) to about 81.4 (stride starting where the swing is furthest forward or
back, p = pi/2). The sampled stride, both ends included, adds an end sample
of the start phase, worth a few tenths of a point.

The values below are the planarity computed exactly (no expansion) on the
sampled closed-form gyroscope; the second-order formula is printed beside
them.

Run:  /usr/bin/python3 tests/ankle_gait/arm_swing_planarity_reference.py
"""
import numpy as np

FS = 128.0
A = np.radians(20.0)
B = np.radians(10.0)


def planarity(a, b, period_samples, start_phase):
    """The planarity of one stride of `period_samples` samples (both ends
    included) of the swing above, starting at phase `start_phase`."""
    w = 2 * np.pi * FS / period_samples
    u = w * np.arange(period_samples + 1) / FS + start_phase
    phi_rate = a * w * np.cos(u)
    chi = b * np.cos(u)
    chi_rate = -b * w * np.sin(u)
    gyro = np.stack([phi_rate * np.sin(chi), -chi_rate, phi_rate * np.cos(chi)], 1)
    theta = np.cumsum(gyro[:, 0]) / FS
    d = np.stack([np.cos(theta) * gyro[:, 1] - np.sin(theta) * gyro[:, 2],
                  np.sin(theta) * gyro[:, 1] + np.cos(theta) * gyro[:, 2]], 1)
    variances = np.sort(np.linalg.eigvalsh(np.cov(d.T)))[::-1]
    return 100 * variances[0] / variances.sum()


def second_order(a, b, start_phase):
    v1 = b * b / 2 - a * a * b * b * (1 / 8 - np.cos(2 * start_phase) / 4)
    v2 = a * a / 2 - a * a * b * b * (1 / 4 + np.cos(2 * start_phase) / 4)
    return 100 * v2 / (v1 + v2)


print("first order: %.4f" % (100 * A * A / (A * A + B * B)))
print("arm swing test, strides of 128 samples starting k samples after the swing's zero:")
for k in (0, 16, 32):
    p = 2 * np.pi * k / 128
    print("  k = %2d: %.4f  (second order, continuous: %.4f)" % (k, planarity(A, B, 128, p), second_order(A, B, p)))
print("walk test, strides starting at the swing's extreme (p = pi/2), 1.1 s +- 6 %:")
for n in (132, 136, 141, 146, 150):
    print("  %d samples: %.4f" % (n, planarity(A, B, n, np.pi / 2)))
print("  (second order, continuous: %.4f)" % second_order(A, B, np.pi / 2))
