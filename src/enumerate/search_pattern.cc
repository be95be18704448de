#include "enumerate/search_pattern.h"
