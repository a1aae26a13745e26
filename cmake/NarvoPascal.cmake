# The runtime for Free Pascal programs: the unit uSoapProcessor over the C interface, installed
# where a program's -Fu can name it (<prefix>/share/narvo/pascal).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/pascal/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/narvo/pascal
        FILES_MATCHING PATTERN "*.pas")
