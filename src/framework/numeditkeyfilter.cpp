#include "numeditkeyfilter.h"
