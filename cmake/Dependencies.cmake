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
