#pragma once

// The channel beside the single-instance mutex: a named pipe whose name holds the session and the
// user's SID, that only this user may open (its DACL), local clients only, made first by the
// instance that holds the mutex. A request is a 4-byte length (little-endian) and its bytes; so is
// the answer, or the length 0xFFFFFFFF alone while the instance takes no requests yet.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::platform::win32 {

inline constexpr std::uint32_t PIPE_NOT_READY = 0xFFFFFFFF;

// \\.\pipe\<name>-<session>-<user SID>; empty when the user's SID cannot be had.
std::wstring instance_pipe_name(const std::string& name);

// Serves the pipe on a thread of its own until destroyed.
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
