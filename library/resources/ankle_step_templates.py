#!/usr/bin/python3
"""Writes ankle_step_templates.tsv, the built-in step templates of the ankle
gait analyser's initial step detection.

Each template is the expected magnitude (averages) and its spread (sigmas) of
one ankle sensor signal over 128 samples (1 s at 128 Hz) around a step of the
sought leg, the step at sample 51. A table is the monotone piecewise-cubic
(PCHIP) curve through a few characteristic points: samples 0, 51 and 127 and
the table's minimum and maximum at their samples (a point given twice is used
once). PCHIP does not overshoot its points, so every table's extremes are
exactly the given ones, and the sigmas stay positive.

One line per table, tab-separated: sought leg, sensor type, ankle the signal
comes from, "averages" or "sigmas", then the 128 values.

Run:  /usr/bin/python3 library/resources/ankle_step_templates.py
"""
import os

import numpy as np
from scipy.interpolate import PchipInterpolator

N_SAMPLES = 128
STEP_SAMPLE = 51

# (sought leg, sensor, ankle, kind): sample 0, sample 51, sample 127,
# (minimum, its sample), (maximum, its sample)
CHARACTERISTIC_POINTS = [
    ("Left", "Accelerometer", "Left", "averages", 9.555, 6.228, 9.689, (6.010, 53), (18.188, 83)),
    ("Left", "Accelerometer", "Left", "sigmas", 2.238, 2.935, 2.666, (2.238, 0), (9.002, 86)),
    ("Left", "Accelerometer", "Right", "averages", 13.467, 9.598, 8.186, (8.186, 127), (18.052, 22)),
    ("Left", "Accelerometer", "Right", "sigmas", 5.052, 2.227, 4.313, (2.176, 64), (10.443, 22)),
    ("Left", "Gyroscope", "Left", "averages", 0.802, 2.443, 0.805, (0.802, 0), (4.943, 73)),
    ("Left", "Gyroscope", "Left", "sigmas", 0.483, 1.988, 0.583, (0.483, 0), (3.677, 90)),
    ("Left", "Gyroscope", "Right", "averages", 4.519, 0.712, 2.947, (0.598, 60), (4.519, 0)),
    ("Left", "Gyroscope", "Right", "sigmas", 2.232, 0.465, 1.958, (0.336, 59), (3.283, 19)),
    ("Right", "Accelerometer", "Left", "averages", 13.797, 9.559, 7.700, (7.700, 126), (18.034, 11)),
    ("Right", "Accelerometer", "Left", "sigmas", 5.072, 2.231, 4.514, (2.181, 62), (11.307, 27)),
    ("Right", "Accelerometer", "Right", "averages", 9.592, 5.919, 9.613, (5.570, 54), (18.229, 81)),
    ("Right", "Accelerometer", "Right", "sigmas", 2.468, 2.846, 2.508, (2.269, 1), (9.144, 96)),
    ("Right", "Gyroscope", "Left", "averages", 4.651, 0.726, 2.805, (0.619, 60), (4.651, 0)),
    ("Right", "Gyroscope", "Left", "sigmas", 2.051, 0.464, 1.688, (0.335, 60), (2.480, 29)),
    ("Right", "Gyroscope", "Right", "averages", 0.811, 2.232, 0.849, (0.811, 0), (4.883, 73)),
    ("Right", "Gyroscope", "Right", "sigmas", 0.472, 1.462, 0.634, (0.456, 1), (2.304, 103)),
]


def table(first, step, last, minimum, maximum):
    points = {0: first, STEP_SAMPLE: step, N_SAMPLES - 1: last}
    for value, sample in (minimum, maximum):
        if sample in points:
            assert points[sample] == value, (sample, value, points[sample])
        points[sample] = value
    samples = sorted(points)
    curve = PchipInterpolator(samples, [points[s] for s in samples])(np.arange(N_SAMPLES))
    # The extremes are the given points, and each is reached first at its sample.
    assert curve.min() == minimum[0] and int(np.argmin(curve)) == minimum[1]
    assert curve.max() == maximum[0] and int(np.argmax(curve)) == maximum[1]
    return curve


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ankle_step_templates.tsv")
    with open(path, "w") as out:
        for leg, sensor, ankle, kind, first, step, last, minimum, maximum in CHARACTERISTIC_POINTS:
            curve = table(first, step, last, minimum, maximum)
            if kind == "sigmas":
                assert (curve > 0).all()
            out.write("\t".join([leg, sensor, ankle, kind] + ["%.9g" % v for v in curve]) + "\n")


if __name__ == "__main__":
    main()
