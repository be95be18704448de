#include "platform/host_platform.h"
