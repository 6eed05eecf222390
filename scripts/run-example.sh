#!/usr/bin/env bash
# Installs what is missing, builds only the library, its programs and the
# bundled example recording, runs the main job (AnkleWalkReport) on that
# example and prints where the results are with a short summary read back
# from them (by the Debian Python, which has h5py).
# Ends with the program's exit status when it is not 0.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
# Only what the example and an install need: everything the install puts in
# place (qumo-programs: the library, the programs, qumo-recover-run, the
# helper that reads an input's structure, the Java jar when a JDK is found)
# and the simulator that writes the example recording (the tests and
# benchmarks are left out).
cmake --build build --parallel "$jobs" --target qumo-programs example_ankle_walk

input=build/examples/ankle_walk.h5
output=build/examples/ankle_walk_output.h5
details=build/examples/ankle_walk_details.h5
log=build/examples/ankle_walk.log

status=0
build/apps/AnkleWalkReport -i "$input" -o "$output" -d "$details" -l "$log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "AnkleWalkReport ended with status $status; see $log and the messages in $output" >&2
  exit "$status"
fi

echo "Output (metrics): $output"
echo "Details:          $details"
echo "Log:              $log"
/usr/bin/python3 - "$output" <<'PYTHON'
import sys

import h5py
import numpy as np

with h5py.File(sys.argv[1], "r") as output:
    def values(name):
        path = "/Measures/Gait/Ankles/" + name + "/values"
        return np.asarray(output[path][()], dtype=float) if path in output else np.empty((0, 2))

    stride_length = values("Stride Length")
    print(f"Stride pairs:      {stride_length.shape[0]}")
    if stride_length.shape[0] > 0:
        print(f"Mean gait speed:   {np.nanmean(values('Gait Speed')):.3f} m/s")
        print(f"Stride length:     {np.nanmean(stride_length):.3f} m")
        print(f"Cadence:           {np.nanmean(values('Step Cadence')):.1f} steps/min")
        print(f"Stride duration:   {np.nanmean(values('Stride Duration')):.3f} s")
    distance = values("Walk Distance")
    if distance.size > 0:
        print(f"Walk distance:     {float(distance.flat[0]):.2f} m")
PYTHON
