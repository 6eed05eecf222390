#!/usr/bin/python3
"""The day reports' stillness estimate computed with numpy from the recording
file alone (h5py), as the recording helpers describe it:
  1. the span every unit covers: the sample of each unit closest to the latest
     first stamp, the number of samples to the earliest last stamp (shortest);
  2. per unit with a gyroscope and at least 20 s of span: the gyroscope less
     its kernel low-pass at 2 Hz, the row sums of the squared residual, their
     kernel low-pass at 0.2 Hz, negative values set to 0, the square root;
     the span's rows of that activity, averaged over the units;
  3. still segments: runs of activity <= 0.02 rad/s longer than 2 s (from
     their first to their last still sample); percentStill = still samples /
     span.
The kernel low-pass is the numpy one of tests/numeric/reference.

Default: the "daily-life-short" recording of seeds 1 and 2 with the
day-report tests' noise (0.05 m/s2, 0.005 rad/s), written by the project's
simulator program, the same recording the test writes. Writes stillness.txt:
per seed the span, every 32nd activity value, the segments as sample indices
and epoch days, percentStill.

With --reach RECORDING TRUTH it prints, for any simulated daily-life
recording, how far each segment lies inside its true still stretch, the
kernel's half length, and the still fraction against the truth with and
without that reach at both ends of every stretch.

Run: /usr/bin/python3 make_stillness.py [path to simulate_recording]
     /usr/bin/python3 make_stillness.py --reach recording.h5 recording_truth.h5
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402
from smoothing_reference import kernel, smooth  # noqa: E402

THRESHOLD = 0.02
SHORTEST_SPAN = 20.0
SHORTEST_SEGMENT = 2.0
HIGH_PASS = 2.0
SMOOTHING = 0.2
EVERY = 32


def units(path):
    """(sample rate, stamps in microseconds, gyroscope) of every unit."""
    found = []
    with h5py.File(path, "r") as f:
        for case_id in sorted(f["Sensors"]):
            unit = f["Sensors"][case_id]
            if "Gyroscope" not in unit:
                continue
            rate = float(unit["Configuration"].attrs["Sample Rate"])
            found.append((rate, unit["Time"][()].astype(float), unit["Gyroscope"][()].astype(float)))
    return found


def stillness(path):
    recording = units(path)
    latest_start = max(t[0] for _, t, _ in recording)
    earliest_end = min(t[-1] for _, t, _ in recording)
    starts = [int(np.argmin(np.abs(t - latest_start))) for _, t, _ in recording]
    n = min(int(np.argmin(np.abs(t - earliest_end))) - s + 1 for (_, t, _), s in zip(recording, starts))
    fs = recording[0][0]
    total = np.zeros(n)
    days = None
    used = 0
    for (rate, t, gyroscope), s in zip(recording, starts):
        if n / rate < SHORTEST_SPAN:
            continue
        h = kernel(rate, HIGH_PASS)
        residual = gyroscope - np.column_stack([smooth(h, gyroscope[:, c]) for c in range(3)])
        squares = smooth(kernel(rate, SMOOTHING), np.sum(residual ** 2, axis=1))
        total += np.sqrt(np.clip(squares, 0.0, None))[s:s + n]
        if days is None:
            days = t[s:s + n] / 8.64e10
        used += 1
    activity = total / used
    still = activity <= THRESHOLD
    segments = []
    j = 0
    while j < n:
        if not still[j]:
            j += 1
            continue
        first = j
        while j + 1 < n and still[j + 1]:
            j += 1
        if (j - first) / fs > SHORTEST_SEGMENT:
            segments.append((first, j))
        j += 1
    still_samples = sum(e - s + 1 for s, e in segments)
    return fs, n, activity, days, np.array(segments, dtype=float).reshape(-1, 2), still_samples / n


def truth_stretches(truth_path):
    """The still stretches of the truth (worn standing and non-wear, joined)."""
    with h5py.File(truth_path, "r") as f:
        intervals = []
        for group in ("Standing", "NonWear"):
            if group in f:
                intervals += list(zip(f[group]["Start"][()], f[group]["End"][()]))
    joined = []
    for start, end in sorted(intervals):
        if joined and start <= joined[-1][1]:
            joined[-1][1] = max(joined[-1][1], end)
        else:
            joined.append([start, end])
    return joined


def reach(path, truth_path):
    fs, n, activity, days, segments, percent = stillness(path)
    stretches = truth_stretches(truth_path)
    half = 0.5 * len(kernel(fs, SMOOTHING)) / fs
    duration = n / fs
    print("samples %d, %.1f s, percentStill %.6f" % (n, duration, percent))
    print("smoothing kernel %.3f s, half %.3f s" % (2 * half, half))
    print("stretch start s, end s | segment start inside s, end inside s")
    for start, end in stretches:
        inside = [(a / fs, b / fs) for a, b in segments if a / fs >= start - 1 / fs and b / fs <= end + 1 / fs]
        text = ", ".join("%.3f, %.3f" % (a - start, end - b) for a, b in inside)
        print("%8.2f %8.2f | %s" % (start, end, text))
    raw = sum(end - start for start, end in stretches) / duration
    less = sum(max(0.0, end - start - 2 * half) for start, end in stretches) / duration
    print("truth still fraction %.6f, less the reach at both ends %.6f" % (raw, less))
    print("percentStill - truth %.6f, - truth less reach %.6f" % (percent - raw, percent - less))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--reach":
        reach(sys.argv[2], sys.argv[3])
        return
    simulator = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../../build/tools/simulate_recording")
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        for seed in [1, 2]:
            path = os.path.join(folder, "short.h5")
            subprocess.run([simulator, "-s", "daily-life-short", "--seed", str(seed), "-o", path,
                            "--accelerometer-noise", "0.05", "--gyroscope-noise", "0.005"],
                           check=True, stdout=subprocess.DEVNULL)
            fs, n, activity, days, segments, percent = stillness(path)
            name = "seed%d_" % seed
            lines.append(line(name + "samples", [n]))
            lines.append(line(name + "activity_every32", activity[::EVERY]))
            lines.append(line(name + "segment_samples", segments))
            lines.append(line(name + "segment_days", days[segments.astype(int)] if len(segments) else segments))
            lines.append(line(name + "percent_still", [percent]))
    write_reference(os.path.join(here, "stillness.txt"), lines)


if __name__ == "__main__":
    main()
