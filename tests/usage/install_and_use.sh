#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as another project
# would: the programs run from there and load the installed library, and the
# README's C++ example (its CMakeLists.txt and run_test_class.cpp blocks, as
# written) builds with find_package(qumo-algorithms) and runs a test class on a
# simulated recording. The programs run on the reference BLAS and LAPACK;
# the library and the package name no BLAS: a host built against the install
# (host_products/) maps the BLAS and LAPACK the machine chose, and its own
# threads' products all come out right. A host that runs test classes all day
# in one process (tests/application/programs/test_class_host.cpp) builds the
# same way and must find its process as it left it after every run. When the
# build has the Java binding, the README's Java example (its StandStill.java
# block and the block of its javac and java commands, as written) compiles
# and runs against the installed jar and library and must print the README's
# output block.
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

# The BLAS and LAPACK builds, as folders, that the loader takes for a
# program or a library (the files of any build of BLAS, LAPACK, OpenBLAS or
# BLIS it loads).
loaded_blas_folders() {
  ldd "$1" | awk '/lib(blas|lapack|openblas|blis)[^ ]* =>/ { print $3 }' | xargs -r -n 1 realpath | xargs -r -n 1 dirname |
    sort -u
}
# The programs' own: the reference builds the build names.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
program_blas_dir=$(cache_value QUMO_PROGRAM_BLAS_DIR)
program_lapack_dir=$(cache_value QUMO_PROGRAM_LAPACK_DIR)
program_blas=$(printf '%s\n' "$(realpath "$program_blas_dir")" "$(realpath "$program_lapack_dir")" | sort -u)
expect_program_blas() {
  [ "$(loaded_blas_folders "$1")" = "$program_blas" ] || fail "$1 loads BLAS from $(loaded_blas_folders "$1" | xargs)"
}
# The machine's choice: what the loader's cache gives for the sonames
# Armadillo asks for (Debian's alternatives decide it).
machine_blas=$(for soname in libblas.so.3 liblapack.so.3; do
  /sbin/ldconfig -p | awk -v soname="$soname" '$1 == soname && /x86-64/ { print $NF; exit }'
done | xargs -n 1 realpath | xargs -n 1 dirname | sort -u)
[ -n "$machine_blas" ] || fail "the loader's cache knows no libblas.so.3"
in_machine_blas() {
  local folder
  for folder in $1; do
    printf '%s\n' "$machine_blas" | grep -qxF "$folder" || return 1
  done
}
expect_machine_blas() {
  local loaded
  loaded=$(loaded_blas_folders "$1")
  [ -n "$loaded" ] || fail "$1 loads no BLAS"
  in_machine_blas "$loaded" || fail "$1 loads BLAS from $(echo $loaded), not the machine's choice ($(echo $machine_blas))"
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
# the reference BLAS and LAPACK, through folders of its own.
recover=$prefix/bin/qumo-recover-run
programs=()
for program in "$prefix"/bin/*; do
  [ "$program" = "$recover" ] || programs+=("$program")
done
[ -x "$prefix/bin/AnkleWalkReport" ] || fail "no AnkleWalkReport in $prefix/bin"
[ -x "$recover" ] || fail "no qumo-recover-run in $prefix/bin"
for program in "${programs[@]}"; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = "$program_blas_dir:$program_lapack_dir:\$ORIGIN/../lib" ] || fail "$program has RUNPATH '$runpath'"
  [ "$(loaded_library "$program")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
    fail "$program does not load the installed library: $(ldd "$program" | grep qumo)"
  expect_program_blas "$program"
done
# The helper that reads an input's structure is where the library looks for
# it (lib/qumo-algorithms/), and loads neither the library nor a BLAS: every
# run starts it, so it holds only what it reads with.
helper=$lib/qumo-algorithms/read-input-structure
[ -x "$helper" ] || fail "no read-input-structure in $lib/qumo-algorithms"
if ldd "$helper" | grep -E "qumo|blas|lapack"; then
  fail "$helper loads the libraries above"
fi
# The library leaves BLAS and LAPACK to the process: it names none and has
# no folder of one in its RUNPATH, and neither has the package another
# project links through.
library_needs=$(readelf -d "$lib/libqumo-algorithms.so.0.1.0" | grep -E '\((NEEDED|RUNPATH|RPATH)\)' || true)
! echo "$library_needs" | grep -qiE 'blas|lapack|blis' || fail "the library names a BLAS: $library_needs"
! grep -rliE 'blas|lapack|blis' "$lib/cmake/qumo-algorithms" ||
  fail "the package names a BLAS: $(grep -rhiE 'blas|lapack|blis' "$lib/cmake/qumo-algorithms")"
expect_machine_blas "$lib/libqumo-algorithms.so.0.1.0"
# The package hands a host what the library's public headers need and
# nothing of its insides: none of the private libraries of HDF5's own link
# line, and no forced include of the library's storage hook for Armadillo.
for inside in libpthread.a libdl.a libcrypto libcurl array_memory.h -include; do
  ! grep -rqF -- "$inside" "$lib/cmake/qumo-algorithms" ||
    fail "the package hands hosts $inside: $(grep -rhF -- "$inside" "$lib/cmake/qumo-algorithms")"
done
version=$("$prefix/bin/AnkleWalkReport" --version) || fail "AnkleWalkReport --version"
echo "$version" | grep -q "0.1" || fail "--version printed: $version"
# The recovery only renames and removes files: it loads no library of the
# project's, nor HDF5, Armadillo or a BLAS, and says its version as the
# programs do.
if ldd "$recover" | grep -iE "qumo|hdf5|armadillo|blas|lapack"; then
  fail "$recover loads the libraries above"
fi
version=$("$recover" --version) || fail "qumo-recover-run --version"
echo "$version" | grep -q "qumo-recover-run  version: 0.1" || fail "qumo-recover-run --version printed: $version"
echo "$version" | grep -qE "^Built from commit [0-9a-f]{40} on " || fail "qumo-recover-run --version printed: $version"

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
expect_machine_blas "$example"

# A host with linear algebra of its own on eight threads beside the library:
# its process maps the machine's BLAS and LAPACK, and no product is wrong.
host=$work/host
cp -r "$here/host_products" "$host"
cmake -S "$host" -B "$host/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/host-configure.log" 2>&1 || { cat "$work/host-configure.log"; fail "configuring the host"; }
cmake --build "$host/build" > "$work/host-build.log" 2>&1 || { cat "$work/host-build.log"; fail "building the host"; }
[ "$(loaded_library "$host/build/host_products")" = "$lib/libqumo-algorithms.so.0.1.0" ] ||
  fail "the host does not load the installed library: $(ldd "$host/build/host_products" | grep qumo)"
"$host/build/host_products" > "$work/host.txt" || { cat "$work/host.txt"; fail "the host's products"; }
host_mapped=$(sed -n 's/^mapped //p' "$work/host.txt" | xargs -r -n 1 realpath | xargs -r -n 1 dirname | sort -u)
[ -n "$host_mapped" ] || fail "the host maps no BLAS"
in_machine_blas "$host_mapped" ||
  fail "the host maps BLAS from $(echo $host_mapped), not the machine's choice ($(echo $machine_blas))"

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
