#pragma once

// Requests from a later start to the running instance, over the private channel beside the
// single-instance lock (a Unix socket of the user's private folder; a named pipe that only the
// user's own session can open). The channel carries bytes; what they mean, and checking them,
// is the program's business. Declared once; each system defines it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumivane::platform {

// Largest request and answer the channel carries; anything longer is refused unread.
inline constexpr std::size_t MAX_INSTANCE_REQUEST = 16 * 1024;
inline constexpr std::size_t MAX_INSTANCE_ANSWER = 1024 * 1024;

// How long a sender waits for the answer once its request is sent: longer than the instance takes
// to give up on work that does not get done, well short of what a user waits for a command.
inline constexpr int INSTANCE_ANSWER_TIMEOUT_MS = 8000;
// How long the instance gives one client to send its whole request, and then to take the answer.
inline constexpr int INSTANCE_CLIENT_TIMEOUT_MS = 2000;

enum class RequestResult : std::uint8_t {
    Answered,  // the answer is in `answer`
    Nobody,    // nothing listens on the channel, or it hung up unanswered (none runs, it ended,
               // or its channel is gone)
    NoAnswer,  // it listens but did not answer in time (stopped, hung, or still starting)
    Busy,      // it runs, but other senders kept every connection to it longer than one may: the
               // request was not sent
};
struct RequestOutcome {
    RequestResult result = RequestResult::Nobody;
    std::string answer;
};

// Sends `request` to the instance holding the lock `name` and waits for its answer, at most
// about INSTANCE_ANSWER_TIMEOUT_MS (an instance that is starting and says so is waited for
// longer: it answers within seconds).
RequestOutcome send_instance_request(const std::string& name, const std::string& request);

// Whether a process holds the lock `name` or the lock of the configuration folder
// `config_folder`, seen without taking either: a lock taken even for a moment would turn away an
// instance that starts in that moment.
bool instance_running(const std::string& name, const std::filesystem::path& config_folder);

}  // namespace lumivane::platform
