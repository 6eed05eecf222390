#!/usr/bin/python3
"""Turns of the simulated turning recordings by a peer method: the documented
steps of mobgap's El-Gohary turn detection (TdElGohary, default settings),
written out with scipy, as mobgap itself is not packaged for Debian.

Each case (scenario, seed 1-3, noise-free or with 0.05 m/s2 and 0.01 rad/s of
noise) is written by the project's simulator program, the same recording the
tests simulate. The input is the lumbar sensor's earth-frame vertical rate
(gyroscope rotated by the recording's orientation), in deg/s:
  1. 4th-order Butterworth low-pass at 0.5 Hz, forward and backward;
  2. peaks of its magnitude above 15 deg/s;
  3. each peak's turn spans out to where the magnitude falls below 5 deg/s;
  4. turns in the same direction with gaps under 0.05 s are merged;
  5. angle = cumulative trapezoid of the raw rate over the turn;
  6. kept when lasting 0.5 to 10 s and turning at least 45 degrees.
Writes peer_turns.txt: per case a K x 3 matrix (start s, end s, angle deg).
Run: /usr/bin/python3 make_peer_turns.py [path to simulate_recording]
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np
from scipy.integrate import cumulative_trapezoid
from scipy.signal import butter, filtfilt, find_peaks

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 128.0


def rotate(q, v):
    """Rotates each row of v by the scalar-first quaternion of the same row."""
    w, x, y, z = q[:, 0:1], q[:, 1:2], q[:, 2:3], q[:, 3:4]
    u = np.hstack([x, y, z])
    t = 2 * np.cross(u, v)
    return v + w * t + np.cross(u, t)


def vertical_rate(path):
    with h5py.File(path, "r") as f:
        for case_id in f["Sensors"]:
            label = f["Sensors"][case_id]["Configuration"].attrs["Label 0"]
            if label in (b"Lumbar", "Lumbar"):
                gyroscope = f["Sensors"][case_id]["Gyroscope"][()]
                orientation = f["Processed"][case_id]["Orientation"][()]
                return np.degrees(rotate(orientation, gyroscope)[:, 2])
    raise RuntimeError("no lumbar sensor in " + path)


def el_gohary(rate):
    b, a = butter(4, 0.5, fs=FS)
    smoothed = filtfilt(b, a, rate)
    magnitude = np.abs(smoothed)
    peaks, _ = find_peaks(magnitude, height=15.0)
    spans = []
    for p in peaks:
        s = p
        while s > 0 and magnitude[s] >= 5.0:
            s -= 1
        e = p
        while e < len(rate) - 1 and magnitude[e] >= 5.0:
            e += 1
        if not spans or spans[-1] != (s, e):
            spans.append((s, e))
    merged = []
    for s, e in spans:
        if merged:
            ps, pe = merged[-1]
            same = np.sign(smoothed[(ps + pe) // 2]) == np.sign(smoothed[(s + e) // 2])
            if same and (s - pe) / FS < 0.05:
                merged[-1] = (ps, max(pe, e))
                continue
        merged.append((s, e))
    turns = []
    for s, e in merged:
        angle = cumulative_trapezoid(rate[s:e + 1], dx=1.0 / FS)[-1]
        duration = (e - s) / FS
        if 0.5 <= duration <= 10.0 and abs(angle) >= 45.0:
            turns.append([s / FS, e / FS, angle])
    return np.array(turns).reshape(-1, 3)


def main():
    simulator = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../../build/tools/simulate_recording")
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        for scenario in ["turns", "turn-360", "walking-turns"]:
            for seed in [1, 2, 3]:
                for noisy in [False, True]:
                    path = os.path.join(folder, "case.h5")
                    command = [simulator, "-s", scenario, "--seed", str(seed), "-o", path]
                    noise = ["0.05", "0.01"] if noisy else ["0", "0"]
                    command += ["--accelerometer-noise", noise[0], "--gyroscope-noise", noise[1]]
                    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                    name = "%s_seed%d_%s" % (scenario.replace("-", "_"), seed, "noisy" if noisy else "clean")
                    lines.append(line(name, el_gohary(vertical_rate(path))))
    write_reference(os.path.join(here, "peer_turns.txt"), lines)


if __name__ == "__main__":
    main()
