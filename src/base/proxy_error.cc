/*
 * Grows an error's flat list of causes, moving strings in instead of copying them.
 */
#include "base/proxy_error.h"

namespace tarnwick {

ProxyError ProxyError::wrap(std::string message, ProxyError cause) {
  ProxyError error(std::move(message));
  error.causes_.reserve(cause.causes_.size() + 1);
  // Goes in before its own causes: A wrapping B, [C] gives [B, C].
  error.causes_.push_back(std::move(cause.message_));
  for (auto& text : cause.causes_) error.causes_.push_back(std::move(text));
  return error;
}

ProxyError ProxyError::with_cause(std::string cause) && {
  causes_.push_back(std::move(cause));
  return std::move(*this);
}

}  // namespace tarnwick
