#include "report/totals.h"
