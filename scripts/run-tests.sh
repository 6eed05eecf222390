#!/usr/bin/env bash
# Installs what is missing, checks the layer order of the includes, builds
# everything and runs every test: once in the normal build and once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# Set QUMO_SKIP_SANITIZERS=1 to run the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

# The include order of the layers (see README.md) is checked before anything builds.
python3 scripts/check_layers_test.py
python3 scripts/check_layers.py

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --parallel "$jobs" --output-on-failure

if [ "${QUMO_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DQUMO_SANITIZE=ON -DQUMO_BUILD_BENCHMARKS=OFF
  cmake --build build-sanitize --parallel "$jobs"
  ctest --test-dir build-sanitize --parallel "$jobs" --output-on-failure
fi
