#include "transports/http/url.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ParseUrlTest, Placeholder) { EXPECT_TRUE(parse_url("http://h/").has_value()); }

}  // namespace
}  // namespace tarnwick
