# Third-party packages, all from Debian (see scripts/install-dependencies.sh).
find_package(HDF5 REQUIRED COMPONENTS C CXX)
find_package(Armadillo REQUIRED)
find_package(Boost REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

# BLAS and LAPACK run on the calling thread. OpenBLAS's threaded build starts
# a worker per core as soon as it is loaded, before any code of ours could
# limit them, and each reserves a large buffer: under an address-space limit
# the process aborts or spins for ever, and the analyses' matrices are too
# small to gain from threads anyway. Debian installs its serial build beside
# the threaded one without making it the machine's choice. Everything that
# links the library names the serial build's three libraries itself and finds
# them through its RUNPATH: the loader maps an object's own needs first, so
# by the time Armadillo, ARPACK or SuperLU ask for libblas.so.3 or
# liblapack.so.3 by soname (through their search path, which would give the
# machine's choice) the serial ones are already there. Nothing of ours calls
# BLAS by name, so --as-needed (Debian's default) would drop them.
set(QUMO_SERIAL_BLAS_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial" CACHE PATH
    "Folder of the single-threaded OpenBLAS (Debian package libopenblas0-serial)")
set(QUMO_SERIAL_BLAS_LIBRARIES)
foreach(soname IN ITEMS libblas.so.3 liblapack.so.3 libopenblas.so.0)
  if(NOT EXISTS "${QUMO_SERIAL_BLAS_DIR}/${soname}")
    message(FATAL_ERROR "No ${soname} in ${QUMO_SERIAL_BLAS_DIR}: install libopenblas0-serial "
      "(scripts/install-dependencies.sh).")
  endif()
  list(APPEND QUMO_SERIAL_BLAS_LIBRARIES "${QUMO_SERIAL_BLAS_DIR}/${soname}")
endforeach()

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
