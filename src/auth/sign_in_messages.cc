/*
 * Builds the sentences a sign-in shows by joining fixed text with the caller's issuer, URL or
 * reason. Each function hands its parts in order to one helper and returns a new string. Nothing
 * is checked, shortened or escaped on the way, so a password in a URL must be hidden before the
 * call.
 */
#include "auth/sign_in_messages.h"

namespace tarnwick::sign_in_messages {
namespace {

// The views need to live only until the call returns, as the result holds its own copy. An empty
// part adds nothing.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

std::string timed_out(std::string_view issuer) {
  // The number is part of the text, so it has to be kept equal to the time limit in force.
  return join({"Sign-in to ", issuer, " did not complete within 300 seconds"});
}
std::string refused(std::string_view issuer, std::string_view error) {
  return join({"Sign-in to ", issuer, " was refused: ", error});
}
std::string needs_client_id(std::string_view issuer) {
  return join({"Sign-in to ", issuer,
               " needs a client id: it offers no client registration; pass --client-id"});
}
std::string no_browser(std::string_view url) {
  return join(
      {"Sign-in required by ", url,
       ": no browser can be opened here; run tarnwick with the same options and --auth login"});
}
std::string not_renewed(std::string_view issuer, std::string_view reason) {
  return join({"Sign-in to ", issuer, " could not be renewed: ", reason});
}
std::string abandoned(std::string_view issuer) {
  // The count of attempts is likewise fixed in the text and must follow the real limit.
  return join({"Sign-in to ", issuer,
               " abandoned after 3 attempts; run tarnwick with the same options and --auth login"});
}
std::string no_sign_in_needed(std::string_view url) {
  return join({"No sign-in needed for ", url});
}
std::string signed_in(std::string_view issuer) {
  return join({"Signed in to ", issuer});
}
std::string signed_out(std::string_view url) {
  return join({"Signed out of ", url});
}
std::string not_possible(std::string_view reason) {
  return join({"Sign-in not possible: ", reason});
}
std::string sign_in_at(std::string_view issuer, std::string_view url) {
  return join({"Sign in to ", issuer, ": ", url});
}
std::string using_stored(std::string_view issuer) {
  return join({"Using stored sign-in for ", issuer});
}
std::string step_failed(std::string_view reason) {
  return join({"Authorization step failed: ", reason});
}

}  // namespace tarnwick::sign_in_messages
