// HDR and wide colour (Auto Color Management): the system takes a ramp and does not use it. Which
// pipeline a display is in comes from two queries of the display configuration (here a fake of
// them); a display outside the standard one never counts a write as applied, and the owner
// follows the user turning HDR on and off.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gamma/displays.h"
#include "gamma/monitor_gamma_controller.h"
#include "platform/advanced_color.h"

namespace lumivane {
namespace {

using platform::ActiveColorMode;
using platform::ColorPipeline;
using platform::LegacyAdvancedColor;
using platform::RampResult;

// The display configuration: active paths by source name, each with the newer answer (none: the
// system refuses it, as before Windows 11 24H2) and the older one (none: refused too). Counts the
// questions, so that a test sees which answer was asked for.
struct FakeQueries : platform::ColorQueries {
    struct Path {
        std::string source;
        std::optional<ActiveColorMode> mode;
        std::optional<LegacyAdvancedColor> legacy;
    };
    bool readable = true;
    std::vector<Path> paths;
    int newer_asked = 0;
    int older_asked = 0;

    std::optional<std::vector<std::string>> active_paths() override {
        if (!readable) return std::nullopt;
        std::vector<std::string> names;
        for (const Path& p : paths) names.push_back(p.source);
        return names;
    }
    std::optional<ActiveColorMode> color_mode(std::size_t path) override {
        ++newer_asked;
        return paths.at(path).mode;
    }
    std::optional<LegacyAdvancedColor> legacy_color(std::size_t path) override {
        ++older_asked;
        return paths.at(path).legacy;
    }
};

constexpr LegacyAdvancedColor LEGACY_OFF{false, false, false};
constexpr LegacyAdvancedColor LEGACY_HDR{true, false, false};
constexpr LegacyAdvancedColor LEGACY_ACM{true, true, false};
constexpr LegacyAdvancedColor LEGACY_FORCED_OFF{true, false, true};

TEST(DisplayPipeline, EachAnswerOfOnePath) {
    const struct {
        const char* what;
        std::optional<ActiveColorMode> mode;
        std::optional<LegacyAdvancedColor> legacy;
        ColorPipeline expected;
        bool older_asked;
    } cases[] = {
        {"HDR", ActiveColorMode::Hdr, LEGACY_HDR, ColorPipeline::Hdr, false},
        {"WCG (Auto Color Management on SDR)", ActiveColorMode::Wcg, LEGACY_HDR, ColorPipeline::WideColor,
         false},
        {"SDR", ActiveColorMode::Sdr, LEGACY_HDR, ColorPipeline::Standard, false},
        // The newer answer decides where there is one: the older calls both modes "enabled".
        {"newer refused, older HDR", std::nullopt, LEGACY_HDR, ColorPipeline::Hdr, true},
        {"newer refused, older wide colour enforced", std::nullopt, LEGACY_ACM, ColorPipeline::WideColor,
         true},
        {"newer refused, older off", std::nullopt, LEGACY_OFF, ColorPipeline::Standard, true},
        {"newer refused, older forced off", std::nullopt, LEGACY_FORCED_OFF, ColorPipeline::Standard, true},
        {"both refused (Windows 7, 8)", std::nullopt, std::nullopt, ColorPipeline::Standard, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeQueries q;
        q.paths = {{"\\\\.\\DISPLAY1", std::nullopt, std::nullopt}, {"\\\\.\\DISPLAY2", c.mode, c.legacy}};
        EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\DISPLAY2"), c.expected);
        EXPECT_EQ(q.newer_asked, 1);  // only the path of the display asked about
        EXPECT_EQ(q.older_asked, c.older_asked ? 1 : 0);
    }
}

TEST(DisplayPipeline, APathIsFoundByItsSourceNameOrNotAtAll) {
    FakeQueries q;
    q.paths = {{"\\\\.\\DISPLAY1", ActiveColorMode::Sdr, std::nullopt},
               {"\\\\.\\DISPLAY3", ActiveColorMode::Hdr, std::nullopt}};
    // Windows names compare without case.
    EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\display3"), ColorPipeline::Hdr);
    // No path for the device (dark, or gone since the list was made): nothing asked of any path.
    q.newer_asked = 0;
    EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\DISPLAY2"), ColorPipeline::Standard);
    EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\DISPLAY"), ColorPipeline::Standard);
    EXPECT_EQ(q.newer_asked, 0);
    // A configuration that cannot be read tells nothing.
    q.readable = false;
    EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\DISPLAY3"), ColorPipeline::Standard);
    // A path whose source has no name is nobody's.
    q.readable = true;
    q.paths = {{"", ActiveColorMode::Hdr, std::nullopt}};
    EXPECT_EQ(platform::display_pipeline(q, ""), ColorPipeline::Standard);
}

TEST(DisplayPipeline, ADuplicatedSourceTakesItsFarthestTarget) {
    // One source on two monitors shares one ramp: one of them in HDR means the ramp is not used
    // there, whichever order the system lists them in.
    for (const bool hdr_first : {true, false}) {
        SCOPED_TRACE(hdr_first);
        FakeQueries q;
        const FakeQueries::Path sdr{"\\\\.\\DISPLAY1", ActiveColorMode::Sdr, std::nullopt};
        const FakeQueries::Path hdr{"\\\\.\\DISPLAY1", ActiveColorMode::Hdr, std::nullopt};
        const FakeQueries::Path wcg{"\\\\.\\DISPLAY1", std::nullopt, LEGACY_ACM};
        q.paths = hdr_first ? std::vector{hdr, wcg, sdr} : std::vector{sdr, wcg, hdr};
        EXPECT_EQ(platform::display_pipeline(q, "\\\\.\\DISPLAY1"), ColorPipeline::Hdr);
    }
}

// ------------------------------------------------------------ what a write comes to

TEST(ColorManagedWrites, NoWriteCountsAsAppliedOutsideTheStandardPipeline) {
    for (const ColorPipeline pipeline : {ColorPipeline::Hdr, ColorPipeline::WideColor}) {
        SCOPED_TRACE(static_cast<int>(pipeline));
        fake::FakePlatform fake;
        auto& d = fake.add_display("D1", "");
        fake.set_color_pipeline("D1", pipeline);
        MonitorGammaController c(fake, "D1");
        EXPECT_EQ(c.color_pipeline(), pipeline);
        // The system takes it and reads it back as written; the screen shows none of it.
        EXPECT_EQ(c.set_gamma(0.8), RampResult::ColorManaged);
        EXPECT_EQ(d.ramp,
                  compute_gamma_ramp(0.8, 1.0, 1.0, 1.0, 1.0));  // still written: shown once HDR is off
        EXPECT_TRUE(c.keeping());
        c.send_gamma(MonitorSettings{0.9, 1.0, 1.0, 1.0, 1.0});
        EXPECT_EQ(c.take_answer(), RampResult::ColorManaged);
        // Also an answer not read back (newer settings wait behind it).
        d.hold_answers = true;
        c.send_gamma(MonitorSettings{0.6, 1.0, 1.0, 1.0, 1.0});
        c.send_gamma(MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
        d.hold_answers = false;
        EXPECT_EQ(c.take_answer(), RampResult::ColorManaged);
        EXPECT_EQ(c.take_answer(), RampResult::ColorManaged);
        // A refusal keeps its own reason.
        d.refuses_ramps = true;
        EXPECT_EQ(c.set_gamma(0.7), RampResult::Rejected);
    }
}

TEST(ColorManagedWrites, ALimitIsNotSearchedWhereNoRampIsUsed) {
    // A system that limits ramps and ignores one in HDR: no weaker version is tried, since none
    // of them would show either.
    fake::FakePlatform fake;
    auto& d = fake.add_display("D1", "");
    fake.set_gamma_limit(platform::GammaLimit::Standing);
    fake.set_color_pipeline("D1", ColorPipeline::Hdr);
    MonitorGammaController c(fake, "D1");
    d.ignores_ramps = true;
    const std::size_t writes = d.writes.size();
    EXPECT_EQ(c.set_gamma(0.1), RampResult::ColorManaged);
    EXPECT_EQ(d.writes.size(), writes + 1);
    EXPECT_EQ(c.strength_percent(), 100);
}

TEST(ColorManagedWrites, TheOwnerFollowsHdrTurnedOnAndOff) {
    fake::FakePlatform fake;
    fake.add_display("D1", "A");
    fake.add_display("D2", "B");
    Displays displays(fake);
    const auto found = enumerate_monitors(fake);
    for (const auto& info : found) displays.add(info);
    EXPECT_TRUE(displays.update(found, KeepApplied::OverReset).empty());

    // HDR on for D2 only: the next look says so, once, and D2's writes are no longer "applied".
    fake.set_color_pipeline("D2", ColorPipeline::Hdr);
    Displays::Changes on = displays.update(found, KeepApplied::OverReset);
    ASSERT_EQ(on.recoloured.size(), 1u);
    EXPECT_EQ(on.recoloured[0].first.device_name, "D2");
    EXPECT_EQ(on.recoloured[0].second, ColorPipeline::Hdr);
    EXPECT_FALSE(on.empty());  // the drop-down is shown anew for its mark
    EXPECT_EQ(displays.color_pipeline("D2"), ColorPipeline::Hdr);
    EXPECT_EQ(displays.color_pipeline("D1"), ColorPipeline::Standard);
    EXPECT_EQ(displays.apply("D2", MonitorSettings{0.7, 1.0, 1.0, 1.0, 1.0}), RampResult::ColorManaged);
    EXPECT_EQ(displays.apply("D1", MonitorSettings{0.7, 1.0, 1.0, 1.0, 1.0}), RampResult::Applied);
    EXPECT_TRUE(displays.update(found, KeepApplied::OverReset).empty());

    // Off again: said once, and writes are judged as before.
    fake.set_color_pipeline("D2", ColorPipeline::Standard);
    Displays::Changes off = displays.update(found, KeepApplied::OverReset);
    ASSERT_EQ(off.recoloured.size(), 1u);
    EXPECT_EQ(off.recoloured[0].second, ColorPipeline::Standard);
    EXPECT_EQ(displays.apply("D2", MonitorSettings{0.8, 1.0, 1.0, 1.0, 1.0}), RampResult::Applied);

    // A display that comes back in HDR is asked as it opens: no change to tell, but marked.
    fake.display("D1").active = false;
    EXPECT_EQ(displays.update(enumerate_monitors(fake), KeepApplied::OverReset).removed.size(), 1u);
    fake.set_color_pipeline("D1", ColorPipeline::WideColor);
    fake.display("D1").active = true;
    Displays::Changes back = displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    EXPECT_EQ(back.returned.size(), 1u);
    EXPECT_TRUE(back.recoloured.empty());
    EXPECT_EQ(displays.color_pipeline("D1"), ColorPipeline::WideColor);
}

}  // namespace
}  // namespace lumivane
