#include "report/listing_line.h"
