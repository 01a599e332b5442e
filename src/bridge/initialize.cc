/*
 * Builds the reply to `initialize` from constants alone, so neither the client's params nor the
 * upstream server affects it.
 */
#include "bridge/initialize.h"

namespace tarnwick {

JsonValue initialize_result() {
  JsonValue tools = JsonValue::make_object({{"listChanged", JsonValue(true)}});
  // The empty object announces `logging` without options, whereas `tools` carries a flag.
  JsonValue capabilities = JsonValue::make_object(
      {{"tools", std::move(tools)}, {"logging", JsonValue::make_object()}});
  JsonValue server_info = JsonValue::make_object(
      {{"name", JsonValue("tarnwick")}, {"version", JsonValue("1.0.0")}});
  return JsonValue::make_object({{"protocolVersion", JsonValue("2024-11-05")},
                                 {"capabilities", std::move(capabilities)},
                                 {"serverInfo", std::move(server_info)}});
}

}  // namespace tarnwick
