#include "detect/classify.h"
