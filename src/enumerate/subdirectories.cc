#include "enumerate/subdirectories.h"
