#pragma once

// Programs the tests and benchmarks start: an environment built from this process's, and a child
// process that is ended (and waited for) when it goes out of scope.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumivane::testing {

// This process's environment without the variables named in `set` (as NAME=value) or in
// `unset` (as NAME), then those of `set`.
std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset = {});

// A file the build put beside this program (every executable lands in the build's bin/): the
// program, its guardian and resources, the test tools.
std::filesystem::path build_output(const std::string& name);

// The processes running the executable `exe` (found by /proc/PID/exe), zombies included.
std::vector<pid_t> processes_of(const std::filesystem::path& exe);

// Where a standard stream of a child process goes.
enum class Stream {
    Inherit,
    Null,
    Pipe,        // stdin: written through stdin_fd(); stdout: read with read_line()
    File,        // stdout: appended to `out_file`; stderr: to `err_file`
    Truncate,    // stdout: `out_file` emptied first
    LikeStdout,  // stderr only
};

struct SpawnOptions {
    std::vector<std::string> env{};  // the whole environment; empty: this process's
    Stream in = Stream::Inherit;
    Stream out = Stream::Inherit;
    Stream err = Stream::Inherit;
    std::filesystem::path out_file{};
    std::filesystem::path err_file{};
    // Descriptor handed to the child as its descriptor 3 (-1: none).
    int fd3 = -1;
    // A process group of its own, for a child the test stops (SIGSTOP): the kernel hangs up the
    // stopped members of a group that no parent outside it holds any more (one started in the
    // background), and a hang-up ends the child.
    bool own_group = false;
};

class ChildProcess {
public:
    using Stream = testing::Stream;
    using Options = SpawnOptions;

    // argv[0] is looked up in PATH when it has no slash. started() tells whether it runs.
    explicit ChildProcess(std::vector<std::string> argv, Options options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The raw wait status once it has ended, -1 when it still runs when the time is up.
    int wait_status(std::chrono::milliseconds timeout);
    // Waits for the end however long it takes: its exit status, -1 after a signal.
    int wait();
    // Its exit status, -1 after a signal, -2 when it still runs when the time is up.
    int wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then its exit status; -1 when it ended by a signal or had to be killed.
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(20));
    // Sends `sig` and waits for the end, however long it takes.
    void kill_and_wait(int sig);

    // With Stream::Pipe: the write end of its stdin (closing it is the end of its input), and
    // its next line of output, without the newline ("" at its end).
    int stdin_fd() const { return stdin_; }
    void close_stdin();
    std::string read_line();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

// Stops the process (SIGSTOP) and waits, at most `timeout`, until the kernel reports it stopped:
// the signal is delivered asynchronously, and a test that talks to the process at once could
// still be answered by it. False when it did not stop in time.
bool stop_process(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a program to its end: its exit status, -1 when it could not run or ended by a signal.
int run_to_end(const std::vector<std::string>& argv, const ChildProcess::Options& options = {});

}  // namespace lumivane::testing
