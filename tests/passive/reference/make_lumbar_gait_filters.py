#!/usr/bin/python3
"""Reference responses of the passive lumbar gait filters at 128 Hz: the
left/right band-pass (four second-order sections) by scipy.signal.sosfreqz,
and the stride-length high-passes (0.1 Hz on the acceleration, 1 Hz on the
velocity) by scipy.signal.freqz.

Writes lumbar_gait_filters.txt: for each filter its gain in dB at a grid of
frequencies (Hz) and the frequencies where the gain crosses -3 dB (found by
brentq on the scipy response).

Run:  /usr/bin/python3 tests/passive/reference/make_lumbar_gait_filters.py
"""

import os
import sys

import numpy as np
from scipy import optimize, signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 128.0
SECTIONS = np.array([
    [1.6715446089233583e-06, 3.3430892178467166e-06, 1.6715446089233583e-06, 1.0, -1.907207284061695,
     0.912023226337549],
    [1.0, 2.0, 1.0, 1.0, -1.9476135642046601, 0.9564845722331148],
    [1.0, -2.0, 1.0, 1.0, -1.9557785499197677, 0.9569064502789281],
    [1.0, -2.0, 1.0, 1.0, -1.9876055048513104, 0.9882415364212197],
])
ACCELERATION_HIGHPASS = (
    [0.9936069396275561, -3.9744277585102243, 5.961641637765337, -3.9744277585102243, 0.9936069396275561],
    [1.0, -3.9871728543373277, 5.961600766832859, -3.9616826623946735, 0.9872547504760381],
)
VELOCITY_HIGHPASS = (
    [0.9378705880589461, -3.7514823522357843, 5.627223528353676, -3.7514823522357843, 0.9378705880589461],
    [1.0, -3.871734724289116, 5.623366189367803, -3.6312272553400704, 0.8796012399461498],
)
GRID = np.array([0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 5.0, 10.0, 30.0, 63.0])


def band_pass_db(f):
    _, h = signal.sosfreqz(SECTIONS, worN=np.atleast_1d(np.asarray(f, dtype=float)), fs=RATE)
    return 20.0 * np.log10(np.abs(h))


def transfer_db(filter_pair, f):
    b, a = filter_pair
    _, h = signal.freqz(b, a, worN=np.atleast_1d(np.asarray(f, dtype=float)), fs=RATE)
    return 20.0 * np.log10(np.abs(h))


def crossing(response, low, high):
    return optimize.brentq(lambda f: response(f)[0] + 10.0 * np.log10(2.0), low, high, xtol=1e-12)


def main():
    acceleration = lambda f: transfer_db(ACCELERATION_HIGHPASS, f)  # noqa: E731
    velocity = lambda f: transfer_db(VELOCITY_HIGHPASS, f)  # noqa: E731
    write_reference(os.path.join(HERE, "lumbar_gait_filters.txt"), [
        line("frequencies", GRID),
        line("bandPassDb", band_pass_db(GRID)),
        line("bandPassHalfPower", [crossing(band_pass_db, 0.2, 1.0), crossing(band_pass_db, 1.0, 5.0)]),
        line("accelerationHighpassDb", acceleration(GRID)),
        line("accelerationHighpassHalfPower", [crossing(acceleration, 0.01, 1.0)]),
        line("velocityHighpassDb", velocity(GRID)),
        line("velocityHighpassHalfPower", [crossing(velocity, 0.1, 5.0)]),
    ])


if __name__ == "__main__":
    main()
