// The crash guardian, end to end: the built program and its guardian on a private Xorg with the
// dummy driver. DUMMY0 is darkened through the window (a drag on the brightness slider), then the
// program is ended in one way after another; the ramp is read back with ramp_probe (plain
// xcb-randr, none of our code). Whatever ends it, DUMMY0 has its start ramp back within a second;
// after a clean quit the guardian writes nothing, so a ramp another client sets afterwards stays.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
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

}  // namespace
