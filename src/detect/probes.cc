#include "detect/probes.h"
