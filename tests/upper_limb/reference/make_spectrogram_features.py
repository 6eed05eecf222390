#!/usr/bin/python3
"""Reference per-segment features of spectrograms, from an independent numpy
implementation of the rules: spectral RMS over all bins and over the low
(0.1 to 2.5 Hz) and mid (1 to 15 Hz) bands, both divided by the count of all
bins; the bands' shares of the total; the peak bin (first maximum), its
frequency, the peak-to-subharmonic ratio against bin min(c + c // 2, nF - 1)
and the peak-to-average ratio against bin 0, both as square roots.

Spectra: random non-negative columns on the 128 Hz plan's grid (513 bins,
spacing (128 / 6) / 1024 Hz) with one dominant peak each, peaks placed in
bins 0, 1, the last bin and random bins.
Writes spectrogram_features.txt: "density" (513 x W), "frequencies" and one
column per feature.
Run: /usr/bin/python3 make_spectrogram_features.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

NF = 513
RATE = 128.0 / 6.0
F = np.arange(NF) * RATE / 1024.0
LOW = (F >= 0.1) & (F <= 2.5)
MID = (F >= 1.0) & (F <= 15.0)


def features(s):
    total = s.sum()
    c = int(np.argmax(s))
    sub = min(c + c // 2, NF - 1)
    return [np.sqrt(total / NF), np.sqrt(s[LOW].sum() / NF), s[LOW].sum() / total,
            np.sqrt(s[MID].sum() / NF), s[MID].sum() / total, F[c],
            np.sqrt(s[c] / s[sub]), np.sqrt(s[c] / s[0])]


def main():
    rng = np.random.default_rng(47)
    peaks = [0, 1, NF - 1] + list(rng.integers(2, NF - 1, size=9))
    columns = []
    for p in peaks:
        s = rng.uniform(0.01, 1.0, NF) * np.exp(-F / rng.uniform(1.0, 5.0))
        s[p] = 10.0 + rng.uniform(0.0, 5.0)
        columns.append(s)
    density = np.column_stack(columns)
    values = np.array([features(density[:, w]) for w in range(density.shape[1])])
    names = ["rms", "rmsLowRange", "powerPortionLowRange", "rmsMidRange", "powerPortionMidRange",
             "peakFrequency", "peakToSubharmonicRatio", "peakToAverageRatio"]
    lines = [line("density", density), line("frequencies", F)]
    lines += [line(name, values[:, k]) for k, name in enumerate(names)]
    write_reference("../../upper_limb/reference/spectrogram_features.txt", lines)


if __name__ == "__main__":
    main()
