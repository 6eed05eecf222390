# The build identifier and date stamped into every written file come from the
# build itself: the git commit of the source tree and the configure date.
execute_process(
  COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  OUTPUT_VARIABLE QUMO_BUILD_COMMIT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(NOT QUMO_BUILD_COMMIT)
  set(QUMO_BUILD_COMMIT "unknown")
endif()
string(TIMESTAMP QUMO_BUILD_DATE "%Y-%m-%d %H:%M:%S" UTC)
set(QUMO_BUILD_VERSION "${PROJECT_VERSION}-${QUMO_BUILD_COMMIT}")
