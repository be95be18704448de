#include "run/options.h"
