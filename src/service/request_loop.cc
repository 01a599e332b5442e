#include "service/request_loop.h"
