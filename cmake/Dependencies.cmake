# Third-party packages, all from Debian (see scripts/install-dependencies.sh).
find_package(HDF5 REQUIRED COMPONENTS C CXX)
find_package(Armadillo REQUIRED)
find_package(Boost REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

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
