#!/usr/bin/env bash
# Installs what is missing, checks the layer order of the includes, builds
# everything and runs every test: once against the library and once more
# against its build under AddressSanitizer and UndefinedBehaviorSanitizer.
# Each phase prints how long it took.
# Set QUMO_SKIP_SANITIZERS=1 to run the uninstrumented tests only.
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
# Functions grown too long to read at once: listed for the next change to split, never a failure.
python3 scripts/list_long_functions_test.py
python3 scripts/list_long_functions.py --limit 100

# Tests run side by side, one per core: BLAS and LAPACK run on the calling
# thread in every executable built here (the reference builds,
# cmake/Dependencies.cmake), so no test process starts threads of its own for
# them. The Java tests' virtual machine gets the machine's choice, as any
# host of the library does.
jobs=$(nproc)
sanitize=ON
if [ "${QUMO_SKIP_SANITIZERS:-0}" = "1" ]; then
  sanitize=OFF
fi
# One build tree: the library twice (plain, and instrumented with
# AddressSanitizer and UndefinedBehaviorSanitizer), the tests compiled once
# and linked against each (tests/CMakeLists.txt). Warnings are errors, except
# in the instrumented library, where g++ gives false ones.
# Each test executable runs as a few GoogleTest shards rather than one process
# per case: starting a process costs about a tenth of a second here, more than
# most cases take. A failing shard's output names the failing case.
# The benchmarks and the developer tools of tools/ are left out: no test runs
# them, and compiling them would take CI on two cores past its budget (a build
# configured without these options, the default, builds them, the benchmarks
# for bench/run_day_benchmarks.py).
# gold (binutils) links in a third of the processor time of the default linker;
# where a binutils comes without it, the default linker does the same work.
linker=()
if ld.gold --version >/dev/null 2>&1; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUMO_WARNINGS_AS_ERRORS=ON -DQUMO_SANITIZE=$sanitize \
  -DQUMO_TEST_SHARDS=3 -DQUMO_BUILD_BENCHMARKS=OFF -DQUMO_BUILD_TOOLS=OFF "${linker[@]}"
cmake --build build --parallel "$jobs"
phase_done build
ctest --test-dir build --label-exclude sanitized --parallel "$jobs" --output-on-failure
phase_done tests

if [ "$sanitize" = "ON" ]; then
  # The sanitized runs leave out the figure checks over whole simulated
  # recordings and the few cases to which instrumentation adds nothing (their
  # filter is in tests/CMakeLists.txt), run seeded cases on their first seed
  # only (tests/support/seeds.h) and damage a shorter ankle walk
  # (tests/application/ankle_walk_input.h).
  ctest --test-dir build --label-regex sanitized --parallel "$jobs" --output-on-failure
  phase_done "sanitizer tests"
fi
