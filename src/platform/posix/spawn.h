#pragma once

#include <string>
#include <vector>

namespace lumivane::platform::posix {

// Starts argv[0] (looked up in PATH) with these arguments, no shell, not waited for
// by the caller; the child is reaped in the background. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace lumivane::platform::posix
