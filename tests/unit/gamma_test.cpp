#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fakes/fake_platform.h"
#include "gamma/displays.h"
#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "gamma/ramp_readback.h"

namespace lumivane {
namespace {

const GammaArray& channel(const GammaRamp& ramp, int c) {
    return c == 0 ? ramp.red : c == 1 ? ramp.green : ramp.blue;
}

TEST(GammaRamp, NeutralIsOneBelowIx257AtExactlyTheListedEntries) {
    const std::set<int> one_lower = {1,  2,  5,  9,  10, 13, 17, 18, 21, 25,
                                     26, 29, 33, 34, 41, 42, 49, 50, 57, 58};
    const GammaRamp ramp = compute_gamma_ramp(MonitorSettings{});
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            const int expected = i * 257 - (one_lower.count(i) ? 1 : 0);
            EXPECT_EQ(channel(ramp, c)[i], expected) << "channel " << c << " entry " << i;
        }
    }
    EXPECT_EQ(ramp.red[1], 256);
    EXPECT_EQ(ramp.red[2], 513);
    EXPECT_EQ(ramp.red[255], 65535);
}

struct UniformCase {
    const char* name;
    MonitorSettings settings;
    int value;  // every entry of every channel
};

TEST(GammaRamp, SettingsThatGiveOneValueEverywhere) {
    const UniformCase cases[] = {
        {"brightness 0", {0.0, 1.0, 1.0, 1.0, 1.0}, 0},
        {"brightness 2", {2.0, 1.0, 1.0, 1.0, 1.0}, 65535},
        {"contrast 0", {1.0, 0.0, 1.0, 1.0, 1.0}, 32767},
        {"contrast 0, gammas apart", {1.0, 0.0, 0.1, 2.5, 5.0}, 32767},
        {"contrast 0, gamma below the floor", {1.0, 0.0, -3.0, 0.0, 7.0}, 32767},
    };
    for (const auto& tc : cases) {
        const GammaRamp ramp = compute_gamma_ramp(tc.settings);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(channel(ramp, c)[i], tc.value) << tc.name << ", channel " << c << " entry " << i;
            }
        }
    }
}

struct EntryCase {
    const char* name;
    double brightness, contrast, gamma;
    int index;
    int value;
};

TEST(GammaRamp, ListedEntries) {
    const EntryCase cases[] = {
        {"contrast 2", 1.0, 2.0, 1.0, 0, 0},       {"contrast 2", 1.0, 2.0, 1.0, 63, 0},
        {"contrast 2", 1.0, 2.0, 1.0, 64, 128},    {"contrast 2", 1.0, 2.0, 1.0, 65, 642},
        {"contrast 2", 1.0, 2.0, 1.0, 127, 32510}, {"contrast 2", 1.0, 2.0, 1.0, 128, 33024},
        {"contrast 2", 1.0, 2.0, 1.0, 191, 65406}, {"contrast 2", 1.0, 2.0, 1.0, 192, 65535},
        {"contrast 2", 1.0, 2.0, 1.0, 255, 65535}, {"gamma 2", 1.0, 1.0, 2.0, 1, 4103},
        {"gamma 2", 1.0, 1.0, 2.0, 64, 32831},     {"gamma 2", 1.0, 1.0, 2.0, 128, 46431},
        {"gamma 2", 1.0, 1.0, 2.0, 255, 65535},    {"gamma 5", 1.0, 1.0, 5.0, 1, 21635},
        {"gamma 5", 1.0, 1.0, 5.0, 64, 49705},     {"gamma 5", 1.0, 1.0, 5.0, 128, 57096},
    };
    for (const auto& tc : cases) {
        const GammaArray ch = compute_gamma_channel(tc.brightness, tc.contrast, tc.gamma);
        EXPECT_EQ(ch[tc.index], tc.value) << tc.name << " entry " << tc.index;
    }
    // Contrast 2: everything up to 63 is clipped to 0, everything from 192 to 65535.
    const GammaArray c2 = compute_gamma_channel(1.0, 2.0, 1.0);
    for (int i = 0; i <= 63; ++i) EXPECT_EQ(c2[i], 0) << i;
    for (int i = 192; i <= 255; ++i) EXPECT_EQ(c2[i], 65535) << i;
}

TEST(GammaRamp, GammaBelowTheFloorIsTheFloor) {
    const GammaArray floor = compute_gamma_channel(1.0, 1.0, 0.1);
    EXPECT_EQ(floor[128], 66);
    EXPECT_EQ(floor[200], 5772);
    EXPECT_EQ(floor[254], 63009);
    EXPECT_EQ(floor[255], 65535);
    for (double g : {0.0, 0.05, 0.0999, -1.0, -100.0}) {
        EXPECT_EQ(compute_gamma_channel(1.0, 1.0, g), floor) << "gamma " << g;
    }
}

TEST(GammaRamp, EachChannelUsesItsOwnGamma) {
    const GammaArray neutral = compute_gamma_channel(1.0, 1.0, 1.0);
    const GammaArray g2 = compute_gamma_channel(1.0, 1.0, 2.0);
    const GammaRamp r = compute_gamma_ramp(1.0, 1.0, 2.0, 1.0, 1.0);
    EXPECT_EQ(r.red, g2);
    EXPECT_EQ(r.green, neutral);
    EXPECT_EQ(r.blue, neutral);
    const GammaRamp b = compute_gamma_ramp(1.0, 1.0, 1.0, 1.0, 2.0);
    EXPECT_EQ(b.red, neutral);
    EXPECT_EQ(b.green, neutral);
    EXPECT_EQ(b.blue, g2);
}

// Channels with equal gammas are computed once and copied: the ramp must stay what three separate
// channel computations give, whichever channels share a gamma (also gammas that differ but meet
// at the 0.1 floor, and ones that never compare equal).
TEST(GammaRamp, SharedGammasGiveTheSameRampAsThreeSeparateChannels) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const MonitorSettings cases[] = {
        {1.0, 1.0, 1.0, 1.0, 1.0},  {1.13, 0.87, 2.5, 2.5, 2.5},
        {0.4, 1.6, 0.1, 0.1, 0.1},  {1.0, 1.0, 2.0, 2.0, 0.7},
        {1.0, 1.0, 0.7, 2.0, 2.0},  {1.0, 1.0, 2.0, 0.7, 2.0},
        {1.2, 0.9, 0.5, 1.5, 3.5},  {1.0, 1.0, 0.0, 0.05, -1.0},
        {1.0, 1.0, 0.0, 0.05, 3.0}, {1.0, 1.0, nan, 0.1, 0.0},
        {1.0, 1.0, nan, nan, 2.0},  {1.0, 1.0, inf, inf, inf},
        {1.0, 1.0, 4.0, inf, 4.0},  {2.0, 2.0, 5.0, 5.0, 5.0},
        {0.0, 0.0, 3.0, 3.0, 1.0},  {1.0, 1.0, 1.0, std::nextafter(1.0, 2.0), 1.0},
    };
    for (const MonitorSettings& s : cases) {
        const GammaRamp ramp = compute_gamma_ramp(s);
        EXPECT_EQ(ramp.red, compute_gamma_channel(s.brightness, s.contrast, s.gamma_r)) << s.gamma_r;
        EXPECT_EQ(ramp.green, compute_gamma_channel(s.brightness, s.contrast, s.gamma_g)) << s.gamma_g;
        EXPECT_EQ(ramp.blue, compute_gamma_channel(s.brightness, s.contrast, s.gamma_b)) << s.gamma_b;
    }
}

// Every entry straight from the contract's formula, with pow.
GammaArray channel_by_pow(double brightness, double contrast, double gamma) {
    const double exponent = 1.0 / std::max(0.1, gamma);
    GammaArray out{};
    for (int i = 0; i < 256; ++i) {
        double v = std::pow(i / 255.0, exponent);
        v = (v - 0.5) * contrast + 0.5;
        v = v + (brightness - 1.0);
        v = std::max(0.0, std::min(1.0, v));
        out[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v * 65535);
    }
    return out;
}

TEST(GammaRamp, EveryEntryIsThePowFormulasOverTheSlidersRanges) {
    // The gammas a drag passes through (hundredths), those whose powers land on whole steps
    // (1, 2, 0.5, 4, 0.25: the borderline truncations), and levels and contrasts at and past
    // the sliders' ends.
    std::vector<double> gammas = {0.25, 0.5, 1.0, 2.0, 4.0, 1.0 / 3.0, 3.0, std::nextafter(1.0, 0.0)};
    for (int k = 10; k <= 500; ++k) gammas.push_back(k / 100.0);
    const double brightnesses[] = {0.0, 0.3, 0.77, 1.0, 1.13, 2.0};
    const double contrasts[] = {0.0, 0.1, 0.87, 1.0, 1.37, 3.0, 100.0, -100.0};
    int checked = 0;
    for (double b : brightnesses) {
        for (double c : contrasts) {
            for (double g : gammas) {
                const GammaArray expected = channel_by_pow(b, c, g);
                const GammaArray got = compute_gamma_channel(b, c, g);
                ASSERT_EQ(got, expected) << "brightness " << b << " contrast " << c << " gamma " << g;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6 * 8 * 499);
}

TEST(GammaRamp, NonFiniteInputsStayInRange) {
    // No slider produces these; they must still not reach the integer conversion as NaN or
    // infinity (which the sanitizers do not necessarily report), so every entry is checked.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GammaArray all_max{};
    all_max.fill(65535);
    GammaArray halves{};  // infinite contrast: every level below the middle to 0, above to the top
    for (int i = 0; i < 256; ++i) halves[static_cast<std::size_t>(i)] = i < 128 ? 0 : 65535;
    const GammaArray floor = compute_gamma_channel(1.0, 1.0, 0.1);
    struct Case {
        const char* name;
        MonitorSettings settings;
        GammaArray red, green, blue;
    };
    const Case cases[] = {
        {"infinite contrast", {1.0, inf, 1.0, 1.0, 1.0}, halves, halves, halves},
        // A NaN level clamps to the top: min(1.0, NaN) keeps the 1.0.
        {"NaN brightness", {nan, 1.0, 1.0, 1.0, 1.0}, all_max, all_max, all_max},
        // A NaN or -inf gamma is raised to the floor; an infinite one makes every level 1.
        {"non-finite gammas", {1.0, 1.0, nan, inf, -inf}, floor, all_max, floor},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const GammaRamp ramp = compute_gamma_ramp(tc.settings);
        const GammaArray* expected[] = {&tc.red, &tc.green, &tc.blue};
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(channel(ramp, c)[i], (*expected[c])[static_cast<std::size_t>(i)])
                    << "channel " << c << " entry " << i;
            }
        }
    }
    EXPECT_EQ(compute_gamma_channel(nan, 1.0, 1.0)[0], 65535);
}

// --- enumeration ---

TEST(EnumerateMonitors, KeepsEnumerationIndicesAcrossInactiveDevices) {
    fake::FakePlatform fake;
    fake.add_display("\\\\.\\DISPLAY1", "Adapter A");
    fake.add_display("\\\\.\\DISPLAY2", "Adapter A", /*active=*/false);
    fake.add_display("\\\\.\\DISPLAY3", "");
    const auto monitors = enumerate_monitors(fake);
    const std::vector<MonitorInfo> expected = {
        {"\\\\.\\DISPLAY1", "Adapter A", 0, {}},
        {"\\\\.\\DISPLAY3", "", 2, {}},
    };
    EXPECT_EQ(monitors, expected);
}

// Two monitors on one graphics card share the adapter's description: each is followed by the
// monitor's own name where the system gives one; a name nobody shares stays as it is.
TEST(EnumerateMonitors, DisplaysThatWouldReadTheSameAreToldApartByTheMonitorsName) {
    fake::FakePlatform fake;
    fake.add_display("\\\\.\\DISPLAY1", "Radeon RX").monitor_name = "DELL U2720Q";
    fake.add_display("\\\\.\\DISPLAY2", "Radeon RX").monitor_name = "LG 27GL850";
    fake.add_display("\\\\.\\DISPLAY3", "Radeon RX").monitor_name = "";
    fake.add_display("\\\\.\\DISPLAY4", "Intel UHD").monitor_name = "Generic PnP Monitor";
    std::vector<std::string> names;
    for (const auto& m : enumerate_monitors(fake)) names.push_back(m.display_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Radeon RX - DELL U2720Q", "Radeon RX - LG 27GL850",
                                               "Radeon RX", "Intel UHD"}));
}

TEST(EnumerateMonitors, EmptyWithoutActiveDevices) {
    fake::FakePlatform none;
    EXPECT_TRUE(enumerate_monitors(none).empty());
    fake::FakePlatform inactive;
    inactive.add_display("A", "x", false);
    inactive.add_display("B", "y", false);
    EXPECT_TRUE(enumerate_monitors(inactive).empty());
}

// --- controller ---

class ControllerTest : public ::testing::Test {
protected:
    fake::FakePlatform fake;
    GammaRamp start_ramp(const std::string& name) { return fake.display(name).ramp; }
};

TEST_F(ControllerTest, CannotOpenThrowsTheExactMessage) {
    fake.add_display("\\\\.\\DISPLAY2", "x").cannot_open = true;
    try {
        MonitorGammaController c(fake, "\\\\.\\DISPLAY2");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create DC for \\\\.\\DISPLAY2");
    }
    EXPECT_THROW(MonitorGammaController(fake, "NO_SUCH_DEVICE"), std::runtime_error);
    EXPECT_EQ(fake.display("\\\\.\\DISPLAY2").open_count, 0);
}

TEST_F(ControllerTest, ConstructionReadsTheStartRampAndWritesNothing) {
    fake.add_display("D1", "Panel");
    const GammaRamp start = start_ramp("D1");
    MonitorGammaController c(fake, "D1");
    EXPECT_EQ(c.device_name, "D1");
    EXPECT_EQ(c.display_name, "D1");  // empty display name falls back to the device name
    EXPECT_TRUE(c.is_open());
    EXPECT_TRUE(c.original_ramp_read());
    EXPECT_EQ(c.original_ramp, start);
    EXPECT_TRUE(fake.display("D1").writes.empty());
    EXPECT_EQ(fake.display("D1").open_count, 1);

    MonitorGammaController named(fake, "D1", "Left panel");
    EXPECT_EQ(named.display_name, "Left panel");
}

TEST_F(ControllerTest, SetGammaWritesTheComputedRampAndResetPutsBackTheStart) {
    fake.add_display("D1", "");
    const GammaRamp start = start_ramp("D1");
    MonitorGammaController c(fake, "D1");

    EXPECT_EQ(c.set_gamma(1.2, 0.8, 2.0, 1.0, 0.5), platform::RampResult::Applied);
    EXPECT_EQ(fake.display("D1").ramp, compute_gamma_ramp(1.2, 0.8, 2.0, 1.0, 0.5));
    EXPECT_EQ(c.set_gamma(), platform::RampResult::Applied);  // all defaults: the neutral ramp
    EXPECT_EQ(fake.display("D1").ramp, compute_gamma_ramp(MonitorSettings{}));
    EXPECT_EQ(c.set_gamma(MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0}), platform::RampResult::Applied);
    EXPECT_EQ(fake.display("D1").ramp, compute_gamma_ramp(0.5, 1.0, 1.0, 1.0, 1.0));

    // Another program changes the ramp meanwhile: reset still restores the start ramp.
    fake.display("D1").ramp.red.fill(7);
    c.reset();
    EXPECT_EQ(fake.display("D1").ramp, start);
    c.reset();
    EXPECT_EQ(fake.display("D1").ramp, start);
    EXPECT_EQ(fake.display("D1").writes.size(), 5u);
}

TEST_F(ControllerTest, RefusedRampIsReportedAndResetIgnoresRefusal) {
    fake.add_display("D1", "").refuses_ramps = true;
    const GammaRamp start = start_ramp("D1");
    MonitorGammaController c(fake, "D1");
    EXPECT_EQ(c.set_gamma(1.5), platform::RampResult::Rejected);
    EXPECT_EQ(fake.display("D1").ramp, start);
    c.reset();  // no throw, nothing to report
    EXPECT_EQ(fake.display("D1").writes.size(), 2u);
    EXPECT_EQ(fake.display("D1").writes.back(), start);
}

// The system's reason for a refusal survives every way of writing: waiting (set_gamma), a ramp
// sent during a drag (take_answer), and a drag whose ramps are taken on trust and refused later:
// the burst's end asks for the word on its last ramp and tells that reason, not the read's.
TEST_F(ControllerTest, ARefusalKeepsItsReasonWaitingOrNot) {
    using platform::RampResult;
    auto& d = fake.add_display("D1", "");
    MonitorGammaController c(fake, "D1");
    for (const RampResult reason :
         {RampResult::Rejected, RampResult::DeviceGone, RampResult::Disconnected, RampResult::Other}) {
        SCOPED_TRACE(static_cast<int>(reason));
        d.refuses_ramps = true;
        d.refusal = reason;
        EXPECT_EQ(c.set_gamma(0.7), reason);
        c.send_gamma(MonitorSettings{0.8, 1.0, 1.0, 1.0, 1.0});
        EXPECT_EQ(c.take_answer(), reason);
        EXPECT_EQ(c.take_answer(), std::nullopt);

        d.answers_later = true;
        const auto t = MonitorGammaController::Clock::now();
        c.send_gamma(MonitorSettings{0.9, 1.0, 1.0, 1.0, 1.0});
        EXPECT_EQ(c.take_answer(t), std::nullopt);  // on trust, until the burst is over
        c.send_gamma(MonitorSettings{0.85, 1.0, 1.0, 1.0, 1.0});
        EXPECT_EQ(c.take_answer(t), RampResult::Applied);  // the ramp before, never read back
        EXPECT_EQ(c.take_answer(t), std::nullopt);
        const int confirms = d.confirms;
        EXPECT_EQ(c.take_answer(t + MonitorGammaController::BURST_QUIET), reason);
        EXPECT_EQ(d.confirms, confirms + 1);
        d.answers_later = false;
    }
    d.refuses_ramps = false;
    c.send_gamma(MonitorSettings{0.8, 1.0, 1.0, 1.0, 1.0});
    const auto t = MonitorGammaController::Clock::now();
    EXPECT_EQ(c.take_answer(t), std::nullopt);  // taken: read back once the burst is over
    EXPECT_EQ(c.take_answer(t + MonitorGammaController::BURST_QUIET), RampResult::Applied);
}

TEST_F(ControllerTest, UnreadableStartRampResetsToNeutralNeverToBlack) {
    fake.add_display("D1", "").start_unreadable = true;
    MonitorGammaController c(fake, "D1");
    EXPECT_FALSE(c.original_ramp_read());
    ASSERT_EQ(c.set_gamma(0.3), platform::RampResult::Applied);
    c.reset();
    const GammaRamp neutral = compute_gamma_ramp(MonitorSettings{});
    EXPECT_EQ(fake.display("D1").ramp, neutral);
    EXPECT_NE(fake.display("D1").ramp, GammaRamp{});
}

TEST_F(ControllerTest, QuitOrderResetThenCloseTwiceIsSafe) {
    fake.add_display("D1", "");
    const GammaRamp start = start_ramp("D1");
    MonitorGammaController c(fake, "D1");
    ASSERT_EQ(c.set_gamma(2.0), platform::RampResult::Applied);
    c.reset();
    c.close();
    EXPECT_FALSE(c.is_open());
    EXPECT_EQ(c.hdc, nullptr);
    EXPECT_EQ(fake.display("D1").open_count, 0);
    c.close();
    EXPECT_EQ(fake.display("D1").open_count, 0);
    EXPECT_EQ(fake.display("D1").ramp, start);

    // Calls after close touch nothing.
    const auto writes = fake.display("D1").writes.size();
    EXPECT_EQ(c.set_gamma(0.5), platform::RampResult::Other);
    c.reset();
    EXPECT_EQ(fake.display("D1").writes.size(), writes);
}

TEST_F(ControllerTest, DestructionReleasesTheDevice) {
    fake.add_display("D1", "");
    {
        MonitorGammaController c(fake, "D1");
        MonitorGammaController moved = std::move(c);
        EXPECT_EQ(fake.display("D1").open_count, 1);
        EXPECT_EQ(moved.set_gamma(1.1), platform::RampResult::Applied);
    }
    EXPECT_EQ(fake.display("D1").open_count, 0);
}

// --- the display owner ---

class DisplaysTest : public ::testing::Test {
protected:
    // Records what the owner asks of the event loop.
    struct RecordingWatch : Displays::AnswerWatch {
        std::vector<std::vector<int>> watched;  // each change of the descriptors watched
        std::vector<int> looks;                 // each look_within asked for
        int stops = 0;
        void watch(const std::vector<int>& fds) override {
            if (watched.empty() || watched.back() != fds) watched.push_back(fds);
        }
        void look_within(int ms) override { looks.push_back(ms); }
        void stop() override { ++stops; }
    };

    fake::FakePlatform fake;
    Displays displays{fake};
    RecordingWatch watch;
    std::vector<std::pair<std::string, platform::RampResult>> answers;

    void add_all() {
        for (const auto& info : enumerate_monitors(fake)) displays.add(info);
        displays.listen(&watch, [this](const std::string& device, platform::RampResult result) {
            answers.emplace_back(device, result);
        });
    }
};

TEST_F(DisplaysTest, ADisplayThatCannotBeOpenedIsListedWithItsSettingsButNoController) {
    fake.add_display("D1", "A");
    fake.add_display("D2", "B").cannot_open = true;
    fake.add_display("D3", "C");
    EXPECT_EQ(displays.add({"D1", "A", 0, {}}), std::nullopt);
    EXPECT_EQ(displays.add({"D2", "B", 1, {}}), "Cannot create DC for D2");
    EXPECT_EQ(displays.add({"D3", "C", 2, {}}), std::nullopt);
    EXPECT_EQ(displays.monitors().size(), 3u);
    EXPECT_EQ(displays.controlled(), (std::vector<std::string>{"D1", "D3"}));
    EXPECT_EQ(displays.controller("D2"), nullptr);
    EXPECT_EQ(displays.remembered().size(), 3u);
    // Stored and kept, never written.
    const MonitorSettings dim{0.5, 1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(displays.apply("D2", dim), std::nullopt);
    EXPECT_EQ(displays.settings("D2"), dim);
    EXPECT_FALSE(displays.send_settings("D2"));
    // Not the display's outcome: a display nobody listed reads as the defaults.
    EXPECT_EQ(displays.settings("NOWHERE"), MonitorSettings{});
    EXPECT_EQ(displays.find("NOWHERE"), nullptr);
}

// Displays come and go while the program runs: one that leaves gets its start ramp back where it
// was shown (a display darkened and switched off is not dark when lit again), is closed and
// keeps its settings; on its return it is opened anew with them. One listed twice keeps its
// controller (opening anew would read our own ramp as its start ramp).
TEST_F(DisplaysTest, ADisplayThatLeavesKeepsItsSettingsForItsReturn) {
    fake.add_display("D1", "A");
    fake.add_display("D2", "B");
    add_all();
    const MonitorSettings warm{1.0, 1.0, 1.2, 1.0, 0.8};
    const GammaRamp start2 = fake.display("D2").ramp;
    ASSERT_EQ(displays.apply("D2", warm), platform::RampResult::Applied);
    const auto writes = fake.display("D2").writes.size();

    EXPECT_EQ(displays.add({"D2", "B renamed", 1, {}}), std::nullopt);
    EXPECT_EQ(fake.display("D2").open_count, 1);
    EXPECT_EQ(displays.find("D2")->display_name, "B renamed");
    EXPECT_EQ(displays.monitors().size(), 2u);

    EXPECT_TRUE(displays.remove("D2"));
    EXPECT_FALSE(displays.remove("D2"));
    EXPECT_EQ(fake.display("D2").open_count, 0);
    EXPECT_EQ(fake.display("D2").writes.size(), writes + 1);
    EXPECT_EQ(fake.display("D2").ramp, start2);
    EXPECT_EQ(displays.controlled(), std::vector<std::string>{"D1"});
    EXPECT_EQ(displays.find("D2"), nullptr);
    EXPECT_EQ(displays.settings("D2"), warm);

    // Back, after another display: listed last, opened again, its settings as they were.
    fake.add_display("D3", "C");
    EXPECT_EQ(displays.add({"D3", "C", 2, {}}), std::nullopt);
    EXPECT_EQ(displays.add({"D2", "B", 1, {}}), std::nullopt);
    EXPECT_EQ(displays.controlled(), (std::vector<std::string>{"D1", "D3", "D2"}));
    EXPECT_EQ(displays.settings("D2"), warm);
    EXPECT_EQ(displays.settings("D3"), MonitorSettings{});
}

TEST_F(DisplaysTest, ResetAllLeavesADisplayWithoutControllerAsItWas) {
    fake.add_display("D1", "A");
    fake.add_display("D2", "B").cannot_open = true;
    const GammaRamp start = fake.display("D1").ramp;
    add_all();
    const MonitorSettings dim{0.5, 1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(
        displays.apply_to_all(dim),
        (std::vector<std::pair<std::string, platform::RampResult>>{{"D1", platform::RampResult::Applied}}));
    displays.store_settings("D2", dim);
    displays.reset_all();
    EXPECT_EQ(fake.display("D1").ramp, start);
    EXPECT_EQ(displays.settings("D1"), MonitorSettings{});
    EXPECT_EQ(displays.settings("D2"), dim);
    displays.reset("D2");
    EXPECT_EQ(displays.settings("D2"), MonitorSettings{});
}

// A ramp sent during a drag: its answer, with the system's reason, goes to the handler; the
// watch is asked to look while one is on its way, and again when its read-back is due.
TEST_F(DisplaysTest, AnswersReachTheHandlerWithTheirReasonAndTheWatchFollows) {
    using Clock = MonitorGammaController::Clock;
    auto& d1 = fake.add_display("D1", "A");
    auto& d2 = fake.add_display("D2", "B");
    add_all();
    d2.refuses_ramps = true;
    d2.refusal = platform::RampResult::DeviceGone;
    d1.hold_answers = true;
    displays.store_settings("D1", MonitorSettings{0.9, 1.0, 1.0, 1.0, 1.0});
    EXPECT_TRUE(displays.send_settings("D1"));
    EXPECT_TRUE(answers.empty());
    // The fake has no descriptor: it is polled.
    EXPECT_EQ(watch.watched, std::vector<std::vector<int>>{{}});
    ASSERT_FALSE(watch.looks.empty());
    EXPECT_EQ(watch.looks.back(), Displays::ANSWER_POLL_MS);
    EXPECT_TRUE(displays.writing());

    // The refusal of the other display comes at once; the first is still on its way.
    EXPECT_TRUE(displays.send_settings("D2"));
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, platform::RampResult>>{
                           {"D2", platform::RampResult::DeviceGone}}));

    // Answered: read back once no newer ramp came for the quiet time.
    d1.hold_answers = false;
    const Clock::time_point t = Clock::now();
    displays.collect_answers(t);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(displays.writing());
    EXPECT_EQ(watch.looks.back(), MonitorGammaController::BURST_QUIET.count());
    const auto looks = watch.looks.size();
    displays.collect_answers(t + MonitorGammaController::BURST_QUIET);
    EXPECT_EQ(answers.back(),
              (std::pair<std::string, platform::RampResult>{"D1", platform::RampResult::Applied}));
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_FALSE(displays.writing());
    EXPECT_EQ(watch.looks.size(), looks) << "nothing is due any more";
    EXPECT_EQ(watch.stops, 0);
}

// The descriptor answers come in on is watched while a controller on it is open, the same watch
// from ramp to ramp (a drag makes none), and no longer once the last controller on it has gone
// (its number may be reused). Woken with no answer awaited, the devices take in what came.
TEST_F(DisplaysTest, TheAnswerDescriptorIsWatchedWhileItsControllersLive) {
    auto& d1 = fake.add_display("D1", "A");
    auto& d2 = fake.add_display("D2", "B");
    d1.answer_fd = 7;
    d2.answer_fd = 7;  // one connection for both
    add_all();
    EXPECT_EQ(watch.watched.back(), std::vector<int>{7});
    const auto changes = watch.watched.size();
    for (int i = 0; i < 10; ++i) {
        displays.store_settings("D1", MonitorSettings{0.5 + i * 0.05, 1.0, 1.0, 1.0, 1.0});
        displays.send_settings("D1");
        displays.collect_answers();
    }
    EXPECT_EQ(answers.size(), 9u);
    d1.hold_answers = true;
    displays.store_settings("D1", MonitorSettings{0.4, 1.0, 1.0, 1.0, 1.0});
    displays.send_settings("D1");
    EXPECT_EQ(watch.watched.size(), changes);
    EXPECT_EQ(watch.looks.back(), Displays::ANSWER_CHECK_MS) << "a ramp on its way, its descriptor watched";
    d1.hold_answers = false;
    const auto t = MonitorGammaController::Clock::now();
    displays.collect_answers(t);
    displays.collect_answers(t + MonitorGammaController::BURST_QUIET);
    ASSERT_FALSE(displays.writing());

    // Readable with nothing awaited: drained, not left to wake the loop again.
    const int drains = d1.drains + d2.drains;
    displays.collect_answers();
    EXPECT_GT(d1.drains + d2.drains, drains);

    EXPECT_TRUE(displays.remove("D1"));
    EXPECT_EQ(watch.watched.back(), std::vector<int>{7}) << "D2 still uses it";
    EXPECT_TRUE(displays.remove("D2"));
    EXPECT_EQ(watch.watched.back(), std::vector<int>{});
}

// ---------------------------------------------------------------------------- read back

GammaRamp uniform_ramp(std::uint16_t v) {
    GammaRamp r;
    r.red.fill(v);
    r.green.fill(v);
    r.blue.fill(v);
    return r;
}

GammaRamp with_entry(GammaRamp r, int channel_index, int entry, std::uint16_t v) {
    GammaArray& ch = channel_index == 0 ? r.red : channel_index == 1 ? r.green : r.blue;
    ch[static_cast<std::size_t>(entry)] = v;
    return r;
}

TEST(ReadBack, JudgedByTheRampInForce) {
    using platform::RampResult;
    const GammaRamp sent = compute_gamma_ramp(0.7, 1.2, 1.5, 1.0, 0.8);
    const GammaRamp before = compute_gamma_ramp(MonitorSettings{});
    struct Case {
        const char* name;
        GammaRamp in_force;
        std::optional<GammaRamp> before;
        std::uint16_t tolerance;
        RampResult expected;
    };
    const Case cases[] = {
        {"equal", sent, before, 0, RampResult::Applied},
        {"within the rounding, one entry at the edge", with_entry(sent, 2, 200, sent.blue[200] + 4), before,
         4, RampResult::Applied},
        {"one unit off where nothing is allowed", with_entry(sent, 1, 17, sent.green[17] + 1), before, 0,
         RampResult::Altered},
        {"off by more than the rounding in one entry", with_entry(sent, 0, 255, sent.red[255] - 5), before, 4,
         RampResult::Altered},
        {"unchanged from before", before, before, 0, RampResult::Ignored},
        {"the one before, within the rounding", with_entry(before, 0, 3, before.red[3] + 3), before, 4,
         RampResult::Ignored},
        {"neither ours nor the one before", uniform_ramp(30000), before, 4, RampResult::Altered},
        {"the one before unknown", before, std::nullopt, 0, RampResult::Altered},
        // Sending what is in force already changes nothing, and that is what was asked.
        {"sent is the one before", sent, sent, 0, RampResult::Applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge_read_back(sent, c.before, c.in_force, c.tolerance), c.expected);
    }
    // The tolerance is a bound on each entry, also at the ends of the range.
    EXPECT_TRUE(ramps_match(uniform_ramp(0), uniform_ramp(1024), 1024));
    EXPECT_FALSE(ramps_match(uniform_ramp(0), uniform_ramp(65535), 1024));
    EXPECT_TRUE(ramps_match(uniform_ramp(65535), uniform_ramp(65535), 0));
}

// A write the system takes is read back: taken, ignored (the ramp in force stays) or altered
// (clamped); where the platform never honours ramps, nothing counts as applied.
TEST_F(ControllerTest, AWriteTakenIsJudgedByReadingItBack) {
    using platform::RampResult;
    auto& d = fake.add_display("D1", "");
    const GammaRamp start = start_ramp("D1");
    MonitorGammaController c(fake, "D1");

    EXPECT_EQ(c.set_gamma(0.8), RampResult::Applied);
    d.ignores_ramps = true;
    EXPECT_EQ(c.set_gamma(1.3), RampResult::Ignored);
    EXPECT_EQ(d.ramp, compute_gamma_ramp(0.8, 1.0, 1.0, 1.0, 1.0));
    d.ignores_ramps = false;
    d.clamp_floor = 3000;  // a system that keeps the darkest levels up
    EXPECT_EQ(c.set_gamma(0.2), RampResult::Altered);
    // A ramp whose every entry is above the floor goes through untouched.
    EXPECT_EQ(c.set_gamma(MonitorSettings{1.0, 0.5, 1.0, 1.0, 1.0}), RampResult::Applied);
    d.clamp_floor = 0;
    // The reset is not judged; what it leaves in force is what the next write is judged against.
    d.ignores_ramps = true;
    c.reset();
    EXPECT_EQ(d.ramp, compute_gamma_ramp(MonitorSettings{1.0, 0.5, 1.0, 1.0, 1.0}));
    EXPECT_EQ(c.set_gamma(1.1), RampResult::Ignored);
    d.ignores_ramps = false;
    c.reset();
    EXPECT_EQ(d.ramp, start);

    // A refusal keeps its own reason: nothing is read for it.
    d.refuses_ramps = true;
    const int reads = d.reads;
    EXPECT_EQ(c.set_gamma(0.9), RampResult::Rejected);
    EXPECT_EQ(d.reads, reads);
}

TEST_F(ControllerTest, WhereRampsAreNotHonouredNothingCountsAsApplied) {
    using platform::RampResult;
    auto& d = fake.add_display("D1", "");
    fake.set_gamma_support(platform::GammaSupport::NotHonoured);
    MonitorGammaController c(fake, "D1");
    EXPECT_EQ(c.set_gamma(0.8), RampResult::NotHonoured);
    // The ramp is still written: the settings take effect wherever the system lets them.
    EXPECT_EQ(d.ramp, compute_gamma_ramp(0.8, 1.0, 1.0, 1.0, 1.0));
    c.send_gamma(MonitorSettings{0.9, 1.0, 1.0, 1.0, 1.0});
    EXPECT_EQ(c.take_answer(), RampResult::NotHonoured);
    // Also an answer not read back (a newer ramp waits behind it).
    d.hold_answers = true;
    c.send_gamma(MonitorSettings{0.6, 1.0, 1.0, 1.0, 1.0});
    c.send_gamma(MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
    d.hold_answers = false;
    EXPECT_EQ(c.take_answer(), RampResult::NotHonoured);
    EXPECT_EQ(c.take_answer(), RampResult::NotHonoured);
    // A refusal is still a refusal, with its reason.
    d.refuses_ramps = true;
    EXPECT_EQ(c.set_gamma(0.7), RampResult::Rejected);
}

// During a drag only the last ramp of a burst is read back: an answer with newer settings
// waiting behind it keeps the system's word and costs no read.
TEST_F(ControllerTest, ADragReadsBackOnlyTheLastRampOfABurst) {
    using platform::RampResult;
    using Clock = MonitorGammaController::Clock;
    auto& d = fake.add_display("D1", "");
    MonitorGammaController c(fake, "D1");
    d.ignores_ramps = true;
    d.hold_answers = true;
    const int reads = d.reads;
    c.send_gamma(MonitorSettings{0.9, 1.0, 1.0, 1.0, 1.0});
    for (double b = 0.8; b > 0.4; b -= 0.1) c.send_gamma(MonitorSettings{b, 1.0, 1.0, 1.0, 1.0});
    EXPECT_EQ(c.take_answer(), std::nullopt);
    d.hold_answers = false;
    // The first answer: the newest settings are sent behind it, so it is not read back.
    EXPECT_EQ(c.take_answer(), RampResult::Applied);
    EXPECT_EQ(d.reads, reads);
    // The last of the burst: read back once the quiet time is over, and found ignored.
    const Clock::time_point t = Clock::now();
    EXPECT_EQ(c.take_answer(t), std::nullopt);
    EXPECT_TRUE(c.writing());
    EXPECT_EQ(c.read_back_due(), t + MonitorGammaController::BURST_QUIET);
    EXPECT_EQ(d.reads, reads);
    EXPECT_EQ(c.take_answer(t + MonitorGammaController::BURST_QUIET), RampResult::Ignored);
    EXPECT_EQ(d.reads, reads + 1);
    EXPECT_EQ(c.take_answer(), std::nullopt);
    EXPECT_FALSE(c.writing());
    EXPECT_EQ(d.writes.size(), 2u);
}

// A drag whose every ramp is answered before the next pointer event (the usual case on a local
// display): each answer is given with the system's word, none is read back while ramps keep
// coming within the quiet time, and the last is read back once and judged as set_gamma would.
TEST_F(ControllerTest, AQuickDragIsReadBackOnceWhenItGoesQuiet) {
    using platform::RampResult;
    using Clock = MonitorGammaController::Clock;
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        bool ignores;
        std::uint16_t clamp_floor;
        RampResult last;
    } cases[] = {
        {"taken", false, 0, RampResult::Applied},
        {"ignored", true, 0, RampResult::Ignored},
        {"clamped", false, 9000, RampResult::Altered},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fake::FakePlatform platform;
        auto& d = platform.add_display("D1", "");
        MonitorGammaController c(platform, "D1");
        d.ignores_ramps = k.ignores;
        d.clamp_floor = k.clamp_floor;
        const int reads = d.reads;
        Clock::time_point t = Clock::now();
        std::vector<RampResult> answers;
        for (int i = 0; i < 20; ++i) {
            c.send_gamma(MonitorSettings{0.5 + i * 0.02, 1.0, 1.0, 1.0, 1.0});
            while (const auto a = c.take_answer(t)) answers.push_back(*a);
            t += MonitorGammaController::BURST_QUIET - 1ms;  // the next motion comes in time
        }
        EXPECT_EQ(answers, std::vector<RampResult>(19, RampResult::Applied));
        EXPECT_EQ(d.reads, reads);
        EXPECT_EQ(d.writes.size(), 20u);
        EXPECT_EQ(c.take_answer(t), std::nullopt);
        EXPECT_EQ(c.take_answer(t + 1ms), k.last);
        EXPECT_EQ(d.reads, reads + 1);
        EXPECT_EQ(c.take_answer(t + 1s), std::nullopt);
        EXPECT_FALSE(c.writing());
    }
}

// A write that waits comes after the ramp awaiting its read-back: that read is dropped (the
// write reads for itself), and the write is judged against what is in force.
TEST_F(ControllerTest, AWriteAfterADragDropsTheReadBackDue) {
    using platform::RampResult;
    auto& d = fake.add_display("D1", "");
    MonitorGammaController c(fake, "D1");
    c.send_gamma(MonitorSettings{0.6, 1.0, 1.0, 1.0, 1.0});
    EXPECT_EQ(c.take_answer(), std::nullopt);
    ASSERT_TRUE(c.writing());
    EXPECT_EQ(c.set_gamma(0.7), RampResult::Applied);
    EXPECT_FALSE(c.writing());
    EXPECT_EQ(c.take_answer(MonitorGammaController::Clock::now() + std::chrono::seconds(1)), std::nullopt);
    EXPECT_EQ(d.ramp, compute_gamma_ramp(0.7, 1.0, 1.0, 1.0, 1.0));
}

// The end of the program: every start ramp back, every device released, nothing written after.
TEST_F(DisplaysTest, RestoreStartRampsPutsBackAndClosesEveryController) {
    fake.add_display("D1", "A");
    fake.add_display("D2", "B").start_unreadable = true;
    const GammaRamp start = fake.display("D1").ramp;
    add_all();
    displays.apply_to_all(MonitorSettings{1.5, 1.0, 1.0, 1.0, 1.0});
    displays.restore_start_ramps();
    EXPECT_EQ(fake.display("D1").ramp, start);
    EXPECT_EQ(fake.display("D2").ramp, compute_gamma_ramp(MonitorSettings{}));
    EXPECT_EQ(fake.display("D1").open_count, 0);
    EXPECT_EQ(fake.display("D2").open_count, 0);
    EXPECT_TRUE(displays.controlled().empty());
    const auto writes = fake.display("D1").writes.size();
    EXPECT_EQ(displays.apply("D1", MonitorSettings{}), std::nullopt);
    EXPECT_FALSE(displays.send_settings("D1"));
    EXPECT_EQ(fake.display("D1").writes.size(), writes);
    EXPECT_EQ(displays.monitors().size(), 2u);
}

}  // namespace
}  // namespace lumivane
