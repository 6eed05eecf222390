#!/usr/bin/python3
"""Reference window lists and peak counts of gait sequence detector A, from a
numpy re-implementation of its band-pass, activity, template, window and
peak-counting steps (peak counting after Iluz written out here from its
definition), over the clean seed-1 three-bout simulated day at 128 Hz.

The input is the detector's own 100 Hz acceleration in g ("acc" under
"/Algorithms/LumbarPassive" of the run's details file), which the test saves
as text when asked: the resampling before it is checked elsewhere, and these
steps use no forward-backward filter. The
band-pass taps come from scipy.signal.firwin, not from the library.

Writes detector_a.txt: the taps, the active windows, the peak counts of every
active window and the gait window lists.

Run:
  QUMO_KEEP_LUMBAR_ACC=/tmp/lumbar_acc.txt build/tests/tests_passive \\
      --gtest_filter=LumbarDetectorAReference.*
  /usr/bin/python3 tests/passive/reference/make_detector_a.py /tmp/lumbar_acc.txt
"""

import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 100.0
WINDOW = 300
HOP = 150
DROPPED = 99


def window_of(x, i):
    """Samples 150 i - 150 ... 150 i + 149 of x, zeros outside."""
    out = np.zeros(WINDOW)
    first = HOP * i - HOP
    for k in range(WINDOW):
        j = first + k
        if 0 <= j < len(x):
            out[k] = x[j]
    return out


def count_peaks_iluz(x, min_distance, threshold):
    n = len(x)
    y = x - np.mean(x)
    crossings = [i + 1 for i in range(n - 1) if y[i] * y[i + 1] < 0.0]
    if not crossings:
        return 0
    distance = int(min_distance)
    kept = []
    for k, c in enumerate(crossings):
        d = c + 1 if k == 0 else c - crossings[k - 1]
        if d > distance:
            kept.append(c)
    cuts = kept[::2]
    if not cuts:
        return 0
    if len(cuts) > 1:
        lengths = np.diff(cuts).astype(float)
        longest = int(1.2 * np.mean(lengths))
        extra = [cuts[k - 1] + int(lengths[k - 1] / 2.0 + 0.5) for k in range(1, len(cuts)) if lengths[k - 1] > longest]
        cuts = sorted(cuts + extra)
    if cuts[-1] + 3 < n:
        cuts.append(n - 1)
    return sum(1 for a, b in zip(cuts[:-1], cuts[1:]) if b > a + 1 and np.max(x[a + 1:b]) > threshold)


def main():
    acc = np.loadtxt(sys.argv[1])
    vertical = acc[:, 0]
    ap = acc[:, 2]
    n = len(vertical)

    h = signal.firwin(201, [0.01, 0.06], pass_zero=False, window="hamming", scale=True)
    filtered = signal.lfilter(h, [1.0], vertical)[DROPPED:]
    windows = (len(filtered) + HOP - 1) // HOP
    active = [i for i in range(windows) if np.std(window_of(filtered, i), ddof=1) > 0.01]

    sine = np.sin(2.0 * np.pi * 2.0 * np.arange(51) / RATE)
    conv_v = np.convolve(vertical - 1.0, sine)[50:n + 50]
    conv_ap = np.convolve(ap, sine)[50:n + 50]
    peaks_v, peaks_ap, mean_v = [], [], []
    for i in active:
        cv = window_of(conv_v, i)
        cap = window_of(conv_ap, i)
        peaks_v.append(count_peaks_iluz(cv, 10.0, 0.4) if np.max(cv) > 0.4 else 0)
        peaks_ap.append(count_peaks_iluz(cap, 10.0, 1.5) if np.max(cap) > 1.5 else 0)
        mean_v.append(np.mean(window_of(vertical, i)))
    conv_ok = [u for u, p in enumerate(peaks_v) if 3 <= p <= 9]
    upright = [u for u, m in enumerate(mean_v) if m > 0.5]
    ap_ok = [u for u, p in enumerate(peaks_ap) if 2 <= p <= 9]
    gait = sorted(set(conv_ok) & set(upright) & set(ap_ok))
    write_reference(os.path.join(HERE, "detector_a.txt"), [
        line("h", h),
        line("iActivityDetected", active),
        line("nPeaksV", peaks_v),
        line("nPeaksAP", peaks_ap),
        line("iGaitConvV", conv_ok),
        line("iGaitMeanV", upright),
        line("iGaitConvAP", ap_ok),
        line("iGait", gait),
    ])


if __name__ == "__main__":
    main()
