# Warnings are errors-in-waiting: every target of ours gets the same set.
function(narvo_warnings target)
  # GCC 12 reports -Wrestrict false positives from inside std::string at -O2 (GCC PR 105329).
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                           $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# Adds a static library for one layer with its alias narvo::<name>.
function(narvo_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(narvo_${name} STATIC ${L_SOURCES})
  add_library(narvo::${name} ALIAS narvo_${name})
  target_include_directories(narvo_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_compile_features(narvo_${name} PUBLIC cxx_std_20)
  target_link_libraries(narvo_${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  # Hidden by default: the shared library exports what the public headers mark, nothing else.
  set_target_properties(narvo_${name} PROPERTIES C_VISIBILITY_PRESET hidden
                                                 CXX_VISIBILITY_PRESET hidden)
  narvo_warnings(narvo_${name})
endfunction()
