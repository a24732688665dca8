// Single instance, the title search and opening a link, through the Linux backend. A private
// Xvfb (no ramps here), a private XDG_RUNTIME_DIR, and instance_holder as the first instance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_backend.h"
#include "x11_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumivane::platform::make_native_platform;
using lumivane::platform::TopLevelWindow;
using lumivane::platform::WindowHandle;
using lumivane::testing::XServer;
using lumivane::testing::wait_until;

const std::string APP_TITLE = "Korvath专用显示器滤镜-支持多显示器";
const std::string LOCK_NAME = "Lumivane_SingleInstance_v1";

XServer* server = nullptr;
fs::path runtime_dir;  // our private XDG_RUNTIME_DIR
fs::path bin_dir;      // holds the stand-in xdg-open, first in PATH

// The stand-in browser opener: records its arguments and open descriptors, then lingers.
constexpr const char* FAKE_XDG_OPEN = R"(#!/bin/sh
out="$LUMIVANE_TEST_OUT"
echo $$ > "$out.pid.tmp"
for a in "$@"; do printf '%s\n' "$a"; done > "$out.args"
ls -l /proc/$$/fd/ > "$out.fds" 2>&1
mv "$out.pid.tmp" "$out.pid"
exec sleep "${LUMIVANE_TEST_LINGER:-0}"
)";

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        server = new XServer(XServer::Kind::Xvfb);
        server->export_display();
        runtime_dir = server->work_dir() / "runtime";
        fs::create_directory(runtime_dir);
        fs::permissions(runtime_dir, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        bin_dir = server->work_dir() / "bin";
        fs::create_directory(bin_dir);
        std::ofstream(bin_dir / "xdg-open") << FAKE_XDG_OPEN;
        fs::permissions(bin_dir / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin_dir.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Environment);

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// instance_holder as a child process: its stdin kept open by us, its first line read.
class Holder {
public:
    explicit Holder(std::vector<std::string> extra = {}) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> argv = {INSTANCE_HOLDER, LOCK_NAME, APP_TITLE};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        close(out[0]);
        first_line = line;
        if (line.rfind("ready ", 0) == 0) window = std::stoull(line.substr(6));
    }
    ~Holder() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string first_line;
    WindowHandle window = 0;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

bool viewable(WindowHandle w) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* attrs = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(w)), nullptr);
    const bool v = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    xcb_disconnect(c);
    return v;
}

TEST(X11SingleInstance, ASecondProcessFindsTheLockHeldAndAsksTheFirstToShowItself) {
    Holder first;
    ASSERT_NE(first.window, 0u) << first.first_line;
    ASSERT_FALSE(viewable(first.window));

    auto platform = make_native_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME), nullptr);
    EXPECT_TRUE(platform->request_activation(LOCK_NAME));
    EXPECT_TRUE(wait_until([&] { return viewable(first.window); }));
    // Another name is another lock.
    EXPECT_NE(platform->acquire_instance_lock("SomethingElse_v1"), nullptr);
    EXPECT_FALSE(platform->request_activation("SomethingElse_v1"));
}

// A withdrawn window, framed or frameless (override-redirect, as the main window is).
class TitleSearch : public ::testing::TestWithParam<bool> {};

TEST_P(TitleSearch, FindsAWithdrawnWindowAndMapsIt) {
    std::vector<std::string> options = {"--no-handler"};
    if (GetParam()) options.push_back("--override-redirect");
    Holder first(options);
    ASSERT_NE(first.window, 0u) << first.first_line;
    auto platform = make_native_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME), nullptr);
    // The channel answers, but nobody there shows the window: the caller falls back.
    EXPECT_FALSE(platform->request_activation(LOCK_NAME));

    // Exact UTF-8 title from _NET_WM_NAME (its WM_NAME says something else).
    EXPECT_EQ(platform->find_window(APP_TITLE), std::optional<WindowHandle>(first.window));
    EXPECT_EQ(platform->find_window("Korvath"), std::nullopt);
    EXPECT_EQ(platform->find_window("garbled?"), std::nullopt);
    std::vector<TopLevelWindow> seen;
    platform->enum_windows([&](const TopLevelWindow& w) {
        seen.push_back(w);
        return true;
    });
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& w) { return w.handle == first.window; });
    ASSERT_NE(it, seen.end());
    EXPECT_EQ(it->title, APP_TITLE);
    EXPECT_FALSE(it->visible);  // withdrawn

    platform->restore_window(first.window);
    EXPECT_TRUE(wait_until([&] { return viewable(first.window); }));
    bool visible_now = false;
    platform->enum_windows([&](const TopLevelWindow& w) {
        if (w.handle == first.window) visible_now = w.visible;
        return w.handle != first.window;  // stops the walk at the match
    });
    EXPECT_TRUE(visible_now);
    // A window that is gone: nothing happens.
    platform->restore_window(0x7FFFFFF);
}

INSTANTIATE_TEST_SUITE_P(X11SingleInstance, TitleSearch, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OverrideRedirect" : "Managed"; });

TEST(X11SingleInstance, TheLockDiesWithItsHolderEvenWhileItsChildLivesOn) {
    const fs::path out = runtime_dir / "child";
    setenv("LUMIVANE_TEST_OUT", out.c_str(), 1);
    setenv("LUMIVANE_TEST_LINGER", "30", 1);
    Holder first({"--open-url", "https://example.invalid/guide"});
    unsetenv("LUMIVANE_TEST_LINGER");
    ASSERT_NE(first.window, 0u) << first.first_line;
    ASSERT_TRUE(wait_until([&] { return fs::exists(fs::path(out.string() + ".pid")); }));
    const pid_t child = std::stoi(slurp(out.string() + ".pid"));
    // Nothing of the lock reached the child.
    const std::string fds = slurp(out.string() + ".fds");
    EXPECT_EQ(fds.find(".lock"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;

    auto platform = make_native_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME), nullptr);
    first.kill_hard();
    ASSERT_EQ(kill(child, 0), 0) << "the child should still be running";
    auto lock = platform->acquire_instance_lock(LOCK_NAME);
    EXPECT_NE(lock, nullptr);
    kill(child, SIGKILL);
    // The dead holder's socket was replaced by ours: a request now reaches this process.
    std::atomic<int> calls{0};
    lock->set_activation_handler([&] { ++calls; });
    EXPECT_TRUE(platform->request_activation(LOCK_NAME));
    EXPECT_EQ(calls.load(), 1);
}

TEST(X11SingleInstance, TheChannelAnswersOnlyAFollowedRequestOfTheUser) {
    auto platform = make_native_platform();
    auto lock = platform->acquire_instance_lock("Channel_v1");
    ASSERT_NE(lock, nullptr);
    // In the same process a second take is refused too (a new open of the file).
    EXPECT_EQ(platform->acquire_instance_lock("Channel_v1"), nullptr);

    EXPECT_FALSE(platform->request_activation("Channel_v1"));  // no handler yet
    std::atomic<int> calls{0};
    std::atomic<bool> on_other_thread{false};
    const auto me = std::this_thread::get_id();
    lock->set_activation_handler([&] {
        on_other_thread = std::this_thread::get_id() != me;
        ++calls;
    });
    EXPECT_TRUE(platform->request_activation("Channel_v1"));
    EXPECT_TRUE(platform->request_activation("Channel_v1"));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(on_other_thread.load());

    // Anything but the request itself does nothing.
    const fs::path sock = runtime_dir / "Channel_v1.sock";
    for (const std::string junk : {"hello\n", "activate", "activate\nactivate\n", ""}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sock.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        (void)!write(fd, junk.data(), junk.size());
        shutdown(fd, SHUT_WR);
        char buf[8];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    }
    EXPECT_EQ(calls.load(), 2);

    // Only the user reaches the files.
    struct stat st{};
    ASSERT_EQ(stat((runtime_dir / "Channel_v1.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Released with the object: the socket goes, the lock can be taken again.
    lock.reset();
    EXPECT_FALSE(fs::exists(sock));
    EXPECT_FALSE(platform->request_activation("Channel_v1"));
    EXPECT_NE(platform->acquire_instance_lock("Channel_v1"), nullptr);
}

TEST(X11SingleInstance, ANameCannotLeaveTheFolder) {
    auto platform = make_native_platform();
    auto lock = platform->acquire_instance_lock("../../escape/it");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::exists(runtime_dir / ".._.._escape_it.lock"));
    EXPECT_FALSE(fs::exists(runtime_dir.parent_path().parent_path() / "escape"));
}

TEST(X11SingleInstance, TheFolderIsTheRuntimeDirOnlyWhenItIsPrivate) {
    using lumivane::platform::x11::instance_folder;
    const fs::path fallback = fs::path("/tmp") / ("lumivane-" + std::to_string(getuid()));
    const fs::path open_dir = server->work_dir() / "open";
    fs::create_directory(open_dir);
    fs::permissions(open_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path link = server->work_dir() / "link";
    fs::create_directory_symlink(runtime_dir, link);

    struct Case {
        const char* value;  // nullptr: unset
        fs::path expected;
    };
    const std::string open_str = open_dir.string(), link_str = link.string();
    for (const Case& c : {Case{runtime_dir.c_str(), runtime_dir}, Case{open_str.c_str(), fallback},
                          Case{link_str.c_str(), fallback}, Case{"relative/dir", fallback},
                          Case{"", fallback}, Case{nullptr, fallback}}) {
        if (c.value) {
            setenv("XDG_RUNTIME_DIR", c.value, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_EQ(instance_folder(), std::optional<fs::path>(c.expected)) << (c.value ? c.value : "unset");
    }
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    struct stat st{};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST(X11OpenUrl, PassesTheAddressAsOneArgumentWithoutWaitingAndLeavesNoZombie) {
    const fs::path out = runtime_dir / "url";
    setenv("LUMIVANE_TEST_OUT", out.c_str(), 1);
    setenv("LUMIVANE_TEST_LINGER", "1", 1);
    const fs::path pwned = runtime_dir / "pwned";
    const std::string url = "https://example.invalid/a b?x=$(touch " + pwned.string() + ")&y='z';`id`";

    auto platform = make_native_platform();
    const auto start = std::chrono::steady_clock::now();
    platform->open_url(url);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // the opener lingers for 1 s
    unsetenv("LUMIVANE_TEST_LINGER");

    ASSERT_TRUE(wait_until([&] { return fs::exists(fs::path(out.string() + ".pid")); }));
    EXPECT_EQ(slurp(out.string() + ".args"), url + "\n");
    EXPECT_FALSE(fs::exists(pwned));
    const std::string proc = "/proc/" + slurp(out.string() + ".pid").substr(0, slurp(out.string() + ".pid").size() - 1);
    // Once the opener has ended it is reaped: no zombie is left behind.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(proc); }, 5s)) << proc;

    // An opener that cannot be found is ignored.
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    platform->open_url("https://example.invalid/");
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
