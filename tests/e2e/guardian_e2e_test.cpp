// The crash guardian, end to end: the built program and its guardian on a private Xorg with the
// dummy driver. DUMMY0 is darkened through the window (a drag on the brightness slider), then the
// program is ended in one way after another; the ramp is read back with ramp_probe (plain
// xcb-randr, none of our code). Whatever ends it, DUMMY0 has its start ramp back within a second;
// after a clean quit the guardian writes nothing, so a ramp another client sets afterwards stays.
// A guardian that is stopped (as a debugger or a frozen desktop would) is replaced during a drag
// by one that knows the ramp in force; one that cannot be started is said, and started once it
// can be.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"
#include "window_drive.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(false));

// Each copy of the program runs with its guardian beside it. A crash takes the system's default
// action, as in a build without the sanitizers.
const Program::Options GUARDED = {.copy = {.with_guardian = true}, .env = {"ASAN_OPTIONS=handle_segv=0"}};

struct CrashCase {
    const char* name;
    void (*end)(Program& program, long window);
    bool (*status_ok)(int wait_status);
};

const CrashCase CRASHES[] = {
    {"kill -9", [](Program& p, long) { kill(p.pid(), SIGKILL); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGKILL; }},
    {"SIGSEGV", [](Program& p, long) { kill(p.pid(), SIGSEGV); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV; }},
    {"SIGQUIT", [](Program& p, long) { kill(p.pid(), SIGQUIT); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGQUIT; }},
    // The X server drops the window's client: the quit routine's ramps part runs, status 0.
    {"xkill",
     [](Program&, long w) {
         server->run({"xkill", "-id", std::to_string(w)});
     },
     [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
    // Another client destroys the window: BadWindow is not fatal; the quit routine runs.
    {"window destroyed by another client",
     [](Program&, long w) {
         server->run({"xdotool", "windowclose", std::to_string(w)});
     },
     [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
};

// Whether the process is there and has not ended (a zombie has).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The brightness slider dragged back and forth on its dark half for about `seconds`, a motion
// every 5 ms, as a hand that does not let go.
void drag_for(long window, int seconds) {
    const Win slider = brightness_slider(window);
    ASSERT_NE(slider.id, 0);
    const std::string y = std::to_string(slider.y + slider.h / 2);
    std::vector<std::string> args = {"mousemove", std::to_string(slider.x + 30), y, "mousedown", "1"};
    const int motions = seconds * 200;
    for (int i = 0; i < motions; ++i) {
        const int step = i % 40 < 20 ? i % 20 : 20 - i % 20;  // there and back
        args.insert(args.end(), {"mousemove", std::to_string(slider.x + 20 + 4 * step), y, "sleep", "0.005"});
    }
    args.insert(args.end(), {"mouseup", "1"});
    xdotool(args);
}

class GuardianEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A crash must not spend its time writing a core file with the descriptors still open.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        probe(*server, "pattern", "DUMMY0");
        start0_ = ramp_of("DUMMY0");
        ASSERT_NE(start0_, compute_gamma_ramp(1, 1, 1, 1, 1));
    }
    GammaRamp start0_;
};

TEST_F(GuardianEndToEnd, EveryUncleanEndPutsTheStartRampBackWithinASecond) {
    int run = 0;
    for (const CrashCase& c : CRASHES) {
        SCOPED_TRACE(c.name);
        Program program(server->work_dir() / ("crash" + std::to_string(run++)), GUARDED);
        ASSERT_GT(program.pid(), 0);
        const long window = start_and_darken(program, start0_);
        ASSERT_NE(window, 0) << program.log();
        ASSERT_EQ(processes_of(program.guardian()).size(), 1u) << "one guardian runs beside the program";

        c.end(program, window);
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 1s))
            << "the dark ramp stayed on DUMMY0";
        const int status = program.wait_status();
        EXPECT_TRUE(c.status_ok(status)) << "wait status " << status << "\n" << program.log();
        EXPECT_LT(std::chrono::steady_clock::now() - ended, 20s);
        // The guardian's work is done: it ends too.
        EXPECT_TRUE(wait_until([&] { return processes_of(program.guardian()).empty(); }, 5s));
    }
}

TEST_F(GuardianEndToEnd, AfterACleanQuitTheGuardianWritesNothing) {
    Program program(server->work_dir() / "clean", GUARDED);
    ASSERT_GT(program.pid(), 0);
    ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();

    kill(program.pid(), SIGTERM);
    const int status = program.wait_status();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_) << "the quit routine put the start ramp back";

    // Another client sets a ramp after the quit: it stays, the guardian having ended quietly.
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY0", "--gamma", "0.5:0.7:0.9"}), 0);
    const GammaRamp theirs = ramp_of("DUMMY0");
    ASSERT_NE(theirs, start0_);
    EXPECT_TRUE(wait_until([&] { return processes_of(program.guardian()).empty(); }, 5s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ramp_of("DUMMY0"), theirs);
}

// Stopped, it takes no more messages: the program does not wait on it (the drag goes on), finds
// it not answering, says so, ends it and starts one that knows the ramp in force; a kill -9 right
// after the drag gives the start ramp back, the stopped one never having been continued.
TEST_F(GuardianEndToEnd, AStoppedGuardianIsReplacedDuringADragByOneThatKnowsTheRampInForce) {
    Program program(server->work_dir() / "stopped", GUARDED);
    ASSERT_GT(program.pid(), 0);
    const long window = start_and_darken(program, start0_);
    ASSERT_NE(window, 0) << program.log();
    std::vector<pid_t> guardians;
    ASSERT_TRUE(wait_until([&] { return (guardians = processes_of(program.guardian())).size() == 1; }, 5s));
    const pid_t stopped = guardians[0];
    ASSERT_TRUE(lumivane::testing::stop_process(stopped));

    const auto began = std::chrono::steady_clock::now();
    drag_for(window, 3);
    // 600 motions at most 5 ms apart, and the program keeps up: a write that waited on the
    // guardian would make this many times longer.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    const GammaRamp in_force = ramp_of("DUMMY0");
    ASSERT_NE(in_force, start0_);

    kill(program.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 3s))
        << "the tint stayed with the guardian stopped\n"
        << program.log();
    program.wait_status();
    EXPECT_FALSE(running(stopped)) << "the stopped guardian was left";
    EXPECT_EQ(count_of(program.log(), "崩溃保护进程无响应，已重新启动"), 1u) << program.log();
    EXPECT_EQ(program.log().find("意外退出"), std::string::npos) << program.log();
    // Continued anyway (were it still there), it would find nothing to do.
    kill(stopped, SIGCONT);
}

// Also when nothing is written: the question at a look goes unanswered, and the stopped guardian
// is replaced within a few seconds; the new one answers, so it is said once.
TEST_F(GuardianEndToEnd, AStoppedGuardianIsFoundWithoutAWrite) {
    Program program(server->work_dir() / "stopped-idle", GUARDED);
    ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();
    std::vector<pid_t> guardians;
    ASSERT_TRUE(wait_until([&] { return (guardians = processes_of(program.guardian())).size() == 1; }, 5s));
    const pid_t stopped = guardians[0];
    ASSERT_TRUE(lumivane::testing::stop_process(stopped));
    pid_t fresh = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            guardians = processes_of(program.guardian());
            fresh = guardians.size() == 1 && guardians[0] != stopped ? guardians[0] : 0;
            return fresh != 0;
        },
        8s))
        << "the stopped guardian was not replaced (or not reaped)";
    // Killed, it is gone from the list a moment before the kernel has it a zombie.
    EXPECT_TRUE(wait_until([&] { return !running(stopped); }, 2s));
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(processes_of(program.guardian()), std::vector<pid_t>{fresh}) << "replaced again";
    EXPECT_EQ(count_of(program.log(), "崩溃保护进程无响应，已重新启动"), 1u) << program.log();

    kill(program.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 1s)) << program.log();
    program.wait_status();
}

// No guardian beside the program: it runs, says why it is unguarded (on its status line and in its
// log), once; put back, the guardian is started at a later try, said, and does its work.
TEST_F(GuardianEndToEnd, AGuardianThatCannotStartIsSaidOnceAndStartedWhenItCan) {
    Program program(server->work_dir() / "missing", {.copy = {.with_guardian = false}, .env = GUARDED.env});
    ASSERT_GT(program.pid(), 0);
    ASSERT_FALSE(fs::exists(program.guardian()));
    const long window = start_and_darken(program, start0_);
    ASSERT_NE(window, 0) << program.log();
    const std::string said = "崩溃保护进程无法启动：找不到 lumivane-guardian，崩溃时屏幕可能保持当前色调";
    EXPECT_TRUE(wait_until([&] { return program.log().find(said) != std::string::npos; }, 5s))
        << program.log();
    // Tried again meanwhile (2 s, then 4 s later ...), quietly.
    std::this_thread::sleep_for(7s);
    EXPECT_EQ(count_of(program.log(), said), 1u) << program.log();

    fs::copy_file(build_output("lumivane-guardian"), program.guardian());
    EXPECT_TRUE(
        wait_until([&] { return program.log().find("崩溃保护进程已启动") != std::string::npos; }, 20s))
        << program.log();
    EXPECT_EQ(processes_of(program.guardian()).size(), 1u);
    // The new guardian was told the ramp in force, written before it ran.
    std::this_thread::sleep_for(500ms);
    kill(program.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 1s)) << program.log();
    program.wait_status();
}

}  // namespace
