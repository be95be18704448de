#include "run/stops.h"
