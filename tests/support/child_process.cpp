/*
 * Starts programs with posix_spawnp, connects their standard streams as the options ask, and
 * follows each child until it is reaped. pid_ carries the state: positive while there is a child
 * to wait for, -1 when the start failed or the end was already collected, and the waiting and
 * signalling methods check it first. Timed waits poll through reaped(), while wait() blocks. The
 * free functions build environments and use /proc to find executables and to see whether a process
 * has stopped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace lumivane::testing {
namespace fs = std::filesystem;

namespace {

// Cuts at the first '=', so "A=b=c" gives "A"; text without one is returned whole.
std::string_view name_of(std::string_view assignment) { return assignment.substr(0, assignment.find('=')); }

// waitpid without blocking; true once the child has ended (its status in `status`).
bool reaped(pid_t pid, int& status) {
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        // A signal only interrupted the call, so ask again. A result of 0 means the child is still
        // running.
        if (done < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view name = name_of(*e);
        bool replaced = false;
        // Whole names are compared: "PATH=/x" in `set` drops the inherited PATH but keeps PATHEXT.
        for (const auto& s : set) replaced = replaced || name_of(s) == name;
        for (const auto& u : unset) replaced = replaced || u == name;
        if (!replaced) env.emplace_back(*e);
    }
    // Added without looking at `unset`, so a name given in both lists ends up set.
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

fs::path build_output(const std::string& name) {
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
    // These arrays point into the strings of argv and options.env, which must stay unchanged until
    // the spawn; both need a closing null pointer.
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : options.env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the pipe's original ends out of the child, while the copies made by dup2
    // stay open. Otherwise the child would hold the write end of its own stdin and never see its
    // input end.
    if (options.in == Stream::Pipe && pipe2(in, O_CLOEXEC) != 0) return;
    if (options.out == Stream::Pipe && pipe2(out, O_CLOEXEC) != 0) return;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.in == Stream::Null) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.in == Stream::Pipe) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    switch (options.out) {
        case Stream::Null:
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            break;
        case Stream::Pipe:
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
            break;
        case Stream::File:
            posix_spawn_file_actions_addopen(&fa, 1, options.out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            break;
        case Stream::Truncate:
            posix_spawn_file_actions_addopen(&fa, 1, options.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            break;
        default:
            break;
    }
    switch (options.err) {
        case Stream::Null:
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            break;
        case Stream::File:
            posix_spawn_file_actions_addopen(&fa, 2, options.err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            break;
        case Stream::LikeStdout:
            // File actions run in the order they were added, so descriptor 1 already points to its
            // final target when it is copied here.
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
            break;
        default:
            break;
    }
    // Comes after the streams: if a pipe end happens to be number 3, it has been copied to its
    // place before this overwrites it.
    if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, options.fd3, 3);
    char** child_env = options.env.empty() ? environ : envp.data();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    if (posix_spawnp(&pid_, args[0], &fa, &attr, args.data(), child_env) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);

    // The parent drops the child's ends even if the spawn failed. If it kept the write end of
    // stdout, read_line() would never reach the end of the output.
    if (in[0] >= 0) {
        close(in[0]);
        stdin_ = in[1];
    }
    if (out[1] >= 0) {
        close(out[1]);
        stdout_ = out[0];
    }
}

ChildProcess::~ChildProcess() {
    if (stdin_ >= 0) {
        // A child that reads its stdin ends when it closes: give it the chance first.
        close_stdin();
        if (pid_ > 0) wait_status(std::chrono::seconds(5));
    }
    // Still positive only if the child outlived the wait above or had no stdin pipe. stdout is
    // closed after this, so a child writing its last output still has a reader.
    if (pid_ > 0) terminate();
    if (stdout_ >= 0) close(stdout_);
}

int ChildProcess::wait_status(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;  // never waitpid(-1): that would reap another child
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        if (reaped(pid_, status)) {
            // The system may give a reaped pid to another process, so it is forgotten here; later
            // calls return -1 at once.
            pid_ = -1;
            return status;
        }
        // Checked after the look at the child, so a timeout of 0 still notices one that has
        // already ended.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    const int status = wait_status(timeout);
    // With no child to wait for, the result is also -2. For a child that exits with 3, Linux
    // reports a raw status of 768, from which WEXITSTATUS takes the 3.
    if (status < 0) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::terminate(std::chrono::milliseconds grace) {
    // Once reaped, pid_ is -1, and kill(-1, ...) would signal every process this user may signal.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int status = wait_status(grace);
    if (status < 0) {
        // The timed wait reaped nothing, so pid_ still names the child; SIGKILL cannot be caught,
        // which lets the blocking wait end.
        kill_and_wait(SIGKILL);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Forgotten even when waitpid fails, so no later call signals or waits for this number.
    pid_ = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill_and_wait(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    // Blocks without a limit, so `sig` has to be one that makes the child end.
    wait();
}

void ChildProcess::close_stdin() {
    if (stdin_ >= 0) close(stdin_);
    // Makes a second call harmless; the destructor would otherwise close a number that may since
    // belong to another file.
    stdin_ = -1;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe and no buffer has to
// be kept between calls. An empty line and the end of output both give "", and a last line without
// a newline is returned as it is.
std::string ChildProcess::read_line() {
    std::string line;
    char ch;
    while (stdout_ >= 0 && read(stdout_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    return line;
}

int run_to_end(const std::vector<std::string>& argv, const ChildProcess::Options& options) {
    ChildProcess child(argv, options);
    return child.wait();
}

std::vector<pid_t> processes_of(const std::filesystem::path& exe) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // The error code keeps a process that has just ended, or whose link may not be read, from
        // throwing; it is skipped. The match is on path text, so `exe` must be the absolute,
        // resolved path.
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (!ec && target == exe) found.push_back(std::stoi(name));
    }
    return found;
}

bool stop_process(pid_t pid, std::chrono::milliseconds timeout) {
    // kill() takes 0 and negative numbers as process groups or as everything it may signal, so
    // they are turned away first.
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The state is the field after the command's name in parentheses (which may hold blanks).
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last ')' is the right one, since the name may contain others: in "12 (a) b) T" it is
        // at 8 and the state at 10.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() &&
            (stat[close + 2] == 'T' || stat[close + 2] == 't'))
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace lumivane::testing
