#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as another project
# would: the programs run from there and load the installed library, and the
# README's C++ example (its CMakeLists.txt and run_test_class.cpp blocks, as
# written) builds with find_package(qumo-algorithms) and runs a test class on a
# simulated recording; a host that runs test classes all day in one process
# (tests/application/programs/test_class_host.cpp) builds the same way and
# must find its process as it left it after every run. When the build has
# the Java binding, the README's Java
# example (its StandStill.java block and the block of its javac and java
# commands, as written) compiles and runs against the installed jar and
# library and must print the README's output block.
# Arguments: the build folder, the project's source folder, simulate_recording,
# and, only when the Java binding is built, javac and java.
set -euo pipefail
build=$1
source=$2
simulate=$3
javac=${4:-}
java=${5:-}

work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The file a program loads as libqumo-algorithms, with links resolved.
loaded_library() {
  realpath "$(ldd "$1" | awk '/libqumo-algorithms\.so/ { print $3 }')"
}

# BLAS, LAPACK and OpenBLAS as the loader takes them for a program or the
# library: only from the single-threaded build the build names.
serial_blas_dir=$(sed -n 's/^QUMO_SERIAL_BLAS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
serial_blas=$(realpath "$serial_blas_dir")
expect_serial_blas() {
  local loaded
  loaded=$(ldd "$1" | awk '/lib(blas|lapack|openblas)[^ ]* =>/ { print $3 }')
  [ -n "$loaded" ] || fail "$1 loads no BLAS"
  for file in $loaded; do
    [ "$(dirname "$(realpath "$file")")" = "$serial_blas" ] || fail "$1 loads $file, not the build in $serial_blas"
  done
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

# The library with its SONAME links, headers, the package files.
lib=$prefix/lib
[ -f "$lib/libqumo-algorithms.so.0.1.0" ] || fail "no libqumo-algorithms.so.0.1.0 in $lib"
[ "$(readlink "$lib/libqumo-algorithms.so.0.1")" = "libqumo-algorithms.so.0.1.0" ] || fail "SONAME link"
[ "$(readlink "$lib/libqumo-algorithms.so")" = "libqumo-algorithms.so.0.1" ] || fail "development link"
[ -f "$prefix/include/qumo-algorithms/application/application.h" ] || fail "headers"
[ -f "$lib/cmake/qumo-algorithms/qumo-algorithms-config.cmake" ] || fail "package config"

# Every installed program finds the installed library, through $ORIGIN, and
# the serial BLAS, as the installed library does on its own (a virtual
# machine loads it without any program).
programs=("$prefix"/bin/*)
[ -x "$prefix/bin/AnkleWalkReport" ] || fail "no AnkleWalkReport in $prefix/bin"
for program in "${programs[@]}"; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = "$serial_blas_dir:\$ORIGIN/../lib" ] || fail "$program has RUNPATH '$runpath'"
  [ "$(loaded_library "$program")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
    fail "$program does not load the installed library: $(ldd "$program" | grep qumo)"
  expect_serial_blas "$program"
done
# The helper that reads an input's structure, where the library looks for it
# (lib/qumo-algorithms/), also finds the installed library.
helper=$lib/qumo-algorithms/read-input-structure
[ -x "$helper" ] || fail "no read-input-structure in $lib/qumo-algorithms"
runpath=$(readelf -d "$helper" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "$serial_blas_dir:\$ORIGIN/.." ] || fail "$helper has RUNPATH '$runpath'"
[ "$(loaded_library "$helper")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
  fail "$helper does not load the installed library: $(ldd "$helper" | grep qumo)"
expect_serial_blas "$helper"
expect_serial_blas "$lib/libqumo-algorithms.so.0.1.0"
version=$("$prefix/bin/AnkleWalkReport" --version) || fail "AnkleWalkReport --version"
echo "$version" | grep -q "0.1" || fail "--version printed: $version"

# The README's example project, taken from its blocks.
consumer=$work/consumer
mkdir -p "$consumer"
here=$(dirname "$0")
block() { /usr/bin/python3 "$here/readme_block.py" "$source/README.md" "$1"; }
block "# CMakeLists.txt" > "$consumer/CMakeLists.txt" || fail "the README's CMakeLists.txt block"
block "// run_test_class.cpp" > "$consumer/run_test_class.cpp" || fail "the README's run_test_class.cpp block"
cmake -S "$consumer" -B "$consumer/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/consumer-configure.log" 2>&1 || { cat "$work/consumer-configure.log"; fail "configuring the example"; }
cmake --build "$consumer/build" > "$work/consumer-build.log" 2>&1 ||
  { cat "$work/consumer-build.log"; fail "building the example"; }
example=$consumer/build/run_test_class
[ "$(loaded_library "$example")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
  fail "the example does not load the installed library: $(ldd "$example" | grep qumo)"
expect_serial_blas "$example"

"$simulate" --scenario sway --output "$work/sway.h5" > /dev/null
# The installed library starts its helper: without a log file named, the
# warning of a check it could not make would be on the console (the
# recording has no ankle sensors; only the check counts here).
"$prefix/bin/AnkleWalkReport" -i "$work/sway.h5" -o "$work/ankle_output.h5" -d "$work/ankle_details.h5" \
  > "$work/ankle-console.txt" 2>&1 || true
! grep -q "without that check" "$work/ankle-console.txt" ||
  { cat "$work/ankle-console.txt"; fail "the installed library did not start its helper"; }
status=0
"$example" -i "$work/sway.h5" -o "$work/sway_output.h5" -d "$work/sway_details.h5" -l "$work/sway.log" || status=$?
[ "$status" -eq 0 ] || { cat "$work/sway.log"; fail "the example ended with status $status"; }
/usr/bin/python3 - "$work/sway_output.h5" <<'PYTHON' || fail "no sway metrics in the example's output"
import sys

import h5py

with h5py.File(sys.argv[1], "r") as output:
    sys.exit(0 if len(output["/Measures/Postural Sway"]) > 0 else 1)
PYTHON

# A host that runs a test class again and again in its own process, built
# against the install as the README's example is: after each run (kept,
# refused for a file that may not grow, stopped by TERM, with handlers the
# host installs during it) the host's descriptors, signal handling and
# new-handler are as it left them, and it ends normally.
host=$work/host
mkdir -p "$host" "$work/host-runs"
cp "$source/tests/application/programs/test_class_host.cpp" "$host/"
cat > "$host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(test_class_host CXX)
find_package(qumo-algorithms 0.1 REQUIRED)
add_executable(test_class_host test_class_host.cpp)
target_link_libraries(test_class_host PRIVATE qumo-algorithms::qumo-algorithms)
CMAKE
cmake -S "$host" -B "$host/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/host-configure.log" 2>&1 || { cat "$work/host-configure.log"; fail "configuring the host"; }
cmake --build "$host/build" > "$work/host-build.log" 2>&1 || { cat "$work/host-build.log"; fail "building the host"; }
[ "$(loaded_library "$host/build/test_class_host")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
  fail "the host does not load the installed library: $(ldd "$host/build/test_class_host" | grep qumo)"
status=0
"$host/build/test_class_host" "$work/sway.h5" "$work/host-runs" 12 20000 > "$work/host-output.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q "^12 runs, 0 differences$" "$work/host-output.txt" ||
  { cat "$work/host-output.txt"; fail "the host built against the install ended with status $status"; }

# The README's Java example, when the binding is built: the jar where the
# README says the install puts it, the source and the commands as written
# (the commands read the install's folder from QUMO_PREFIX), run with this
# build's JDK first on the PATH.
if [ -n "$javac" ]; then
  [ -f "$prefix/share/java/qumo-algorithms.jar" ] || fail "no qumo-algorithms.jar in $prefix/share/java"
  java_example=$work/java
  mkdir -p "$java_example"
  block "// StandStill.java" > "$java_example/StandStill.java" || fail "the README's StandStill.java block"
  block "# StandStill.java" > "$java_example/commands.sh" || fail "the README's block of the Java commands"
  block "InitializeState: 0" > "$work/java-expected.txt" || fail "the README's block of the Java example's output"
  jdk_path=$(dirname "$(realpath "$javac")"):$(dirname "$(realpath "$java")"):$PATH
  status=0
  (cd "$java_example" && PATH=$jdk_path QUMO_PREFIX=$prefix bash -e commands.sh) \
    > "$work/java-output.txt" 2> "$work/java-errors.txt" || status=$?
  [ "$status" -eq 0 ] ||
    { cat "$work/java-output.txt" "$work/java-errors.txt"; fail "the README's Java commands ended with status $status"; }
  diff "$work/java-expected.txt" "$work/java-output.txt" ||
    fail "the README's Java example printed other lines than the README says (above: < the README, > printed)"
fi
echo "installed, and the README's examples built and ran against $prefix"
