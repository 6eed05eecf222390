#!/usr/bin/python3
"""Reference responses of the postural-adjustment analyser's two fixed
low-pass filters (fourth-order Butterworth designs for 128 Hz, as rounded in
library/resources/apa_lowpass.tsv, whose values are repeated here).

scipy.signal.freqz of each table on a fine grid: the gain at 0 Hz and the
frequency where one pass falls to -3 dB (the first grid point below, refined
by linear interpolation of the gain in dB); and scipy.signal.butter's exact
design for the same cut-off, to show how far the rounding moved the table.
Writes apa_lowpass.txt. Run: /usr/bin/python3 make_apa_lowpass.py
"""
import os
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../numeric/reference"))
from reference_io import line, write_reference  # noqa: E402

FS = 128.0
TABLES = {
    "3Hz": ([2.44195653e-5, 9.76782612e-5, 1.46517392e-4, 9.76782612e-5, 2.44195653e-5],
            [1, -3.6153527, 4.91831572, -2.98287135, 0.68029904], 3.0),
    "3p5Hz": ([4.39220918e-5, 1.75688367e-4, 2.63532551e-4, 1.75688367e-4, 4.39220918e-5],
              [1, -3.55131446, 4.75187789, -2.83774451, 0.63788382], 3.5),
}


def minus_3db(b, a):
    f, h = signal.freqz(b, a, worN=200000, fs=FS)
    db = 20 * np.log10(np.abs(h))
    k = np.argmax(db < -3.0103)
    return f[k - 1] + (f[k] - f[k - 1]) * (-3.0103 - db[k - 1]) / (db[k] - db[k - 1])


def main():
    lines = []
    for name, (b, a, cutoff) in TABLES.items():
        _, h0 = signal.freqz(b, a, worN=[0.0], fs=FS)
        lines.append(line("b_" + name, b))
        lines.append(line("a_" + name, a))
        lines.append(line("dc_gain_" + name, [abs(h0[0])]))
        lines.append(line("minus3db_" + name, [minus_3db(b, a)]))
        bb, ab = signal.butter(4, cutoff, fs=FS)
        lines.append(line("butter_b_" + name, bb))
        lines.append(line("butter_a_" + name, ab))
    write_reference(os.path.join(HERE, "apa_lowpass.txt"), lines)


if __name__ == "__main__":
    main()
