// An installed copy, end to end: `cmake --install` into a scratch DESTDIR, the installed program
// started from its bin/ link by an ordinary user on a private Xorg with the dummy driver. Its own
// folder belongs to someone else, so a profile saved through the window lands in
// ~/.config/lumivane/config.json, and the next start reads it back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "x11_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumivane::testing::server;
using lumivane::testing::wait_until;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment());

// The user the installed program runs as: nobody when the tests run as root (as CI does), else
// the tester, who is an ordinary user already.
struct User {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    bool other() const { return uid != ::getuid(); }
};

User ordinary_user() { return ::getuid() == 0 ? User{65534, 65534} : User{}; }

// A scratch tree everyone may enter: the program runs as another user.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/lumivane-install-XXXXXX";
        dir_ = ::mkdtemp(name);
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int run_command(const std::vector<std::string>& words, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& w : const_cast<std::vector<std::string>&>(words)) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The installed program, started through PATH-like bin/lumivane as `user`, with its own HOME
// and runtime folder.
class Installed {
public:
    Installed(const fs::path& program, const fs::path& home, const fs::path& run, User user) {
        const std::string log = (home / "program.log").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (v.starts_with("HOME=") || v.starts_with("XDG_RUNTIME_DIR=") ||
                v.starts_with("XDG_CONFIG_HOME="))
                continue;
            env_text.emplace_back(v);
        }
        env_text.push_back("HOME=" + home.string());
        env_text.push_back("XDG_RUNTIME_DIR=" + run.string());
        std::vector<std::string> words;
        if (user.other()) {
            words = {
                "setpriv",        "--reuid", std::to_string(user.uid), "--regid", std::to_string(user.gid),
                "--clear-groups", "--"};
        }
        words.push_back(program.string());
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        log_ = home / "program.log";
    }
    ~Installed() {
        if (pid_ > 0) terminate();
    }
    bool started() const { return pid_ > 0; }
    std::string log() const { return read_file(log_); }
    int terminate() {
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t done = 0;
        wait_until([&] { return (done = waitpid(pid_, &status, WNOHANG)) == pid_; }, 20s);
        int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            result = -1;
        }
        pid_ = -1;
        return result;
    }

private:
    pid_t pid_ = -1;
    fs::path log_;
};

std::vector<long> search(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool", "search"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::istringstream in(server->output_of(argv));
    std::vector<long> ids;
    for (long id; in >> id;) ids.push_back(id);
    return ids;
}

struct Win {
    long id = 0;
    int w = 0, h = 0, x = 0, y = 0;
};

// The profile card's "保存方案": the first of the one row of four equal buttons.
Win save_button(long main_window) {
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(main_window), "-tree"});
    static const std::regex line(
        R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    std::map<std::pair<int, int>, std::vector<Win>> rows;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        Win w{std::stol(m[1], nullptr, 16), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
              std::stoi(m[5])};
        if (w.h >= 24 && w.h <= 44 && w.w >= 80 && w.w <= 200) rows[{w.y, w.h}].push_back(w);
    }
    for (auto& [key, row] : rows) {
        if (row.size() != 4) continue;
        return *std::min_element(row.begin(), row.end(),
                                 [](const Win& a, const Win& b) { return a.x < b.x; });
    }
    return {};
}

// Saves the current settings under `name` through the name dialog of the running window.
void save_profile(const std::string& name) {
    std::vector<long> found;
    ASSERT_TRUE(wait_until(
        [&] {
            return !(found = search({"--onlyvisible", "--name", "^Korvath"})).empty();
        },
        60s));
    const long main_window = found.front();
    // The window may still be moving to its place: take the button once it stands still.
    Win save;
    ASSERT_TRUE(wait_until(
        [&] {
            const Win first = save_button(main_window);
            std::this_thread::sleep_for(300ms);
            save = save_button(main_window);
            return save.id != 0 && save.x == first.x && save.y == first.y;
        },
        10s));
    ASSERT_EQ(server->run({"xdotool", "mousemove", std::to_string(save.x + save.w / 2),
                           std::to_string(save.y + save.h / 2), "click", "1"}),
              0);
    ASSERT_TRUE(wait_until(
        [&] {
            found = search({"--onlyvisible", "--name", "."});
            found.erase(std::remove(found.begin(), found.end(), main_window), found.end());
            return !found.empty();
        },
        10s));
    ASSERT_EQ(server->run({"xdotool", "type", "--delay", "30", name}), 0);
    ASSERT_EQ(server->run({"xdotool", "key", "Return"}), 0);
}

TEST(Installed, AnOrdinaryUserKeepsProfilesInTheSettingsFolder) {
    Scratch scratch;
    const fs::path dest = scratch.dir() / "dest";
    ASSERT_EQ(run_command({"cmake", "--install", LUMIVANE_BUILD_DIR, "--prefix", "/usr/local"},
                          {"DESTDIR=" + dest.string()}),
              0);
    const fs::path prefix = dest / "usr/local";
    for (const char* file : {"bin/lumivane", "lib/lumivane/lumivane", "lib/lumivane/lumivane-guardian",
                             "lib/lumivane/resources/icon.ico", "lib/lumivane/lumivane.installed",
                             "share/applications/lumivane.desktop",
                             "share/icons/hicolor/48x48/apps/lumivane.png", "share/man/man1/lumivane.1.gz"}) {
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    }
    EXPECT_EQ(fs::read_symlink(prefix / "bin/lumivane"), fs::path("../lib/lumivane/lumivane"));
    EXPECT_EQ(
        run_command({"desktop-file-validate", (prefix / "share/applications/lumivane.desktop").string()}), 0);

    // The user's own home and runtime folder; the installed tree stays root's.
    const User user = ordinary_user();
    const fs::path home = scratch.dir() / "home", run = scratch.dir() / "run";
    for (const fs::path& d : {home, run}) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown(d.c_str(), user.uid, user.gid), 0);
    }
    const fs::path config = home / ".config/lumivane/config.json";
    {
        Installed app(prefix / "bin/lumivane", home, run, user);
        ASSERT_TRUE(app.started());
        save_profile("夜间");
        ASSERT_TRUE(wait_until([&] { return read_file(config).find("\"夜间\"") != std::string::npos; }, 10s))
            << app.log();
        EXPECT_EQ(app.terminate(), 0) << app.log();
    }
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid) << "the file is the user's own";
    EXPECT_FALSE(fs::exists(prefix / "lib/lumivane/config.json"));

    // The next start reads the file: a second profile is stored beside the first, not over it.
    {
        Installed app(prefix / "bin/lumivane", home, run, user);
        ASSERT_TRUE(app.started());
        save_profile("白天");
        ASSERT_TRUE(wait_until([&] { return read_file(config).find("\"白天\"") != std::string::npos; }, 10s))
            << app.log();
        EXPECT_EQ(app.terminate(), 0) << app.log();
    }
    const std::string text = read_file(config);
    EXPECT_NE(text.find("\"夜间\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"夜间\""), text.find("\"白天\"")) << text;
}

}  // namespace
