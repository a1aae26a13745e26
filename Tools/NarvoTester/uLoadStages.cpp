#include "uLoadStages.h"
