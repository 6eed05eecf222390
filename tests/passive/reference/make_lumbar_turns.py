#!/usr/bin/python3
"""Reference turns of the passive lumbar turn detector, from a numpy
re-implementation, on a 60 s synthetic 128 Hz trunk yaw rate: a stride-like
sway of 20 deg/s at 0.9 Hz with a little noise, and raised-cosine turns of
both signs, two of them overlapping into one excursion and two close enough
for a short pause, with three gait sequences (the first starting before the
recording, the last ending after it).

The low-pass is scipy's fourth-order Butterworth at 1.5 Hz (designed here,
not copied), run forward-backward as the library runs it: the reversed signal
first, each pass from the steady state of its own first sample, no padding.
Turns to the left are bounded by the crossings of +5 deg/s, turns to the
right by those of -5 deg/s.

Writes lumbar_turns.txt: the yaw rate (rad/s), the sequences, the records
before the merge ("initial"), before the validity tests ("unfiltered", with
their valid flags) and the final turns with their mean and peak rates.

Run: /usr/bin/python3 tests/passive/reference/make_lumbar_turns.py
"""

import math
import os
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

RATE = 128.0
DURATION = 60.0
PEAK = math.radians(15.0)
BOUNDARY = math.radians(5.0)
OFFSET = 2
MERGE = 0.05
SHORTEST, LONGEST = 0.5, 10.0
SMALLEST = math.radians(45.0)
# centre (s), duration (s), angle (degrees)
PULSES = [(6.0, 2.0, 90.0), (13.0, 1.5, -120.0), (17.0, 2.0, 70.0), (18.6, 2.0, 70.0), (26.0, 3.0, 180.0),
          (31.0, 1.6, -60.0), (36.0, 2.5, -90.0), (45.0, 2.0, 100.0), (47.35, 1.2, 50.0), (55.0, 2.0, -150.0)]
SEQUENCES = [(-1.0, 20.5), (21.3, 40.7), (42.0, 70.0)]


def yaw_rate():
    rng = np.random.default_rng(20261215)
    t = np.arange(int(DURATION * RATE)) / RATE
    rate = 20.0 * np.sin(2.0 * math.pi * 0.9 * t + 0.3) + 0.5 * rng.standard_normal(len(t))
    for centre, duration, angle in PULSES:
        u = (t - centre) / duration + 0.5
        inside = (u > 0.0) & (u < 1.0)
        rate[inside] += angle / duration * (1.0 - np.cos(2.0 * math.pi * u[inside]))
    return np.radians(rate)


def zero_phase(b, a, x):
    zi = signal.lfilter_zi(b, a)
    backward = signal.lfilter(b, a, x[::-1], zi=zi * x[-1])[0]
    forward = backward[::-1]
    return signal.lfilter(b, a, forward, zi=zi * forward[0])[0]


def extrema(w, threshold):
    """Index of the largest sample of every run above threshold and of the
    smallest of every run below -threshold, with the sign of the run."""
    peaks = []
    for sign in (1.0, -1.0):
        beyond = np.concatenate([[0], (sign * w > threshold).astype(int), [0]])
        edges = np.flatnonzero(np.diff(beyond))
        for first, after in zip(edges[0::2], edges[1::2]):
            peaks.append((int(first + np.argmax(sign * w[first:after])), sign))
    return sorted(peaks)


def crossings(w, level):
    c = w - level
    return [k for k in range(len(w)) if c[k] * c[(k + 1) % len(w)] <= 0.0]


def record(start, end, angle, samples):
    return {"start": start, "end": end, "duration": end - start, "angle": angle, "samples": samples, "valid": True}


def detect(rate, sequences):
    b, a = signal.butter(4, 1.5, fs=RATE)
    filtered = zero_phase(b, a, rate)
    turns = []
    for start, end in sequences:
        s0 = max(int(math.floor(abs(RATE * start) + 0.5) * math.copysign(1, start)), 0)
        e0 = min(math.floor(RATE * end) - 1, len(filtered) - 1)
        n = e0 - s0 + 1
        w = filtered[s0:e0 + 1]
        raw = rate[s0:e0 + 1]
        yaw = np.concatenate([[0.0], np.cumsum((w[1:] + w[:-1]) / 2.0) / RATE])
        bounds = {1.0: crossings(w, BOUNDARY), -1.0: crossings(w, -BOUNDARY)}
        previous_end = None
        for p, sign in extrema(w, PEAK):
            before = [k for k in bounds[sign] if k < p]
            after = [k for k in bounds[sign] if k > p]
            first = before[-1] if before else 0
            last = after[0] if after else n - 1
            if previous_end is not None:
                q = previous_end + OFFSET
                if first > q:
                    turns.append(record((s0 + q) / RATE, (s0 + first + OFFSET) / RATE, yaw[first] - yaw[q],
                                        raw[q - 2:first + 1]))
            turns.append(record((s0 + first + OFFSET) / RATE, (s0 + last + OFFSET) / RATE, yaw[last] - yaw[first],
                                raw[first:last + 1]))
            previous_end = last

    for k in range(1, len(turns)):
        if turns[k]["start"] == turns[k - 1]["start"]:
            turns[k]["valid"] = False
    turns = [t for t in turns if t["valid"]]
    initial = [dict(t) for t in turns]

    for k in range(1, len(turns)):
        w, v = turns[k - 1], turns[k]
        if w["duration"] < MERGE and v["angle"] * w["angle"] > 0 and w["valid"]:
            v["valid"] = False
            w["end"] = v["end"]
            w["samples"] = np.concatenate([w["samples"][:-1], v["samples"]])
            w["angle"] += v["angle"] - v["samples"][0] / RATE
            w["duration"] += v["duration"]
    turns = [t for t in turns if t["valid"]]
    merged = sum(1 for t in initial) - len(turns)

    for t in turns:
        t["valid"] = SHORTEST <= t["duration"] <= LONGEST and abs(t["angle"]) >= SMALLEST
    unfiltered = [dict(t) for t in turns]
    turns = [t for t in turns if t["valid"]]
    for t in turns:
        t["mean"] = np.mean(t["samples"]) * 180.0 / math.pi
        t["peak"] = t["samples"][int(np.argmax(np.abs(t["samples"])))] * 180.0 / math.pi
        t["angle"] *= 180.0 / math.pi
    return initial, unfiltered, turns, merged


def table(records, fields):
    return np.array([[r[f] for f in fields] for r in records]).reshape(len(records), len(fields))


def main():
    rate = yaw_rate()
    initial, unfiltered, turns, merged = detect(rate, SEQUENCES)
    assert merged >= 1, "the walk should hold a short record that absorbs its successor"
    columns = ["start", "end", "angle", "duration"]
    lines = [
        line("yaw_rate", rate),
        line("sequences", np.array(SEQUENCES)),
        line("initial", table(initial, columns)),
        line("unfiltered", np.column_stack([table(unfiltered, columns),
                                            [1.0 if t["valid"] else 0.0 for t in unfiltered]])),
        line("turns", table(turns, columns + ["mean", "peak"])),
        line("turn_samples", [len(t["samples"]) for t in turns]),
    ]
    write_reference(os.path.join(HERE, "lumbar_turns.txt"), lines)
    print("%d initial records, %d merged, %d unfiltered, %d turns" % (len(initial), merged, len(unfiltered),
                                                                       len(turns)))
    for t in turns:
        print("  %.4f .. %.4f s  %.2f deg" % (t["start"], t["end"], t["angle"]))


if __name__ == "__main__":
    main()
