# Compiles data files into the library as byte arrays, reachable at run time
# through qumo::resources::Get(name). A resource's name is its file name.

set(QUMO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")

# qumo_embed_resource(<out-sources-var> <name> <file> [SKIP_FIRST_LINE])
function(qumo_embed_resource out_var name file)
  cmake_parse_arguments(ARG "SKIP_FIRST_LINE" "" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${name}" symbol)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/resources/${symbol}.cpp")
  set(skip 0)
  if(ARG_SKIP_FIRST_LINE)
    set(skip 1)
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DNAME=${name}
            -DSYMBOL=${symbol} -DSKIP_FIRST_LINE=${skip} -P "${QUMO_EMBED_SCRIPT}"
    DEPENDS "${file}" "${QUMO_EMBED_SCRIPT}"
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(${out_var} ${${out_var}} "${output}" PARENT_SCOPE)
endfunction()
