/*
 * Checks how a tracker reconciles key presses seen by a keyboard hook with the system's own hotkey
 * messages, so that one press is reported once even if its message is late or never comes. Tests
 * write a scenario as timed steps; run feeds them to the tracker on an invented clock and turns
 * the reports into a short string to compare. The tracker keeps modifiers, held presses and
 * registrations between calls, so a test that calls run repeatedly must carry its times and key
 * releases forward. The last test calls the tracker directly, because it compares exact deadlines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_codes.h"
#include "platform/hook_presses.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t F9 = 0x78, F10 = 0x79, A = 0x41;
// Both the generic and the left/right codes are needed: the modifier tests feed each form and
// expect the same match.
constexpr std::uint32_t SHIFT = 0x10, CONTROL = 0x11, LSHIFT = 0xA0, RSHIFT = 0xA1, LCONTROL = 0xA2,
                        RCONTROL = 0xA3, LMENU = 0xA4, LWIN = 0x5B;

// One thing that happens to the tracker, at a time in milliseconds from the start.
struct Step {
    enum Kind { Down, Up, Message, Poll } kind;
    // Counted from run's fixed start, not from the previous step or call, so a second run on the
    // same tracker must continue with later times.
    int at_ms;
    std::uint32_t arg;  // the key (Down, Up) or the registration id (Message)
};
Step down(int at, std::uint32_t vk) { return {Step::Down, at, vk}; }
Step up(int at, std::uint32_t vk) { return {Step::Up, at, vk}; }
// The id shares the field that holds key codes, so it is cast here and cast back in run.
Step message(int at, int id) { return {Step::Message, at, static_cast<std::uint32_t>(id)}; }
Step poll(int at) { return {Step::Poll, at, 0}; }
// A press and release of key with the modifier keys around it, starting at `at`.
std::vector<Step> press(int at, std::vector<std::uint32_t> mods, std::uint32_t vk) {
    // Modifiers go down before the key because a combination is matched against what is held when
    // the key goes down. With Ctrl, Shift and F9 this gives six steps: three downs at `at`, then
    // three ups one millisecond later.
    std::vector<Step> steps;
    for (auto m : mods) steps.push_back(down(at, m));
    steps.push_back(down(at, vk));
    steps.push_back(up(at + 1, vk));
    for (auto m : mods) steps.push_back(up(at + 1, m));
    return steps;
}
// Lets a scenario be written as presses joined with loose steps; the left side is taken by value,
// so it can be extended and returned.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the steps; what is reported, in order: "M<id>" for a system message passed on,
// "H<id>" for a held press reported in its place. Swallowed messages leave no trace.
std::string run(HookPresses& presses, const std::vector<Step>& steps) {
    // A constant base instead of the real clock: results don't depend on how fast the test runs,
    // and successive calls share one time line.
    const auto start = HookPresses::TimePoint{} + 1h;
    std::string out;
    for (const auto& s : steps) {
        const auto now = start + std::chrono::milliseconds(s.at_ms);
        switch (s.kind) {
            case Step::Down:
            case Step::Up:
                presses.key(s.arg, s.kind == Step::Down, now);
                break;
            // A false return means the tracker has already accounted for this press, so the
            // message is dropped from the output.
            case Step::Message:
                if (presses.system_message(static_cast<int>(s.arg), now))
                    out += "M" + std::to_string(s.arg) + " ";
                break;
            // Held presses come out only here, and one poll drains all that are due; a scenario
            // without a poll leaves them waiting inside the tracker.
            case Step::Poll:
                while (auto id = presses.take_due(now)) out += "H" + std::to_string(*id) + " ";
                break;
        }
    }
    if (!out.empty()) out.pop_back();
    return out;
}

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string reported;
};

// Ctrl+Shift+F9 as id 7 (one press per hold), F10 alone as id 8 (repeats count), Ctrl+A as 9.
HookPresses registered() {
    HookPresses presses;
    presses.add(7, MOD_CTRL | MOD_SHIFT | MOD_NOREPEAT, F9);
    presses.add(8, 0, F10);
    presses.add(9, MOD_CTRL | MOD_NOREPEAT, A);
    return presses;
}

// GoogleTest builds a new fixture for each test, so state carries over between run calls within a
// test but not between tests.
class HookPressesTest : public ::testing::Test {
protected:
    HookPresses presses = registered();
};

// Messages are matched by id: in the last case the one at 12 ms settles Ctrl+A, while F10 stays
// held until the poll at 95. In the case before it, the message at 3 settles the first F9, and the
// press at 20 goes out by the poll at 100.
TEST(HookPresses, EveryPressIsReportedOnceWhetherTheSystemsMessageComesOrNot) {
    const std::vector<Case> cases = {
        {"the message within the wait reports the press",
         press(0, {LCONTROL, LSHIFT}, F9) + std::vector{message(5, 7), poll(200)}, "M7"},
        {"no message: the held press goes out once its wait is over",
         press(0, {LCONTROL, LSHIFT}, F9) + std::vector{poll(79), poll(80), poll(500)}, "H7"},
        {"a message after the held press went out is not a second press",
         press(0, {LCONTROL, LSHIFT}, F9) + std::vector{poll(100), message(300, 7), poll(400)}, "H7"},
        {"a message long after that is a press of its own",
         press(0, {LCONTROL, LSHIFT}, F9) + std::vector{poll(100), message(1200, 7)}, "H7 M7"},
        {"a message before the hook's press reports it; the hook's press is not held",
         std::vector{message(0, 7)} + press(2, {LCONTROL, LSHIFT}, F9) + std::vector{poll(500)}, "M7"},
        {"a message the hook never saw a press for is passed on", {message(0, 7), poll(500)}, "M7"},
        {"two presses, a message for the first only",
         press(0, {LCONTROL, LSHIFT}, F9) + std::vector{message(3, 7)} + press(20, {LCONTROL, LSHIFT}, F9) +
             std::vector{poll(60), poll(100)},
         "M7 H7"},
        {"two combinations held at once go out in the order pressed",
         press(0, {}, F10) + press(10, {RCONTROL}, A) + std::vector{message(12, 9), poll(95)}, "M9 H8"},
    };
    for (const auto& c : cases) {
        // A new tracker per case, so that a held or recently reported press can't affect the next
        // row.
        HookPresses fresh = registered();
        EXPECT_EQ(run(fresh, c.steps), c.reported) << c.what;
    }
}

TEST(HookPresses, OnlyExactlyTheRegisteredModifiersMakeAPress) {
    const std::vector<Case> cases = {
        {"left keys", press(0, {LCONTROL, LSHIFT}, F9), "H7"},
        {"right keys", press(0, {RCONTROL, RSHIFT}, F9), "H7"},
        {"generic codes, as injected input carries them", press(0, {CONTROL, SHIFT}, F9), "H7"},
        {"one modifier missing", press(0, {LCONTROL}, F9), ""},
        {"one modifier too many", press(0, {LCONTROL, LSHIFT, LMENU}, F9), ""},
        {"the Windows key too many", press(0, {LCONTROL, LSHIFT, LWIN}, F9), ""},
        {"both shift keys are still Shift", press(0, {LCONTROL, LSHIFT, RSHIFT}, F9), "H7"},
        {"a key of no combination", press(0, {LCONTROL, LSHIFT}, 0x77), ""},
        {"modifiers let go before the key",
         {down(0, LCONTROL), down(0, LSHIFT), up(1, LSHIFT), up(1, LCONTROL), down(2, F9)},
         ""},
        {"no modifiers for a combination without any", press(0, {}, F10), "H8"},
        {"Ctrl held for F10 alone", press(0, {LCONTROL}, F10), ""},
    };
    for (const auto& c : cases) {
        HookPresses fresh = registered();
        // The added poll comes long after the wait has ended, so a press still being held can't be
        // mistaken for no press.
        EXPECT_EQ(run(fresh, c.steps + std::vector{poll(1000)}), c.reported) << c.what;
    }
}

TEST_F(HookPressesTest, AutoRepeatIsOnePressPerHoldOnlyWithNoRepeat) {
    // Auto-repeat: downs of a held key without an up between them.
    const auto repeats = [](std::uint32_t vk) {
        // Ctrl and Shift are never released here, which is why the next run can press F9 alone and
        // still match id 7.
        return std::vector{down(0, LCONTROL), down(0, LSHIFT), down(0, vk),
                           down(30, vk),      down(60, vk),    poll(1000)};
    };
    EXPECT_EQ(run(presses, repeats(F9)), "H7") << "MOD_NOREPEAT: the repeats are one press";
    // Let go and press again: a new hold, a new press.
    EXPECT_EQ(run(presses, {up(2000, F9), down(2010, F9), poll(3000)}), "H7");
    // The modifiers must be released first, since F10 is registered without any. The downs at
    // 4000, 4030 and 4060 are then held separately and drained by one poll.
    EXPECT_EQ(run(presses, {up(4000, F9), up(4000, LCONTROL), up(4000, LSHIFT), down(4000, F10),
                            down(4030, F10), down(4060, F10), poll(5000)}),
              "H8 H8 H8")
        << "without MOD_NOREPEAT every repeat is a press, as the system reports them";
}

// The downs at 0 and 30 match nothing without Ctrl. The repeat at 60 is the first match and gives
// H9; the one at 90 is suppressed, so the once-per-hold rule counts from the first match, not the
// first down.
TEST_F(HookPressesTest, AModifierAddedDuringAHoldMakesThePressOnTheNextRepeat) {
    EXPECT_EQ(
        run(presses, {down(0, A), down(30, A), down(40, LCONTROL), down(60, A), down(90, A), poll(1000)}),
        "H9");
}

TEST_F(HookPressesTest, ARemovedCombinationReportsNothingMoreNotEvenAHeldPress) {
    // No poll follows, so the press is still held when its combination is removed below.
    EXPECT_EQ(run(presses, press(0, {LCONTROL, LSHIFT}, F9)), "");
    presses.remove(7);
    EXPECT_EQ(
        run(presses, std::vector{poll(500)} + press(600, {LCONTROL, LSHIFT}, F9) + std::vector{poll(900)}),
        "");
    presses.add(17, MOD_CTRL | MOD_SHIFT, F9);
    EXPECT_EQ(run(presses, press(1000, {LCONTROL, LSHIFT}, F9) + std::vector{poll(1100)}), "H17")
        << "registered again";
}

TEST_F(HookPressesTest, AMissedReleaseIsPutRightFromTheSystemsView) {
    // Ctrl went down and its release was never seen (the secure desktop had the keyboard).
    run(presses, {down(0, LCONTROL)});
    EXPECT_EQ(presses.modifiers(), MOD_CTRL);
    presses.sync_modifiers([](std::uint32_t) { return false; });
    EXPECT_EQ(presses.modifiers(), 0u);
    // With Ctrl still counted as down, F10 would not match, because id 8 wants no modifiers.
    EXPECT_EQ(run(presses, press(10, {}, F10) + std::vector{poll(500)}), "H8");
    // A modifier the hook never saw go down (held before the hook came) is taken from the system.
    presses.sync_modifiers([](std::uint32_t vk) { return vk == RCONTROL || vk == LSHIFT; });
    // The callback is asked about left and right codes, and either side is enough to set the
    // modifier.
    EXPECT_EQ(presses.modifiers(), MOD_CTRL | MOD_SHIFT);
    EXPECT_EQ(run(presses, {down(1000, F9), up(1001, F9), poll(1500)}), "H7");
}

TEST_F(HookPressesTest, TheNextDeadlineIsTheOldestHeldPresssEnd) {
    const auto start = HookPresses::TimePoint{} + 1h;
    EXPECT_FALSE(presses.next_deadline());
    presses.key(F10, true, start);
    presses.key(F10, false, start + 1ms);
    presses.key(F10, true, start + 20ms);
    ASSERT_TRUE(presses.next_deadline());
    EXPECT_EQ(*presses.next_deadline(), start + HookPresses::HOTKEY_WAIT);
    // A press is due at exactly its deadline, not just after it; taking it makes the press from 20
    // ms the oldest.
    EXPECT_EQ(presses.take_due(start + HookPresses::HOTKEY_WAIT), 8);
    ASSERT_TRUE(presses.next_deadline());
    EXPECT_EQ(*presses.next_deadline(), start + 20ms + HookPresses::HOTKEY_WAIT);
    // The first press has already gone out, yet this message isn't swallowed as its late echo: it
    // settles the second press, which is still held, and so clears the deadline.
    EXPECT_TRUE(presses.system_message(8, start + 85ms)) << "the second press's own message";
    EXPECT_FALSE(presses.next_deadline()) << "nothing held any more";
}

}  // namespace
}  // namespace lumivane::platform
