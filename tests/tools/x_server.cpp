#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumivane::testing {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + display);
    return env;
}

// posix_spawnp with stdout and stderr sent to files; the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err, int displayfd = -1) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (displayfd >= 0) posix_spawn_file_actions_adddup2(&fa, displayfd, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

XServer::XServer(Kind kind) : XServer(kind, Screen{}) {}

XServer::XServer(Kind kind, Screen screen) {
    char tmpl[] = "/tmp/lumivane-x-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Kept above 3 so that the dup2 onto 3 in the child always clears close-on-exec.
    const int write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);

    std::vector<std::string> argv;
    if (kind == Kind::XorgDummy) {
        // -sharevts: stay on the current console instead of switching to a new one.
        argv = {"Xorg",       "-noreset",
                "-sharevts",  "-novtswitch",
                "-nolisten",  "tcp",
                "-displayfd", "3",
                "-config",    LUMIVANE_XORG_DUMMY_CONF,
                "-logfile",   (dir_ / "xorg.log").string()};
    } else {
        argv = {"Xvfb",
                "-noreset",
                "-nolisten",
                "tcp",
                "-displayfd",
                "3",
                "-screen",
                "0",
                std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"};
        if (screen.dpi > 0) {
            argv.emplace_back("-dpi");
            argv.push_back(std::to_string(screen.dpi));
        }
        if (kind == Kind::XvfbTwoScreens) {
            for (const char* a : {"-screen", "1", "800x600x24"}) argv.emplace_back(a);
        }
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    pid_ = spawn(argv, env, dir_ / "server.out", dir_ / "server.out", write_end);
    close(write_end);
    if (pid_ < 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the server died before it was ready
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        const std::string why = log();
        stop();
        throw std::runtime_error(argv[0] + " did not start:\n" + why);
    }
    number.pop_back();
    display_ = ":" + number;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

std::string XServer::log() const { return slurp(dir_ / "server.out") + slurp(dir_ / "xorg.log"); }

void XServer::export_display() const { setenv("DISPLAY", display_.c_str(), 1); }

int XServer::run(const std::vector<std::string>& argv) const {
    const pid_t pid =
        spawn(argv, environment_with_display(display_), dir_ / "commands.out", dir_ / "commands.out");
    return pid < 0 ? -1 : wait_for(pid);
}

std::string XServer::output_of(const std::vector<std::string>& argv) const {
    const fs::path out = dir_ / "output.txt";
    std::error_code ec;
    fs::remove(out, ec);
    const pid_t pid = spawn(argv, environment_with_display(display_), out, dir_ / "commands.out");
    if (pid < 0) return {};
    wait_for(pid);
    return slurp(out);
}

void XServer::light_dummy2() const {
    const bool ok =
        run({"xrandr", "--newmode", "lv800x600", "40", "800", "840", "968", "1056", "600", "601", "605",
             "628"}) == 0 &&
        run({"xrandr", "--addmode", "DUMMY2", "lv800x600"}) == 0 &&
        run({"xrandr", "--output", "DUMMY2", "--mode", "lv800x600", "--right-of", "DUMMY0"}) == 0 &&
        // A full query makes the driver probe its outputs; until then the server's cached state
        // (what a client sees without probing) still calls DUMMY2 disconnected.
        run({"xrandr", "--query"}) == 0;
    if (!ok) throw std::runtime_error("xrandr could not light DUMMY2:\n" + slurp(dir_ / "commands.out"));
}

}  // namespace lumivane::testing
