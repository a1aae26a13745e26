// What generated C++ proxies include: the codecs and templates their code is made of.
#pragma once

#include "runtime/SoapWire.h"
