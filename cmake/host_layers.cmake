# The host's libraries and, for each, the host libraries it may use: the one place this is
# written. A library's include path holds its own headers and those of the libraries it uses
# (and theirs), never the whole of host/; the HostLayering tests fail on a file that includes a
# header of a host library its entry here does not name. Names after a "/" are used through their
# headers alone: what is linked of them is chosen apart (by the programs built from the library,
# or by the test kit's own archive).
set(QUADSIM_HOST_LAYERS
  "wire:"
  "robot:"
  "robot_model:"
  "mcap:"
  "kernel: wire"
  "isolation: kernel / modules"
  "effector: kernel wire robot"
  "fsmanager: kernel wire"
  "sysobjects: kernel wire robot effector fsmanager"
  "peers: kernel wire"
  "bridge: kernel wire robot robot_model"
  "modules:"
  "physics: robot robot_model"
  "decode: wire robot robot_model"
  "dds: robot_model bridge"
  "quadsim: kernel isolation effector sysobjects fsmanager modules decode mcap physics bridge robot robot_model / dds"
  "testkit: / quadsim kernel sysobjects decode robot")

set(QUADSIM_HOST_LAYER_NAMES)
foreach(entry IN LISTS QUADSIM_HOST_LAYERS)
  string(REGEX MATCH "^([a-z_]+):([^/]*)/?(.*)$" _ "${entry}")
  set(layer ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" linked)
  string(STRIP "${CMAKE_MATCH_3}" headers)
  separate_arguments(linked)
  separate_arguments(headers)
  list(APPEND QUADSIM_HOST_LAYER_NAMES ${layer})
  set(QUADSIM_HOST_LINKS_${layer} ${linked})
  set(QUADSIM_HOST_HEADERS_${layer} ${headers})
  set(QUADSIM_HOST_USES_${layer} ${linked} ${headers})
endforeach()

# The directory that shows `layer`'s headers, and nothing else, as "<layer>/<header>".
function(quadsim_host_include_dir layer out)
  set(dir ${CMAKE_BINARY_DIR}/host_include/${layer})
  if(NOT EXISTS ${dir}/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/host/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# Gives `target`, a library of host library `layer`, the layer's headers and what it may use.
function(quadsim_host_layer_target target layer)
  if(NOT layer IN_LIST QUADSIM_HOST_LAYER_NAMES)
    message(FATAL_ERROR "host library ${layer} has no entry in cmake/host_layers.cmake")
  endif()
  quadsim_host_include_dir(${layer} include_dir)
  set(scope PUBLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${include_dir})
  foreach(used IN LISTS QUADSIM_HOST_LINKS_${layer})
    target_link_libraries(${target} ${scope} quadsim_host_${used})
  endforeach()
  foreach(used IN LISTS QUADSIM_HOST_HEADERS_${layer})
    quadsim_host_include_dir(${used} used_dir)
    target_include_directories(${target} ${scope} ${used_dir})
  endforeach()
  if(NOT scope STREQUAL "INTERFACE")
    target_link_libraries(${target} PRIVATE quadsim_warnings)
  endif()
endfunction()

# Makes quadsim_host_<layer> of `kind` (STATIC or INTERFACE) from the sources that follow.
function(quadsim_host_library layer kind)
  if(kind STREQUAL "INTERFACE")
    add_library(quadsim_host_${layer} INTERFACE)
  else()
    add_library(quadsim_host_${layer} ${kind} ${ARGN})
  endif()
  quadsim_host_layer_target(quadsim_host_${layer} ${layer})
endfunction()
