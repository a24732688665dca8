// The command line end to end: a copy of the built program on the dummy Xorg (DUMMY0 and DUMMY2
// lit, "显示器 1" and "显示器 3"; DUMMY1 dark, counted, not listed), and later starts of the same
// copy carrying commands to it. Every ramp is read back with ramp_probe (plain xcb-randr).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "ramp_write_log.h"
#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "wait_until.h"
#include "window_drive.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

// Initialising this namespace-scope constant registers the environment before main runs, and so
// before RUN_ALL_TESTS, as GoogleTest requires. GoogleTest takes ownership of the object, so
// nothing here deletes it.
const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

// The starting configuration of each test. The null last_profile matters: a name found there later
// must have been written by the program. A and B differ in brightness, contrast, red and blue, so
// one ramp cannot pass for the other.
const char* const CONFIG = R"({
  "profiles": {
    "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
    "B": {"brightness": 0.8, "contrast": 1.1, "gamma_r": 1.3, "gamma_g": 1.0, "gamma_b": 0.9}
  },
  "hotkeys": {},
  "last_profile": null
})";

// The arguments are brightness, contrast, then red, green and blue gamma, the same numbers as in
// CONFIG. The tests compare ramps for exact equality, so a change to a profile there must be made
// here too.
const GammaRamp RAMP_A = compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);
const GammaRamp RAMP_B = compute_gamma_ramp(0.8, 1.1, 1.3, 1.0, 0.9);

// Reads the file byte for byte. A file that cannot be opened gives an empty string rather than an
// error, which the polling in program_saved_last_profile relies on.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's instance folder when it is the one in /tmp (no /run/user/<uid>, as under the test
// wrapper): none otherwise, for a test that removes it must not remove the session's runtime
// folder.
std::optional<fs::path> instance_folder_in_tmp() {
    struct stat st {};
    const fs::path runtime = "/run/user/" + std::to_string(getuid());
    if (lstat(runtime.c_str(), &st) == 0) return std::nullopt;
    return fs::path("/tmp") / ("lumivane-" + std::to_string(getuid()));
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandLineEndToEnd : public ::testing::Test {
protected:
    // The start ramps must be read before a program runs, because the tests later compare against
    // them to see that quitting or resetting restored the displays.
    void SetUp() override {
        probe(*server, "pattern", "DUMMY0");
        probe(*server, "pattern", "DUMMY2");
        start0_ = ramp_of("DUMMY0");
        start2_ = ramp_of("DUMMY2");
        // Were the start ramp already RAMP_A, a check that profile A was applied would pass
        // without the program doing anything.
        ASSERT_NE(start0_, RAMP_A);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A folder named after the test keeps one test's configuration and output files away from
        // the next one's.
        folder_ = server->work_dir() / info->name();
        fs::create_directories(folder_);
        copy_program(build_output("lumivane").parent_path(), folder_);
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before a program can read it.
        std::ofstream(folder_ / "config.json") << CONFIG;
    }

    // A later start of the same copy with these arguments, run to its end.
    Outcome command(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(folder_ / "lumivane").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess::Options options;
        options.in = ChildProcess::Stream::Null;
        options.out = ChildProcess::Stream::Truncate;
        options.out_file = folder_ / "command.out";
        options.err = ChildProcess::Stream::File;
        options.err_file = folder_ / "command.err";
        // Removing the old error file keeps an earlier command's message from being read as this
        // one's.
        fs::remove(folder_ / "command.err");
        Outcome outcome;
        {
            // The inner block destroys the child before its output files are read. Only a start
            // that ends by itself belongs here; one that becomes the running program has to be
            // held by a Program instead.
            ChildProcess child(argv, options);
            outcome.status = child.wait_exit(60s);
        }
        outcome.out = read_file(folder_ / "command.out");
        outcome.err = read_file(folder_ / "command.err");
        return outcome;
    }

    // With fresh_copy off, the program runs from folder_ as SetUp left it, with CONFIG in place.
    // The later starts in command() use the same path.
    Program::Options program_options(std::vector<std::string> args = {}) {
        Program::Options options;
        options.fresh_copy = false;
        options.args = std::move(args);
        return options;
    }

    // The running program has written `name` as the last profile, with that many displays.
    void program_saved_last_profile(const std::string& name, std::size_t monitors) {
        nlohmann::json doc;
        EXPECT_TRUE(wait_until(
            [&] {
                // Parsing without exceptions turns a missing or half-written file into a discarded
                // value. That is not an object, so the wait goes on; is_object() must come first
                // because value() throws on anything else.
                doc = nlohmann::json::parse(read_file(folder_ / "config.json"), nullptr, false);
                return doc.is_object() && doc.value("last_profile", nlohmann::json()) == name;
            },
            5s));
        // An ASSERT leaves only this helper, not the calling test. It keeps the next line from
        // looking up a key that is absent.
        ASSERT_TRUE(doc.is_object() && doc.contains("last_profile_monitors"));
        EXPECT_EQ(doc["last_profile_monitors"].size(), monitors) << doc.dump();
    }

    fs::path folder_;
    GammaRamp start0_, start2_;
};

TEST_F(CommandLineEndToEnd, CommandsReachTheRunningInstanceAndEndWithItsOutcome) {
    Program program(folder_, program_options());
    // Commands must wait for the window: with no instance running, --apply would start the program
    // itself instead of reaching this one.
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();

    // --list: the names, one per line.
    Outcome o = command({"--list"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "A\nB\n");

    // --apply A: the selected monitor (DUMMY0) only, as a hotkey.
    o = command({"--apply", "A"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // Read once, without wait_until, so a command that returned before the ramp was set would fail
    // here.
    EXPECT_EQ(ramp_of("DUMMY0"), RAMP_A) << "the command returns once the ramp is in force";
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);

    // --monitor N: the number the window lists; DUMMY2 is "显示器 3".
    o = command({"--apply", "B", "--monitor", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_B);
    EXPECT_EQ(ramp_of("DUMMY0"), RAMP_A);
    // One display, since --monitor 3 touched DUMMY2 alone. Waiting for the save also lets the file
    // settle before its contents are taken for the comparison after the refusals.
    program_saved_last_profile("B", 1);

    // Refusals: a reason on one line, status 1, nothing changed (ramps and file).
    const std::string file_before = read_file(folder_ / "config.json");
    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    // Status 1 is for a well-formed request that cannot be met, such as an unknown profile or the
    // dark monitor 2. Status 2 is for arguments that are wrong in themselves; the byte 0xff, for
    // instance, never occurs in UTF-8.
    const Refusal refusals[] = {
        {{"--apply", "NOPE"}, 1, "没有名为 'NOPE' 的方案"},
        {{"--apply", "A", "--monitor", "2"}, 1, "列表中没有显示器 2（现有：显示器 1、显示器 3）"},
        {{"--apply", ""}, 2, "方案名称不能为空"},
        {{"--apply", std::string(10000, 'A')}, 2, "方案名称过长"},
        {{"--apply", "A\xff"}, 2, "不是有效的 UTF-8"},
        {{"--apply", "A", "--apply", "B"}, 2, "重复出现"},
        {{"--bogus"}, 2, "未知选项：--bogus"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.reason);
        o = command(r.args);
        EXPECT_EQ(o.status, r.status);
        EXPECT_EQ(o.out, "");
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(o.err.rfind("lumivane: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(r.reason), std::string::npos) << o.err;
        // The first newline must be the last character. Empty text would also satisfy this, as
        // npos equals size() - 1 wrapped round, but the prefix check above fails for it.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line";
        EXPECT_EQ(ramp_of("DUMMY0"), RAMP_A);
        EXPECT_EQ(ramp_of("DUMMY2"), RAMP_B);
    }
    EXPECT_EQ(read_file(folder_ / "config.json"), file_before);

    // --quit: the quit routine, start ramps back before the command returns; then nothing runs.
    o = command({"--quit"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    // Sent only after the first instance has exited, so that nothing is left to answer it.
    o = command({"--quit"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("没有正在运行的 Lumivane"), std::string::npos) << o.err;
}

TEST_F(CommandLineEndToEnd, ResetPutsTheStartRampsBack) {
    Program program(folder_, program_options());
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    ASSERT_EQ(command({"--apply", "A", "--all"}).status, 0);
    EXPECT_EQ(ramp_of("DUMMY0"), RAMP_A);
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_A);
    Outcome o = command({"--reset"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_A) << "the selected monitor only";
    o = command({"--reset", "--all"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
    EXPECT_EQ(program.terminate(), 0);
}

// A launcher's steps and actions: each as the key bound to it gives it, one ramp per display.
TEST_F(CommandLineEndToEnd, StepsAndActionsGiveTheRampsTheirKeysGive) {
    Program program(folder_, program_options());
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    const auto ramps_become = [&](const GammaRamp& dummy0, const GammaRamp& dummy2) {
        return wait_until([&] { return ramp_of("DUMMY0") == dummy0 && ramp_of("DUMMY2") == dummy2; }, 5s);
    };
    struct Step {
        std::vector<std::string> args;
        GammaRamp dummy0, dummy2;
    };
    const Step steps[] = {
        // Three steps of the selected monitor: exactly the ramp of brightness 1.15.
        {{"--step", "brightness", "+0.05"}, compute_gamma_ramp(1.05, 1.0, 1.0, 1.0, 1.0), start2_},
        {{"--step", "brightness", "+0.05"}, compute_gamma_ramp(1.1, 1.0, 1.0, 1.0, 1.0), start2_},
        {{"--step", "brightness", "+0.05"}, compute_gamma_ramp(1.15, 1.0, 1.0, 1.0, 1.0), start2_},
        // Another monitor by its number: the three channels together.
        {{"--step", "gamma", "-0.1", "--monitor", "3"},
         compute_gamma_ramp(1.15, 1.0, 1.0, 1.0, 1.0),
         compute_gamma_ramp(1.0, 1.0, 0.9, 0.9, 0.9)},
        // Clamped to the sliders' ranges, on every monitor.
        {{"--step", "brightness", "+5"},
         compute_gamma_ramp(2.0, 1.0, 1.0, 1.0, 1.0),
         compute_gamma_ramp(1.0, 1.0, 0.9, 0.9, 0.9)},
        {{"--step", "contrast", "-5", "--all"},
         compute_gamma_ramp(2.0, 0.0, 1.0, 1.0, 1.0),
         compute_gamma_ramp(1.0, 0.0, 0.9, 0.9, 0.9)},
        {{"--step", "gamma", "-5", "--all"},
         compute_gamma_ramp(2.0, 0.0, 0.1, 0.1, 0.1),
         compute_gamma_ramp(1.0, 0.0, 0.1, 0.1, 0.1)},
        // The panic key's action: every start ramp back.
        {{"--action", "reset_all"}, start0_, start2_},
        // A step key's action: its own step.
        {{"--action", "contrast_up"}, compute_gamma_ramp(1.0, 1.05, 1.0, 1.0, 1.0), start2_},
        {{"--action", "reset"}, start0_, start2_},
        // The profile cycle on the selected monitor: A, B, A.
        {{"--action", "next_profile"}, RAMP_A, start2_},
        {{"--action", "next_profile"}, RAMP_B, start2_},
        {{"--action", "next_profile"}, RAMP_A, start2_},
        {{"--action", "previous_profile"}, RAMP_B, start2_},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.args));
        const Outcome o = command(step.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(ramps_become(step.dummy0, step.dummy2)) << program.log();
    }
    const Outcome o = command({"--step", "brightness", "+0.05", "--monitor", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("列表中没有显示器 2"), std::string::npos) << o.err;
    EXPECT_EQ(ramp_of("DUMMY0"), RAMP_B);
    EXPECT_EQ(program.terminate(), 0);
}

// Steps and actions go to a running instance only: none is started for them.
TEST_F(CommandLineEndToEnd, StepsAndActionsWithNothingRunningStartNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {{"--step", "brightness", "+0.05"}, 1, "没有正在运行的 Lumivane"},
        {{"--action", "next_profile"}, 1, "没有正在运行的 Lumivane"},
        {{"--action", "brightness_up"}, 1, "没有正在运行的 Lumivane"},
        {{"--action", "reset_all"}, 0, ""},
        {{"--step", "brightness", "+0.3x"}, 2, "步长无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome o = command(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.reason.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        }
    }
    EXPECT_TRUE(visible_main_windows().empty());
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

TEST_F(CommandLineEndToEnd, ApplyWithNothingRunningStartsTheProgramWithTheProfile) {
    // The later start is the program itself: it stays running.
    Program program(folder_, program_options({"--apply", "A"}));
    // No command's return marks the moment here, so the ramp has to be polled.
    EXPECT_TRUE(wait_until([] { return ramp_of("DUMMY0") == RAMP_A; }, 60s)) << program.log();
    EXPECT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 30s)) << program.log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
    const Outcome o = command({"--quit"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
}

TEST_F(CommandLineEndToEnd, TheSessionsStartPutsTheLastProfileBackOnItsMonitorsInTheTray) {
    {
        Program program(folder_, program_options());
        ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
        // Monitor 3 is not the selected one, so the second start can find DUMMY2 only from what
        // was saved.
        ASSERT_EQ(command({"--apply", "B", "--monitor", "3"}).status, 0);
        ASSERT_EQ(command({"--quit"}).status, 0);
        EXPECT_EQ(program.wait_exit(20s), 0);
    }
    // Without this, a ramp B left over from the first run would satisfy the wait below.
    ASSERT_EQ(ramp_of("DUMMY2"), start2_);
    // What the autostart entry runs.
    Program program(folder_, program_options({"--autostart"}));
    EXPECT_TRUE(wait_until([] { return ramp_of("DUMMY2") == RAMP_B; }, 60s))
        << program.log() << read_file(folder_ / "config.json");
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

// The walk of a user who applies a profile everywhere, then on one monitor, then resets every
// monitor: the next session's start finds nothing in force to put back, and writes no ramp.
TEST_F(CommandLineEndToEnd, TheSessionsStartPutsNothingBackWhereEveryMonitorWasResetAtTheEnd) {
    const lumivane::testing::RampWriteLog log(folder_ / "writes.log");
    {
        Program::Options options = program_options();
        options.env = log.env();
        Program program(folder_, options);
        ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
        ASSERT_EQ(command({"--apply", "A", "--all"}).status, 0);
        ASSERT_EQ(ramp_of("DUMMY2"), RAMP_A);
        ASSERT_EQ(command({"--apply", "A", "--monitor", "1"}).status, 0);
        ASSERT_EQ(command({"--reset", "--all"}).status, 0);
        EXPECT_EQ(ramp_of("DUMMY0"), start0_);
        EXPECT_EQ(ramp_of("DUMMY2"), start2_);
        const pid_t pid = program.pid();
        ASSERT_EQ(command({"--quit"}).status, 0);
        EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
        ASSERT_GT(log.writes_by(pid), 0) << "the write log counts nothing";
    }
    // The file says the truth: the profile, and no monitor that still holds it.
    const auto doc = nlohmann::json::parse(read_file(folder_ / "config.json"), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << read_file(folder_ / "config.json");
    EXPECT_EQ(doc.value("last_profile", nlohmann::json()), "A");
    EXPECT_EQ(doc.value("last_profile_monitors", nlohmann::json()), nlohmann::json::array()) << doc.dump();

    // What the autostart entry runs. It answers a request only once its start is over.
    Program::Options options = program_options({"--autostart"});
    options.env = log.env();
    Program program(folder_, options);
    ASSERT_TRUE(wait_until([] { return !search({"--name", "^Korvath"}).empty(); }, 60s)) << program.log();
    const pid_t pid = program.pid();
    const Outcome o = command({"--quit"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    EXPECT_EQ(log.writes_by(pid), 0) << "the session's start wrote a ramp";
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

TEST_F(CommandLineEndToEnd, AnUnknownProfileWithNothingRunningEndsWithTheReasonAndChangesNothing) {
    const std::string file_before = read_file(folder_ / "config.json");
    const Outcome o = command({"--apply", "NOPE"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("没有名为 'NOPE' 的方案"), std::string::npos) << o.err;
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
    EXPECT_EQ(read_file(folder_ / "config.json"), file_before);
    EXPECT_TRUE(visible_main_windows().empty());
}

TEST_F(CommandLineEndToEnd, HiddenStartWithoutTrayIsIconifiedUntilShowAsksForTheWindow) {
    // A window manager (there is no tray): it keeps an icon an icon.
    ChildProcess wm({"openbox", "--sm-disable"}, ChildProcess::Options{.out = ChildProcess::Stream::Null,
                                                                       .err = ChildProcess::Stream::Null});
    // The manager must be announced on the root window before the program starts, or the hidden
    // start would meet a desktop without one.
    ASSERT_TRUE(wait_until(
        [] {
            return server->output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        10s));
    Program program(folder_, program_options({"--hidden"}));
    std::vector<long> found;
    ASSERT_TRUE(wait_until(
        [&] {
            return !(found = search({"--name", "^Korvath"})).empty();
        },
        60s))
        << program.log();
    const auto wm_state = [&] {
        const std::string text =
            server->output_of({"xprop", "-id", std::to_string(found.front()), "WM_STATE"});
        const auto at = text.find("window state: ");
        // The label is 14 characters long. For "window state: Iconic" and a newline, at is 0 and
        // the newline is at 20, so 20 - 0 - 14 = 6 characters are taken. Without the label the
        // result is empty and the polling continues.
        return at == std::string::npos ? std::string() : text.substr(at + 14, text.find('\n', at) - at - 14);
    };
    EXPECT_TRUE(wait_until([&] { return wm_state() == "Iconic"; }, 10s)) << wm_state();
    // Checked only once the state is Iconic, so it does not pass merely because the window has not
    // been set up yet.
    EXPECT_TRUE(visible_main_windows().empty());
    const Outcome o = command({"--show"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 10s)) << program.log();
    EXPECT_EQ(program.terminate(), 0);
}

// A stopped instance (kill -STOP) takes no command: each ends within seconds with the reason
// and status 1, and none of them is carried out once it runs again.
TEST_F(CommandLineEndToEnd, CommandsToAStoppedInstanceFailInTimeAndAreNotCarriedOutLater) {
    Program::Options options = program_options();
    options.own_group = true;
    Program program(folder_, options);
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    ASSERT_TRUE(lumivane::testing::stop_process(program.pid()));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--apply", "A"}, {"--quit"}}) {
        SCOPED_TRACE(args.front());
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = command(args);
        EXPECT_LT(seconds_since(start), 10.0);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("正在运行的 Lumivane 没有响应"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line";
    }
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
    // Neither comes later: the profile stays off and the program keeps running.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(program.wait_exit(10ms), -2) << "a --quit that failed quit after all";
    const Outcome o = command({"--list"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "A\nB\n");
    EXPECT_EQ(command({"--quit"}).status, 0);
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
}

// The instance folder in /tmp removed while the program runs (a /tmp cleaner): the program makes
// its lock and socket again within seconds, and commands reach it, --quit included.
TEST_F(CommandLineEndToEnd, CommandsReachTheInstanceAgainAfterItsFolderWasRemoved) {
    const auto folder = instance_folder_in_tmp();
    if (!folder) GTEST_SKIP() << "the instance folder is the session's runtime folder";
    Program program(folder_, program_options());
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    const fs::path socket = *folder / "Lumivane_SingleInstance_v1.sock";
    ASSERT_TRUE(fs::exists(socket));
    fs::remove_all(*folder);

    // At once: the command waits the few seconds the program takes to notice.
    auto start = std::chrono::steady_clock::now();
    Outcome o = command({"--apply", "A"});
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY0"), RAMP_A);
    EXPECT_TRUE(fs::exists(socket));

    o = command({"--apply", "B", "--monitor", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_B);
    // The lock is held there again: a plain start shows this instance, it does not start one.
    {
        const Outcome second = command({});
        EXPECT_EQ(second.status, 0) << second.err;
    }
    EXPECT_EQ(program.wait_exit(10ms), -2);
    o = command({"--quit"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

// Names that hold line breaks, escape sequences and backslashes: one line each, escaped, the same
// from the running program and from the file.
TEST_F(CommandLineEndToEnd, ListPrintsEveryNameOnOneLineEscaped) {
    std::ofstream(folder_ / "config.json") << R"({"profiles": {
        "a\nb": {"brightness": 0.6},
        "\u001b[31mred\u001b[0m": {"brightness": 0.7},
        "back\\slash\tand tab": {"brightness": 0.8},
        "夜间模式": {"brightness": 0.9}
      }, "hotkeys": {}, "last_profile": null})";
    const std::string listed = "a\\nb\n\\x1b[31mred\\x1b[0m\nback\\\\slash\\tand tab\n夜间模式\n";
    Outcome o = command({"--list"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, listed) << "nothing runs: read from the file";

    Program program(folder_, program_options());
    ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
    o = command({"--list"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, listed) << "from the running program";
    EXPECT_EQ(program.terminate(), 0);
}

// With nothing running, --list reads the file as a start would: a file that a start would put
// aside lists nothing, says why, and stays where it is.
TEST_F(CommandLineEndToEnd, ListWithNothingRunningRefusesAFileTheProgramWouldNotUse) {
    const std::string deep = R"({"profiles": {"a": {"brightness": 0.5}}, "deep": )" +
                             std::string(1000000, '[') + std::string(1000000, ']') + "}";
    std::ofstream(folder_ / "config.json") << deep;
    const Outcome o = command({"--list"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("配置文件已损坏：嵌套过深"), std::string::npos) << o.err;
    EXPECT_EQ(read_file(folder_ / "config.json"), deep) << "left for the program to deal with";
    EXPECT_FALSE(fs::exists(folder_ / "config.json.bad"));
}

// A start with --apply NAME --monitor N opens the window on that monitor: its sliders drive the
// monitor the profile went to.
TEST_F(CommandLineEndToEnd, ApplyToAMonitorAtStartSelectsThatMonitorInTheWindow) {
    Program program(folder_, program_options({"--apply", "B", "--monitor", "3"}));
    ASSERT_TRUE(wait_until([] { return ramp_of("DUMMY2") == RAMP_B; }, 60s)) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    const long window = main_window_of(program);
    ASSERT_NE(window, 0);
    darken_selected(window);
    EXPECT_TRUE(wait_until([] { return ramp_of("DUMMY2") != RAMP_B; }, 5s))
        << "the drag did not reach DUMMY2";
    EXPECT_EQ(ramp_of("DUMMY0"), start0_) << "the window showed another monitor";
    EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
