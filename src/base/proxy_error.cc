#include "base/proxy_error.h"

#include <cstring>

namespace tarnwick {

ProxyError ProxyError::wrap(std::string message, ProxyError cause) {
  ProxyError error(std::move(message));
  error.causes_.reserve(cause.causes_.size() + 1);
  error.causes_.push_back(std::move(cause.message_));
  for (auto& text : cause.causes_) error.causes_.push_back(std::move(text));
  return error;
}

ProxyError ProxyError::with_cause(std::string cause) && {
  causes_.push_back(std::move(cause));
  return std::move(*this);
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text;
}

}  // namespace tarnwick
