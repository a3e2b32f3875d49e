# Run by CTest as `cmake -DCOMPILER=... -DINCLUDES=dir|dir... -DHEADERS=h|h... -P this`: compiles,
# in the working directory, one file per header that includes it with the include path of a host
# target, and fails unless every one of them stops because the header is not found.
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
string(REPLACE "|" ";" HEADERS "${HEADERS}")
list(TRANSFORM INCLUDES PREPEND -I)
foreach(header IN LISTS HEADERS)
  string(MAKE_C_IDENTIFIER ${header} probe)
  file(WRITE ${probe}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${INCLUDES} ${probe}.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    message(FATAL_ERROR "a host file can include ${header}")
  endif()
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern ${header})
  if(NOT output MATCHES "${pattern}: No such file or directory")
    message(FATAL_ERROR "the probe of ${header} failed for another reason:\n${output}")
  endif()
endforeach()
