#include "detect/catalogue.h"
