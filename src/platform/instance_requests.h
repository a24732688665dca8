#pragma once

// Requests from a later start to the running instance, over the private channel beside the
// single-instance lock (a Unix socket of the user's private folder; a named pipe that only the
// user's own session can open). The channel carries bytes; what they mean, and checking them,
// is the program's business. Declared once; each system defines it.

#include <cstddef>
#include <optional>
#include <string>

namespace lumivane::platform {

// Largest request and answer the channel carries; anything longer is refused unread.
inline constexpr std::size_t MAX_INSTANCE_REQUEST = 16 * 1024;
inline constexpr std::size_t MAX_INSTANCE_ANSWER = 1024 * 1024;

// Sends `request` to the instance holding the lock `name` and waits for its answer (at most
// about half a minute: the instance answers once the work is done). None when no instance of
// this user answered (none runs, or it ended meanwhile).
std::optional<std::string> send_instance_request(const std::string& name, const std::string& request);

}  // namespace lumivane::platform
