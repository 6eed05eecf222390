#!/usr/bin/python3
"""Derives the simulated walker's shank knots (motion_simulator_walking.cpp).

The shank's inclination (knee forward positive) is given by its rate at the
rate's extremes through the gait cycle: phase from initial contact, rate in
degrees per second at a stride of 1.1 s, and the rate's slope. Between two
knots the simulator's quintic segment has the rate of the cubic Hermite
through their rates and slopes exactly when the angle changes by
h (r0 + r1) / 2 + h^2 (a0 - a1) / 12; the angles follow from that rule, the
contact angle fixes their level, and the swing's peak rate is the one that
closes the cycle (the shank ends each stride where it began).

Run:  /usr/bin/python3 tests/simulation/shank_rate_design.py
"""
import numpy as np
from scipy.optimize import brentq

STRIDE = 1.1  # s
CONTACT_ANGLE = -18.0  # degrees

# name, phase, rate (deg/s), slope (deg/s^2); the swing's rate is solved for.
KNOTS = [
    ("kShankStance", 0.45, 40.0, 0.0),
    ("kShankPreSwing", 0.64, 220.0, 0.0),
    ("kShankSwing", 0.81, None, 0.0),
    ("kShankContact", 1.00, 60.0, 0.0),
    ("kShankLoading", 1.06, 80.0, 0.0),
]


def change(h, r0, r1, a0, a1):
    return h * (r0 + r1) / 2.0 + h * h * (a0 - a1) / 12.0


def angles(swing_rate):
    knots = [(n, p, swing_rate if r is None else r, a) for n, p, r, a in KNOTS]
    cycle = knots + [(knots[0][0], knots[0][1] + 1.0, knots[0][2], knots[0][3])]
    values = [0.0]
    for (_, p0, r0, a0), (_, p1, r1, a1) in zip(cycle, cycle[1:]):
        values.append(values[-1] + change((p1 - p0) * STRIDE, r0, r1, a0, a1))
    return knots, values


swing = brentq(lambda r: angles(r)[1][-1], -1000.0, 0.0)
knots, values = angles(swing)
level = CONTACT_ANGLE - values[3]
for (name, phase, rate, slope), value in zip(knots, values):
    print("%s: phase %.2f angle %.2f rate %.1f slope %.1f" % (name, phase, value + level, rate, slope))
print("swing peak %.2f rad/s" % np.radians(-swing))
