#pragma once

#include "json/json_value.h"

namespace tarnwick {

/// The fixed result of every `initialize` request, built afresh on each call.
[[nodiscard]] JsonValue initialize_result();

}  // namespace tarnwick
