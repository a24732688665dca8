#pragma once

// The built program run from a copy: it keeps config.json beside itself, so every test (and the
// start-up benchmark) runs its own copy of the program, its guardian and its resources in a
// scratch folder.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace lumivane::testing {

struct CopyOptions {
    bool with_icon = true;       // false: the copy's resources lack icon.ico
    bool with_guardian = false;  // the crash guardian beside the program
};

// Copies the program (and what CopyOptions asks for) from `built` (a folder holding what the
// build put in bin/) into `folder`, over what is there.
void copy_program(const std::filesystem::path& built, const std::filesystem::path& folder,
                  CopyOptions options = {});

// A copy of this build's program in `folder`, running on the shared server (DISPLAY as this
// process has it) with its output in program.log and a private runtime folder; ended with the
// quit routine (SIGTERM) when it goes.
class Program {
public:
    struct Options {
        CopyOptions copy{};
        bool fresh_copy = true;           // false: runs the copy already in the folder (a second start)
        std::vector<std::string> env{};   // set in its environment (NAME=value)
        std::vector<std::string> args{};  // its command line after the program's name
        bool own_group = false;           // a process group of its own (SpawnOptions::own_group)
    };

    explicit Program(const std::filesystem::path& folder) : Program(folder, Options{}) {}
    Program(const std::filesystem::path& folder, Options options);
    // with_icon false: the copy's resources lack icon.ico. fresh_copy false: runs the copy
    // already in the folder.
    Program(const std::filesystem::path& folder, bool with_icon, bool fresh_copy = true)
        : Program(folder, Options{CopyOptions{with_icon}, fresh_copy, {}}) {}

    bool started() const { return process_.started(); }
    pid_t pid() const { return process_.pid(); }
    std::filesystem::path config() const { return folder_ / "config.json"; }
    std::filesystem::path guardian() const;
    std::string log() const;
    // Waits for the end: the raw wait status, or -1 when it did not end in time.
    int wait_status(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return process_.wait_status(timeout);
    }
    // Waits for it to end by itself: its exit status, -1 for a signal, -2 when it still runs
    // when the time is up.
    int wait_exit(std::chrono::milliseconds timeout) { return process_.wait_exit(timeout); }
    // SIGTERM (the quit routine) and the exit status; -1 if it had to be killed.
    int terminate() { return process_.terminate(); }

private:
    std::filesystem::path folder_;
    ChildProcess process_;
};

}  // namespace lumivane::testing
