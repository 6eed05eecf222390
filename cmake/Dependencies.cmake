# Third-party packages, all from Debian (see scripts/install-dependencies.sh).
find_package(HDF5 REQUIRED COMPONENTS C CXX)
find_package(Armadillo REQUIRED)
find_package(Boost REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

# BLAS and LAPACK. The library reaches them only through Armadillo, whose
# library asks for libblas.so.3 and liblapack.so.3 by soname: a host that
# links the library keeps the BLAS it (or the machine's alternatives) chose,
# and nothing of ours adds a search path for them.
# What the project owns whole (the programs, the helper that checks an input,
# the tests, tools and benchmarks) links qumo-program-blas instead: Debian's
# reference BLAS and LAPACK, named and found through the executable's RUNPATH.
# The loader maps an executable's own needs before those of its libraries,
# so when Armadillo asks for the sonames they are already there. The
# reference build runs on the calling thread, keeps no work space between
# calls (so threads never share one) and maps no buffer of its own; the
# analyses' matrices (a step's samples by a few columns, a filter's state)
# are too small for an optimised BLAS to matter. Debian's OpenBLAS builds
# fail here: the threaded one starts a worker per core, each reserving a
# large buffer, and retries for ever when the process may not map one (an
# address-space limit); the serial one hands one buffer to several threads
# at once, and their products come out wrong.
# Nothing of ours calls BLAS by name, so --as-needed (Debian's default)
# would drop them.
set(QUMO_PROGRAM_BLAS_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blas" CACHE PATH
    "Folder of the BLAS the project's executables load (Debian package libblas3)")
set(QUMO_PROGRAM_LAPACK_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/lapack" CACHE PATH
    "Folder of the LAPACK the project's executables load (Debian package liblapack3)")
foreach(library IN ITEMS "${QUMO_PROGRAM_BLAS_DIR}/libblas.so.3" "${QUMO_PROGRAM_LAPACK_DIR}/liblapack.so.3")
  if(NOT EXISTS "${library}")
    message(FATAL_ERROR "No ${library}: install libblas3 and liblapack3 (scripts/install-dependencies.sh).")
  endif()
endforeach()
add_library(qumo-program-blas INTERFACE)
target_link_libraries(qumo-program-blas INTERFACE -Wl,--push-state,--no-as-needed
  "${QUMO_PROGRAM_BLAS_DIR}/libblas.so.3" "${QUMO_PROGRAM_LAPACK_DIR}/liblapack.so.3" -Wl,--pop-state)
target_link_options(qumo-program-blas INTERFACE "LINKER:-rpath,${QUMO_PROGRAM_BLAS_DIR}:${QUMO_PROGRAM_LAPACK_DIR}")

find_path(EASYLOGGINGPP_INCLUDE_DIR easylogging++.h REQUIRED)
find_file(EASYLOGGINGPP_SOURCE easylogging++.cc PATHS "${EASYLOGGINGPP_INCLUDE_DIR}" REQUIRED NO_DEFAULT_PATH)
find_path(TCLAP_INCLUDE_DIR tclap/CmdLine.h REQUIRED)

# The Java binding (library/java/) is built when a JDK is found; without one
# the library is built without its native methods.
find_package(Java 11 COMPONENTS Runtime Development)
find_package(JNI)
set(QUMO_JAVA_BINDING OFF)
if(Java_FOUND AND JNI_FOUND)
  set(QUMO_JAVA_BINDING ON)
endif()
