#pragma once

#include "json/json_value.h"

namespace tarnwick {

/// Which protocol revision the upstream speaks, as far as the run has learnt: unknown until
/// an answer shows that it takes only the 2026-07-28 form, then modern for the rest of the run.
enum class ProtocolEra { Unknown, Modern };

/// Whether `answer`, to a request sent without per-request metadata, says the upstream takes
/// only the 2026-07-28 form: an error whose integer code is -32020, or -32022 with "data"
/// absent or an object whose "supported" is absent or an array holding "2026-07-28".
[[nodiscard]] bool is_modern_only_signal(const JsonValue& answer);

}  // namespace tarnwick
