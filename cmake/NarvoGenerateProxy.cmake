# narvo_generate_proxy(<target> WSDL <file> [OUTPUT_DIR <dir>] [SOURCES_VAR <var>] [NO_ASYNC])
#
# Generates a typed C++ proxy from a WSDL document at build time with NarvoGen and adds it to
# <target>: <name>_Narvo.h and <name>_Narvo.cpp for <name>.wsdl, in namespace <name>_Narvo.
# The files are written to OUTPUT_DIR (default: <current binary dir>/narvo_proxies), which is
# added to the target's include path, so the program writes #include "<name>_Narvo.h". They are
# generated again whenever the WSDL document changes, or NarvoGen does. SOURCES_VAR, when
# given, receives the two generated files. NO_ASYNC leaves out the <method>Async forms, which
# make up most of the compile time of a proxy with hundreds of operations. <target> is linked
# with Narvo::narvo.
#
# Used from an installed Narvo (find_package(Narvo)) it runs the installed NarvoGen; inside
# Narvo's own build it runs the NarvoGen being built.
function(narvo_generate_proxy target)
  cmake_parse_arguments(P "NO_ASYNC" "WSDL;OUTPUT_DIR;SOURCES_VAR" "" ${ARGN})
  if(NOT P_WSDL)
    message(FATAL_ERROR "narvo_generate_proxy(${target}): WSDL <file> is required")
  endif()
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "narvo_generate_proxy(${target}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "narvo_generate_proxy: ${target} is not a target")
  endif()
  get_filename_component(wsdl "${P_WSDL}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${wsdl}")
    message(FATAL_ERROR "narvo_generate_proxy(${target}): ${wsdl} does not exist")
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/narvo_proxies")
  endif()
  get_filename_component(name "${wsdl}" NAME_WLE)

  if(TARGET NarvoGen)
    set(generator NarvoGen)
    set(generator_dependency NarvoGen)
    set(library narvo)
  elseif(TARGET Narvo::NarvoGen)
    set(generator Narvo::NarvoGen)
    set(generator_dependency $<TARGET_FILE:Narvo::NarvoGen>)
    set(library Narvo::narvo)
  else()
    message(FATAL_ERROR "narvo_generate_proxy: NarvoGen is not available")
  endif()

  # NarvoGen names the files after the document; one whose name is no identifier gets other
  # names, which this function would have to guess.
  string(MAKE_C_IDENTIFIER "${name}" unit)
  if(NOT unit STREQUAL name)
    message(FATAL_ERROR "narvo_generate_proxy(${target}): name the WSDL file with letters, digits "
                        "and underscores only (${name}.wsdl), so the generated files are known")
  endif()
  set(header "${P_OUTPUT_DIR}/${name}_Narvo.h")
  set(source "${P_OUTPUT_DIR}/${name}_Narvo.cpp")
  set(options --cpp)
  if(P_NO_ASYNC)
    list(APPEND options --no-async)
  endif()
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${P_OUTPUT_DIR}"
    COMMAND $<TARGET_FILE:${generator}> /I "${wsdl}" "${P_OUTPUT_DIR}" ${options}
    DEPENDS "${wsdl}" ${generator_dependency}
    COMMENT "Generating the C++ proxy ${name}_Narvo from ${name}.wsdl"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${source}")
  target_include_directories(${target} PRIVATE "${P_OUTPUT_DIR}")
  target_link_libraries(${target} PRIVATE ${library})
  if(P_SOURCES_VAR)
    set(${P_SOURCES_VAR} "${header};${source}" PARENT_SCOPE)
  endif()
endfunction()
