#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "json/json_reader.h"
#include "json/json_value.h"

namespace tarnwick {

/// For tests: `text` read as JSON; a text that does not read fails the test (and gives null).
inline JsonValue parsed(std::string_view text) {
  auto value = read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

}  // namespace tarnwick
