#!/usr/bin/python3
"""Reference stride lengths of the passive lumbar stride-length stage, from a
numpy re-implementation, on a 40 s synthetic 128 Hz walk (sensor x down:
gravity and a vertical bounce on x, sway on y and z, a little noise) with
two gait sequences:

- one with regular contacts, a 2.6 s pause without contacts, a contact
  before start + 1/256 s and one 0.05 s past the end (both read the nearest
  sample of the segment);
- one shorter than a whole number of seconds whose contacts stop early, so
  that its last seconds take the value of the last second with contacts.

The vertical direction is the direction of the segment's mean
acceleration (gravity); the two high-passes run causally
(scipy.signal.lfilter) from rest, the first on the vertical acceleration
less its mean (gravity).

Writes stride_length.txt: the input, the sequences and their contacts, the
vertical displacement, the raw per-contact lengths and the per-contact and
per-second lengths within the limits.

Run: /usr/bin/python3 tests/passive/reference/make_stride_length.py
"""

import math
import os
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
sys.path.insert(0, HERE)
from make_cadence_chain import hampel  # noqa: E402
from reference_io import line, write_reference  # noqa: E402

RATE = 128.0
DURATION = 40.0
K = 4.587
HEIGHT = 1.0347
B01 = [0.9936069396275561, -3.9744277585102243, 5.961641637765337, -3.9744277585102243, 0.9936069396275561]
A01 = [1.0, -3.9871728543373277, 5.961600766832859, -3.9616826623946735, 0.9872547504760381]
B1 = [0.9378705880589461, -3.7514823522357843, 5.627223528353676, -3.7514823522357843, 0.9378705880589461]
A1 = [1.0, -3.871734724289116, 5.623366189367803, -3.6312272553400704, 0.8796012399461498]


def walk():
    rng = np.random.default_rng(20261215)
    t = np.arange(int(DURATION * RATE)) / RATE
    phase = 2.0 * math.pi * 1.85 * t + 0.4 * np.sin(2.0 * math.pi * 0.05 * t)
    acc = np.zeros((len(t), 3))
    acc[:, 0] = -9.81 + 2.0 * np.sin(phase) + 0.6 * np.sin(2.0 * phase + 0.3)
    acc[:, 1] = 0.8 * np.sin(0.5 * phase + 0.2)
    acc[:, 2] = 1.1 * np.cos(phase)
    return acc + 0.05 * rng.standard_normal(acc.shape)


def contact_index(offset, samples):
    index = math.floor(RATE * offset + 0.5) - 1
    return int(min(max(index, 0), samples - 1))


def per_second(offsets, smoothed, seconds):
    values = np.full(seconds, np.nan)
    if seconds == 0:
        return values
    first = math.floor(abs(offsets[0]) + 0.5) * np.sign(offsets[0]) - 1
    last = math.floor(abs(offsets[-1]) + 0.5) * np.sign(offsets[-1]) - 1
    j0 = int(max(first, 0))
    j1 = int(last) if 0 <= last <= seconds - 1 else seconds - 1
    filled = np.zeros(seconds, dtype=bool)
    for j in range(j0, j1 + 1):
        inside = (offsets >= j + 0.5) & (offsets <= j + 1.5)
        before = np.nonzero(offsets < j + 0.5)[0]
        after = np.nonzero(offsets > j + 1.5)[0]
        if inside.any():
            values[j] = np.mean(smoothed[inside])
            filled[j] = True
        elif len(before) and len(after):
            values[j] = 0.5 * (smoothed[before[-1]] + smoothed[after[0]])
            filled[j] = True
    done = np.where(filled)[0]
    out = values.copy()
    for j in range(seconds):
        if not filled[j] and len(done):
            distance = np.abs(done - j)
            out[j] = values[done[np.argmin(distance)]]  # argmin: the earlier on a tie
    return hampel(out)


def stride_lengths(acc, start, end, contacts):
    s = max(math.floor(RATE * start) - 1, 0)
    e = min(math.floor(RATE * end) - 1, len(acc) - 1)
    segment = acc[s:e + 1]
    up = segment.mean(axis=0)
    v_acc = segment @ (up / np.linalg.norm(up)) * 9.8 / 9.81
    if np.mean(v_acc) < 0:
        v_acc = -v_acc
    v_acc_hp = signal.lfilter(B01, A01, v_acc - np.mean(v_acc))
    v_speed = -np.cumsum(v_acc_hp) / RATE
    v_displacement = np.cumsum(signal.lfilter(B1, A1, v_speed)) / RATE
    offsets = contacts - start
    ihs = [contact_index(o, len(segment)) for o in offsets]
    raw = np.zeros(len(contacts))
    for k in range(len(contacts) - 1):
        piece = v_displacement[ihs[k]:ihs[k + 1] + 1]
        h = piece.max() - piece.min()
        raw[k] = K * math.sqrt(abs(2.0 * HEIGHT * h - h * h))
    raw[-1] = raw[-2]
    seconds = int(math.floor(end - start))
    by_second = per_second(offsets, hampel(raw), seconds)
    return v_displacement, raw, np.clip(raw, 0.1, 2.5), np.clip(by_second, 0.1, 2.5)


def main():
    acc = walk()
    first = np.concatenate([[3.0 + 0.2 / RATE], np.arange(3.55, 9.0, 0.54), np.arange(11.6, 17.0, 0.54), [17.05]])
    second = np.arange(20.7, 33.0, 0.56)
    sequences = [(3.0, 17.0, first), (20.0, 37.7, second)]
    lines = [line("acc", acc)]
    for number, (start, end, contacts) in enumerate(sequences, 1):
        displacement, raw, lengths, by_second = stride_lengths(acc, start, end, contacts)
        name = "sequence%d_" % number
        lines += [
            line(name + "span", [start, end]),
            line(name + "contacts", contacts),
            line(name + "displacement", displacement),
            line(name + "raw", raw),
            line(name + "lengths", lengths),
            line(name + "per_second", by_second),
        ]
    write_reference(os.path.join(HERE, "stride_length.txt"), lines)


if __name__ == "__main__":
    main()
