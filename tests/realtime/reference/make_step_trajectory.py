#!/usr/bin/python3
"""Reference kinematics of one step of the real-time gait engine, computed
with numpy from their definitions: earth-frame acceleration (each quaternion
normalised, 9.806 m/s2 removed from z), velocities from a forward and a
backward trapezoidal integration blended by the inverse distance to their
stances, trajectory with the blended height, stride frame, derived
acceleration, pitch and heading.

The step is a synthetic swing of 600 samples at 640 Hz: stance rows 20..150
and 470..590, a foot that pitches by up to 40 degrees and yaws from 3.05 rad
across +-pi to -3.0 rad, quaternions scaled by up to 0.3 % off unit, and an
acceleration with gravity, a forward swing and random wiggles. Writes
step_trajectory.txt: the inputs (acceleration, orientation, stances) and
every output of the three operations.
Run: /usr/bin/python3 make_step_trajectory.py
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 640.0
GRAVITY = 9.806
N = 600
STANCE0 = (20, 150)
STANCE1 = (470, 590)


def qmul(p, q):
    """Hamilton product, scalar first."""
    p0, p1, p2, p3 = p
    q0, q1, q2, q3 = q
    return np.array([p0 * q0 - p1 * q1 - p2 * q2 - p3 * q3,
                     p0 * q1 + p1 * q0 + p2 * q3 - p3 * q2,
                     p0 * q2 - p1 * q3 + p2 * q0 + p3 * q1,
                     p0 * q3 + p1 * q2 - p2 * q1 + p3 * q0])


def axis_angle(axis, angle):
    axis = np.asarray(axis, dtype=float)
    return np.concatenate([[math.cos(angle / 2.0)], math.sin(angle / 2.0) * axis])


def rotate(q, v):
    """q v q* for a unit quaternion q."""
    return qmul(qmul(q, np.concatenate([[0.0], v])), q * np.array([1.0, -1.0, -1.0, -1.0]))[1:]


def euler_zyx(q):
    """[roll, pitch, yaw] of q = qZ(yaw) qY(pitch) qX(roll), q normalised first."""
    q0, q1, q2, q3 = q / np.linalg.norm(q)
    return np.array([math.atan2(2.0 * (q0 * q1 + q2 * q3), 1.0 - 2.0 * (q1 * q1 + q2 * q2)),
                     math.asin(2.0 * (q0 * q2 - q1 * q3)),
                     math.atan2(2.0 * (q0 * q3 + q1 * q2), 1.0 - 2.0 * (q2 * q2 + q3 * q3))])


def wrap(angle):
    while angle > math.pi:
        angle -= 2.0 * math.pi
    while angle < -math.pi:
        angle += 2.0 * math.pi
    return angle


rng = np.random.default_rng(109)
k = np.arange(N)
phase = np.clip((k - STANCE0[1]) / (STANCE1[0] - STANCE0[1]), 0.0, 1.0)
yaw = 3.05 + (2.0 * math.pi - 6.05) * phase  # from 3.05 rad to 3.0 - 2 pi + 0.25
pitch = math.radians(40.0) * np.sin(math.pi * phase) ** 2 * np.sin(2.0 * math.pi * phase)
roll = math.radians(3.0) * np.sin(3.0 * math.pi * phase)
orientation = np.zeros((N, 4))
for i in range(N):
    q = qmul(axis_angle([0, 0, 1], yaw[i]), qmul(axis_angle([0, 1, 0], pitch[i]), axis_angle([1, 0, 0], roll[i])))
    orientation[i] = q * (1.0 + 0.003 * math.sin(0.05 * i))
# Earth-frame acceleration: gravity, a forward swing along the mean heading
# and small wiggles; expressed in the sensor frame.
swing = np.where((phase > 0) & (phase < 1), 6.0 * np.sin(2.0 * math.pi * phase), 0.0)
acceleration = np.zeros((N, 3))
for i in range(N):
    earth = np.array([swing[i] * math.cos(3.1), swing[i] * math.sin(3.1), GRAVITY])
    earth += rng.normal(0.0, 0.3, 3)
    unit = orientation[i] / np.linalg.norm(orientation[i])
    acceleration[i] = rotate(unit * np.array([1.0, -1.0, -1.0, -1.0]), earth)

# EstimateEarthAccelerations
a = np.array([rotate(orientation[i] / np.linalg.norm(orientation[i]), acceleration[i]) for i in range(N)])
a[:, 2] -= GRAVITY

# CalculateVelocities
e0 = STANCE0[1]
s1 = STANCE1[0]
cF = np.ones(N)
cB = np.ones(N)
cF[:e0 + 1] = 0
cB[s1:] = 0
vF = np.zeros((N, 3))
vB = np.zeros((N, 3))
for i in range(1, N):
    if cF[i] != 0:
        vF[i] = vF[i - 1] + (a[i - 1] + a[i]) / (2.0 * FS)
        cF[i] = cF[i - 1] + 1
for i in range(N - 2, -1, -1):
    if cB[i] != 0:
        vB[i] = vB[i + 1] - (a[i + 1] + a[i]) / (2.0 * FS)
        cB[i] = cB[i + 1] + 1
velocity = np.zeros((N, 3))
for i in range(N):
    if cF[i] != 0 and cB[i] != 0:
        wF = 1.0 / cF[i]
        wB = 1.0 / cB[i]
        velocity[i] = (vF[i] * wF + vB[i] * wB) / (wF + wB)

# CalculateStepTrajectory
m0 = int((STANCE0[0] + STANCE0[1]) * 0.5)
m1 = int((STANCE1[0] + STANCE1[1]) * 0.5)
yaw0 = euler_zyx(orientation[m0])[2]
yaw1 = euler_zyx(orientation[m1])[2]
position = np.zeros((N, 3))
for i in range(N - 1):
    position[i + 1] = position[i] + (velocity[i] + velocity[i + 1]) / (2.0 * FS)
height_backward = np.zeros(N)
for i in range(N - 2, 0, -1):
    height_backward[i] = height_backward[i + 1] - (velocity[i, 2] + velocity[i + 1, 2]) / (2.0 * FS)
for i in range(1, N):
    if i <= e0:
        wF, wB = 1.0, 0.0
    elif i < s1:
        wF, wB = 1.0 / (i - e0), 1.0 / (s1 - i)
    else:
        wF, wB = 0.0, 1.0
    position[i, 2] = (position[i, 2] * wF + height_backward[i] * wB) / (wF + wB)
position_earth = position.copy()
angle = math.atan2(position[N - 1, 1], position[N - 1, 0])
turn = np.array([[math.cos(angle), math.sin(angle)], [-math.sin(angle), math.cos(angle)]])
stride_velocity = velocity.copy()
position[:, :2] = position[:, :2] @ turn.T
stride_velocity[:, :2] = stride_velocity[:, :2] @ turn.T
final_acceleration = np.zeros((N, 3))
for i in range(1, N - 1):
    final_acceleration[i] = (stride_velocity[i + 1] - stride_velocity[i - 1]) * 0.5 * FS
while yaw1 > yaw0 + math.pi:
    yaw1 -= 2.0 * math.pi
while yaw1 < yaw0 - math.pi:
    yaw1 += 2.0 * math.pi
h_mean = (yaw0 + yaw1) * 0.5
qZ = axis_angle([0, 0, 1], -h_mean)
qX = axis_angle([1, 0, 0], math.pi / 2.0)
third = np.array([euler_zyx(qmul(qX, qmul(qZ, orientation[i])))[2] for i in range(N)])
pitch_out = third - third[m0]
qA = axis_angle([0, 0, 1], -yaw0)
q1 = [qmul(qA, orientation[i]) for i in range(N)]
theta0 = euler_zyx(q1[0])[1]
qY = axis_angle([0, 1, 0], -theta0)
qB = axis_angle([0, 0, 1], yaw0)
heading = np.array([wrap(euler_zyx(qmul(qB, qmul(qY, q1[i])))[2] - angle) for i in range(N)])

write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "step_trajectory.txt"), [
    line("fs", [FS]),
    line("stance0", list(STANCE0)),
    line("stance1", list(STANCE1)),
    line("acceleration", acceleration),
    line("orientation", orientation),
    line("earthAcceleration", a),
    line("velocityEarth", velocity),
    line("velocity", stride_velocity),
    line("position", position),
    line("positionEarth", position_earth),
    line("finalAcceleration", final_acceleration),
    line("heightBackward", height_backward),
    line("pitch", pitch_out),
    line("heading", heading),
    line("hMean", [h_mean]),
])
