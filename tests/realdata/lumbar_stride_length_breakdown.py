#!/usr/bin/python3
"""Where the lumbar stride-length error on the real trials comes from.

An independent numpy/scipy re-computation of the passive lumbar stride
length (vertical acceleration, 0.1 Hz high-pass, integration, 1 Hz
high-pass, integration, the vertical excursion between consecutive initial
contacts turned into K sqrt(|2 L h - h^2|), per-second means, Hampel
filters, limits 0.1 .. 2.5 m) on the instrumented insoles' reference bouts
of every lower-back trial in ../shared/realdata, with the insoles' own
initial contacts. Reference files without insole bouts, and bouts with fewer
than two timed contacts, are named and left out. Each stage can be swapped for an alternative, so that the
per-bout error (the mean of the per-second lengths against the insoles' mean
stride length, as the real-recording figures compute it) shows which stage
moves it:

- vertical: the bout's first principal direction, its mean acceleration,
  or per sample the earth's vertical from the orientation stored in the
  recording ("earth", a check of the fixed direction in turns);
- filters: causal from a zero state, causal from the steady state of the
  bout's first sample ("steady") or of its mean level ("level"), or causal
  over the recording before the bout too ("preroll");
- K: the model's 4.587, or the K that would make each bout exact.

Run: /usr/bin/python3 tests/realdata/lumbar_stride_length_breakdown.py
"""

import json
import math
import os
import sys

import h5py
import numpy as np
from scipy import signal
from scipy.spatial.transform import Rotation

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../passive/reference"))
from make_cadence_chain import hampel  # noqa: E402
from make_stride_length import per_second  # noqa: E402

REALDATA = os.path.join(HERE, "../../../shared/realdata")
REFERENCE_ENDING = ".reference.json"
RATE = 128.0
K = 4.587
B01 = [0.9936069396275561, -3.9744277585102243, 5.961641637765337, -3.9744277585102243, 0.9936069396275561]
A01 = [1.0, -3.9871728543373277, 5.961600766832859, -3.9616826623946735, 0.9872547504760381]
B1 = [0.9378705880589461, -3.7514823522357843, 5.627223528353676, -3.7514823522357843, 0.9378705880589461]
A1 = [1.0, -3.871734724289116, 5.623366189367803, -3.6312272553400704, 0.8796012399461498]


def trials():
    """The reference files with insole bouts and their recordings; the others are named with the reason."""
    found = []
    for name in sorted(os.listdir(REALDATA)):
        if not name.endswith(REFERENCE_ENDING):
            continue
        with open(os.path.join(REALDATA, name)) as f:
            reference = json.load(f)
        recording = reference.get("recording", {}).get("file", "")
        if not reference.get("reference_systems", {}).get("INDIP", {}).get("walking_bouts"):
            print("skipped %s: no instrumented-insole (INDIP) walking bouts" % name)
        elif not os.path.exists(os.path.join(REALDATA, recording)):
            print("skipped %s: its recording %s is not in the folder" % (name, recording))
        else:
            found.append((reference, recording))
    return found


def load(reference, recording):
    with h5py.File(os.path.join(REALDATA, recording), "r") as f:
        sensor = list(f["Sensors"].keys())[0]
        acc = np.array(f["Sensors"][sensor]["Accelerometer"])
        q = np.array(f["Processed"][sensor]["Orientation"])  # w x y z, sensor to earth (z up)
    fs = reference["recording"]["sample_rate_hz"]
    earth = Rotation.from_quat(q[:, [1, 2, 3, 0]]).apply(acc)[:, 2]
    # The earth's vertical acceleration rides in a fourth column.
    acc128 = signal.resample_poly(np.column_stack([acc, earth]), int(RATE), int(fs), axis=0, padtype="edge")
    shift = 1.0 / reference["reference_systems"]["INDIP"]["fs_hz"]  # MATLAB time t is t - 1/fs after the first sample
    bouts = []
    skipped = 0
    for b in reference["reference_systems"]["INDIP"]["walking_bouts"]:
        # Contacts with no time (null, or NaN as json reads it) are left out.
        times = [t for t in b["initial_contacts_s"] if t is not None and math.isfinite(t)]
        skipped += len(b["initial_contacts_s"]) - len(times)
        if len(times) < 2:
            print("  bout %.1f-%.1f s left out: fewer than two contacts with a time" % (b["start_s"], b["end_s"]))
            continue
        contacts = np.array([t - shift for t in times])
        strides = np.array([np.nan if s is None else s for s in b["stride_length_m"]], dtype=float)
        bouts.append(dict(start=b["start_s"] - shift, end=b["end_s"] - shift, contacts=np.sort(contacts),
                          length=b["avg_stride_length_m"], strides=strides,
                          turns=len(b["turns"])))
    return acc128, reference["participant"]["sensor_height_m"], bouts, skipped


def causal(b, a, x, start):
    if start == "zero":
        return signal.lfilter(b, a, x)
    level = np.mean(x) if start == "level" else x[0]
    return signal.lfilter(b, a, x, zi=signal.lfilter_zi(b, a) * level)[0]


def displacement(acc, s, e, vertical, start):
    """The vertical displacement over rows s .. e of the 128 Hz accelerometer."""
    segment = acc[s:e + 1, :3]
    if vertical == "earth":
        v_acc = acc[s:e + 1, 3] * 9.8 / 9.81
        v_speed = -np.cumsum(causal(B01, A01, v_acc, start)) / RATE
        return np.cumsum(causal(B1, A1, v_speed, start)) / RATE
    if vertical == "pca":
        centred = segment - segment.mean(axis=0)
        up = np.linalg.svd(centred, full_matrices=False)[2][0]
    else:
        up = segment.mean(axis=0)
        up = up / np.linalg.norm(up)
    if start == "preroll":
        # The same chain over everything recorded before the bout too: no
        # start-up left inside the bout (a causal filter, so nothing of
        # the bout is changed by what follows it).
        whole = acc[:e + 1, :3] @ up * 9.8 / 9.81
        if np.mean(whole[s:]) < 0:
            whole = -whole
        v = -np.cumsum(causal(B01, A01, whole, "steady")) / RATE
        return np.cumsum(causal(B1, A1, v, "steady"))[s:] / RATE
    v_acc = segment @ up * 9.8 / 9.81
    if np.mean(v_acc) < 0:
        v_acc = -v_acc
    v_speed = -np.cumsum(causal(B01, A01, v_acc, start)) / RATE
    return np.cumsum(causal(B1, A1, v_speed, start)) / RATE


def excursions(acc, bout, vertical, start):
    s = max(math.floor(RATE * bout["start"]) - 1, 0)
    e = min(math.floor(RATE * bout["end"]) - 1, len(acc) - 1)
    d = displacement(acc, s, e, vertical, start)
    offsets = bout["contacts"] - bout["start"]
    ihs = [int(min(max(math.floor(RATE * o + 0.5) - 1, 0), len(d) - 1)) for o in offsets]
    h = np.array([np.ptp(d[ihs[k]:ihs[k + 1] + 1]) for k in range(len(ihs) - 1)])
    return offsets, h


def bout_length(offsets, h, height, k, duration):
    raw = k * np.sqrt(np.abs(2.0 * height * h - h * h))
    raw = np.append(raw, raw[-1])
    seconds = int(math.floor(duration))
    return np.nanmean(np.clip(per_second(offsets, hampel(raw), seconds), 0.1, 2.5)), raw


def main():
    variants = [("pca", "zero"), ("gravity", "zero"), ("gravity", "steady"), ("gravity", "level"),
                ("gravity", "preroll"), ("pca", "level"), ("earth", "level")]
    print("per bout: signed error (%) of the mean per-second length, K 4.587, the insoles' contacts")
    summary = {}
    for reference, recording in trials():
        print("\n%s (sensor height %.3f m)" % (recording, reference["participant"]["sensor_height_m"]))
        acc, height, bouts, skipped = load(reference, recording)
        print("%d reference contacts without a time skipped" % skipped)
        print("%-14s %6s %5s %6s " % ("bout (s)", "ref m", "turns", "steps") +
              " ".join("%16s" % ("%s/%s" % v) for v in variants) + "   K exact (gravity/level)")
        errors = {v: [] for v in variants}
        for bout in bouts:
            duration = bout["end"] - bout["start"]
            row = "%5.1f-%6.1f   %6.3f %5d %6d " % (bout["start"], bout["end"], bout["length"], bout["turns"],
                                                    len(bout["contacts"]) - 1)
            for v in variants:
                offsets, h = excursions(acc, bout, *v)
                length, _ = bout_length(offsets, h, height, K, duration)
                errors[v].append(100.0 * (length / bout["length"] - 1.0))
                row += "%16.1f" % errors[v][-1]
            offsets, h = excursions(acc, bout, "gravity", "level")
            unit, _ = bout_length(offsets, h, height, 1.0, duration)
            row += "   %.3f" % (bout["length"] / unit)
            print(row)
        print("median |error| " + " " * 27 +
              " ".join("%16.1f" % np.median(np.abs(errors[v])) for v in variants))
        print("vertical excursion per step (cm), gravity vertical, filters from a zero state / from the level:")
        for bout in bouts:
            for start in ("zero", "level"):
                h = excursions(acc, bout, "gravity", start)[1]
                print("  %5.1f s %-5s %s" % (bout["start"], start, " ".join("%4.1f" % v for v in 100.0 * h)))
        summary[recording] = errors
    return summary


if __name__ == "__main__":
    main()
