#include "jsonrpc/upstream_ids.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarnwick {
namespace {

// Each step takes an id (0) or gives one back; what a take gets is the smallest free id.
TEST(UpstreamIds, TakesTheSmallestFreeId) {
  struct Step {
    std::int32_t give_back;  // 0: take
    std::int32_t expected;   // what the take gets
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one at a time is always 1", {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}}},
      {"together they count up", {{0, 1}, {0, 2}, {0, 3}}},
      {"a gap is filled first", {{0, 1}, {0, 2}, {0, 3}, {2, 0}, {0, 2}, {0, 4}}},
      {"the lowest of several gaps", {{0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 0}, {0, 1}, {0, 3}}},
      {"ids not held change nothing", {{0, 1}, {5, 0}, {0, 2}, {-1, 0}, {0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpstreamIds ids;
    for (const Step& step : c.steps) {
      if (step.give_back != 0) {
        ids.give_back(step.give_back);
        EXPECT_FALSE(ids.holds(step.give_back));
      } else {
        EXPECT_EQ(step.expected, ids.take());
        EXPECT_TRUE(ids.holds(step.expected));
      }
    }
  }
}

// Requests on many threads never share an id while they hold it.
TEST(UpstreamIds, NoTwoHoldersShareAnId) {
  UpstreamIds ids;
  static constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 2000; ++i) {
        const std::int32_t id = ids.take();
        EXPECT_GE(id, 1);
        EXPECT_LE(id, kThreads);
        ids.give_back(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, ids.take());
}

}  // namespace
}  // namespace tarnwick
