/* What a C program includes to call SOAP services with Narvo. */
#include "runtime/narvo_c.h"
