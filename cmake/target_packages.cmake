# What a cross build takes from outside the target's sysroot, which holds only the C and C++
# libraries.

# GoogleTest, built for the target from Debian's sources (package googletest).
set(QUADSIM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the target")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUADSIM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Header-only libraries are the same for every architecture: the build machine's own package
# files, copied under a prefix whose include directory links to their headers alone, so that none
# of the build machine's C library headers come along.
set(QUADSIM_HEADER_ONLY_PREFIX ${CMAKE_BINARY_DIR}/header-only)
function(quadsim_header_only_package package header_dir)
  file(COPY /usr/share/cmake/${package} DESTINATION ${QUADSIM_HEADER_ONLY_PREFIX}/share/cmake)
  file(MAKE_DIRECTORY ${QUADSIM_HEADER_ONLY_PREFIX}/include)
  file(CREATE_LINK /usr/include/${header_dir} ${QUADSIM_HEADER_ONLY_PREFIX}/include/${header_dir}
    SYMBOLIC)
  set(${package}_DIR ${QUADSIM_HEADER_ONLY_PREFIX}/share/cmake/${package} CACHE PATH "" FORCE)
endfunction()
quadsim_header_only_package(CLI11 CLI)
quadsim_header_only_package(nlohmann_json nlohmann)
