#include "service/json_writer.h"
#include <gtest/gtest.h>
