#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in the
# normal build and once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Set QUMO_SKIP_SANITIZERS=1 to run the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --parallel "$jobs" --output-on-failure

if [ "${QUMO_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DQUMO_SANITIZE=ON -DQUMO_BUILD_BENCHMARKS=OFF
  cmake --build build-sanitize --parallel "$jobs"
  ctest --test-dir build-sanitize --parallel "$jobs" --output-on-failure
fi
