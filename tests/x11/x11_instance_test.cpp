// Single instance, the title search and opening a link, through the Linux backend. A private
// Xvfb (no ramps here), a private lock folder handed to the backend (the real one is found from
// the user id), and instance_holder as the first instance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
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
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_backend.h"
#include "child_process.h"
#include "wait_until.h"
#include "x_test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumivane::platform::LockResult;
using lumivane::platform::make_native_platform;
using lumivane::platform::TopLevelWindow;
using lumivane::platform::WindowHandle;
using namespace lumivane::testing;

const std::string APP_TITLE = "Korvath专用显示器滤镜-支持多显示器";
const std::string LOCK_NAME = "Lumivane_SingleInstance_v1";

fs::path runtime_dir;  // our private lock folder (and XDG_RUNTIME_DIR, which the backend ignores)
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

class Environment : public lumivane::testing::XServerEnvironment {
public:
    Environment() : XServerEnvironment(XServer::Kind::Xvfb) {}
    void SetUp() override {
        XServerEnvironment::SetUp();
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
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Environment);

// The backend with its lock in our private folder.
std::unique_ptr<lumivane::platform::Platform> test_platform() {
    lumivane::platform::posix::InstanceRoots roots = lumivane::platform::posix::InstanceRoots::of_this_user();
    roots.runtime_dir = runtime_dir;
    return lumivane::platform::x11::make_x11_platform(
        [] { return lumivane::platform::x11::Connection::open(); }, roots);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// instance_holder as a child process: its stdin kept open by us (it ends when we close it), its
// first line read.
class Holder {
public:
    explicit Holder(std::vector<std::string> extra = {})
        : process_(argv(std::move(extra)),
                   {.in = ChildProcess::Stream::Pipe, .out = ChildProcess::Stream::Pipe, .own_group = true}) {
        EXPECT_TRUE(process_.started());
        first_line = process_.read_line();
        if (first_line.rfind("ready ", 0) == 0) window = std::stoull(first_line.substr(6));
    }
    void kill_hard() { process_.kill_and_wait(SIGKILL); }
    pid_t pid() const { return process_.pid(); }

    std::string first_line;
    WindowHandle window = 0;

private:
    static std::vector<std::string> argv(std::vector<std::string> extra) {
        std::vector<std::string> argv = {INSTANCE_HOLDER, LOCK_NAME, APP_TITLE, "--lock-folder",
                                         runtime_dir.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    ChildProcess process_;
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

    auto platform = test_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME).result, LockResult::HeldElsewhere);
    EXPECT_TRUE(platform->request_activation(LOCK_NAME));
    EXPECT_TRUE(wait_until([&] { return viewable(first.window); }));
    // Another name is another lock.
    EXPECT_NE(platform->acquire_instance_lock("SomethingElse_v1").lock, nullptr);
    EXPECT_FALSE(platform->request_activation("SomethingElse_v1"));
}

// A withdrawn window, framed or frameless (override-redirect, as the main window is).
class TitleSearch : public ::testing::TestWithParam<bool> {};

TEST_P(TitleSearch, FindsAWithdrawnWindowAndMapsIt) {
    std::vector<std::string> options = {"--no-handler"};
    if (GetParam()) options.push_back("--override-redirect");
    Holder first(options);
    ASSERT_NE(first.window, 0u) << first.first_line;
    auto platform = test_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME).result, LockResult::HeldElsewhere);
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

    auto platform = test_platform();
    EXPECT_EQ(platform->acquire_instance_lock(LOCK_NAME).result, LockResult::HeldElsewhere);
    first.kill_hard();
    ASSERT_EQ(kill(child, 0), 0) << "the child should still be running";
    auto lock = platform->acquire_instance_lock(LOCK_NAME).lock;
    EXPECT_NE(lock, nullptr);
    kill(child, SIGKILL);
    // The dead holder's socket was replaced by ours: a request now reaches this process.
    std::atomic<int> calls{0};
    lock->set_activation_handler([&] { ++calls; });
    EXPECT_TRUE(platform->request_activation(LOCK_NAME));
    EXPECT_EQ(calls.load(), 1);
}

TEST(X11SingleInstance, TheChannelAnswersOnlyAFollowedRequestOfTheUser) {
    auto platform = test_platform();
    auto lock = platform->acquire_instance_lock("Channel_v1").lock;
    ASSERT_NE(lock, nullptr);
    // In the same process a second take is refused too (a new open of the file).
    EXPECT_EQ(platform->acquire_instance_lock("Channel_v1").result, LockResult::HeldElsewhere);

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
    struct stat st {};
    ASSERT_EQ(stat((runtime_dir / "Channel_v1.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Released with the object: the socket goes, the lock can be taken again.
    lock.reset();
    EXPECT_FALSE(fs::exists(sock));
    EXPECT_FALSE(platform->request_activation("Channel_v1"));
    EXPECT_NE(platform->acquire_instance_lock("Channel_v1").lock, nullptr);
}

// The handler runs on the channel's thread: an exception there would end the whole program.
TEST(X11SingleInstance, AHandlerThatThrowsAnswersNoAndTheChannelGoesOn) {
    auto platform = test_platform();
    auto lock = platform->acquire_instance_lock("Throwing_v1").lock;
    ASSERT_NE(lock, nullptr);
    lock->set_activation_handler([] { throw std::runtime_error("the window is gone"); });
    EXPECT_FALSE(platform->request_activation("Throwing_v1"));
    lock->set_activation_handler([] { throw 42; });
    EXPECT_FALSE(platform->request_activation("Throwing_v1"));
    std::atomic<int> calls{0};
    lock->set_activation_handler([&] { ++calls; });
    EXPECT_TRUE(platform->request_activation("Throwing_v1"));
    EXPECT_EQ(calls.load(), 1);
}

TEST(X11SingleInstance, ANameCannotLeaveTheFolder) {
    auto platform = test_platform();
    auto lock = platform->acquire_instance_lock("../../escape/it").lock;
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::exists(runtime_dir / ".._.._escape_it.lock"));
    EXPECT_FALSE(fs::exists(runtime_dir.parent_path().parent_path() / "escape"));
}

// Stand-ins for the runtime folder, /tmp and the home folder, under the server's scratch
// folder: nothing of the real user's is touched.
struct Places {
    explicit Places(const std::string& tag) : root(server->work_dir() / tag) {
        for (const char* d : {"runtime", "tmp", "home"}) fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        fs::permissions(root / "tmp", fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
        roots.runtime_dir = root / "runtime";
        roots.tmp_dir = root / "tmp";
        roots.home_dir = root / "home";
        in_tmp = root / "tmp" / ("lumivane-" + std::to_string(getuid()));
        in_home = root / "home" / ".cache" / "lumivane";
    }
    fs::path root;
    lumivane::platform::posix::InstanceRoots roots;
    fs::path in_tmp, in_home;
};

::testing::AssertionResult private_dir(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return ::testing::AssertionFailure() << p << " is missing";
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700 || st.st_uid != getuid()) {
        return ::testing::AssertionFailure() << p << " mode " << std::oct << st.st_mode;
    }
    return ::testing::AssertionSuccess();
}

TEST(X11InstanceFolder, TheRuntimeDirOnlyWhenItIsPrivateElseOurFolderInTmp) {
    using lumivane::platform::posix::instance_folder;
    Places places("runtime-cases");
    const fs::path open_dir = places.root / "open";
    fs::create_directory(open_dir);
    fs::permissions(open_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path link = places.root / "link";
    fs::create_directory_symlink(places.root / "runtime", link);

    struct Case {
        std::optional<fs::path> runtime;
        bool chosen;  // the runtime folder, else the one in tmp
    };
    for (const Case& c : {Case{places.root / "runtime", true}, Case{open_dir, false}, Case{link, false},
                          Case{fs::path("relative/dir"), false}, Case{std::nullopt, false}}) {
        auto roots = places.roots;
        roots.runtime_dir = c.runtime;
        const fs::path expected = c.chosen ? *c.runtime : places.in_tmp;
        EXPECT_EQ(instance_folder(roots), std::optional<fs::path>(expected)) << c.runtime.value_or("unset");
    }
    EXPECT_TRUE(private_dir(places.in_tmp));
}

// Someone else got to <tmp>/lumivane-<uid> first: the lock goes to the home folder instead of
// the program believing that it runs already.
TEST(X11InstanceFolder, AFolderPlantedInTmpSendsTheLockHome) {
    using lumivane::platform::posix::instance_folder;
    struct Case {
        const char* what;
        std::function<void(const Places&)> plant;
    };
    const std::vector<Case> cases = {
        {"another user's folder",
         [](const Places& p) {
             fs::create_directory(p.in_tmp);
             fs::permissions(p.in_tmp, fs::perms::owner_all);
             if (geteuid() == 0) {
                 ASSERT_EQ(chown(p.in_tmp.c_str(), 4242, 4242), 0);
             } else {  // cannot give it away: a folder open to others stands in
                 fs::permissions(p.in_tmp, fs::perms::all);
             }
         }},
        {"a link to a private folder",
         [](const Places& p) {
             fs::create_directory(p.root / "elsewhere");
             fs::permissions(p.root / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(p.root / "elsewhere", p.in_tmp);
         }},
        {"a folder others may write to",
         [](const Places& p) {
             fs::create_directory(p.in_tmp);
             fs::permissions(p.in_tmp, fs::perms::all);
         }},
        {"a file", [](const Places& p) { std::ofstream(p.in_tmp) << "x"; }},
        {"no tmp at all", [](const Places& p) { fs::remove_all(p.root / "tmp"); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Places places("planted" + std::to_string(i));
        places.roots.runtime_dir.reset();  // XDG_RUNTIME_DIR unset
        cases[i].plant(places);
        EXPECT_EQ(instance_folder(places.roots), std::optional<fs::path>(places.in_home)) << cases[i].what;
        EXPECT_TRUE(private_dir(places.in_home)) << cases[i].what;  // made, .cache included
    }
}

TEST(X11InstanceFolder, TheLockWorksInTheHomeFolderAndFailsOnlyWhenNoFolderIsPrivate) {
    using lumivane::platform::posix::acquire_instance_lock;
    using lumivane::platform::posix::instance_folder;
    using lumivane::platform::posix::request_activation;
    Places places("home-lock");
    places.roots.runtime_dir.reset();
    std::ofstream(places.in_tmp) << "planted";
    // An existing .cache is used as it is.
    fs::create_directory(places.root / "home" / ".cache");

    auto lock = acquire_instance_lock(LOCK_NAME, places.roots).lock;
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::exists(places.in_home / (LOCK_NAME + ".lock")));
    EXPECT_EQ(acquire_instance_lock(LOCK_NAME, places.roots).result, LockResult::HeldElsewhere);
    std::atomic<int> calls{0};
    lock->set_activation_handler([&] { ++calls; });
    EXPECT_TRUE(request_activation(LOCK_NAME, places.roots));
    EXPECT_EQ(calls.load(), 1);
    lock.reset();

    // The home folder planted too (a link), or no home at all: nothing private is left, and only
    // then the lock cannot be had.
    fs::remove_all(places.in_home);
    fs::create_directory_symlink(places.root / "runtime", places.in_home);
    EXPECT_EQ(instance_folder(places.roots), std::nullopt);
    // Not "running already": no lock can be made, and the caller is told why.
    const auto none = acquire_instance_lock(LOCK_NAME, places.roots);
    EXPECT_EQ(none.result, LockResult::Unavailable);
    EXPECT_EQ(none.lock, nullptr);
    EXPECT_NE(none.reason.find("lumivane-" + std::to_string(getuid())), std::string::npos) << none.reason;
    EXPECT_FALSE(request_activation(LOCK_NAME, places.roots));
    places.roots.home_dir.reset();
    EXPECT_EQ(instance_folder(places.roots), std::nullopt);
}

// Two starts of one user can have different environments (a terminal with XDG_RUNTIME_DIR, a
// launcher or su without it, another HOME): the places come from the user id alone.
TEST(X11InstanceFolder, ThePlacesComeFromTheUserIdNotTheEnvironment) {
    using lumivane::platform::posix::InstanceRoots;
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const fs::path expected_home = pw->pw_dir;
    const fs::path expected_runtime = "/run/user/" + std::to_string(getuid());
    for (const char* runtime : std::initializer_list<const char*>{"/somewhere/else", "", nullptr}) {
        for (const char* home : std::initializer_list<const char*>{"/home/someone", nullptr}) {
            if (runtime)
                setenv("XDG_RUNTIME_DIR", runtime, 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
            if (home)
                setenv("HOME", home, 1);
            else
                unsetenv("HOME");
            const auto roots = InstanceRoots::of_this_user();
            EXPECT_EQ(roots.runtime_dir, std::optional<fs::path>(expected_runtime))
                << (runtime ? runtime : "unset");
            EXPECT_EQ(roots.tmp_dir, fs::path("/tmp"));
            EXPECT_EQ(roots.home_dir, std::optional<fs::path>(expected_home)) << (home ? home : "unset");
        }
    }
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
}

// The channel of a later start's requests: what a sender is told, and how long it waits.
namespace channel {

using lumivane::platform::INSTANCE_ANSWER_TIMEOUT_MS;
using lumivane::platform::RequestOutcome;
using lumivane::platform::RequestResult;
using lumivane::platform::posix::CHANNEL_CHECK_INTERVAL;
using lumivane::platform::posix::InstanceRoots;
using lumivane::platform::posix::lock_held;
using lumivane::platform::posix::send_request;

InstanceRoots holder_roots() {
    InstanceRoots roots = InstanceRoots::of_this_user();
    roots.runtime_dir = runtime_dir;
    return roots;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A connection to the socket at path; -1 when it cannot be made.
int connect_to(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(X11InstanceChannel, ACommandToAStoppedInstanceEndsInTimeAndIsNotCarriedOutLater) {
    const fs::path log = runtime_dir / "stopped-requests";
    Holder holder({"--requests", log.string()});
    ASSERT_NE(holder.window, 0u) << holder.first_line;
    const auto roots = holder_roots();
    const fs::path elsewhere = runtime_dir / "not-a-config-folder";
    fs::create_directories(elsewhere);

    RequestOutcome got = send_request(LOCK_NAME, "first", roots);
    EXPECT_EQ(got.result, RequestResult::Answered);
    EXPECT_EQ(got.answer, "done:first");
    EXPECT_TRUE(lock_held(LOCK_NAME, elsewhere, roots));

    ASSERT_TRUE(lumivane::testing::stop_process(holder.pid()));
    const auto start = std::chrono::steady_clock::now();
    got = send_request(LOCK_NAME, "while stopped", roots);
    const double waited = seconds_since(start);
    EXPECT_EQ(got.result, RequestResult::NoAnswer) << "not taken for an instance that is not there";
    EXPECT_GE(waited, INSTANCE_ANSWER_TIMEOUT_MS / 1000.0 - 0.5);
    EXPECT_LT(waited, 10.0);
    // Seen held without taking it, stopped or not.
    EXPECT_TRUE(lock_held(LOCK_NAME, elsewhere, roots));

    // Running again, it finds the request of a sender that has given up: not carried out.
    ASSERT_EQ(kill(holder.pid(), SIGCONT), 0);
    got = send_request(LOCK_NAME, "after", roots);
    EXPECT_EQ(got.result, RequestResult::Answered);
    EXPECT_EQ(slurp(log), "first\nafter\n");

    holder.kill_hard();
    EXPECT_FALSE(lock_held(LOCK_NAME, elsewhere, roots));
    EXPECT_EQ(send_request(LOCK_NAME, "nobody", roots).result, RequestResult::Nobody);
}

TEST(X11InstanceChannel, ATricklingClientIsDroppedSoOthersAreServed) {
    const auto roots = holder_roots();
    auto lock = lumivane::platform::posix::acquire_instance_lock("Trickle_v1", roots).lock;
    ASSERT_NE(lock, nullptr);
    lock->set_request_handler([](const std::string& request) { return "done:" + request; });

    // One byte every 0.9 s, of a request that would take a minute to arrive.
    std::atomic<double> dropped_after{-1};
    std::thread trickler([&] {
        const int fd = connect_to(runtime_dir / "Trickle_v1.sock");
        if (fd < 0) return;
        const auto start = std::chrono::steady_clock::now();
        const std::string bytes = "request 50\n" + std::string(50, 'x');
        for (char ch : bytes) {
            if (send(fd, &ch, 1, MSG_NOSIGNAL) != 1) break;
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 900) > 0) break;  // closed by the instance
        }
        dropped_after = seconds_since(start);
        close(fd);
    });
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    const RequestOutcome got = send_request("Trickle_v1", "list", roots);
    const double waited = seconds_since(start);
    trickler.join();
    EXPECT_EQ(got.result, RequestResult::Answered);
    EXPECT_EQ(got.answer, "done:list");
    EXPECT_LT(waited, 3.0) << "waited for the trickling client";
    EXPECT_GT(dropped_after.load(), 1.5);
    EXPECT_LT(dropped_after.load(), 3.5) << "a trickle kept the channel";
}

// A /tmp cleaner removed the folder of the lock and the socket, or only the socket: the running
// instance makes them again within seconds, keeps its lock, and requests reach it again.
TEST(X11InstanceChannel, AChannelWhoseFilesAreRemovedIsMadeAgainWithTheLock) {
    Places places("removed");
    places.roots.runtime_dir.reset();  // the folder in tmp
    auto lock = lumivane::platform::posix::acquire_instance_lock(LOCK_NAME, places.roots).lock;
    ASSERT_NE(lock, nullptr);
    lock->set_request_handler([](const std::string& request) { return "done:" + request; });
    const fs::path elsewhere = places.root / "config";
    fs::create_directories(elsewhere);
    ASSERT_EQ(send_request(LOCK_NAME, "before", places.roots).answer, "done:before");

    const std::function<void()> removals[] = {
        [&] { fs::remove_all(places.in_tmp); },
        [&] { fs::remove(places.in_tmp / (LOCK_NAME + ".sock")); },
        [&] { fs::remove(places.in_tmp / (LOCK_NAME + ".lock")); },
    };
    for (std::size_t i = 0; i < std::size(removals); ++i) {
        SCOPED_TRACE(i);
        removals[i]();
        const auto start = std::chrono::steady_clock::now();
        RequestOutcome got;
        EXPECT_TRUE(wait_until(
            [&] {
                got = send_request(LOCK_NAME, "again", places.roots);
                return got.result == RequestResult::Answered && lock_held(LOCK_NAME, elsewhere, places.roots);
            },
            CHANNEL_CHECK_INTERVAL + 2s));
        EXPECT_EQ(got.answer, "done:again");
        EXPECT_LT(seconds_since(start), std::chrono::duration<double>(CHANNEL_CHECK_INTERVAL).count() + 1.5);
        EXPECT_TRUE(private_dir(places.in_tmp));
        // The lock is held there again: no second instance can start meanwhile.
        EXPECT_EQ(lumivane::platform::posix::acquire_instance_lock(LOCK_NAME, places.roots).result,
                  LockResult::HeldElsewhere);
        EXPECT_TRUE(lock_held(LOCK_NAME, elsewhere, places.roots));
    }

    // Another start took the new lock first: its channel is left to it.
    fs::remove_all(places.in_tmp);
    auto other = lumivane::platform::posix::acquire_instance_lock(LOCK_NAME, places.roots).lock;
    ASSERT_NE(other, nullptr);
    other->set_request_handler([](const std::string& request) { return "other:" + request; });
    std::this_thread::sleep_for(CHANNEL_CHECK_INTERVAL + 500ms);
    EXPECT_EQ(send_request(LOCK_NAME, "x", places.roots).answer, "other:x");
    other.reset();
    lock.reset();
    EXPECT_NE(lumivane::platform::posix::acquire_instance_lock(LOCK_NAME, places.roots).lock, nullptr);
}

}  // namespace channel

// The configuration folder's own lock: a second process cannot have it; a folder that cannot be
// opened gives a reason, not "held".
TEST(X11ConfigFolderLock, HeldByOneProcessAtATime) {
    using lumivane::platform::posix::lock_folder;
    const fs::path folder = runtime_dir / "config-folder";
    fs::create_directories(folder);
    auto first = lock_folder(folder);
    ASSERT_EQ(first.result, LockResult::Acquired);
    ASSERT_NE(first.lock, nullptr);
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing is created in the folder";

    // Another process: the lock is held there.
    const pid_t child = fork();
    if (child == 0) _exit(lock_folder(folder).result == LockResult::HeldElsewhere ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // In this process too (a new open of the folder is a new lock).
    EXPECT_EQ(lock_folder(folder).result, LockResult::HeldElsewhere);
    first.lock.reset();
    EXPECT_EQ(lock_folder(folder).result, LockResult::Acquired);

    const auto missing = lock_folder(runtime_dir / "no-such-folder");
    EXPECT_EQ(missing.result, LockResult::Unavailable);
    EXPECT_NE(missing.reason.find("no-such-folder"), std::string::npos) << missing.reason;
}

TEST(X11OpenUrl, PassesTheAddressAsOneArgumentWithoutWaitingAndLeavesNoZombie) {
    const fs::path out = runtime_dir / "url";
    setenv("LUMIVANE_TEST_OUT", out.c_str(), 1);
    setenv("LUMIVANE_TEST_LINGER", "1", 1);
    const fs::path pwned = runtime_dir / "pwned";
    const std::string url = "https://example.invalid/a b?x=$(touch " + pwned.string() + ")&y='z';`id`";

    auto platform = test_platform();
    const auto start = std::chrono::steady_clock::now();
    platform->open_url(url);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // the opener lingers for 1 s
    unsetenv("LUMIVANE_TEST_LINGER");

    ASSERT_TRUE(wait_until([&] { return fs::exists(fs::path(out.string() + ".pid")); }));
    EXPECT_EQ(slurp(out.string() + ".args"), url + "\n");
    EXPECT_FALSE(fs::exists(pwned));
    const std::string proc =
        "/proc/" + slurp(out.string() + ".pid").substr(0, slurp(out.string() + ".pid").size() - 1);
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
