# Debian packages through CPack (`cpack -G DEB` in a build folder; scripts/package.sh makes a
# release build for /usr and runs it), and what a desktop expects of the programs: manual pages
# and bash completion written at build time from the programs' own usage entries, desktop
# entries and icons from packaging/. cmake/NarvoInstall.cmake installs them; the install
# components are the packages:
#
#   lib    libnarvo<SOVERSION>  the shared libraries and the registration script
#   dev    libnarvo-dev         headers, CMake package, pkg-config file, Pascal units
#   tools  narvo-tools          NarvoGen and NarvoTester with their pages, entries and icons
set(NARVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(NARVO_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
get_target_property(NARVO_SOVERSION narvo SOVERSION)
set(NARVO_DEB_LIB_PACKAGE libnarvo${NARVO_SOVERSION})
set(NARVO_DEB_REVISION 1)
set(NARVO_DEB_VERSION ${PROJECT_VERSION}-${NARVO_DEB_REVISION})
set(NARVO_DEB_MAINTAINER "Narvo maintainers <narvo@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")

# Each package carries the copyright file and, because its version has a Debian revision, a
# changelog.Debian.gz. gzip -n leaves out the name and time, so the file is the same every build.
configure_file(${NARVO_PACKAGING_DIR}/changelog.in ${NARVO_PACKAGING_OUT}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${NARVO_PACKAGING_OUT}/changelog.Debian.gz
  COMMAND gzip -9nkf ${NARVO_PACKAGING_OUT}/changelog.Debian
  DEPENDS ${NARVO_PACKAGING_OUT}/changelog.Debian
  COMMENT "Compressing the Debian changelog" VERBATIM)
set(NARVO_DEB_DOC_FILES ${NARVO_PACKAGING_DIR}/copyright ${NARVO_PACKAGING_OUT}/changelog.Debian.gz)
set(narvo_packaging_outputs ${NARVO_PACKAGING_OUT}/changelog.Debian.gz)

# The manual pages and the completion: narvo_manuals reads the entries each program's "/?" text
# is made from, so the three never say different things.
set(NARVO_MANUAL_PAGES)
set(NARVO_COMPLETIONS)
if(TARGET narvogen_app AND TARGET narvotester_core)
  add_executable(narvo_manuals ${NARVO_PACKAGING_DIR}/ManualPages.cpp)
  target_link_libraries(narvo_manuals PRIVATE narvogen_app narvotester_core)
  narvo_warnings(narvo_manuals)
  # SOURCE_DATE_EPOCH, when set, gives the date, so a package build can be repeated exactly.
  string(TIMESTAMP narvo_manual_date "%Y-%m-%d" UTC)
  foreach(program NarvoGen NarvoTester)
    set(page ${NARVO_PACKAGING_OUT}/man/${program}.1)
    set(completion ${NARVO_PACKAGING_OUT}/completions/${program})
    add_custom_command(OUTPUT ${page} ${page}.gz ${completion}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NARVO_PACKAGING_OUT}/man
              ${NARVO_PACKAGING_OUT}/completions
      COMMAND narvo_manuals ${program} ${page} ${NARVO_PACKAGING_DIR}/completion.bash.in
              ${completion} ${PROJECT_VERSION} ${narvo_manual_date}
      COMMAND gzip -9nkf ${page}
      DEPENDS narvo_manuals ${NARVO_PACKAGING_DIR}/completion.bash.in
      COMMENT "Writing the manual page and bash completion of ${program}" VERBATIM)
    list(APPEND NARVO_MANUAL_PAGES ${page}.gz)
    list(APPEND NARVO_COMPLETIONS ${completion})
    list(APPEND narvo_packaging_outputs ${page}.gz ${completion})
  endforeach()
endif()
add_custom_target(narvo_packaging_files ALL DEPENDS ${narvo_packaging_outputs})

# CPack: one Debian package per install component. Each description's first line is the
# package's synopsis.
set(CPACK_PACKAGE_NAME narvo)
set(CPACK_PACKAGE_VENDOR "The Narvo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NARVO_DEB_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PROJECT_CONFIG_FILE ${NARVO_PACKAGING_DIR}/cpack-project-config.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev)
if(TARGET NarvoGen AND TARGET NarvoTester)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NARVO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NARVO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A component's DEPENDS become Depends on that package at exactly this version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs need libnarvo.so.<SOVERSION>, which no installed package holds yet: dpkg-shlibdeps
# finds it in the build folder, and the tools' Depends names the library package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${NARVO_DEB_LIB_PACKAGE})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library package's shlibs file lets other packages depend on it (only it has shared
# objects); its trigger runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
configure_file(${NARVO_PACKAGING_DIR}/triggers ${NARVO_PACKAGING_OUT}/control/triggers COPYONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${NARVO_PACKAGING_OUT}/control/triggers)
string(CONCAT CPACK_COMPONENT_LIB_DESCRIPTION
    "client-side SOAP toolkit for C++ - shared library\n"
    "Narvo lets C++ programs on Linux call SOAP 1.1 and 1.2 web services: a call\n"
    "processor, typed values, SOAP faults, WS-Security and WS-Addressing headers,\n"
    "and a WSDL model. This package holds the shared library programs run with.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnarvo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
# narvo_generate_proxy() runs NarvoGen.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS narvo-tools)
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
    "client-side SOAP toolkit for C++ - development files\n"
    "Narvo lets C++ programs on Linux call SOAP 1.1 and 1.2 web services. This\n"
    "package holds the headers, the CMake package (find_package(Narvo) and\n"
    "narvo_generate_proxy()), the pkg-config file and the Free Pascal units.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME narvo-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOLS_DEPENDS lib)
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "SOAP proxy generator and service tester\n"
    "NarvoGen turns a WSDL document into an Object Pascal unit or a typed C++\n"
    "proxy, from its window or the command line. NarvoTester calls a SOAP\n"
    "operation many times and measures it, and runs load tests with reports and\n"
    "gates, from its window or the command line.")
include(CPack)
