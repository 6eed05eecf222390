#!/usr/bin/python3
"""Head-movement cycles of the simulated nodding and turning trials, by the
real-time engine's cycle rule written out here in numpy, over the simulator's
own head and sternum rotations.

Each case (nod or turn, seed 1-3, noise-free or with 0.02 m/s2 and 0.01 rad/s
of noise) is written by the project's simulator program, the same recording
the tests simulate ("head-movement" nods, "head-turn" turns). Its truth:
  - the angle of the forehead and sternum orientations relative to the
    upright first sample, as intrinsic X-Z-Y Euler angles (scipy): minus the
    angle about y for a nod, the angle about x (unwrapped) for a turn, in
    degrees; the recorded orientation is the simulator's own, without noise;
  - the angular rate about the same sensor axis, from the noise-free
    recording of the same seed (the noise is added to the rates only).
The rule, on the angles from sample 384 on (the engine's 3 s calibration
window at 128 Hz ends at sample 383), over the engine's 20 s of angles:
  1. a sample is tested as a maximum once 32 newer ones exist; it is one when
     none of its 32 neighbours on either side is larger (ties count);
  2. searching back from it (at most 15 s, never into the 33 oldest angles
     held), the nearest minimum (none of the 64 neighbours smaller), then
     back from that the nearest maximum;
  3. head range = the higher maximum - the minimum; trunk range = max - min
     of the trunk angle from the earlier maximum to the sample before the
     later one; peak rates = the largest |rate| over the same samples;
  4. a cycle under 1 degree of head range is left out.
The trials have no variability of their own and the noise does not reach the
orientation, so every seed, noise-free or noisy, must give the same cycles
(checked here); mtbi_cycles.txt holds them once per movement, "nod" and
"turn": a K x 6 matrix (later maximum's sample, earlier maximum's sample, head
range deg, head peak rate deg/s, trunk range deg, trunk peak rate deg/s), in
the order the cycles complete.
Run: /usr/bin/python3 make_mtbi_cycles.py [path to simulate_recording]
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np
from scipy.spatial.transform import Rotation

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 128.0
FIRST_ANGLE = 384
HELD = 2560  # 20 s of angles
NEIGHBOURS = 32
SEARCH = 15.0 * FS
SMALLEST_RANGE = 1.0


def sensor(path, label):
    """Orientation (scalar first) and gyroscope (rad/s) of the labelled sensor."""
    with h5py.File(path, "r") as f:
        for case_id in f["Sensors"]:
            name = f["Sensors"][case_id]["Configuration"].attrs["Label 0"]
            if name in (label.encode(), label):
                return f["Processed"][case_id]["Orientation"][()], f["Sensors"][case_id]["Gyroscope"][()]
    raise RuntimeError("no %s sensor in %s" % (label, path))


def angle(orientation, nod):
    """Degrees about the movement's axis, relative to the first sample."""
    rotations = Rotation.from_quat(orientation[:, [1, 2, 3, 0]])
    relative = rotations[0].inv() * rotations
    about_x, _, about_y = relative.as_euler("XZY").T
    return -np.degrees(about_y) if nod else np.degrees(np.unwrap(about_x))


def extrema(x, larger):
    """Whether each sample beats none of its 32 neighbours on either side
    (False where a side is short)."""
    flags = np.zeros(x.size, dtype=bool)
    for j in range(NEIGHBOURS, x.size - NEIGHBOURS):
        around = x[j - NEIGHBOURS:j + NEIGHBOURS + 1]
        flags[j] = x[j] >= around.max() if larger else x[j] <= around.min()
    return flags


def cycles(head, trunk, head_rate, trunk_rate):
    n = head.size
    is_max = extrema(head, True)
    is_min = extrema(head, False)
    found = []
    for newest in range(FIRST_ANGLE, n):
        oldest = max(FIRST_ANGLE, newest - HELD + 1)
        later = newest - NEIGHBOURS
        if later < oldest + NEIGHBOURS + 1 or not is_max[later]:
            continue
        lowest = oldest + NEIGHBOURS + 1

        def back(start, flags):
            for j in range(start, lowest - 1, -1):
                if j <= start - SEARCH:
                    return None
                if flags[j]:
                    return j
            return None

        minimum = back(later, is_min)
        if minimum is None:
            continue
        earlier = back(minimum, is_max)
        if earlier is None:
            continue
        head_range = max(head[later], head[earlier]) - head[minimum]
        if not head_range >= SMALLEST_RANGE:
            continue
        span = slice(earlier, later)
        found.append([later, earlier, head_range, np.abs(head_rate[span]).max(),
                      trunk[span].max() - trunk[span].min(), np.abs(trunk_rate[span]).max()])
    return np.array(found).reshape(-1, 6)


def main():
    simulator = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../../build/tools/simulate_recording")
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        def simulate(scenario, seed, noisy):
            path = os.path.join(folder, "%s_%d_%d.h5" % (scenario, seed, noisy))
            command = [simulator, "-s", scenario, "--seed", str(seed), "-o", path]
            noise = ["0.02", "0.01"] if noisy else ["0", "0"]
            command += ["--accelerometer-noise", noise[0], "--gyroscope-noise", noise[1]]
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            return path

        for movement, scenario in [("nod", "head-movement"), ("turn", "head-turn")]:
            nod = movement == "nod"
            axis = 1 if nod else 0
            for seed in [1, 2, 3]:
                clean = simulate(scenario, seed, False)
                for noisy in [False, True]:
                    path = simulate(scenario, seed, True) if noisy else clean
                    series = []
                    for label in ["Forehead", "Sternum"]:
                        orientation, _ = sensor(path, label)
                        _, rate = sensor(clean, label)
                        series.append((angle(orientation, nod), np.degrees(rate[:, axis])))
                    (head, head_rate), (trunk, trunk_rate) = series
                    found = cycles(head, trunk, head_rate, trunk_rate)
                    if seed == 1 and not noisy:
                        lines.append(line(movement, found))
                        first = found
                    assert np.array_equal(found, first), "%s seed %d noisy %s differs" % (movement, seed, noisy)
    write_reference(os.path.join(here, "mtbi_cycles.txt"), lines)


if __name__ == "__main__":
    main()
