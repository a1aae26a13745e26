#pragma once
#include "wsdl/ucWSDLReader.h"
