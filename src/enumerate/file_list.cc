#include "enumerate/file_list.h"
