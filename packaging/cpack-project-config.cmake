# Read by cpack before it installs a package's files into its staging folder: the installation
# must not register the SOAP client ProgID for the user who builds the packages.
set(ENV{NARVO_NO_REGISTER} 1)
