# Script mode: writes OUTPUT, a C++ source that registers the bytes of INPUT
# under NAME with the resource registry.
file(READ "${INPUT}" hex HEX)
if(SKIP_FIRST_LINE)
  string(FIND "${hex}" "0a" newline)
  # A byte boundary is an even hex offset; search on from an odd hit.
  while(newline GREATER -1)
    math(EXPR parity "${newline} % 2")
    if(parity EQUAL 0)
      break()
    endif()
    math(EXPR next "${newline} + 1")
    string(SUBSTRING "${hex}" ${next} -1 rest)
    string(FIND "${rest}" "0a" found)
    if(found EQUAL -1)
      set(newline -1)
    else()
      math(EXPR newline "${next} + ${found}")
    endif()
  endwhile()
  if(newline EQUAL -1)
    message(FATAL_ERROR "${INPUT} has no line after its heading")
  endif()
  math(EXPR start "${newline} + 2")
  string(SUBSTRING "${hex}" ${start} -1 hex)
endif()
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include \"foundation/resources.h\"
namespace {
const unsigned char kBytes[] = {${bytes}0x00};
const qumo::resources::Registration kRegistration(\"${NAME}\", reinterpret_cast<const char*>(kBytes), ${size});
}  // namespace
")
