/*
 * Forwards the general instance calls to the POSIX lock and socket functions with default roots,
 * so both search the current user's own folders.
 */
#include "platform/instance_requests.h"

#include "platform/posix/instance_lock.h"

namespace lumivane::platform {

RequestOutcome send_instance_request(const std::string& name, const std::string& request) {
    return posix::send_request(name, request);
}

bool instance_running(const std::string& name, const std::filesystem::path& config_folder) {
    return posix::lock_held(name, config_folder);
}

}  // namespace lumivane::platform
