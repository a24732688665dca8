// Keeping ramps applied and giving displays back: the decisions as tables, then the display owner
// and the crash guardian's bookkeeping against the fake platform, whose displays count writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/guardian/crash_guardian.h"
#include "fakes/fake_platform.h"
#include "gamma/displays.h"
#include "gamma/monitor_settings.h"
#include "gamma/ramp_keeping.h"

namespace lumivane {
namespace {

using platform::RampResult;

GammaRamp offset(GammaRamp ramp, int by) {
    for (GammaArray* c : {&ramp.red, &ramp.green, &ramp.blue})
        for (auto& v : *c) v = static_cast<std::uint16_t>(std::clamp(int{v} + by, 0, 65535));
    return ramp;
}

const GammaRamp NEUTRAL = compute_gamma_ramp(MonitorSettings{});
const GammaRamp DARK = compute_gamma_ramp(MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
const GammaRamp WARM = compute_gamma_ramp(MonitorSettings{1.0, 1.0, 1.2, 1.0, 0.8});
const GammaRamp START = compute_gamma_ramp(MonitorSettings{1.0, 1.0, 1.1, 1.1, 1.1});

TEST(KeepApplied, TheFileSpellsThreeValues) {
    for (const KeepApplied mode : {KeepApplied::OverReset, KeepApplied::OverAnything, KeepApplied::Off})
        EXPECT_EQ(keep_applied_from_text(keep_applied_text(mode)), mode);
    for (const char* other : {"", "Always", "on", "true", " reset"})
        EXPECT_EQ(keep_applied_from_text(other), std::nullopt) << other;
}

TEST(KeepApplied, WhoseRampIsInForce) {
    struct Case {
        const char* name;
        GammaRamp in_force;
        std::optional<GammaRamp> own;
        std::uint16_t tolerance;
        RampInForce expected;
    };
    const Case cases[] = {
        {"our ramp", DARK, DARK, 0, RampInForce::Own},
        {"our ramp within the rounding", offset(DARK, 3), DARK, 4, RampInForce::Own},
        {"our ramp beyond the rounding", offset(DARK, 5), DARK, 4, RampInForce::Foreign},
        {"our ramp is the neutral one", NEUTRAL, NEUTRAL, 0, RampInForce::Own},
        {"the start ramp", START, DARK, 0, RampInForce::Start},
        {"the start ramp before any write", START, std::nullopt, 0, RampInForce::Start},
        {"a reset", NEUTRAL, DARK, 0, RampInForce::Neutral},
        {"a reset rounded by a unit", offset(NEUTRAL, 1), DARK, 0, RampInForce::Neutral},
        {"another program's", WARM, DARK, 0, RampInForce::Foreign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_ramp_in_force(c.in_force, c.own, START, c.tolerance), c.expected) << c.name;
}

TEST(KeepApplied, WhenOurRampGoesBack) {
    struct Case {
        KeepApplied mode;
        bool keeping;
        KeepMoment moment;
        RampInForce in_force;
        bool reapply;
    };
    using K = KeepApplied;
    using M = KeepMoment;
    using R = RampInForce;
    const Case cases[] = {
        // The default: over a reset only.
        {K::OverReset, true, M::Idle, R::Neutral, true},
        {K::OverReset, true, M::Idle, R::Start, true},
        {K::OverReset, true, M::Idle, R::Foreign, false},
        {K::OverReset, true, M::Idle, R::Own, false},
        // Always: over anything but our own.
        {K::OverAnything, true, M::Idle, R::Foreign, true},
        {K::OverAnything, true, M::Idle, R::Neutral, true},
        {K::OverAnything, true, M::Idle, R::Own, false},
        // Off: never.
        {K::Off, true, M::Idle, R::Neutral, false},
        {K::Off, true, M::Idle, R::Foreign, false},
        // Nothing of ours stands (never written, or reset by the user): nothing to keep.
        {K::OverAnything, false, M::Idle, R::Foreign, false},
        {K::OverReset, false, M::Idle, R::Neutral, false},
        // A drag and the quit routine are never fought.
        {K::OverAnything, true, M::Dragging, R::Foreign, false},
        {K::OverReset, true, M::Dragging, R::Neutral, false},
        {K::OverAnything, true, M::Quitting, R::Neutral, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(should_reapply(c.mode, c.keeping, c.moment, c.in_force), c.reapply)
            << keep_applied_text(c.mode) << " keeping=" << c.keeping << " moment=" << int(c.moment)
            << " in_force=" << int(c.in_force);
    }
}

TEST(KeepApplied, WhenTheStartRampGoesBackAtTheEnd) {
    EXPECT_TRUE(should_restore(true, RampInForce::Own));
    EXPECT_TRUE(should_restore(true, RampInForce::Neutral));
    EXPECT_TRUE(should_restore(true, std::nullopt));  // unreadable: never leave it dark
    EXPECT_FALSE(should_restore(true, RampInForce::Foreign));
    EXPECT_FALSE(should_restore(true, RampInForce::Start));
    for (const auto in_force : {RampInForce::Own, RampInForce::Neutral, RampInForce::Foreign})
        EXPECT_FALSE(should_restore(false, in_force)) << "never written to";
    EXPECT_FALSE(should_restore(false, std::nullopt));
}

// ---------------------------------------------------------------------------- the display owner

struct RecordingWitness : Displays::Witness {
    std::vector<GuardianMessage> heard;
    void opened(const std::string& d, const GammaRamp& r) override {
        heard.push_back({GuardianMessage::Kind::Opened, d, r});
    }
    void writing(const std::string& d, const GammaRamp& r) override {
        heard.push_back({GuardianMessage::Kind::Writing, d, r});
    }
    void released(const std::string& d) override {
        heard.push_back({GuardianMessage::Kind::Released, d, {}});
    }
};

class KeepingTest : public ::testing::Test {
protected:
    fake::FakePlatform fake;
    Displays displays{fake};
    RecordingWitness witness;
    const MonitorSettings dark{0.5, 1.0, 1.0, 1.0, 1.0};

    void SetUp() override {
        fake.add_display("D1", "A");
        fake.add_display("D2", "B");
        displays.set_witness(&witness);
        displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    }
    std::size_t writes(const char* d) { return fake.display(d).writes.size(); }
};

TEST_F(KeepingTest, OurRampComesBackOverAResetOnlyAndNothingIsWrittenWhileItIsInForce) {
    ASSERT_EQ(displays.apply("D1", dark), RampResult::Applied);
    const auto after_apply = writes("D1");
    for (int look = 0; look < 5; ++look)
        EXPECT_TRUE(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Idle).empty());
    EXPECT_EQ(writes("D1"), after_apply) << "our own ramp in force is never written again";
    EXPECT_EQ(writes("D2"), 0u) << "a display we never wrote to is never looked after";

    // The system resets the display: our ramp is back after one look, with one write.
    fake.display("D1").ramp = NEUTRAL;
    const auto put_back = displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle);
    ASSERT_EQ(put_back.size(), 1u);
    EXPECT_EQ(put_back[0], (std::pair<std::string, RampResult>{"D1", RampResult::Applied}));
    EXPECT_EQ(fake.display("D1").ramp, DARK);
    EXPECT_EQ(writes("D1"), after_apply + 1);

    // Another program's ramp stays by default, is taken back with "always", never with "off".
    fake.display("D1").ramp = WARM;
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle).empty());
    EXPECT_TRUE(displays.keep_applied(KeepApplied::Off, KeepMoment::Idle).empty());
    EXPECT_EQ(fake.display("D1").ramp, WARM);
    EXPECT_EQ(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Idle).size(), 1u);
    EXPECT_EQ(fake.display("D1").ramp, DARK);

    // After the user's reset nothing of ours stands: a reset by the system is left as it is.
    displays.reset("D1");
    fake.display("D1").ramp = NEUTRAL;
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Idle).empty());
}

TEST_F(KeepingTest, AnotherProgramsRampIsToldOnceAndUntilOurNextWrite) {
    std::vector<std::pair<std::string, bool>> heard;
    displays.on_other_ramp([&](const std::string& d, bool shown) { heard.emplace_back(d, shown); });
    // Each way of ours to write a display again.
    struct Write {
        const char* what;
        std::function<void()> write;
    };
    const Write writes_of_ours[] = {
        {"a profile or a button", [&] { displays.apply("D1", dark); }},
        {"a slider",
         [&] {
             displays.store_settings("D1", MonitorSettings{0.7, 1.0, 1.0, 1.0, 1.0});
             displays.send_settings("D1");
         }},
        {"a reset", [&] { displays.reset("D1"); }},
        {"the copy to all", [&] { displays.apply_to_all(dark); }},
    };
    for (const KeepApplied mode : {KeepApplied::OverReset, KeepApplied::Off}) {
        for (const Write& w : writes_of_ours) {
            SCOPED_TRACE(std::string(keep_applied_text(mode)) + ", then " + w.what);
            ASSERT_EQ(displays.apply("D1", dark), RampResult::Applied);
            ASSERT_EQ(displays.apply("D2", dark), RampResult::Applied);
            heard.clear();
            fake.display("D1").ramp = WARM;
            const auto before = writes("D1");
            for (int look = 0; look < 3; ++look)
                EXPECT_TRUE(displays.keep_applied(mode, KeepMoment::Idle).empty());
            EXPECT_EQ(fake.display("D1").ramp, WARM) << "left alone";
            EXPECT_EQ(writes("D1"), before);
            EXPECT_TRUE(displays.shows_other_ramp("D1"));
            EXPECT_FALSE(displays.shows_other_ramp("D2")) << "our own ramp is in force there";
            EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"D1", true}}))
                << "once, not per look";
            w.write();
            EXPECT_FALSE(displays.shows_other_ramp("D1"));
            EXPECT_EQ(heard.back(), (std::pair<std::string, bool>{"D1", false}));
            EXPECT_EQ(heard.size(), 2u);
            displays.collect_answers();
        }
    }
}

TEST_F(KeepingTest, AnotherProgramsRampGoneByItselfOrPutBackIsNoLongerTold) {
    ASSERT_EQ(displays.apply("D1", dark), RampResult::Applied);
    // Never while a drag of ours is on its way, nor during the quit routine.
    fake.display("D1").ramp = WARM;
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverReset, KeepMoment::Quitting).empty());
    EXPECT_FALSE(displays.shows_other_ramp("D1"));

    // The other program gives our ramp back (a game that ends): the look says so.
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle).empty());
    ASSERT_TRUE(displays.shows_other_ramp("D1"));
    fake.display("D1").ramp = DARK;
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle).empty());
    EXPECT_FALSE(displays.shows_other_ramp("D1"));

    // "always" puts ours back: nothing to tell.
    fake.display("D1").ramp = WARM;
    EXPECT_EQ(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Idle).size(), 1u);
    EXPECT_FALSE(displays.shows_other_ramp("D1"));

    // A display that goes is not told of; back, it gets its settings anew.
    fake.display("D1").ramp = WARM;
    displays.keep_applied(KeepApplied::Off, KeepMoment::Idle);
    ASSERT_TRUE(displays.shows_other_ramp("D1"));
    fake.display("D1").active = false;
    displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    EXPECT_FALSE(displays.shows_other_ramp("D1"));

    // Nothing of ours stands after the user's reset: another program's ramp is the screen's own.
    ASSERT_EQ(displays.apply("D2", dark), RampResult::Applied);
    displays.reset("D2");
    fake.display("D2").ramp = WARM;
    displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle);
    EXPECT_FALSE(displays.shows_other_ramp("D2"));
}

TEST_F(KeepingTest, ARampOnItsWayIsNeverFought) {
    auto& d = fake.display("D1");
    d.hold_answers = true;
    displays.store_settings("D1", dark);
    ASSERT_TRUE(displays.send_settings("D1"));
    ASSERT_TRUE(displays.writing());
    d.ramp = WARM;
    const auto before = writes("D1");
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Idle).empty());
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverAnything, KeepMoment::Quitting).empty());
    EXPECT_EQ(writes("D1"), before);
}

TEST_F(KeepingTest, TheEndGivesBackOnlyWhatIsStillOurs) {
    fake.add_display("D3", "C");
    displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    const GammaRamp start1 = fake.display("D1").ramp, start3 = fake.display("D3").ramp;
    displays.apply("D1", dark);  // stays ours
    displays.apply("D2", dark);  // then another program's ramp
    displays.apply("D3", dark);  // then reset by the system
    fake.display("D2").ramp = WARM;
    fake.display("D3").ramp = NEUTRAL;
    fake.add_display("D4", "D");  // never written: another program's ramp there stays
    displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    fake.display("D4").ramp = WARM;

    displays.restore_start_ramps();
    EXPECT_EQ(fake.display("D1").ramp, start1);
    EXPECT_EQ(fake.display("D2").ramp, WARM);
    EXPECT_EQ(fake.display("D3").ramp, start3);
    EXPECT_EQ(fake.display("D4").ramp, WARM);
    EXPECT_EQ(writes("D4"), 0u);
}

TEST_F(KeepingTest, TheListFollowsTheSystemAndADisplayThatComesBackGetsItsSettings) {
    const GammaRamp start2 = fake.display("D2").ramp;
    ASSERT_EQ(displays.apply("D2", dark), RampResult::Applied);

    // D2 is switched off: unlisted, its start ramp back where it was shown, its settings kept.
    fake.display("D2").active = false;
    auto changes = displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    ASSERT_EQ(changes.removed.size(), 1u);
    EXPECT_EQ(changes.removed[0].device_name, "D2");
    EXPECT_EQ(fake.display("D2").ramp, start2);
    EXPECT_EQ(fake.display("D2").open_count, 0);
    EXPECT_EQ(displays.controlled(), std::vector<std::string>{"D1"});
    EXPECT_EQ(displays.settings("D2"), dark);

    // A new display comes, listed in enumeration order, at the defaults.
    fake.add_display("D0", "Z");
    changes = displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    ASSERT_EQ(changes.added.size(), 1u);
    EXPECT_EQ(changes.added[0].device_name, "D0");
    EXPECT_EQ(displays.settings("D0"), MonitorSettings{});

    // D2 is lit again (the system left its ramp at the start): its settings are put back, and
    // its start ramp is the one it had at first, not what it shows now.
    fake.display("D2").ramp = NEUTRAL;
    fake.display("D2").active = true;
    changes = displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    ASSERT_EQ(changes.returned.size(), 1u);
    ASSERT_EQ(changes.reapplied.size(), 1u);
    EXPECT_EQ(changes.reapplied[0].second, RampResult::Applied);
    EXPECT_EQ(fake.display("D2").ramp, DARK);
    std::vector<std::string> order;
    for (const auto& m : displays.monitors()) order.push_back(m.device_name);
    EXPECT_EQ(order, (std::vector<std::string>{"D1", "D2", "D0"}));
    displays.restore_start_ramps();
    EXPECT_EQ(fake.display("D2").ramp, start2);

    // With "off" a returning display keeps whatever it shows.
    Displays other(fake);
    other.update(enumerate_monitors(fake), KeepApplied::Off);
    other.apply("D1", dark);
    fake.display("D1").active = false;
    other.update(enumerate_monitors(fake), KeepApplied::Off);
    fake.display("D1").active = true;
    fake.display("D1").ramp = NEUTRAL;
    EXPECT_TRUE(other.update(enumerate_monitors(fake), KeepApplied::Off).reapplied.empty());
    EXPECT_EQ(fake.display("D1").ramp, NEUTRAL);
}

TEST_F(KeepingTest, TheWitnessHearsEachOpeningEachWriteBeforeItAndEachRelease) {
    ASSERT_EQ(witness.heard.size(), 2u);
    EXPECT_EQ(witness.heard[0].kind, GuardianMessage::Kind::Opened);
    EXPECT_EQ(witness.heard[0].ramp, fake.display("D1").ramp);
    witness.heard.clear();
    displays.apply("D1", dark);
    ASSERT_EQ(witness.heard.size(), 1u);
    EXPECT_EQ(witness.heard[0], (GuardianMessage{GuardianMessage::Kind::Writing, "D1", DARK}));
    fake.display("D1").active = false;
    displays.update(enumerate_monitors(fake), KeepApplied::OverReset);
    ASSERT_EQ(witness.heard.size(), 3u);  // the start ramp's write, then the release
    EXPECT_EQ(witness.heard[2].kind, GuardianMessage::Kind::Released);

    // A new guardian hears what it needs: every open display's start ramp and our ramp on it.
    RecordingWitness fresh;
    displays.apply("D2", dark);
    displays.replay(fresh);
    ASSERT_EQ(fresh.heard.size(), 2u);
    EXPECT_EQ(fresh.heard[0].kind, GuardianMessage::Kind::Opened);
    EXPECT_EQ(fresh.heard[1], (GuardianMessage{GuardianMessage::Kind::Writing, "D2", DARK}));
}

// ---------------------------------------------------------------------------- the guardian

TEST(GuardianMessages, RoundTripAndRefuseAnythingElse) {
    const GuardianMessage messages[] = {
        {GuardianMessage::Kind::Opened, "DUMMY0", START},
        {GuardianMessage::Kind::Writing, "1:HDMI-1", DARK},
        {GuardianMessage::Kind::Released, "\\\\.\\DISPLAY2", {}},
    };
    for (const auto& m : messages) EXPECT_EQ(decode_guardian_message(encode_guardian_message(m)), m);
    const std::string good = encode_guardian_message(messages[0]);
    const std::string bad[] = {"",
                               "O",
                               "X\x01\x00"
                               "D",
                               good.substr(0, good.size() - 1),
                               good + "x",
                               std::string("O\x00\x00", 3) + std::string(1536, '\0')};
    for (const auto& b : bad) EXPECT_EQ(decode_guardian_message(b), std::nullopt) << b.size();
}

// The bytes on the wire, as the guardian of another build reads them: the letter, the name's
// length low byte first, the name, then red, green and blue, each entry low byte first.
TEST(GuardianMessages, TheWireFormIsFixed) {
    GammaRamp ramp{};
    ramp.red[0] = 0x1234;
    ramp.red[255] = 0xABCD;
    ramp.green[1] = 0x00FF;
    ramp.blue[255] = 0xFF01;
    const std::string bytes = encode_guardian_message({GuardianMessage::Kind::Writing, "D1", ramp});
    ASSERT_EQ(bytes.size(), 3u + 2u + 1536u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("W\x02\x00"
                                              "D1",
                                              5));
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[5 + i]); };
    EXPECT_EQ(at(0), 0x34);
    EXPECT_EQ(at(1), 0x12);
    EXPECT_EQ(at(510), 0xCD);
    EXPECT_EQ(at(511), 0xAB);
    EXPECT_EQ(at(512 + 2), 0xFF);
    EXPECT_EQ(at(512 + 3), 0x00);
    EXPECT_EQ(at(1534), 0x01);
    EXPECT_EQ(at(1535), 0xFF);
    EXPECT_EQ(std::count(bytes.begin() + 5, bytes.end(), '\0'), 1536 - 7);
}

TEST(GuardianMessages, TheGuardianGivesBackOnlyWhatIsStillOurs) {
    fake::FakePlatform fake;
    struct Case {
        const char* device;
        bool written;
        GammaRamp in_force_at_the_end;
        bool given_back;
    };
    const Case cases[] = {
        {"OURS", true, DARK, true},
        {"RESET", true, NEUTRAL, true},
        {"FOREIGN", true, WARM, false},
        {"UNTOUCHED", false, WARM, false},
    };
    GuardedDisplays guarded(fake);
    for (const Case& c : cases) {
        fake.add_display(c.device, "").ramp = START;
        guarded.take({GuardianMessage::Kind::Opened, c.device, START});
        if (c.written) guarded.take({GuardianMessage::Kind::Writing, c.device, DARK});
        fake.display(c.device).ramp = c.in_force_at_the_end;
    }
    fake.add_display("LET_GO", "").ramp = START;
    guarded.take({GuardianMessage::Kind::Opened, "LET_GO", START});
    guarded.take({GuardianMessage::Kind::Writing, "LET_GO", DARK});
    guarded.take({GuardianMessage::Kind::Released, "LET_GO", {}});
    fake.display("LET_GO").ramp = DARK;

    EXPECT_EQ(guarded.restore(), 2);
    for (const Case& c : cases)
        EXPECT_EQ(fake.display(c.device).ramp, c.given_back ? START : c.in_force_at_the_end) << c.device;
    EXPECT_EQ(fake.display("LET_GO").ramp, DARK);
}

}  // namespace
}  // namespace lumivane
