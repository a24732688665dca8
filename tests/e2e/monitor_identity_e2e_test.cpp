// Monitors remembered by what they are, end to end: the dummy outputs given EDIDs from outside
// (tests/tools/edid_set, as a monitor plugged in publishes one), a profile applied to the
// monitor on DUMMY0, that monitor's EDID moved to DUMMY2 (and another monitor's onto DUMMY0), and
// the session's start: the profile follows the monitor to DUMMY2. Ramps read back with the probe.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

const char* const CONFIG = R"({
  "profiles": {
    "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "last_profile": null
})";

const GammaRamp RAMP_A = compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);

// A 128-byte EDID block of manufacturer "LMV" with this product code and serial, in hex.
std::string edid_hex(std::uint16_t product, std::uint32_t serial) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) e[i] = header[i];
    const unsigned packed = (12u << 10) | (13u << 5) | 22u;  // L M V
    e[8] = static_cast<std::uint8_t>(packed >> 8);
    e[9] = static_cast<std::uint8_t>(packed);
    e[10] = static_cast<std::uint8_t>(product);
    e[11] = static_cast<std::uint8_t>(product >> 8);
    for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    e[18] = 1;
    e[19] = 4;
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    e[127] = static_cast<std::uint8_t>(0x100 - sum);
    std::string hex;
    char pair[3];
    for (const std::uint8_t byte : e) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

const std::string MONITOR_ONE = edid_hex(0x0101, 1001);
const std::string MONITOR_TWO = edid_hex(0x0202, 2002);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MonitorIdentityEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        probe(*server, "pattern", "DUMMY0");
        probe(*server, "pattern", "DUMMY2");
        start0_ = ramp_of("DUMMY0");
        start2_ = ramp_of("DUMMY2");
        ASSERT_NE(start0_, RAMP_A);
        ASSERT_NE(start2_, RAMP_A);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = server->work_dir() / info->name();
        fs::create_directories(folder_);
        copy_program(build_output("lumivane").parent_path(), folder_);
        std::ofstream(folder_ / "config.json") << CONFIG;
    }

    void TearDown() override {
        set_edid("DUMMY0", "-");
        set_edid("DUMMY2", "-");
    }

    static void set_edid(const std::string& output, const std::string& hex) {
        ASSERT_EQ(server->run({build_output("edid_set").string(), output, hex}), 0) << output;
    }

    // A later start of the same copy with these arguments, run to its end: its exit status.
    int command(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(folder_ / "lumivane").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess::Options options;
        options.in = ChildProcess::Stream::Null;
        options.out = ChildProcess::Stream::Null;
        options.err = ChildProcess::Stream::Null;
        ChildProcess child(argv, options);
        return child.wait_exit(60s);
    }

    Program::Options program_options(std::vector<std::string> args = {}) {
        Program::Options options;
        options.fresh_copy = false;
        options.args = std::move(args);
        return options;
    }

    nlohmann::json config() const {
        return nlohmann::json::parse(read_file(folder_ / "config.json"), nullptr, false);
    }

    fs::path folder_;
    GammaRamp start0_, start2_;
};

TEST_F(MonitorIdentityEndToEnd, TheLastProfileFollowsItsMonitorToAnotherOutput) {
    set_edid("DUMMY0", MONITOR_ONE);
    set_edid("DUMMY2", MONITOR_TWO);
    {
        Program program(folder_, program_options());
        ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
        ASSERT_EQ(command({"--apply", "A", "--monitor", "1"}), 0);
        ASSERT_EQ(ramp_of("DUMMY0"), RAMP_A);
        ASSERT_EQ(command({"--quit"}), 0);
        EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    }
    ASSERT_EQ(ramp_of("DUMMY0"), start0_);
    // Older programs still find a list of device names; the identity is beside it.
    const nlohmann::json written = config();
    ASSERT_TRUE(written.is_object()) << read_file(folder_ / "config.json");
    EXPECT_EQ(written.value("last_profile_monitors", nlohmann::json()), nlohmann::json::array({"DUMMY0"}));
    const std::string stored = written["last_profile_monitor_ids"].value("DUMMY0", std::string());
    EXPECT_NE(stored.find("vendor=LMV;product=0101;serial=000003e9"), std::string::npos) << written.dump();

    // The monitor moved to DUMMY2, and another one is on DUMMY0 now.
    set_edid("DUMMY2", MONITOR_ONE);
    set_edid("DUMMY0", MONITOR_TWO);
    Program program(folder_, program_options({"--autostart"}));
    EXPECT_TRUE(wait_until([] { return ramp_of("DUMMY2") == RAMP_A; }, 60s))
        << program.log() << read_file(folder_ / "config.json");
    EXPECT_EQ(ramp_of("DUMMY0"), start0_) << "the other monitor, now on the stored output, is left alone";
    // The record follows the monitor: it is on DUMMY2 now, not on both.
    EXPECT_TRUE(wait_until(
        [&] {
            const nlohmann::json doc = config();
            return doc.is_object() &&
                   doc.value("last_profile_monitors", nlohmann::json()) == nlohmann::json::array({"DUMMY2"});
        },
        10s))
        << read_file(folder_ / "config.json");
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

TEST_F(MonitorIdentityEndToEnd, WithoutEdidsTheDeviceNameStillFindsTheMonitor) {
    {
        Program program(folder_, program_options());
        ASSERT_TRUE(wait_until([] { return !visible_main_windows().empty(); }, 60s)) << program.log();
        ASSERT_EQ(command({"--apply", "A", "--monitor", "3"}), 0);
        ASSERT_EQ(command({"--quit"}), 0);
        EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    }
    ASSERT_EQ(ramp_of("DUMMY2"), start2_);
    const nlohmann::json written = config();
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written["last_profile_monitor_ids"], nlohmann::json({{"DUMMY2", ""}})) << written.dump();
    Program program(folder_, program_options({"--autostart"}));
    EXPECT_TRUE(wait_until([] { return ramp_of("DUMMY2") == RAMP_A; }, 60s)) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
