# quadsim_add_object(NAME SOURCES file... [LIBRARIES target...])
#
# Builds NAME.so, an object file quadsim loads by path (`--objects path/to/NAME.so`): a shared
# library with its own copy of the object layers, every symbol hidden but the one entry point
# quadsim_object_module, and nothing left undefined that the C++ standard library does not give.
function(quadsim_add_object name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "quadsim_add_object(${name}) needs SOURCES")
  endif()
  add_library(${name} MODULE ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PRIVATE QuadsimObject::object ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quadsim_object.map")
  # A sanitizer's runtime lives in the program that loads the file, so its symbols stay undefined.
  if(NOT QUADSIM_OBJECT_SANITIZED)
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
