#!/usr/bin/env bash
# Installs what is missing, builds the library and its programs, and runs the
# main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ls -l build/library/libqumo-algorithms.so*
