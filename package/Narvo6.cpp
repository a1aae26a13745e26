// The package for the version 6 designer.
#define NARVO_PACKAGE_NAME "Narvo6"
#define NARVO_PACKAGE_REQUIRES "rtl60", "vcl60"
#include "package/NarvoPackage.inc"
