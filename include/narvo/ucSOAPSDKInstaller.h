// What a program includes for the SOAP toolkit installer component.
#pragma once

#include "package/ucSOAPSDKInstaller.h"
