// Following the foreground program without a system: which keys name which windows, the
// decision table of entering and leaving, and the follower's debounce and snapshots against a
// recording host and a hand-driven clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/programs/follow_rules.h"
#include "app/programs/program_follower.h"
#include "app/programs/program_match.h"

namespace lumivane {
namespace {

using platform::ForegroundWindow;
using Kind = ForegroundWindow::Kind;

// Sets kind and path alone. The builders below add the other fields, so each row of the table
// shows which field a key was matched by.
ForegroundWindow exe(std::string path) {
    ForegroundWindow w;
    w.kind = Kind::Program;
    w.executable = std::move(path);
    return w;
}

// ---------------------------------------------------------------------------- matching

struct MatchCase {
    // Printed together with the key when a row fails, so it has to tell the row apart from its
    // neighbours.
    const char* what;
    const char* key;
    ForegroundWindow window;
    bool matches;
};

ForegroundWindow elden() { return exe(R"(C:\Games\ELDEN RING\Game\eldenring.exe)"); }
// The executable is only the loader; the game's own path is the first word of the command line, a
// Z: path with backslashes although the loader's path has slashes. Finding Hades.exe therefore
// means splitting at either separator.
ForegroundWindow proton() {
    ForegroundWindow w = exe("/home/p/.steam/steam/steamapps/common/Proton 9.0/files/bin/wine64-preloader");
    w.command_line = {R"(Z:\home\p\Games\Hades\x64\Hades.exe)", "-nosteam"};
    w.class_instance = "steam_app_1145360";
    w.class_name = "steam_app_1145360";
    return w;
}
// Here the first command-line word is the loader again and the .exe comes second, with its
// extension in capitals. The key "tiny.exe" could also be met by the class instance, but the
// full-path row can only be met by that second word.
ForegroundWindow plain_wine() {
    ForegroundWindow w = exe("/usr/lib/wine/wine64");
    w.command_line = {"/usr/lib/wine/wine64", "/home/p/games/Tiny Game/tiny.EXE"};
    w.class_instance = "tiny.exe";
    w.class_name = "Wine";
    return w;
}
// No executable path at all: the process name is the one thing left to match or to suggest.
ForegroundWindow refused_path() {
    ForegroundWindow w;
    w.kind = Kind::Program;
    w.process_name = "ProtectedGame.exe";
    return w;
}
// The command line carries words that are not a .exe, so "-name" must not match. The class
// instance differs from the file name, which lets the rows test the two apart.
ForegroundWindow x_program() {
    ForegroundWindow w = exe("/usr/bin/xlogo");
    w.command_line = {"xlogo", "-name", "steam_app_123"};
    w.class_instance = "steam_app_123";
    w.class_name = "XLogo";
    return w;
}

// The near misses pin down whole-name comparison. "elden" is a prefix of the name,
// "eldenring.exe.bak" extends it, and "steam_app_114536" is the real class less its last digit.
// "eldenring.dll" shows that a key's own extension counts: were it stripped from both sides, the
// stems would be equal.
const MatchCase MATCH_CASES[] = {
    {"file name", "eldenring.exe", elden(), true},
    {"file name without extension", "eldenring", elden(), true},
    {"any case", "EldenRing.EXE", elden(), true},
    {"full path, any case", R"(c:\games\elden ring\game\ELDENRING.exe)", elden(), true},
    {"full path with the other separator", "C:/Games/ELDEN RING/Game/eldenring.exe", elden(), true},
    {"a folder of the path is not the program", "Game", elden(), false},
    {"part of the name is not the program", "elden", elden(), false},
    {"a longer name is not the program", "eldenring.exe.bak", elden(), false},
    {"another extension is not the program", "eldenring.dll", elden(), false},
    {"empty key", "", elden(), false},
    {"Proton: the window's class", "steam_app_1145360", proton(), true},
    {"Proton: the .exe on the command line", "hades.exe", proton(), true},
    {"Proton: the .exe's stem", "Hades", proton(), true},
    {"Proton: the loader itself", "wine64-preloader", proton(), true},
    {"Proton: another steam app", "steam_app_114536", proton(), false},
    {"a word that is no .exe does not count", "-nosteam", proton(), false},
    {"plain Wine: the .exe's file name, any case", "tiny.exe", plain_wine(), true},
    {"plain Wine: the .exe's full path", "/home/p/games/Tiny Game/tiny.exe", plain_wine(), true},
    {"plain Wine: the .exe's stem", "tiny", plain_wine(), true},
    {"path refused: the process name", "protectedgame.exe", refused_path(), true},
    {"path refused: its stem", "ProtectedGame", refused_path(), true},
    {"X11: WM_CLASS instance", "steam_app_123", x_program(), true},
    {"X11: WM_CLASS class", "xlogo", x_program(), true},
    {"X11: a command-line word that is no .exe", "-name", x_program(), false},
};

TEST(ProgramKeys, MatchTheWindowsProgramByNamePathClassOrWineExe) {
    for (const MatchCase& c : MATCH_CASES) {
        // EXPECT rather than ASSERT, so one wrong row does not hide those after it.
        EXPECT_EQ(program_key_matches(c.key, c.window), c.matches) << c.what << ": " << c.key;
    }
}

TEST(ProgramKeys, TheFirstBindingInOrderThatNamesTheProgramIsTaken) {
    // The Proton window answers to both the second and the third key. The second wins by its place
    // in the list, so reordering these bindings changes the expected profile.
    const ProgramMap bindings = {{"notepad", "A"}, {"steam_app_1145360", "B"}, {"hades", "C"}};
    const auto found = binding_for(bindings, proton());
    // ASSERT ends the test here when nothing was found; the lines below dereference the result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, "steam_app_1145360");
    EXPECT_EQ(found->second, "B");
    EXPECT_FALSE(binding_for(bindings, elden()));
}

TEST(ProgramKeys, TheDialogOffersTheWinExeThenTheFileName) {
    // The .exe from the command line goes before the loader's file name, since wine64-preloader
    // would name every game run through that loader. Its case is kept as it stands, "Hades.exe".
    EXPECT_EQ(suggested_program_key(proton()), "Hades.exe");
    EXPECT_EQ(suggested_program_key(elden()), "eldenring.exe");
    EXPECT_EQ(suggested_program_key(refused_path()), "ProtectedGame.exe");
    EXPECT_EQ(suggested_program_key(x_program()), "xlogo");
    // A leading dot starts the name and not an extension; cutting there would leave an empty stem.
    EXPECT_EQ(file_stem(".bashrc"), ".bashrc");
    EXPECT_EQ(trim_program_key("  game.exe \t"), "game.exe");
}

// ---------------------------------------------------------------------------- decision table

struct StepCase {
    const char* what;
    // Empty when nothing is followed; otherwise the key and monitor the seen window is compared
    // with.
    std::optional<Followed> followed;
    Seen seen;
    // Two flags, first leave, then enter. Going to an unbound program is {true, false}, going to
    // another bound one {true, true}, and {} means stay as it is.
    FollowStep step;
};

const Followed A_ON_0{"a", "DUMMY0"};

// Key and monitor both count: "a" seen on DUMMY2 while followed on DUMMY0 is a leave and an enter.
// A bound window with an empty monitor changes nothing, even when its key "b" differs from the
// followed "a", because there is no display to enter.
const StepCase STEP_CASES[] = {
    {"nothing followed, a bound program comes",
     std::nullopt,
     {SeenKind::Bound, "a", "DUMMY2"},
     {false, true}},
    {"nothing followed, a bound window on no monitor", std::nullopt, {SeenKind::Bound, "a", ""}, {}},
    {"nothing followed, another program", std::nullopt, {SeenKind::Unbound, "", ""}, {}},
    {"nothing followed, the desktop", std::nullopt, {SeenKind::Neutral, "", ""}, {}},
    {"nothing followed, a close", std::nullopt, {SeenKind::Closed, "", ""}, {}},
    {"the same program on its monitor", A_ON_0, {SeenKind::Bound, "a", "DUMMY0"}, {}},
    {"the same program moved to another monitor", A_ON_0, {SeenKind::Bound, "a", "DUMMY2"}, {true, true}},
    {"another bound program", A_ON_0, {SeenKind::Bound, "b", "DUMMY0"}, {true, true}},
    {"a bound window on no monitor", A_ON_0, {SeenKind::Bound, "b", ""}, {}},
    {"another program", A_ON_0, {SeenKind::Unbound, "", ""}, {true, false}},
    {"our window, the shell, the desktop", A_ON_0, {SeenKind::Neutral, "", ""}, {}},
    {"the program's window went", A_ON_0, {SeenKind::Closed, "", ""}, {true, false}},
};

TEST(FollowRules, EnterLeaveAndStay) {
    for (const StepCase& c : STEP_CASES) {
        EXPECT_EQ(decide_follow(c.followed, c.seen), c.step) << c.what;
    }
}

TEST(FollowRules, TheSnapshotHoldsOurSettingsOnlyWhereTheyStand) {
    const MonitorSettings dim{0.5, 1.0, 1.0, 1.0, 1.0};
    // The flag says whether the settings are the ones standing on the monitor. With false they are
    // dropped, and the snapshot's empty settings mean the start ramp.
    EXPECT_EQ(snapshot_of(true, dim).settings, dim);
    EXPECT_FALSE(snapshot_of(false, dim).settings) << "not ours: the start ramp comes back";
}

// ---------------------------------------------------------------------------- the follower

class HandTimers : public ProgramFollower::Timers {
public:
    // Ids count up from 1, so 0 is not handed out. The due time is absolute on the hand clock:
    // after(250) called at 100 falls due at 350.
    std::uint64_t after(int ms, std::function<void()> fn) override {
        timers_[++next_] = {now_ + ms, std::move(fn)};
        return next_;
    }
    // Erasing an id that has already run or was not given out does nothing, so a late cancel is
    // harmless.
    void cancel(std::uint64_t id) override { timers_.erase(id); }
    // Moves the clock on, running what falls due.
    void pass(int ms) {
        // Fixed before any callback runs, because now_ moves inside the loop.
        const int until = now_ + ms;
        for (;;) {
            // Searched afresh each round, since the callback just run may have added or cancelled
            // timers. The strict comparison leaves timers due at the same moment in the order they
            // were set, as the map is sorted by id.
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.first <= until &&
                    (due == timers_.end() || it->second.first < due->second.first))
                    due = it;
            if (due == timers_.end()) break;
            // The clock stands at the timer's own due time while it runs. In a pass(300) from 0, a
            // callback due at 250 that sets another for 40 ms gets it due at 290, still within
            // this pass.
            now_ = due->second.first;
            // Taken out of the map before the call, so the callback can set or cancel timers
            // freely and is no longer counted by waiting().
            auto fn = std::move(due->second.second);
            timers_.erase(due);
            fn();
        }
        // Time passes in full even if nothing fell due, so several short passes add up.
        now_ = until;
    }
    std::size_t waiting() const { return timers_.size(); }

private:
    int now_ = 0;
    std::uint64_t next_ = 0;
    // Id to due time and callback.
    std::map<std::uint64_t, std::pair<int, std::function<void()>>> timers_;
};

// The displays as settings per device; "start" stands for a device showing its start ramp.
class RecordingHost : public ProgramHost {
public:
    ProgramMap bindings;
    std::map<std::string, MonitorSettings> profiles;
    std::map<std::string, std::optional<MonitorSettings>> standing;  // none: start ramp
    std::vector<std::string> log;                                    // what was done, in order
    std::vector<std::string> said;
    std::vector<std::string> shown;  // what the indicator was asked to show, and where
    // The text apply_program_profile() hands back as a refusal; empty means the profile was
    // accepted.
    std::optional<std::string> refuse;

    ProgramMap program_bindings() override { return bindings; }
    bool profile_exists(const std::string& p) override { return profiles.count(p) > 0; }
    // The lookup creates an empty entry for a device not seen before, which reads as its start
    // ramp.
    std::optional<MonitorSettings> settings_standing(const std::string& d) override { return standing[d]; }
    std::optional<std::string> apply_program_profile(const std::string& p, const std::string& d,
                                                     const std::string&) override {
        // Logged before the lookup below. at() throws for an unknown profile, so a follower that
        // skipped the profile_exists() check would fail the test. The settings are stored even
        // when a refusal is returned.
        log.push_back("apply " + p + " " + d);
        standing[d] = profiles.at(p);
        return refuse;
    }
    void restore_snapshot(const std::string& d, const MonitorSnapshot& s) override {
        log.push_back("restore " + d);
        // Empty settings in the snapshot put the device back to its start ramp.
        standing[d] = s.settings;
    }
    // The brackets make a label distinguishable from the bare device name in the expected
    // messages.
    std::string monitor_label(const std::string& d) override { return "[" + d + "]"; }
    void announce(const std::string& text, StatusLevel) override { said.push_back(text); }
    void show_switch(const std::string& d, const std::string& text) override {
        shown.push_back(d + " " + text);
    }
};

// The handle is what window_closed() is later compared with, so different windows need different
// numbers.
ForegroundWindow window_of(std::string exe_path, platform::WindowHandle handle, std::string monitor) {
    ForegroundWindow w = exe(std::move(exe_path));
    w.window = handle;
    w.monitor = std::move(monitor);
    return w;
}

// Handle 99 belongs to no other window in these tests, and no monitor is set.
ForegroundWindow neutral(Kind kind) {
    ForegroundWindow w;
    w.kind = kind;
    w.window = 99;
    return w;
}

// The three differ in their first value, so a comparison tells which one stands on a monitor.
const MonitorSettings PROFILE_A{1.5, 1.0, 1.0, 1.0, 1.0};
const MonitorSettings PROFILE_B{0.6, 1.0, 1.0, 1.0, 1.0};
const MonitorSettings USER_DIM{0.8, 1.2, 1.0, 1.0, 1.0};

class Follower : public ::testing::Test {
protected:
    Follower() {
        // One key is a stem and the other a file name; the editor below is bound to neither.
        host.bindings = {{"game", "A"}, {"other.exe", "B"}};
        host.profiles = {{"A", PROFILE_A}, {"B", PROFILE_B}};
    }
    // Timers and host are declared before the follower, which is built on them and, members being
    // destroyed in reverse, goes first.
    HandTimers timers;
    RecordingHost host;
    ProgramFollower follower{host, timers};
    // All three share DUMMY2, so switching between them tests the program alone and not a change
    // of monitor.
    const ForegroundWindow game = window_of("/opt/game/game.exe", 1, "DUMMY2");
    const ForegroundWindow other = window_of("/opt/other/other.exe", 2, "DUMMY2");
    const ForegroundWindow editor = window_of("/usr/bin/editor", 3, "DUMMY2");
};

TEST_F(Follower, AppliesOnlyOnceTheWindowStayedInFront) {
    follower.foreground_changed(game);
    // One millisecond short of the wait must do nothing, and the next one must apply. The 300 ms
    // passes in the other tests rely on SETTLE_MS being no longer than that.
    timers.pass(ProgramFollower::SETTLE_MS - 1);
    EXPECT_TRUE(host.log.empty());
    timers.pass(1);
    EXPECT_EQ(host.log, std::vector<std::string>{"apply A DUMMY2"});
    ASSERT_EQ(host.said.size(), 1u);
    // The message names the file, game.exe, not the binding's key "game".
    EXPECT_EQ(host.said[0], "检测到 game.exe，已应用方案 'A'  [DUMMY2]");
    EXPECT_EQ(host.shown, std::vector<std::string>{"DUMMY2 A"});
    ASSERT_TRUE(follower.followed());
    EXPECT_EQ(follower.followed()->monitor, "DUMMY2");
}

TEST_F(Follower, AltTabPassingOverWindowsDoesNothing) {
    // In a game, tabbing over the editor and another bound program back to the game.
    follower.foreground_changed(game);
    timers.pass(300);
    // Drops the "apply" of entering the game, so anything logged from here on comes from the
    // tabbing.
    host.log.clear();
    for (const ForegroundWindow* w : {&editor, &other, &editor, &game}) {
        follower.foreground_changed(*w);
        // Each window is left before it has settled, so each change starts the wait anew. Only the
        // last one, the game, settles, and it is already followed.
        timers.pass(80);
    }
    timers.pass(1000);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(host.log.empty()) << host.log.front();
    // And from the desktop over the game to the editor: the game is never entered.
    follower.foreground_changed(editor);
    timers.pass(300);
    // Drops the "restore" of leaving the game for the editor, which was a real leave.
    host.log.clear();
    follower.foreground_changed(game);
    timers.pass(100);
    follower.foreground_changed(editor);
    timers.pass(1000);
    EXPECT_TRUE(host.log.empty()) << host.log.front();
}

TEST_F(Follower, LeavingGivesBackTheSnapshotWhateverThePlayerChangedMeanwhile) {
    host.standing["DUMMY2"] = USER_DIM;  // the user's own settings stood before the game
    follower.foreground_changed(game);
    timers.pass(300);
    // A slider moved during the game: the snapshot still wins on leaving.
    host.standing["DUMMY2"] = MonitorSettings{0.3, 1.0, 1.0, 1.0, 1.0};
    follower.foreground_changed(editor);
    timers.pass(300);
    EXPECT_EQ(host.log, (std::vector<std::string>{"apply A DUMMY2", "restore DUMMY2"}));
    // The snapshot was taken on entering, when USER_DIM stood, so neither profile A nor the 0.3
    // set meanwhile comes back.
    EXPECT_EQ(host.standing["DUMMY2"], USER_DIM);
    EXPECT_EQ(host.said.back(), "已离开 game.exe，已恢复之前的设置");
    EXPECT_EQ(host.shown, (std::vector<std::string>{"DUMMY2 A", "DUMMY2 已恢复之前的设置"}));
    EXPECT_FALSE(follower.followed());
}

TEST_F(Follower, AMonitorNeverWrittenGetsItsStartRampBack) {
    follower.foreground_changed(game);
    timers.pass(300);
    follower.foreground_changed(editor);
    timers.pass(300);
    // Nothing stood on the monitor at the start, so the snapshot is empty, and restoring it clears
    // the profile A settings applied in between.
    EXPECT_EQ(host.standing["DUMMY2"], std::nullopt);
}

TEST_F(Follower, OwnWindowsTheShellAndTheDesktopAreNotLeaving) {
    follower.foreground_changed(game);
    timers.pass(300);
    for (Kind k : {Kind::Own, Kind::Shell, Kind::Nobody}) {
        follower.foreground_changed(neutral(k));
        // Long enough for each neutral window to settle, so it is truly decided on and not merely
        // passed over.
        timers.pass(1000);
    }
    EXPECT_EQ(host.log, std::vector<std::string>{"apply A DUMMY2"});
    ASSERT_TRUE(follower.followed());
    // Back to the game from our window: nothing again.
    follower.foreground_changed(game);
    timers.pass(1000);
    EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(Follower, TheGamesWindowClosingRestoresAlsoBehindOurWindow) {
    follower.foreground_changed(game);
    timers.pass(300);
    follower.foreground_changed(neutral(Kind::Own));
    timers.pass(300);
    follower.window_closed(42);  // some other window: nothing
    timers.pass(1000);
    EXPECT_EQ(host.log.size(), 1u);
    follower.window_closed(game.window);
    // A close waits out the settle time too, which leaves room for another window of the program
    // to come forward, as the next test does.
    timers.pass(ProgramFollower::SETTLE_MS);
    EXPECT_EQ(host.log, (std::vector<std::string>{"apply A DUMMY2", "restore DUMMY2"}));
}

TEST_F(Follower, AnotherWindowOfTheSameProgramKeepsItFollowed) {
    follower.foreground_changed(game);
    timers.pass(300);
    ForegroundWindow second = game;
    second.window = 7;
    follower.window_closed(game.window);
    // Comes before the close has settled and takes its place. Same key and same monitor, so the
    // decision is to stay.
    follower.foreground_changed(second);
    timers.pass(1000);
    EXPECT_EQ(host.log.size(), 1u) << "the game still has a window in front";
    // From now on the second window's end is the game's end.
    follower.window_closed(7);
    timers.pass(300);
    EXPECT_EQ(host.log.back(), "restore DUMMY2");
}

TEST_F(Follower, SwitchingGamesRestoresBeforeTheNextSnapshot) {
    host.standing["DUMMY2"] = USER_DIM;
    follower.foreground_changed(game);
    timers.pass(300);
    follower.foreground_changed(other);
    timers.pass(300);
    // The order matters: a snapshot for B taken before the restore would hold A's settings, and
    // leaving B would then bring back 1.5 instead of the user's 0.8.
    EXPECT_EQ(host.log, (std::vector<std::string>{"apply A DUMMY2", "restore DUMMY2", "apply B DUMMY2"}));
    follower.foreground_changed(editor);
    timers.pass(300);
    EXPECT_EQ(host.standing["DUMMY2"], USER_DIM) << "the second snapshot is the user's, not A's";
}

TEST_F(Follower, TheGameMovedToAnotherMonitorLeavesTheFirst) {
    follower.foreground_changed(game);
    timers.pass(300);
    ForegroundWindow moved = game;
    // Handle and program are unchanged; the monitor alone makes this a leave of DUMMY2 and an
    // enter of DUMMY0.
    moved.monitor = "DUMMY0";
    follower.foreground_changed(moved);
    timers.pass(300);
    EXPECT_EQ(host.log, (std::vector<std::string>{"apply A DUMMY2", "restore DUMMY2", "apply A DUMMY0"}));
}

TEST_F(Follower, AMissingProfileDoesNothingAndIsSaidOnce) {
    host.bindings = {{"game", "Gone"}};
    // Three rounds of coming and going, so a message given on each entry would show up three
    // times.
    for (int i = 0; i < 3; ++i) {
        follower.foreground_changed(game);
        timers.pass(300);
        follower.foreground_changed(editor);
        timers.pass(300);
    }
    // No "restore" either: a program whose profile is missing is not entered, so there is nothing
    // to leave.
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.said, std::vector<std::string>{"程序 game 绑定的方案 'Gone' 不存在"});
}

TEST_F(Follower, ARefusedRampIsSaidAndTheMonitorStillComesBack) {
    host.refuse = "显示器拒绝了该设置";
    follower.foreground_changed(game);
    timers.pass(300);
    // The host's refusal text replaces the "applied" part of the message.
    EXPECT_EQ(host.said.back(), "检测到 game.exe，显示器拒绝了该设置");
    follower.foreground_changed(editor);
    timers.pass(300);
    // A refusal does not undo the entering: the snapshot is kept and given back on leaving.
    EXPECT_EQ(host.log.back(), "restore DUMMY2");
}

TEST_F(Follower, StoppedItDecidesNothingMore) {
    follower.foreground_changed(game);
    timers.pass(300);
    follower.foreground_changed(editor);
    follower.stop();
    // The leave for the editor was still waiting; stop() has to cancel it, not just ignore it when
    // it falls due.
    EXPECT_EQ(timers.waiting(), 0u);
    follower.foreground_changed(other);
    timers.pass(1000);
    // Stopping does not restore by itself: the log ends with the profile applied.
    EXPECT_EQ(host.log, std::vector<std::string>{"apply A DUMMY2"});
}

TEST_F(Follower, UnfollowableIsSaidOnce) {
    follower.unfollowable();
    follower.unfollowable();
    // The second call is swallowed, so a caller may report it repeatedly.
    EXPECT_EQ(host.said.size(), 1u);
}

}  // namespace
}  // namespace lumivane
