# Installs the library, its headers, a CMake package (find_package(Narvo) -> Narvo::narvo) and
# a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS narvo EXPORT NarvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers keep their layer folders under include/narvo, beside the umbrella headers.
install(DIRECTORY include/narvo/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/narvo)
foreach(layer platform toolkit runtime wsdl package)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${layer})
    # Folders inside a layer hold the pieces of one unit behind its header: not installed.
    install(DIRECTORY ${layer}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/narvo/${layer}
            FILES_MATCHING PATTERN "*.h" PATTERN "wsdlreader" EXCLUDE)
  endif()
endforeach()

install(EXPORT NarvoTargets NAMESPACE Narvo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo)
configure_package_config_file(cmake/NarvoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NarvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/NarvoConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Narvo)

file(RELATIVE_PATH NARVO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/narvo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/narvo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/narvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(${CMAKE_CURRENT_LIST_DIR}/NarvoRegister.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/NarvoPascal.cmake)
