// What a program includes to register the package's components itself.
#pragma once

#include "package/uNarvoRegister.h"
#include "platform/PackageLoader.h"
