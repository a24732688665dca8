/*
 * Hands the request to the POSIX socket channel, with the default folders of this user.
 */
#include "platform/instance_requests.h"

#include "platform/posix/instance_lock.h"

namespace lumivane::platform {

std::optional<std::string> send_instance_request(const std::string& name, const std::string& request) {
    return posix::send_request(name, request);
}

}  // namespace lumivane::platform
