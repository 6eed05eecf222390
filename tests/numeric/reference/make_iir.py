#!/usr/bin/python3
"""Reference values for the IIR filtering tests, from scipy.

The forward-backward filter under test runs its time-reversed pass first, so
its output on x equals scipy's filtfilt (padtype=None) of the reversed x,
reversed back. sosfiltfilt runs forward first, as scipy's does.

Writes iir.txt: one named column per line ("name rows 1 v0 v1 ...").

Run:  /usr/bin/python3 tests/numeric/reference/make_iir.py
"""

import numpy as np
from scipy import signal

from reference_io import line, write_reference


def main():
    out = {}
    rng = np.random.default_rng(3)
    n = 400
    x = np.cumsum(rng.standard_normal(n)) + 5.0
    out["x"] = x

    filters = {
        "butter2": signal.butter(2, 0.05),
        "band8": signal.butter(4, [0.1, 0.3], btype="band"),
        "short_b": ([0.3, 0.1], [1.0, -0.9, 0.2]),
        "short_a": ([0.05, 0.1, 0.2, 0.1], [1.0, -0.5]),
    }
    for name, (b, a) in filters.items():
        b = np.asarray(b, dtype=float)
        a = np.asarray(a, dtype=float)
        out[name + "_b"] = b
        out[name + "_a"] = a
        zi = signal.lfilter_zi(b, a)
        out[name + "_zi"] = zi
        out[name + "_filt"] = signal.lfilter(b, a, x, zi=zi * x[0])[0]
        out[name + "_filtfilt"] = signal.filtfilt(b, a, x[::-1], padtype=None)[::-1]

    sos = signal.butter(6, 0.1, output="sos")
    out["sos6"] = sos.ravel()  # row by row
    out["sos6_sosfiltfilt"] = signal.sosfiltfilt(sos, x, padtype=None)
    sos_band = signal.cheby1(4, 1.0, [0.05, 0.2], btype="band", output="sos")
    out["sosband"] = sos_band.ravel()
    out["sosband_sosfiltfilt"] = signal.sosfiltfilt(sos_band, x, padtype=None)

    write_reference("iir.txt", [line(name, values) for name, values in out.items()])


if __name__ == "__main__":
    main()
