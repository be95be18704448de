#include "report/console.h"
