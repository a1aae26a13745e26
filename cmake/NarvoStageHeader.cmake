# cmake -DSOURCE=<header> -DTARGET=<staged copy> -DPUBLIC=<list of public layer headers> -P ...
#
# Copies one public header into the installed layout, where every header lives under narvo/ and
# includes the others as <narvo/...>, so a user needs only -I<prefix>/include. A public header
# that includes a header which is not public is a build error: installing it would leave the
# user's compiler looking for a file that is not there.
cmake_policy(VERSION 3.25)
file(READ "${SOURCE}" text)
string(REPLACE "|" ";" public "${PUBLIC}")
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(directive IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" included "${directive}")
  if(NOT included IN_LIST public)
    message(FATAL_ERROR "${SOURCE} includes \"${included}\", which is not a public header")
  endif()
  string(REPLACE "${directive}" "#include <narvo/${included}>" text "${text}")
endforeach()
file(WRITE "${TARGET}" "${text}")
