#pragma once

// What the end-to-end tests share: a copy of the built program running on the private server,
// and looking at and driving X windows from the outside (xwininfo, xdotool).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "x11_test_support.h"

extern char** environ;

namespace lumivane::testing::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the program (and its resources folder) in a scratch folder, running on the server.
class Program {
public:
    // with_icon false: the copy's resources lack icon.ico. fresh_copy false: runs the copy
    // already in the folder (a second start of the same installation).
    explicit Program(const fs::path& folder, bool with_icon = true, bool fresh_copy = true)
        : folder_(folder) {
        fs::create_directories(folder_);
        if (fresh_copy) {
            fs::copy_file(LUMIVANE_PROGRAM, folder_ / "lumivane", fs::copy_options::overwrite_existing);
            fs::copy(LUMIVANE_RESOURCES, folder_ / "resources",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        if (!with_icon) fs::remove(folder_ / "resources" / "icon.ico");
        const std::string exe = (folder_ / "lumivane").string();
        const std::string log = (folder_ / "program.log").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        // A private runtime folder: the program's own single-instance lock, whatever else runs.
        const fs::path run = folder_ / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 16) != "XDG_RUNTIME_DIR=") env_text.emplace_back(*e);
        env_text.push_back("XDG_RUNTIME_DIR=" + run.string());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (pid_ > 0) terminate();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    fs::path config() const { return folder_ / "config.json"; }
    std::string log() const {
        std::ifstream in(folder_ / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits for the program to end by itself: its exit status, -1 for a signal, -2 when it is
    // still running when the time is up.
    int wait_exit(std::chrono::milliseconds timeout) {
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -2;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // SIGTERM (the quit routine) and the exit status; -1 if it had to be killed.
    int terminate() {
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t done = 0;
        wait_until([&] { return (done = waitpid(pid_, &status, WNOHANG)) == pid_; }, 20s);
        if (done != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

struct Win {
    long id = 0;
    int w = 0, h = 0;  // size
    int x = 0, y = 0;  // position on the screen
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Every X window under `window`, with its size and its place on the screen.
std::vector<Win> window_tree(long window) {
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(window), "-tree"});
    static const std::regex line(
        R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    std::vector<Win> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        out.push_back({std::stol(m[1], nullptr, 16), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                       std::stoi(m[5])});
    }
    return out;
}

std::vector<long> search(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool", "search"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::istringstream in(server->output_of(argv));
    std::vector<long> ids;
    for (long id; in >> id;) ids.push_back(id);
    return ids;
}

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(server->run(argv), 0) << argv[1];
}

void click(const Win& w) {
    xdotool({"mousemove", std::to_string(w.cx()), std::to_string(w.cy()), "click", "1"});
}

}  // namespace lumivane::testing::e2e
