/*
 * Tells the readers when to stop: at a blank line, CRLF or bare LF.
 */
#include "auth/loopback_listener.h"

namespace tarnwick {

bool is_complete_head(std::string_view head) {
  return head.size() >= kMaxCallbackHead || head.find("\r\n\r\n") != std::string_view::npos ||
         head.find("\n\n") != std::string_view::npos;
}

}  // namespace tarnwick
