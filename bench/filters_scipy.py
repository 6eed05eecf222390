#!/usr/bin/python3
"""scipy's time for the operations of bench_filters on the same day-long
128 Hz signal, for comparison on the same machine. Given the path of the
bench_filters executable, it runs that too and prints both side by side.

- kernel low-pass: oaconvolve with the same parabolic kernel, mode "same"
  (scipy has no renormalised edges; their cost is negligible);
- forward-backward IIR: filtfilt with padtype=None, 4th-order Butterworth;
- polyphase resampling: resample_poly with the same filter (least-squares
  design times Kaiser(5), designed inside the timed call as ours is) and
  edge extension.

Run:  /usr/bin/python3 bench/filters_scipy.py [build/bench/bench_filters]
(taskset -c N in front keeps both on one core).

numpy advises transparent huge pages for its large arrays, and so does the
library's allocator for Armadillo's (foundation/array_memory.h): where the
kernel grants huge pages only on advice and first touches of fresh pages are
dear (some virtual machines), both sides are then measured alike.
"""
import json
import math
import os
import subprocess
import sys
import time

import numpy as np
from scipy import signal

RATE = 128.0
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "numeric", "reference"))
from smoothing_reference import kernel  # noqa: E402


def resample(x, up, down):
    g = math.gcd(up, down)
    m = max(up, down) // g
    taps = 20 * m + 1
    h = signal.firls(taps, [0, 1.0 / m, 1.0 / m, 1], [1, 1, 0, 0]) * signal.windows.kaiser(taps, 5.0)
    return signal.resample_poly(x, up, down, window=h / h.sum(), padtype="edge")


def best_of(call, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times) * 1e3


def scipy_times():
    """(benchmark name of bench_filters, what scipy runs, milliseconds)."""
    x = np.random.default_rng(2026).standard_normal(128 * 86400)
    b, a = signal.butter(4, 0.1)
    times = []
    for arg, cutoff in ((100, 1.0), (10, 0.1)):
        h = kernel(RATE, cutoff)
        times.append(("BM_FilterKernel/%d" % arg, "oaconvolve (kernel %.2f Hz, %d taps)" % (cutoff, len(h)),
                      best_of(lambda: signal.oaconvolve(x, h, mode="same"))))
    times.append(("BM_Filtfilt", "filtfilt (butter 4, padtype=None)",
                  best_of(lambda: signal.filtfilt(b, a, x, padtype=None))))
    for up in (30, 100):
        times.append(("BM_ResamplePolyphase/%d" % up, "resample_poly (%d/128, edge)" % up,
                      best_of(lambda: resample(x, up, 128))))
    return times


def library_times(executable):
    """Milliseconds per benchmark name, the fastest of three repetitions."""
    output = subprocess.run([executable, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            check=True, capture_output=True, text=True).stdout
    best = {}
    for run in json.loads(output)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        name = run["run_name"]
        assert run["time_unit"] == "ms"
        best[name] = min(best.get(name, math.inf), run["real_time"])
    return best


def main():
    ours = library_times(sys.argv[1]) if len(sys.argv) > 1 else {}
    print("%-42s %12s %12s %8s" % ("scipy", "scipy ms", "library ms", "ratio"))
    for name, what, ms in scipy_times():
        if name in ours:
            print("%-42s %12.1f %12.1f %7.2fx" % (what, ms, ours[name], ms / ours[name]))
        else:
            print("%-42s %12.1f" % (what, ms))


if __name__ == "__main__":
    main()
