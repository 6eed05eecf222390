#!/usr/bin/env bash
# The README's cohort command, as written, on six recordings: a copy of the
# bundled example in each of two folders under the same name, one more whose
# name holds a blank, one in a folder named like a recording, one in a folder
# linked from elsewhere, and one file that is no recording. Each must get its own
# line in results/status.txt with its own exit status, its own output, log and
# standard error at its own path under results/, and the broken one's
# standard error must say why it was refused.
# Arguments: the project's source folder, AnkleWalkReport, the example recording.
set -euo pipefail
source=$1
program=$2
example=$3

work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

mkdir -p "$work/build/apps" "$work/recordings/site1" "$work/recordings/site2"
ln -s "$(realpath "$program")" "$work/build/apps/AnkleWalkReport"
cp "$example" "$work/recordings/site1/s01.h5"
cp "$example" "$work/recordings/site2/s01.h5"
cp "$example" "$work/recordings/first walk.h5"
echo "not a recording" > "$work/recordings/site2/broken.h5"
mkdir -p "$work/recordings/old.h5" "$work/elsewhere/site3"
cp "$example" "$work/recordings/old.h5/s02.h5"
cp "$example" "$work/elsewhere/site3/s01.h5"
ln -s ../elsewhere/site3 "$work/recordings/site3"

/usr/bin/python3 "$(dirname "$0")/readme_block.py" "$source/README.md" "# cohort" > "$work/cohort.sh" ||
  fail "the README's cohort block"
(cd "$work" && bash cohort.sh) || fail "the cohort command ended with status $?"

sorted=$(LC_ALL=C sort -k 2 "$work/results/status.txt")
expected="0 recordings/first walk.h5
0 recordings/old.h5/s02.h5
0 recordings/site1/s01.h5
7 recordings/site2/broken.h5
0 recordings/site2/s01.h5
0 recordings/site3/s01.h5"
[ "$sorted" = "$expected" ] || fail "results/status.txt holds
$sorted
instead of
$expected"

for name in "first walk" old.h5/s02 site1/s01 site2/s01 site3/s01; do
  [ -s "$work/results/$name.h5" ] || fail "no output for $name"
  [ -f "$work/results/$name.log" ] || fail "no log for $name"
done
# Each output must be its own recording's: the two same-named ones are
# written by two runs, so each holds one run's build stamp and metrics.
for name in site1/s01 site2/s01; do
  /usr/bin/python3 -c '
import sys, h5py
with h5py.File(sys.argv[1], "r") as f:
    assert "Measures/Gait/Ankles/Stride Length/values" in f, "no stride lengths"
' "$work/results/$name.h5" || fail "the output for $name holds no stride lengths"
done
[ ! -e "$work/results/s01.h5" ] || fail "a result named after the base name alone"

grep -q "Caught QUMO Error: Invalid Input File" "$work/results/site2/broken.err" &&
  grep -q "recordings/site2/broken.h5" "$work/results/site2/broken.err" ||
  fail "the broken recording's standard error does not say why: $(cat "$work/results/site2/broken.err" 2>&1)"
[ ! -s "$work/results/site1/s01.err" ] || fail "a completed run left standard error: $(cat "$work/results/site1/s01.err")"
echo "the README's cohort command ran every recording into its own results and kept each one's standard error"
