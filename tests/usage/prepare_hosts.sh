#!/usr/bin/env bash
# Installs the build into <work>/prefix, writes a sway recording to
# <work>/sway.h5 and builds the hosts of tests/usage/hosts/ against the
# install into <work>/hosts: what every host test runs on.
# Arguments: the build folder, the project's source folder, simulate_recording, the work folder.
set -euo pipefail
build=$1
source=$2
simulate=$3
work=$4

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" || { cat "$work/install.log"; exit 1; }
"$simulate" --scenario sway --output "$work/sway.h5" > /dev/null
cmake -S "$source/tests/usage/hosts" -B "$work/hosts" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" \
  > "$work/hosts-configure.log" 2>&1 || { cat "$work/hosts-configure.log"; exit 1; }
cmake --build "$work/hosts" > "$work/hosts-build.log" 2>&1 || { cat "$work/hosts-build.log"; exit 1; }
