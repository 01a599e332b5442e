#pragma once

#include <string>
#include <string_view>

namespace tarnwick::sign_in_messages {

// The texts a sign-in shows: to the client (after "Internal error: ") and on standard error.
// `url` is the url option as a log line shows it (password hidden).

[[nodiscard]] std::string timed_out(std::string_view issuer);
[[nodiscard]] std::string refused(std::string_view issuer, std::string_view error);
[[nodiscard]] std::string needs_client_id(std::string_view issuer);
[[nodiscard]] std::string no_browser(std::string_view url);
[[nodiscard]] std::string not_renewed(std::string_view issuer, std::string_view reason);
[[nodiscard]] std::string abandoned(std::string_view issuer);
[[nodiscard]] std::string no_sign_in_needed(std::string_view url);
[[nodiscard]] std::string signed_in(std::string_view issuer);
[[nodiscard]] std::string signed_out(std::string_view url);

// Lines on standard error, without their tag.
[[nodiscard]] std::string not_possible(std::string_view reason);                      // [!]
[[nodiscard]] std::string sign_in_at(std::string_view issuer, std::string_view url);  // [!]
inline constexpr std::string_view kSigningIn = "Upstream requires authorization; signing in";
[[nodiscard]] std::string using_stored(std::string_view issuer);          // [INFO]
inline constexpr std::string_view kRefreshed = "Access token refreshed";  // [INFO]
inline constexpr std::string_view kWaiting = "Waiting for the sign-in of another tarnwick process";
[[nodiscard]] std::string step_failed(std::string_view reason);  // [DEBUG]

}  // namespace tarnwick::sign_in_messages
