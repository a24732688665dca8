// Lumivane's end of the crash guardian's link. GuardianWatch against a scripted port: what a new
// guardian is told when the one there is stops taking messages, ends or cannot be started, and
// the pauses between starts. Then the real POSIX link against a stand-in guardian (the real
// guardian end of the link, keeping the messages): nothing told is lost or reordered, a stopped
// guardian never holds the caller up and is found, and a program that cannot be started says why.
// The guardian's pauses between reads: what comes during one stays within the budget at any pace,
// and a guardian reading in batches still answers in time while a drag's messages stream.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/guardian/crash_guardian.h"
#include "app/guardian/guardian_watch.h"
#include "child_process.h"
#include "fakes/fake_platform.h"
#include "gamma/monitor_settings.h"
#include "platform/guardian_frames.h"
#include "platform/guardian_link.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using lumivane::GuardedDisplays;
using lumivane::GuardianMessage;
using lumivane::GuardianWatch;
using lumivane::MonitorSettings;
using lumivane::platform::GuardianFailure;
using lumivane::platform::GuardianLink;
using lumivane::platform::GuardianState;
using Health = GuardianWatch::Health;
using Kind = GuardianMessage::Kind;
using namespace std::chrono_literals;

GammaRamp ramp(double brightness) { return compute_gamma_ramp(MonitorSettings{brightness, 1, 1, 1, 1}); }
const GammaRamp START1 = compute_gamma_ramp(MonitorSettings{1, 1, 0.8, 0.8, 0.8});
const GammaRamp START2 = compute_gamma_ramp(MonitorSettings{1, 1, 1.2, 1.2, 1.2});

// A guardian port whose guardians hear decoded messages; each start makes a new one.
struct ScriptedPort final : lumivane::platform::GuardianPort {
    std::vector<std::vector<GuardianMessage>> heard{1};  // per guardian started, in order
    bool running = true;
    int takes = -1;  // how many more messages the guardian there takes (-1: every one)
    GuardianState state = GuardianState::Answering;
    bool can_start = true;
    GuardianFailure why = GuardianFailure::Nothing;
    int starts = 0;  // replace() calls

    bool tell(std::string_view message) override {
        if (!running || takes == 0) return false;
        if (takes > 0) --takes;
        const auto decoded = lumivane::decode_guardian_message(message);
        EXPECT_TRUE(decoded) << "not a message of ours";
        if (decoded) heard.back().push_back(*decoded);
        return true;
    }
    GuardianState look() override { return running ? state : GuardianState::Absent; }
    bool replace() override {
        ++starts;
        running = can_start;
        if (!can_start) {
            why = GuardianFailure::Missing;
            return false;
        }
        why = GuardianFailure::Nothing;
        takes = -1;
        state = GuardianState::Answering;
        heard.emplace_back();
        return true;
    }
    GuardianFailure failure() const override { return why; }
};

// The guardian started last, as one: what it would give back, seen through the guardian's own
// logic on a fake display whose ramp in force is `in_force`.
bool restores(const std::vector<GuardianMessage>& heard, const std::string& device, const GammaRamp& in_force,
              const GammaRamp& start) {
    lumivane::fake::FakePlatform fake;
    fake.add_display(device, "").ramp = start;
    GuardedDisplays guarded(fake);
    for (const GuardianMessage& m : heard) guarded.take(m);
    fake.display(device).ramp = in_force;
    guarded.restore();
    return fake.display(device).ramp == start;
}

TEST(GuardianWatch, OneThatStopsTakingMessagesIsReplacedBeforeTheWriteByOneToldTheLatestOfEachDisplay) {
    ScriptedPort port;
    GuardianWatch watch(&port);
    int news = 0;
    watch.set_on_news([&] { ++news; });
    watch.opened("D1", START1);
    watch.opened("D2", START2);
    watch.opened("D3", START2);
    watch.writing("D2", ramp(0.3));
    watch.released("D3");
    port.takes = 5;
    for (int i = 1; i <= 12; ++i) watch.writing("D1", ramp(i / 20.0));

    ASSERT_EQ(port.starts, 1) << "replaced once, at the first message it did not take";
    EXPECT_EQ(news, 1);
    ASSERT_EQ(port.heard.size(), 2u);
    EXPECT_EQ(port.heard[0].size(), 5u + 5u);  // three opened, a write, a release, five writes
    // The new one: every display still open with its start ramp and its last two ramps (the one
    // refused among them, written next), then the writes after.
    std::vector<GuardianMessage> expected = {
        {Kind::Opened, "D1", START1},          {Kind::Writing, "D1", ramp(5 / 20.0)},
        {Kind::Writing, "D1", ramp(6 / 20.0)}, {Kind::Opened, "D2", START2},
        {Kind::Writing, "D2", ramp(0.3)},
    };
    for (int i = 7; i <= 12; ++i) expected.push_back({Kind::Writing, "D1", ramp(i / 20.0)});
    EXPECT_EQ(port.heard[1], expected);
    // Killed with the last ramp, or the one before, in force, the new one gives the start back.
    EXPECT_TRUE(restores(port.heard[1], "D1", ramp(12 / 20.0), START1));
    EXPECT_TRUE(restores(port.heard[1], "D1", ramp(11 / 20.0), START1));
    EXPECT_TRUE(restores(port.heard[1], "D2", ramp(0.3), START2));

    EXPECT_EQ(watch.check(), Health::Replaced);
    EXPECT_EQ(watch.check(), Health::Running) << "said once";
    EXPECT_EQ(port.starts, 1);
}

TEST(GuardianWatch, WhatALookFindsDecidesTheReplacementAndWhatIsSaid) {
    struct Case {
        GuardianState found;
        bool can_start;
        Health said;
        int starts;
        Health then;
    };
    const Case cases[] = {
        {GuardianState::Answering, true, Health::Running, 0, Health::Running},
        {GuardianState::Ended, true, Health::Restarted, 1, Health::Running},
        {GuardianState::Ended, false, Health::Lost, 1, Health::Missing},
        {GuardianState::NotAnswering, true, Health::Replaced, 1, Health::Running},
        {GuardianState::NotAnswering, false, Health::LostUnanswered, 1, Health::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.found));
        ScriptedPort port;
        GuardianWatch watch(&port);
        watch.opened("D1", START1);
        for (int i = 1; i <= 4; ++i) watch.writing("D1", ramp(i / 10.0));
        port.state = c.found;
        port.can_start = c.can_start;
        EXPECT_EQ(watch.check(), c.said);
        EXPECT_EQ(port.starts, c.starts);
        if (c.starts && c.can_start) {
            const std::vector<GuardianMessage> told = {{Kind::Opened, "D1", START1},
                                                       {Kind::Writing, "D1", ramp(0.3)},
                                                       {Kind::Writing, "D1", ramp(0.4)}};
            EXPECT_EQ(port.heard.back(), told);
        }
        EXPECT_EQ(watch.check(), c.then);
    }
}

TEST(GuardianWatch, OneThatCannotStartIsSaidOnceAndTriedAgainWithGrowingPauses) {
    ScriptedPort port;
    port.running = false;
    port.can_start = false;
    port.why = GuardianFailure::Missing;
    std::chrono::steady_clock::time_point now{};
    GuardianWatch watch(&port, [&] { return now; });
    watch.opened("D1", START1);
    watch.writing("D1", ramp(0.5));  // written unguarded: known, for a guardian to come
    EXPECT_TRUE(port.heard[0].empty());

    EXPECT_EQ(watch.check(), Health::Unstarted);
    EXPECT_EQ(watch.failure(), GuardianFailure::Missing);
    std::vector<int> tried_at;
    for (int second = 1; second <= 200; ++second) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(second);
        const int before = port.starts;
        EXPECT_EQ(watch.check(), Health::Missing) << second;
        if (port.starts != before) tried_at.push_back(second);
    }
    EXPECT_EQ(tried_at, (std::vector<int>{2, 6, 14, 30, 62, 122, 182}));

    port.can_start = true;
    now = std::chrono::steady_clock::time_point{} + 241s;
    EXPECT_EQ(watch.check(), Health::Missing);
    now += 1s;
    EXPECT_EQ(watch.check(), Health::Started);
    const std::vector<GuardianMessage> told = {{Kind::Opened, "D1", START1},
                                               {Kind::Writing, "D1", ramp(0.5)}};
    EXPECT_EQ(port.heard.back(), told);
    EXPECT_EQ(watch.check(), Health::Running);
}

// ---------------------------------------------------------------------------- reading in batches

// At a steady pace, each read finding what came since the one before, from a rest on: after the
// short first pause, what gathers during any pause stays within the budget, however fast messages come and
// however small (a burst of tiny ones fills the buffer by their number), so the link's buffer never fills
// behind a sleeping reader; a slow drag soon gets the whole pause, and no pause is longer, far
// inside the answer deadline.
TEST(GuardianBatches, WhatGathersDuringAPauseStaysWithinTheBudgetAtAnyPace) {
    namespace frames = lumivane::platform::guardian_frames;
    using frames::BATCH_PAUSE;
    using std::chrono::microseconds;
    const struct {
        const char* what;
        double messages_per_ms;
        std::size_t message_bytes;
        bool whole_pause;  // once the pace is known
    } cases[] = {
        {"a 1 kHz drag of ramps", 1, 1560, true},     {"a 100 Hz drag of settings", 0.1, 48, true},
        {"a flood of ramps (4 kHz)", 4, 1560, false}, {"a flood of ramps (12 kHz)", 12, 1560, false},
        {"a burst of tiny messages", 500, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double budget = frames::BATCH_BUDGET * 1.05;  // but for the little work between reads
        const double cost_per_ms =
            c.messages_per_ms * static_cast<double>(c.message_bytes + frames::MESSAGE_COST);
        // The first batch after a long rest: one message.
        microseconds over = std::chrono::hours(1), pause{};
        double messages = 1;
        for (int i = 0; i < 60; ++i) {
            pause = frames::batch_pause(static_cast<std::size_t>(messages),
                                        static_cast<std::size_t>(messages) * c.message_bytes, over, pause);
            ASSERT_GT(pause.count(), 0) << i;
            ASSERT_LE(pause, BATCH_PAUSE) << i;
            // The first, before any pace is known, is the short one.
            if (i == 0) {
                ASSERT_EQ(pause, frames::FIRST_PAUSE);
            } else {
                ASSERT_LE(cost_per_ms * static_cast<double>(pause.count()) / 1000, budget) << i;
            }
            if (i >= 10 && c.whole_pause) {
                EXPECT_EQ(pause, BATCH_PAUSE) << i;
            }
            // The next read comes after the pause and a little work, and takes what came meanwhile.
            over = pause + microseconds(50);
            messages = std::max(1.0, c.messages_per_ms * static_cast<double>(over.count()) / 1000);
        }
    }
    // A rest, then a burst: the pause starts short again.
    EXPECT_EQ(frames::batch_pause(1, 1560, std::chrono::seconds(5), BATCH_PAUSE), frames::FIRST_PAUSE);
}

// ---------------------------------------------------------------------------- the POSIX link

// A copy of the stand-in guardian in a folder of its own: its processes are this test's alone.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("guardian-link-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(lumivane::testing::build_output("guardian_stub"), stub());
        ::setenv("GUARDIAN_STUB_LOG", log().c_str(), 1);
    }
    void TearDown() override {
        for (const pid_t pid : lumivane::testing::processes_of(stub())) ::kill(pid, SIGKILL);
        fs::remove_all(folder_);
    }
    fs::path stub() const { return folder_ / "lumivane-guardian"; }
    fs::path log() const { return folder_ / "heard.txt"; }
    std::vector<std::string> heard() const {
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits until the stand-in has written what it heard.
    bool wait_heard(std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const auto lines = heard();
            if (!lines.empty() && lines.back().rfind("end: ", 0) == 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    static bool running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }

    fs::path folder_;
};

// Many messages, each read whole and in order; a link closed without "quit done" is a death, even
// with the messages still on their way.
TEST_F(LinkTest, EverythingToldIsReadInOrderAndTheEndIsTold) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit done" : "died");
        fs::remove(log());
        auto link = GuardianLink::start(stub());
        ASSERT_EQ(link->failure(), GuardianFailure::Nothing);
        ASSERT_TRUE(link->wait_ready(10s));
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(link->tell("message " + std::to_string(i))) << i;
        if (quit) link->quit_done();
        link.reset();
        ASSERT_TRUE(wait_heard(10s));
        const std::vector<std::string> lines = heard();
        ASSERT_EQ(lines.size(), 3001u);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(lines[i], "message " + std::to_string(i));
        EXPECT_EQ(lines.back(), quit ? "end: quit done" : "end: died");
    }
}

// Stopped, the stand-in reads nothing: no call waits on it, within seconds the link says so (to
// the caller's tell and to a look), and a replacement ends it and starts one that takes messages.
TEST_F(LinkTest, AStoppedGuardianNeverHoldsTheCallerUpAndIsFoundAndReplaced) {
    auto link = GuardianLink::start(stub());
    ASSERT_TRUE(link->wait_ready(10s));
    const std::vector<pid_t> first = lumivane::testing::processes_of(stub());
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGSTOP), 0);

    const std::string ramp_sized(1500, 'r');  // as large as a ramp's message
    const auto began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    std::optional<std::chrono::steady_clock::duration> refused_after;
    int told = 0;
    while (std::chrono::steady_clock::now() - began < 3s) {
        const auto before = std::chrono::steady_clock::now();
        const bool taken = link->tell(ramp_sized);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        if (taken) {
            EXPECT_FALSE(refused_after) << "taken after a refusal";
            ++told;
        } else if (!refused_after) {
            refused_after = std::chrono::steady_clock::now() - began;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(longest, 100ms) << "a call waited on the guardian";
    ASSERT_TRUE(refused_after) << "a stopped guardian took " << told << " messages in 3 s";
    EXPECT_LT(*refused_after, 2500ms);
    EXPECT_EQ(link->look(), GuardianState::NotAnswering);

    ASSERT_TRUE(link->replace());
    EXPECT_EQ(link->failure(), GuardianFailure::Nothing);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (fs::exists("/proc/" + std::to_string(first[0])) && std::chrono::steady_clock::now() < end) {
        (void)link->look();  // reaps it once it has gone
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(running(first[0])) << "the stopped guardian was left";
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first[0]))) << "left as a zombie";
    const std::vector<pid_t> now = lumivane::testing::processes_of(stub());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], first[0]);
    EXPECT_TRUE(link->tell("after"));
    // The new one answers: looks over more than the deadline keep finding it.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(link->look(), GuardianState::Answering) << i;
        std::this_thread::sleep_for(600ms);
    }
    link->quit_done();
}

// A drag's stream of ramp-sized messages at 1 kHz and at 8 kHz: the guardian, pausing between
// reads, takes every one (none refused), answers every look in time, and hears them all in order.
TEST_F(LinkTest, AGuardianReadingInBatchesTakesEveryMessageAndAnswersInTime) {
    for (const int hz : {1000, 8000}) {
        SCOPED_TRACE(hz);
        fs::remove(log());
        auto link = GuardianLink::start(stub());
        ASSERT_TRUE(link->wait_ready(10s));
        const std::string ramp_sized(1500, 'r');
        const auto period = std::chrono::nanoseconds(1'000'000'000 / hz);
        const auto began = std::chrono::steady_clock::now();
        auto next_look = began;
        int told = 0;
        while (std::chrono::steady_clock::now() - began < 2500ms) {
            ASSERT_TRUE(link->tell(std::to_string(told) + ramp_sized)) << told;
            ++told;
            if (std::chrono::steady_clock::now() >= next_look) {
                ASSERT_EQ(link->look(), GuardianState::Answering) << told;
                next_look += 300ms;
            }
            std::this_thread::sleep_until(began + told * period);
        }
        link.reset();
        ASSERT_TRUE(wait_heard(10s));
        const std::vector<std::string> lines = heard();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(told) + 1);
        for (int i = 0; i < told; ++i) ASSERT_EQ(lines[i], std::to_string(i) + ramp_sized);
    }
}

TEST_F(LinkTest, AProgramThatCannotBeStartedSaysWhy) {
    const fs::path not_executable = folder_ / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    const struct {
        fs::path program;
        GuardianFailure why;
    } cases[] = {
        {folder_ / "absent", GuardianFailure::Missing},
        {not_executable, GuardianFailure::NotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto link = GuardianLink::start(c.program);
        EXPECT_EQ(link->failure(), c.why);
        EXPECT_FALSE(link->wait_ready(1s));
        EXPECT_FALSE(link->tell("message"));
        EXPECT_EQ(link->look(), GuardianState::Absent);
        EXPECT_FALSE(link->replace());
        EXPECT_EQ(link->failure(), c.why);
    }
}

}  // namespace
