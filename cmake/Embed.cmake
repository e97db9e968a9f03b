# vorlen_embed(<target> HEADER <header> FUNCTION <qualified name> FILES <file>...)
#
# Puts files into the program. `header` declares the function, which answers them as a span of
# `EmbeddedFile` in the order given.
function(vorlen_embed target)
  cmake_parse_arguments(arg "" "HEADER;FUNCTION" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${arg_FUNCTION} id)
  set(data "")
  set(symbols "")
  set(entries "")
  foreach(file IN LISTS arg_FILES)
    cmake_path(GET file FILENAME name)
    string(MAKE_C_IDENTIFIER ${id}_${name} symbol)
    string(APPEND data ".globl ${symbol}, ${symbol}_end\n${symbol}: .incbin \"${file}\"\n${symbol}_end:\n")
    string(APPEND symbols "extern \"C\" const char ${symbol}[], ${symbol}_end[];\n")
    string(APPEND entries "    {\"${name}\", {${symbol}, ${symbol}_end}},\n")
  endforeach()

  set(stem ${CMAKE_CURRENT_BINARY_DIR}/${id})
  file(CONFIGURE OUTPUT ${stem}.s @ONLY CONTENT [[
.section .note.GNU-stack, "", %progbits
.section .rodata
@data@]])
  file(CONFIGURE OUTPUT ${stem}.cpp @ONLY CONTENT [[
#include <vector>

#include "@arg_HEADER@"

@symbols@
std::span<const vorlen::EmbeddedFile> @arg_FUNCTION@() {
  static const std::vector<vorlen::EmbeddedFile> files = {
@entries@  };
  return files;
}
]])
  set_source_files_properties(${stem}.s PROPERTIES OBJECT_DEPENDS "${arg_FILES}")
  target_sources(${target} PRIVATE ${stem}.s ${stem}.cpp)
endfunction()
