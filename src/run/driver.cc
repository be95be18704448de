#include "run/driver.h"
