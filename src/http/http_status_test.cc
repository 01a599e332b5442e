/*
 * Checks the formatted text and the success range at their edges, through the public functions
 * only.
 */
#include "http/http_status.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(HttpStatusTest, FormatsNumberAndPhrase) {
  struct Case {
    std::uint16_t status;
    const char* text;
  };
  // Besides registered codes, the unknown ones cover each way a lookup misses: 0 lies before the
  // first entry, 306 in a gap, 599 and 999 after the last.
  const Case cases[] = {
      {200, "200 OK"},
      {202, "202 Accepted"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {0, "0 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const Case& c : cases) {
    // Names the status in a failure, as all cases share one assertion.
    SCOPED_TRACE(c.status);
    EXPECT_EQ(c.text, format_status(c.status));
  }
}

TEST(HttpStatusTest, SuccessIsTwoHundredRange) {
  EXPECT_FALSE(is_success_status(199));
  EXPECT_TRUE(is_success_status(200));
  EXPECT_TRUE(is_success_status(299));
  EXPECT_FALSE(is_success_status(300));
}

}  // namespace
}  // namespace tarnwick
