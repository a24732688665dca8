#pragma once

// Commands of the command line (command_line.h) in the running instance: carried out on the UI
// thread, received over the private channel beside the single-instance lock, and sent there by a
// later start.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/remote/command_host.h"
#include "app/remote/command_line.h"
#include "tk/tk.h"

namespace lumivane {

// Carries out the command in this instance (UI thread). A profile goes where a hotkey sends it
// unless the command names displays; nothing opens a window over what is on the screen.
CommandReply carry_out(CommandHost& app, const Command& command);

// Selects "显示器 N" in the window's monitor drop-down, when it is listed, so that the sliders
// show its values; applies nothing.
void select_listed_monitor(CommandHost& app, int monitor);

// The session's start: the profile applied last goes back to those of its displays that are
// listed now, when it is still stored. False when there was nothing to apply.
bool apply_last_profile(CommandHost& app);

// Serves the channel: each request is checked (decode_request), carried out on the UI thread,
// and answered once done. Waits for the UI thread at most REQUEST_TIMEOUT.
class RemoteRequests {
public:
    explicit RemoteRequests(CommandHost& app);
    ~RemoteRequests();
    RemoteRequests(const RemoteRequests&) = delete;
    RemoteRequests& operator=(const RemoteRequests&) = delete;

    // For InstanceLock::set_request_handler; called on the channel's thread.
    std::function<std::string(const std::string&)> handler() const;
    // No more work (UI thread, once the event loop has ended): a request still waiting is
    // answered that the program is ending.
    void close();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A later start's side: the running instance's reply, or none when none runs (neither the
// single-instance lock nor that of the folder of config_path is held). An instance that runs but
// does not answer in time, or whose channel cannot be reached within seconds, gives a refusal
// that says so, as does a reply that does not decode: a command never counts as done unless the
// instance said so.
std::optional<CommandReply> send_to_running(const Command& command, const std::filesystem::path& config_path);

// Writes a reply as a command's outcome: its text to standard output, or its reason (one line)
// to standard error. Returns its status.
int print_reply(const CommandReply& reply);

// What a start does before the window (the process's main): --help, refused arguments, a
// command that the running instance carries out, and those that need none running (--list reads
// the file; --quit fails; --reset has nothing to do). Returns the exit status when the process
// ends there; none when the program starts, with `start` then holding what to do on starting.
std::optional<int> before_start(const std::vector<std::string>& args,
                                const std::filesystem::path& config_path, Command& start);

}  // namespace lumivane
