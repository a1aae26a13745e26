# Installing Narvo installs the package libraries and registers Narvo's SOAP client ProgID in
# the registry store of the user who runs the installation (scripts/register.sh), so that
# MSSOAPSDKInstalled() is true afterwards. Other users run the installed
# share/narvo/register.sh once for themselves. A staged installation (DESTDIR set) or
# NARVO_NO_REGISTER=1 in the environment skips the registration.
if(TARGET Narvo5 AND TARGET Narvo6)
  install(TARGETS Narvo5 Narvo6
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/register.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/narvo)
install(CODE "
  if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\" OR \"\$ENV{NARVO_NO_REGISTER}\" STREQUAL \"1\")
    message(STATUS \"Skipping the ProgID registration; run share/narvo/register.sh later\")
  else()
    execute_process(
      COMMAND sh \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/narvo/register.sh\"
      RESULT_VARIABLE narvo_register_result)
    if(NOT narvo_register_result EQUAL 0)
      message(FATAL_ERROR \"Registering the SOAP client ProgID failed\")
    endif()
  endif()
")
