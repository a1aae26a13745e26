# Run at build time (cmake -P): the name of every macro defined after the headers a generated C++
# proxy includes (CppMacroProbe.cpp), under -std=gnu++20 (CMake's dialect for
# CMAKE_CXX_STANDARD 20, which adds "linux" and "unix") and -std=c++20, written as a sorted table
# of string literals. The C++ generator keeps its identifiers clear of every one of them.
#
#   -DCOMPILER=<c++ compiler> -DFLAGS=<the build's CXX flags, one string> -DPROBE=<probe source>
#   -DSOURCE_DIR=<project root> -DOUTPUT=<table> -DDEPFILE=<dependencies of the table>
foreach(var COMPILER PROBE SOURCE_DIR OUTPUT DEPFILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CppMacroNames.cmake needs -D${var}=...")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

set(names "")
foreach(dialect gnu++20 c++20)
  set(deps "")
  if(dialect STREQUAL "gnu++20")
    # The headers the table depends on, so that a changed header makes it again.
    set(deps -MD -MF ${DEPFILE} -MT ${OUTPUT})
  endif()
  execute_process(
    COMMAND ${COMPILER} ${flags} -std=${dialect} -dM -E -I${SOURCE_DIR}/include -I${SOURCE_DIR}
            ${deps} ${PROBE}
    OUTPUT_VARIABLE defines
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the macros of generated C++ (${dialect}) failed:\n${errors}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*" found "${defines}")
  list(LENGTH found count)
  if(count LESS 100)
    message(FATAL_ERROR "The preprocessor listed only ${count} macros for ${dialect}")
  endif()
  list(TRANSFORM found REPLACE "^#define " "")
  list(APPEND names ${found})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names COMPARE STRING CASE SENSITIVE)

set(text "// Written by CppMacroNames.cmake: the macros generated C++ sees, sorted.\n")
foreach(name IN LISTS names)
  string(APPEND text "\"${name}\",\n")
endforeach()
# Written only when it changes, so that a header edit that adds no macro rebuilds nothing.
file(WRITE ${OUTPUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
