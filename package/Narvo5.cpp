// The package for the version 5 designer.
#define NARVO_PACKAGE_NAME "Narvo5"
#define NARVO_PACKAGE_REQUIRES "vcl50"
#include "package/NarvoPackage.inc"
