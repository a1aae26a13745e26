# Installs the library, its headers, a CMake package (find_package(Narvo) -> Narvo::narvo) and
# a pkg-config file. Every rule names its component, which is its Debian package
# (cmake/NarvoPackaging.cmake): lib for what programs run with, dev for building against it.
include(CMakePackageConfigHelpers)

install(TARGETS narvo EXPORT NarvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)

# The public headers: the umbrella headers in include/narvo and the layer headers they need,
# nothing else. They are staged into the installed layout (include/narvo/<layer>/...) with their
# includes rewritten to <narvo/...>; the internals of every layer stay out of a user's include
# space. Adding a header here makes it part of the API; tests/install checks each one compiles
# on its own against the installed tree.
set(NARVO_PUBLIC_LAYER_HEADERS
  platform/Export.h platform/Component.h platform/DateTime.h platform/Exception.h
  platform/NumberFormat.h platform/PackageABI.h platform/PackageLoader.h platform/Streams.h
  platform/Variant.h
  toolkit/Toolkit.h toolkit/WSDLReader.h
  runtime/SoapDataTypes.h runtime/SoapElement.h runtime/SoapHeaders.h runtime/SoapObject.h
  runtime/SoapWire.h
  runtime/uSoapProcessor.h runtime/narvo_c.h
  wsdl/ucWSDLReader.h
  package/uNarvoRegister.h package/uWinUtils.h package/ucSOAPSDKInstaller.h)
file(GLOB NARVO_UMBRELLA_HEADERS RELATIVE ${PROJECT_SOURCE_DIR}/include/narvo
     CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/narvo/*.h)
string(REPLACE ";" "|" narvo_public_list "${NARVO_PUBLIC_LAYER_HEADERS}")
set(NARVO_STAGED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/public-include)
set(narvo_staged_headers)
foreach(header IN LISTS NARVO_PUBLIC_LAYER_HEADERS NARVO_UMBRELLA_HEADERS)
  if(header IN_LIST NARVO_PUBLIC_LAYER_HEADERS)
    set(source ${PROJECT_SOURCE_DIR}/${header})
  else()
    set(source ${PROJECT_SOURCE_DIR}/include/narvo/${header})
  endif()
  set(staged ${NARVO_STAGED_INCLUDE_DIR}/narvo/${header})
  add_custom_command(OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DTARGET=${staged}
            "-DPUBLIC=${narvo_public_list}" -P ${PROJECT_SOURCE_DIR}/cmake/NarvoStageHeader.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/NarvoStageHeader.cmake
    COMMENT "Staging public header narvo/${header}" VERBATIM)
  list(APPEND narvo_staged_headers ${staged})
endforeach()
add_custom_target(narvo_public_headers ALL DEPENDS ${narvo_staged_headers})
install(DIRECTORY ${NARVO_STAGED_INCLUDE_DIR}/narvo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)

install(EXPORT NarvoTargets NAMESPACE Narvo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo
        COMPONENT dev)
configure_package_config_file(cmake/NarvoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NarvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/NarvoGenerateProxy.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo COMPONENT dev)

file(RELATIVE_PATH NARVO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/narvo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/narvo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/narvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
# The package libraries and their registration run with the library; the Pascal units are for
# building.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME lib)
include(${CMAKE_CURRENT_LIST_DIR}/NarvoRegister.cmake)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dev)
include(${CMAKE_CURRENT_LIST_DIR}/NarvoPascal.cmake)
unset(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)

# The programs (installed by Tools/) with their manual pages, bash completion, desktop entries
# and icons (cmake/NarvoPackaging.cmake makes the pages and the completion).
if(NARVO_MANUAL_PAGES)
  install(FILES ${NARVO_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${NARVO_COMPLETIONS}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/narvogen.desktop
                ${PROJECT_SOURCE_DIR}/packaging/narvotester.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/narvogen.svg
                ${PROJECT_SOURCE_DIR}/packaging/narvotester.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tools)
endif()
# Each Debian package's copyright and changelog.
foreach(component lib dev tools)
  string(TOUPPER ${component} upper)
  if(component IN_LIST CPACK_COMPONENTS_ALL)
    install(FILES ${NARVO_DEB_DOC_FILES}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
  endif()
endforeach()
