#!/usr/bin/python3
"""Writes quaternion_reference.txt: quaternion products, vector rotations,
rotation matrices, Euler angles of the six intrinsic sequences and the
orientation routines, computed with scipy.spatial.transform.Rotation, for
tests/numeric/quaternion_test.cpp, euler_angles_test.cpp and
orientation_routines_test.cpp.

Run with Debian's python (scipy): /usr/bin/python3 make_quaternion.py

Each line is "name rows cols" followed by the values row by row. Quaternions
are written scalar first; scipy keeps them scalar last, so they are reordered
on the way in and out.
"""

import numpy as np
from scipy.spatial.transform import Rotation, Slerp

from reference_io import line, write_reference

rng = np.random.default_rng(20261214)
N = 25
SEQUENCES = ["XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"]


def to_scipy(q):
    return np.column_stack([q[:, 1], q[:, 2], q[:, 3], q[:, 0]])


def from_scipy(q):
    q = np.atleast_2d(q)
    return np.column_stack([q[:, 3], q[:, 0], q[:, 1], q[:, 2]])


def unit_quaternions(n):
    q = rng.normal(size=(n, 4))
    return q / np.linalg.norm(q, axis=1, keepdims=True)


def row_line(name, m):
    """Quaternions and vectors one per row, a single one as one row."""
    return line(name, np.atleast_2d(m))


out = []

# Hamilton products row by row and with one fixed quaternion.
qa = unit_quaternions(N)
qb = unit_quaternions(N)
ra, rb = Rotation.from_quat(to_scipy(qa)), Rotation.from_quat(to_scipy(qb))
out.append(row_line("product_a", qa))
out.append(row_line("product_b", qb))
out.append(row_line("product", from_scipy((ra * rb).as_quat())))
out.append(row_line("product_fixed_right", from_scipy((ra * rb[0]).as_quat())))
out.append(row_line("product_fixed_left", from_scipy((ra[0] * rb).as_quat())))

# Active rotation of vectors.
vectors = rng.normal(size=(N, 3)) * 5.0
out.append(row_line("rotate_vectors", vectors))
out.append(row_line("rotated", ra.apply(vectors)))
out.append(row_line("rotated_by_first", ra[0].apply(vectors)))
out.append(row_line("rotated_one_vector", ra.apply(vectors[0])))

# Rotation matrices, one per row (row-major).
out.append(row_line("matrices", ra.as_matrix().reshape(N, 9)))

# Euler angles: intrinsic sequences (upper case in scipy), angle vectors
# listed last axis first. Middle angles stay clear of +-90 degrees.
for sequence in SEQUENCES:
    angles = np.column_stack([rng.uniform(-np.pi, np.pi, N), rng.uniform(-1.4, 1.4, N),
                              rng.uniform(-np.pi, np.pi, N)])
    rotation = Rotation.from_euler(sequence, angles)
    out.append(row_line("euler_angles_" + sequence, angles[:, ::-1]))
    out.append(row_line("euler_quaternions_" + sequence, from_scipy(rotation.as_quat())))
    # Angles of the random quaternions qa, as scipy recovers them.
    out.append(row_line("euler_of_product_a_" + sequence, ra.as_euler(sequence)[:, ::-1]))

# Angle between two orientation series, in degrees, and the change of the
# relative orientation since the first sample.
relative = rb.inv() * ra
out.append(row_line("total_angle", np.degrees(relative.magnitude()).reshape(N, 1)))
out.append(row_line("total_angle_change", np.degrees((relative * relative[0].inv()).magnitude()).reshape(N, 1)))

# Spherical interpolation; q2 is put in the hemisphere of q1 so that the
# shorter arc, which scipy takes, is also the arc of the quaternions given.
q1 = unit_quaternions(N)
q2 = unit_quaternions(N)
q2[np.sum(q1 * q2, axis=1) < 0] *= -1.0
t = rng.uniform(0.0, 1.0, N)
r1, r2 = Rotation.from_quat(to_scipy(q1)), Rotation.from_quat(to_scipy(q2))
interpolated = np.vstack([
    from_scipy(Slerp([0.0, 1.0], Rotation.concatenate([r1[i], r2[i]]))([t[i]]).as_quat()) for i in range(N)])
out.append(row_line("slerp_q1", q1))
out.append(row_line("slerp_q2", q2))
out.append(row_line("slerp_t", t.reshape(N, 1)))
out.append(row_line("slerp", interpolated))

# Integration of angular rates at 100 Hz: every sample turns the orientation
# by |w| / rate about w in the sensor frame.
rate = 100.0
gyros = rng.normal(size=(N, 3)) * 3.0
q0 = unit_quaternions(1)
orientation = Rotation.from_quat(to_scipy(q0))[0]
integrated = [from_scipy(orientation.as_quat())[0]]
for i in range(N - 1):
    orientation = orientation * Rotation.from_rotvec(gyros[i] / rate)
    integrated.append(from_scipy(orientation.as_quat())[0])
out.append(row_line("gyros", gyros))
out.append(row_line("gyros_q0", q0.T))
out.append(row_line("integrated", np.array(integrated)))

# Orientation at rest: the frame whose z axis is the measured acceleration
# and whose x axis is the horizontal part of the field; its rows are the
# reference axes in sensor coordinates, so it is the rotation matrix itself.
accelerations = rng.normal(size=(N, 3)) * 9.81
fields = rng.normal(size=(N, 3)) * 40.0
still = []
for a, m in zip(accelerations, fields):
    z = a / np.linalg.norm(a)
    y = np.cross(z, m)
    y /= np.linalg.norm(y)
    x = np.cross(y, z)
    still.append(from_scipy(Rotation.from_matrix(np.vstack([x, y, z])).as_quat())[0])
out.append(row_line("still_accelerations", accelerations))
out.append(row_line("still_fields", fields))
out.append(row_line("still_orientations", np.array(still)))

write_reference("quaternion_reference.txt", out)
