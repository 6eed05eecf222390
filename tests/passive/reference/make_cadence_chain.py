#!/usr/bin/python3
"""Reference contacts and per-second step frequencies of the cadence stage,
from a numpy re-implementation of its 40 Hz contact chain, of both contact
readings (residue runs at 120 Hz, upward zero crossings at 50 Hz) and of the
per-second step frequency, on a 20 s synthetic walk at 100 Hz (vertical
bounce at a drifting step rate, harmonics, a little noise).

The forward-backward filter runs on the reversed signal first (scipy's
filtfilt of the reversed signal, reversed back); Savitzky-Golay is
scipy.signal.savgol_filter(mode='interp'); flat morphology windows of even
length reach one sample further back for the maximum and further ahead for
the minimum (scipy.ndimage on the reversed signal, reversed back).

Writes cadence_chain.txt: the input, the chain signal, both contact lists and
their per-second step frequencies.

Run: /usr/bin/python3 tests/passive/reference/make_cadence_chain.py
"""

import math
import os
import sys

import numpy as np
from scipy import ndimage as nd
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from make_smoothing import gaussian  # noqa: E402
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 100.0
DURATION = 20.0
MAD_SCALE = 1.482602218505602


def lowpass_taps():
    with open(os.path.join(HERE, "../../../library/resources/lumbar_passive_lowpass.tsv")) as f:
        return np.array([float(v) for v in f.read().split()])


def resample_linear(x, rate_in, rate_out):
    m = int(math.floor((len(x) - 1) * rate_out / rate_in)) + 1
    return np.interp(np.arange(m) * rate_in / rate_out, np.arange(len(x)), x)


def pad_circular(x, p):
    n = len(x)
    front = np.array([x[n - 1 - (t % n)] for t in range(p)])[::-1]
    back = np.array([x[t % n] for t in range(p)])
    return np.concatenate([front, x, back])


def filtfilt_reversed_first(b, a, x):
    return signal.filtfilt(b, a, x[::-1], padtype=None)[::-1]


def cwt(x, scale):
    grid = np.linspace(-5.0, 5.0, 1024)
    psi = 1.031429144958822 * (1.0 - 2.0 * grid ** 2) * np.exp(-grid ** 2)
    integrated = np.mean(np.diff(grid)) * np.cumsum(psi)
    length = int(math.floor(scale * (grid[-1] - grid[0]))) + 1
    step = scale * (grid[1] - grid[0])
    idx = [int(j / step) if j > 0 else 0 for j in range(length)]
    kernel = integrated[idx][::-1]
    coefficients = -math.sqrt(scale) * np.diff(np.convolve(x, kernel))
    start = (length - 2) // 2
    return coefficients[start:start + len(x)]


def chain(acc, rate):
    taps = lowpass_taps()
    p = 4 * len(taps)
    n40 = resample_linear(np.sqrt(np.sum(acc ** 2, axis=1)), rate, 40.0)
    s = signal.savgol_filter(pad_circular(n40, p), 21, 7, mode="interp")
    s = filtfilt_reversed_first([1.0, -1.0], [1.0, -0.9748], s)
    s = filtfilt_reversed_first(taps, [1.0], s)
    s = signal.savgol_filter(cwt(s, 10.0), 11, 5, mode="interp")
    s = cwt(s, 10.0)
    for w in (10, 10, 15):
        s = gaussian(s, w)
    return s[p - 1:p + len(n40)]


def closing(x, w):
    p = w // 2
    padded = np.concatenate([np.zeros(p), x, np.zeros(p)])
    return nd.grey_closing(padded[::-1], size=w, mode="nearest")[::-1][p:p + len(x)]


def opening(x, w):
    return nd.grey_opening(x[::-1], size=w, mode="nearest")[::-1]


def residue_contacts(y):
    r = resample_linear(y, 40.0, 120.0)
    c = closing(r, 32)
    residue = c - opening(c, 18)
    if not np.any(residue > 0):
        return np.zeros(0)
    nonzero = residue != 0
    runs = []
    i = 0
    while i < len(residue):
        if nonzero[i]:
            j = i
            while j + 1 < len(residue) and nonzero[j + 1]:
                j += 1
            runs.append((i, j))
            i = j + 1
        else:
            i += 1
    index = [first + int(np.argmax(residue[first:last + 1])) + 1 for first, last in runs[:-1]]
    index.append(runs[-1][0])
    return (np.array(index, dtype=float) + 1.0) / 120.0


def crossing_contacts(y):
    r = resample_linear(y, 40.0, 50.0)
    positions = [i - r[i] / (r[i + 1] - r[i]) for i in range(len(r) - 1) if not r[i] >= 0 and r[i + 1] >= 0]
    rounded = np.array([math.floor(v + 0.5) for v in positions], dtype=float)
    return (rounded + 1.0) / 50.0


def hampel(x, k=2):
    y = x.copy()
    for i in range(len(x)):
        w = x[max(0, i - k):min(len(x), i + k + 1)]
        w = w[np.isfinite(w)]
        if len(w) == 0:
            continue
        med = np.median(w)
        mad = np.median(np.abs(w - med))
        if abs(x[i] - med) > 3.0 * MAD_SCALE * mad:
            y[i] = med
    return y


def cad2sec(contacts, duration):
    result = np.array([np.nan])
    if len(contacts) >= 2:
        c = contacts[np.isfinite(contacts)]
        m = len(c)
        f = hampel(1.0 / np.diff(c))
        f = np.append(f, f[-1])
        windows = int(math.floor(duration))
        result = np.zeros(windows)
        marks = [0] * windows
        for k in range(windows):
            low, high = k + 0.5, k + 1.5
            if c[0] > high:
                marks[k] = -1
            elif low > c[m - 1]:
                marks[k] = -2
            else:
                inside = np.nonzero((c >= low) & (c <= high))[0]
                if len(inside):
                    result[k] = np.mean(f[inside[0]:inside[-1] + 1])
                else:
                    p = np.nonzero(c <= low)[0][-1]
                    q = np.nonzero(c >= high)[0][0]
                    result[k] = (f[p] + f[q]) * 0.5
        regular = [k for k in range(windows) if marks[k] == 0]
        for k in range(windows):
            if marks[k] == -1:
                result[k] = result[regular[0]]
            elif marks[k] == -2:
                result[k] = result[regular[-1]]
        result = hampel(result)
    return result[:int(duration)]


def walk():
    rng = np.random.default_rng(50)
    n = int(DURATION * RATE)
    t = np.arange(n) / RATE
    # Step rate drifting from 1.7 to 1.95 steps/s.
    phase = 2.0 * np.pi * np.cumsum(1.7 + 0.25 * t / DURATION) / RATE
    vertical = 9.81 + 2.5 * np.cos(phase) + 0.8 * np.cos(2.0 * phase + 0.4) + 0.3 * np.cos(0.5 * phase)
    acc = np.column_stack([vertical, 0.6 * np.sin(0.5 * phase), 1.2 * np.sin(phase + 0.7)])
    return acc + 0.05 * rng.standard_normal(acc.shape)


def main():
    acc = walk()
    y = chain(acc, RATE)
    residue = residue_contacts(y)
    crossings = crossing_contacts(y)
    out = [
        line("acc", acc),
        line("chain", y),
        line("residue_contacts", residue),
        line("crossing_contacts", crossings),
        line("residue_per_second", cad2sec(residue, DURATION)),
        line("crossing_per_second", cad2sec(crossings, DURATION)),
    ]
    write_reference(os.path.join(HERE, "cadence_chain.txt"), out)


if __name__ == "__main__":
    main()
