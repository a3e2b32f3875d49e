# `make install PREFIX=DIR`: quadsim, and the kit to build and test objects outside this tree:
# the object layers' headers and position-independent static libraries, the test kit, a CMake
# package (find_package(QuadsimObject)) and a pkg-config file (quadsim-object).
set(kit_cmake_dir lib/cmake/QuadsimObject)

# The ABI version as the kit's headers define it, so that it is written down once.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/runtime/kernel_gate_table.h abi_line
     REGEX "^#define QUADSIM_OBJECT_ABI_VERSION [0-9]+$")
string(REGEX REPLACE ".* " "" QUADSIM_OBJECT_ABI_VERSION "${abi_line}")

set(QUADSIM_KIT_LAYERS)
set(QUADSIM_KIT_LINK_ORDER)
set(QUADSIM_KIT_LIBS)
foreach(target IN LISTS QUADSIM_OBJECT_LAYERS)
  string(REPLACE "quadsim_" "" layer ${target})
  list(APPEND QUADSIM_KIT_LAYERS ${layer})
  # The layers are listed from the bottom up; a static link wants them top down.
  list(PREPEND QUADSIM_KIT_LINK_ORDER QuadsimObject::${layer})
  string(PREPEND QUADSIM_KIT_LIBS "-l${target} ")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${layer}/ DESTINATION include/${layer}
          FILES_MATCHING PATTERN "*.h")
endforeach()
string(REPLACE ";" " " QUADSIM_KIT_LAYERS "${QUADSIM_KIT_LAYERS}")

install(TARGETS quadsim RUNTIME DESTINATION bin)
if(TARGET quadsim-dds)
  install(TARGETS quadsim-dds RUNTIME DESTINATION bin)  # what quadsim runs for --dds
endif()
install(TARGETS ${QUADSIM_OBJECT_LAYERS} ARCHIVE DESTINATION lib)
# The test kit as one archive with the host it boots (see host/testkit); what it needs of the
# system besides.
install(FILES ${PROJECT_BINARY_DIR}/host/testkit/kit/libquadsim_testkit.a DESTINATION lib)
set(QUADSIM_TESTKIT_SYSTEM_LIBS "${CMAKE_DL_LIBS};Threads::Threads")
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND QUADSIM_TESTKIT_SYSTEM_LIBS zstd)  # run.mcap's chunks
endif()
install(FILES ${PROJECT_SOURCE_DIR}/host/testkit/quadsim/testkit.h DESTINATION include/quadsim)

configure_file(${PROJECT_SOURCE_DIR}/cmake/kit/QuadsimObjectConfig.cmake.in
               ${PROJECT_BINARY_DIR}/kit/QuadsimObjectConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kit/QuadsimObjectConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kit/QuadsimObjectConfig.cmake
              ${PROJECT_BINARY_DIR}/kit/QuadsimObjectConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/kit/QuadsimObjectFunctions.cmake
              ${PROJECT_SOURCE_DIR}/cmake/kit/quadsim_object.map
        DESTINATION ${kit_cmake_dir})
configure_file(${PROJECT_SOURCE_DIR}/cmake/kit/quadsim-object.pc.in
               ${PROJECT_BINARY_DIR}/kit/quadsim-object.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kit/quadsim-object.pc DESTINATION lib/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/docs/writing-an-object.md DESTINATION share/doc/quadsim)
