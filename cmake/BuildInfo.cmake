# The build identifier and date stamped into every written file come from the
# build itself: the git commit of the source tree (40 hexadecimal digits; zeros
# outside a git checkout) and the configure time in UTC.
execute_process(
  COMMAND git rev-parse HEAD
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  OUTPUT_VARIABLE QUMO_BUILD_IDENTIFIER
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(NOT QUMO_BUILD_IDENTIFIER MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 QUMO_BUILD_IDENTIFIER)
endif()
string(TIMESTAMP QUMO_BUILD_DATE "%Y-%m-%dT%H:%M:%S+00:00" UTC)
