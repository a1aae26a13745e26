#include "uLoadCsv.h"
