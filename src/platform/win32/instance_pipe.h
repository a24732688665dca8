#pragma once

// The channel beside the single-instance mutex: a named pipe whose name holds the session and the
// user's SID, owned by the user and open to the user alone (its security descriptor), local
// clients only, made first by the instance that holds the mutex. A request is a 4-byte length
// (little-endian) and its bytes; so is the answer, or the length 0xFFFFFFFF alone while the
// instance takes no requests yet.
//
// The instance keeps several instances of the pipe for the whole run, each served on a thread of
// its own and used again after each client: the name is never free and one is always listening
// while fewer clients than that are connected. Every client has a bound (its request, then taking
// the answer and hanging up, INSTANCE_CLIENT_TIMEOUT_MS each), and ending the server waits for
// none of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::platform::win32 {

inline constexpr std::uint32_t PIPE_NOT_READY = 0xFFFFFFFF;
// How many clients are served at the same time; one more waits for a free instance.
inline constexpr int PIPE_INSTANCES = 8;

// \\.\pipe\<name>-<session>-<user SID>; empty when the user's SID cannot be had.
std::wstring instance_pipe_name(const std::string& name);

// Whose a pipe's server end is, as far as it can be found out.
enum class PipeIdentity : std::uint8_t { Ours, Other, Unknown };
// The user of the process at the server end of the pipe `pipe` (a HANDLE) against ours
// (GetNamedPipeServerProcessId); Unknown when that process or its token cannot be opened.
PipeIdentity pipe_server_user(void* pipe);
// The owner in the pipe's security descriptor against our user; Unknown when it cannot be read.
PipeIdentity pipe_owner(void* pipe);
// Whether a client talks to this pipe: the server process's user decides where it can be had, the
// pipe's owner otherwise (an elevated instance's process is out of a plain client's reach, its
// pipe is still owned by the user); nothing known is no trust. An owner is one of the SIDs the
// creator's token may set, so another account cannot make a pipe that seems ours.
constexpr bool trust_pipe_server(PipeIdentity server_user, PipeIdentity owner) {
    if (server_user != PipeIdentity::Unknown) return server_user == PipeIdentity::Ours;
    return owner == PipeIdentity::Ours;
}

// Serves the pipe until destroyed.
class InstancePipeServer {
public:
    // None when the pipe cannot be made (another process made it first, or no SID).
    static std::unique_ptr<InstancePipeServer> start(const std::string& name);
    ~InstancePipeServer();
    InstancePipeServer(const InstancePipeServer&) = delete;
    InstancePipeServer& operator=(const InstancePipeServer&) = delete;

    void set_handler(std::function<std::string(const std::string&)> handler);

    struct Impl;

private:
    explicit InstancePipeServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform::win32
