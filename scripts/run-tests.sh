#!/usr/bin/env bash
# Installs what is missing, checks the layer order of the includes, builds
# everything and runs every test: once in the normal build and once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors in the
# normal build. Each phase prints how long it took.
# Set QUMO_SKIP_SANITIZERS=1 to run the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$SECONDS
phase_done() {
  echo "== phase $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash scripts/install-dependencies.sh
phase_done install

# The include order of the layers (see README.md) is checked before anything builds.
python3 scripts/check_layers_test.py
python3 scripts/check_layers.py

# Tests run side by side; one OpenBLAS thread each keeps them from crowding out
# one another (the CTest environment says the same for runs outside this script).
export OPENBLAS_NUM_THREADS=1
jobs=$(nproc)
# Each test executable runs as a few GoogleTest shards rather than one process
# per case: starting a process costs about a tenth of a second here, more than
# most cases take. A failing shard's output names the failing case.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUMO_WARNINGS_AS_ERRORS=ON -DQUMO_TEST_SHARDS=3
cmake --build build --parallel "$jobs"
phase_done build
ctest --test-dir build --parallel "$jobs" --output-on-failure
phase_done tests

if [ "${QUMO_SKIP_SANITIZERS:-0}" != "1" ]; then
  # Instrumented code gives g++ false warnings, so only the normal build makes them errors.
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DQUMO_SANITIZE=ON -DQUMO_BUILD_BENCHMARKS=OFF \
    -DQUMO_TEST_SHARDS=3
  cmake --build build-sanitize --parallel "$jobs"
  phase_done "sanitizer build"
  # The accuracy checks on whole simulated walks run in the normal build only:
  # instrumented, they would take most of the two-core CI budget, and the same
  # analyser code runs under the sanitizers through the analysers' other tests
  # (whole pipelines on shorter walks, edge cases, failure paths). Seeded cases
  # run their first seed only here (tests/support/seeds.h).
  GTEST_FILTER='-*OnSimulatedWalks*:TiltedInstepWalks/*:*AgainstTruth*:*AgainstTheTruth*:Walks/*:*Accuracy*:DetectTemplateSteps.FindsEverySwingOfSimulatedWalks:WalkingFootTruth.*:AnkleTrackWalk.*' \
    ctest --test-dir build-sanitize --parallel "$jobs" --output-on-failure
  phase_done "sanitizer tests"
fi
