/*
 * Starts an Xvfb child and blocks until it sends its display number through a pipe, then puts that
 * number in DISPLAY. X clients that rely on DISPLAY must therefore connect after construction. The
 * object owns the child process until its destructor stops and reaps it.
 */
#include "xvfb.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lumivane::testing {

Xvfb::Xvfb(int width, int height) : width_(width), height_(height) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy made on fd 3 survives
    // exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes the display number to fd 3; everything else of ours stays closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb",     "-displayfd", "3",     "-screen", "0",
                                     screen,     "-nolisten",  "tcp",   "-noreset"};
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 200 ms timeout lets the loop recheck its 20-second deadline.
        if (::poll(&p, 1, 200) <= 0) continue;
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        // End of file means the child closed its end; "99\n" yields ":99".
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // A throwing constructor skips the destructor, so the child is reaped here.
    if (number.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb reported no display");
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace lumivane::testing
