#include "tnumedit.h"
