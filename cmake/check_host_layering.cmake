# Run by CTest as `cmake -DLAYER=name -DDIR=dir -DUSES=a|b... -DLAYERS=a|b... -P this`: fails on
# any file of the host library in DIR that includes a header of another host library (one of
# LAYERS) that USES does not name. Includes are read as written: `#include "<library>/...`.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" USES "${USES}")
string(REPLACE "|" ";" LAYERS "${LAYERS}")
file(GLOB_RECURSE sources ${DIR}/*.h ${DIR}/*.cpp)
set(problems "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([a-z_]+)/[^\"]*\"" header "${line}")
    set(used ${CMAKE_MATCH_1})
    if(used IN_LIST LAYERS AND NOT used STREQUAL LAYER AND NOT used IN_LIST USES)
      file(RELATIVE_PATH shown ${DIR}/.. ${source})
      string(APPEND problems "\n  ${shown}: ${header} (host library ${used})")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "host library ${LAYER} may use only: ${USES}; it includes${problems}\n"
                      "(the allowed uses are written in cmake/host_layers.cmake)")
endif()
