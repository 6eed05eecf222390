#!/usr/bin/env bash
# The README's cohort command, as written, on three recordings: two copies of
# the bundled example and one file that is no recording. Each must get its own
# line in results/status.txt with its own exit status, and the two good ones
# their output files.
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

mkdir -p "$work/build/apps" "$work/recordings"
ln -s "$(realpath "$program")" "$work/build/apps/AnkleWalkReport"
cp "$example" "$work/recordings/first walk.h5"
cp "$example" "$work/recordings/second.h5"
echo "not a recording" > "$work/recordings/broken.h5"

/usr/bin/python3 "$(dirname "$0")/readme_block.py" "$source/README.md" "# cohort" > "$work/cohort.sh" ||
  fail "the README's cohort block"
(cd "$work" && bash cohort.sh) || fail "the cohort command ended with status $?"

sorted=$(sort -k 2 "$work/results/status.txt")
expected="7 recordings/broken.h5
0 recordings/first walk.h5
0 recordings/second.h5"
[ "$sorted" = "$expected" ] || fail "results/status.txt holds
$sorted
instead of
$expected"
for name in "first walk" second; do
  [ -s "$work/results/$name.h5" ] || fail "no output for $name"
  [ -f "$work/results/$name.log" ] || fail "no log for $name"
done
echo "the README's cohort command ran every recording and collected each status"
