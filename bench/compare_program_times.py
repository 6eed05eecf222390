#!/usr/bin/env python3
"""Processor and wall time of one program run by two builds, side by side.

Runs the same command line with program A and program B in alternating
pairs (A then B, then B then A, ...), so that a machine whose load changes
during the measurement weighs on both alike, and prints the medians of each
and the median of the per-pair ratios B/A. Processor time is the user and
system time of the run as wait4 gives it: the program's own and that of every
process it started and waited for (the helper that reads the input's
structure among them). Each run writes into a fresh folder; "{out}" in the
arguments stands for that folder.

Example, AnkleWalkReport before and after a change, with the same BLAS for
both (a program finds its libraries through LD_LIBRARY_PATH first):

  LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-serial \\
  bench/compare_program_times.py --pairs 21 \\
      base/build/apps/AnkleWalkReport build/apps/AnkleWalkReport \\
      -- -i walk.h5 -o {out}/output.h5
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(program, arguments, folder):
    """Runs the program once; returns (status, processor seconds, wall seconds)."""
    words = [program] + [word.replace("{out}", folder) for word in arguments]
    start = time.monotonic()
    with open(os.devnull, "wb") as quiet:
        child = subprocess.Popen(words, stdout=quiet, stderr=quiet)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    # Waited for here, with its usage; Popen must not wait for it again.
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_utime + usage.ru_stime, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=21, help="alternating pairs of runs (default 21)")
    parser.add_argument("--warm-up", type=int, default=1, help="unmeasured runs of each program first (default 1)")
    parser.add_argument("program_a")
    parser.add_argument("program_b")
    parser.add_argument("arguments", nargs=argparse.REMAINDER, help="-- and the program's arguments")
    options = parser.parse_args()
    arguments = options.arguments[1:] if options.arguments[:1] == ["--"] else options.arguments

    scratch = tempfile.mkdtemp(prefix="program-times-")
    measured = {"a": [], "b": []}
    statuses = {"a": set(), "b": set()}
    try:
        order = ["a", "b"]
        for index in range(options.warm_up + options.pairs):
            for which in order:
                folder = os.path.join(scratch, f"{which}{index}")
                os.mkdir(folder)
                program = options.program_a if which == "a" else options.program_b
                status, processor, wall = run_once(program, arguments, folder)
                shutil.rmtree(folder)
                statuses[which].add(status)
                if index >= options.warm_up:
                    measured[which].append((processor, wall))
            order.reverse()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def median(which, column):
        return statistics.median(run[column] for run in measured[which])

    def ratio(column):
        return statistics.median(b[column] / a[column] for a, b in zip(measured["a"], measured["b"]))

    print(f"exit statuses: A {sorted(statuses['a'])}, B {sorted(statuses['b'])}")
    for column, name in ((0, "processor"), (1, "wall")):
        print(f"{name:9s} s: A {median('a', column):.4f}  B {median('b', column):.4f}  "
              f"B/A {ratio(column):.3f} (median of {options.pairs} pairs)")
    return 0 if statuses["a"] == statuses["b"] else 1


if __name__ == "__main__":
    sys.exit(main())
