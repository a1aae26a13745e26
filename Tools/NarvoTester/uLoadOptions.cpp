#include "uLoadOptions.h"
