#pragma once

// The single-instance lock of Unix-like systems: flock on a file in a private folder of the
// user, with a socket beside it over which a second instance asks the first to show itself.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/instance_requests.h"
#include "platform/platform.h"

namespace lumivane::platform::posix {

// Where the lock folder may be: the process's own places, or stand-ins in a test.
struct InstanceRoots {
    std::optional<std::filesystem::path> runtime_dir;  // /run/user/<uid>
    std::filesystem::path tmp_dir = "/tmp";
    std::optional<std::filesystem::path> home_dir;  // the password entry's
    // Found from the user id alone, never from the environment ($XDG_RUNTIME_DIR, $HOME), which
    // can differ between two starts of one user (a terminal, a launcher, su, a sandbox).
    static InstanceRoots of_this_user();
};
// The folder of the lock file and its socket, the first that is a private folder of ours (0700,
// our own, not a link): the runtime folder; else <tmp>/lumivane-<uid>; else
// <home>/.cache/lumivane (both created if missing). Empty when none is.
std::optional<std::filesystem::path> instance_folder(
    const InstanceRoots& roots = InstanceRoots::of_this_user());
// How often a running instance looks whether its lock file and socket are still where later starts
// look for them (a /tmp cleaner may remove the folder): if not, it makes them again there.
inline constexpr std::chrono::seconds CHANNEL_CHECK_INTERVAL{3};
// HeldElsewhere when another instance holds the lock; Unavailable when no private folder can be
// had at all, or the lock file cannot be made there.
LockAttempt acquire_instance_lock(const std::string& name,
                                  const InstanceRoots& roots = InstanceRoots::of_this_user());
// flock on the folder itself (nothing is created in it).
LockAttempt lock_folder(const std::filesystem::path& folder);
bool request_activation(const std::string& name, const InstanceRoots& roots = InstanceRoots::of_this_user());
// A request over the same socket (see instance_requests.h).
RequestOutcome send_request(const std::string& name, const std::string& request,
                            const InstanceRoots& roots = InstanceRoots::of_this_user());
// Whether any process holds the flock of the lock file `name` (in instance_folder) or of
// `config_folder`, as the kernel lists them in /proc/locks; nothing is locked to find out.
bool lock_held(const std::string& name, const std::filesystem::path& config_folder,
               const InstanceRoots& roots = InstanceRoots::of_this_user());

}  // namespace lumivane::platform::posix
