// What a program includes to call SOAP services with Narvo.
#pragma once

#include "runtime/uSoapProcessor.h"
