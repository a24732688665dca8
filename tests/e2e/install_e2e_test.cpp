// An installed copy, end to end: `cmake --install` into a scratch DESTDIR, the installed program
// started from its bin/ link by an ordinary user on a private Xorg with the dummy driver. Its own
// folder belongs to someone else, so a profile saved through the window lands in
// ~/.config/lumivane/config.json, and the next start reads it back.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane::testing;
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
    return run_to_end(words, {.env = environment_with(extra_env)});
}

// The installed program, started through PATH-like bin/lumivane as `user`, with its own HOME
// and runtime folder.
class Installed {
public:
    Installed(const fs::path& program, const fs::path& home, const fs::path& run, User user)
        : log_(home / "program.log"), process_(words(program, user), options(home, run)) {}

    bool started() const { return process_.started(); }
    std::string log() const { return read_file(log_); }
    int terminate() { return process_.terminate(); }

private:
    static std::vector<std::string> words(const fs::path& program, User user) {
        std::vector<std::string> words;
        if (user.other()) {
            words = {
                "setpriv",        "--reuid", std::to_string(user.uid), "--regid", std::to_string(user.gid),
                "--clear-groups", "--"};
        }
        words.push_back(program.string());
        return words;
    }
    static ChildProcess::Options options(const fs::path& home, const fs::path& run) {
        ChildProcess::Options options;
        options.env = environment_with({"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + run.string()},
                                       {"XDG_CONFIG_HOME"});
        options.in = ChildProcess::Stream::Null;
        options.out = ChildProcess::Stream::File;
        options.out_file = home / "program.log";
        options.err = ChildProcess::Stream::LikeStdout;
        return options;
    }

    fs::path log_;
    ChildProcess process_;
};

// The profile card's "保存方案": the first of the one row of five equal buttons.
Win save_button(long main_window) {
    std::map<std::pair<int, int>, std::vector<Win>> rows;
    for (const Win& w : window_tree(main_window))
        if (w.h >= 24 && w.h <= 44 && w.w >= 80 && w.w <= 200) rows[{w.y, w.h}].push_back(w);
    for (auto& [key, row] : rows) {
        if (row.size() != 5) continue;
        return *std::min_element(row.begin(), row.end(),
                                 [](const Win& a, const Win& b) { return a.x < b.x; });
    }
    return {};
}

// Saves the current settings under `name` through the name dialog of the running window.
void save_profile(const std::string& name) {
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s));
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
    ASSERT_TRUE(wait_until([&] { return !(found = other_windows_than(main_window)).empty(); }, 10s));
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
