#pragma once

#include <string>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// For tests: "value: {json}" or "error: {message} | {cause} | ...", so one string shows an
/// outcome and a failed comparison prints all of it.
inline std::string describe(const Result<JsonValue>& result) {
  if (result) return "value: " + to_json(*result);
  std::string text = "error: " + result.error().message();
  for (const auto& cause : result.error().causes()) text += " | " + cause;
  return text;
}

}  // namespace tarnwick
