#include "jsonrpc/protocol_era.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"

namespace tarnwick {
namespace {

TEST(ProtocolEra, OnlyTheTwoRefusalsOfTheModernRevisionSignalIt) {
  struct Case {
    const char* answer;
    bool signal;
  };
  const Case cases[] = {
      {R"({"id":1,"error":{"code":-32022,"message":"m"}})", true},
      {R"({"id":1,"error":{"code":-32022,"message":"m","data":{}}})", true},
      {R"({"id":1,"error":{"code":-32022,"data":{"supported":["2025-11-25","2026-07-28"]}}})", true},
      {R"({"id":1,"error":{"code":-32020,"message":"headers","data":"x"}})", true},
      {R"({"id":1,"error":{"code":-32022,"data":{"supported":["2025-11-25"]}}})", false},
      {R"({"id":1,"error":{"code":-32022,"data":{"supported":"2026-07-28"}}})", false},
      {R"({"id":1,"error":{"code":-32022,"data":"2026-07-28"}})", false},
      {R"({"id":1,"error":{"code":-32021,"message":"m"}})", false},
      {R"({"id":1,"error":{"code":-32602,"message":"Invalid request parameters"}})", false},
      {R"({"id":1,"error":{"code":-32022.0,"message":"m"}})", false},
      {R"({"id":1,"result":{},"error":{"code":-32022}})", false},
      {R"({"id":1,"result":{}})", false},
      {R"([-32022])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(c.signal, is_modern_only_signal(read_json(c.answer).value()));
  }
}

}  // namespace
}  // namespace tarnwick
