// What a program includes for the operating-system helpers: downloads, running programs, folders.
#pragma once

#include "package/uWinUtils.h"
