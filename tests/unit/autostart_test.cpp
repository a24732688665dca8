// The session's autostart entry on Linux: the Exec line's quoting as a table, the entry made and
// removed under a private home and configuration folder, and the entry started by the two
// launchers that sessions use (GLib's, and systemd's autostart generator) for program paths of
// every awkward kind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/posix/autostart.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, ExecArgumentsAreQuotedAndEscapedAsTheDesktopEntryFormatAsks) {
    struct Case {
        std::string argument;
        bool always_quote;
        std::optional<std::string> written;  // as it stands in the file
    };
    const Case cases[] = {
        {"/usr/bin/lumivane", true, R"("/usr/bin/lumivane")"},
        {"--autostart", false, "--autostart"},
        {"/opt/My Games/lumivane", false, R"("/opt/My Games/lumivane")"},
        {"/home/p/100%/lumivane", true, R"("/home/p/100%%/lumivane")"},
        {"/home/p/%f/lumivane", false, R"(/home/p/%%f/lumivane)"},
        {"/x/$HOME/lumivane", false, R"("/x/\\$HOME/lumivane")"},
        {"/x/\"q\"/lumivane", false, R"("/x/\\"q\\"/lumivane")"},
        {"/x/a`b", false, R"("/x/a\\`b")"},
        {"/x/a\\b", false, R"("/x/a\\\\b")"},
        {"/x/it's", false, R"("/x/it's")"},
        {"/x/夜间/lumivane", false, "/x/夜间/lumivane"},
        {"", false, R"("")"},
        {"/x/a\nb", true, std::nullopt},
        {"/x/a\tb", true, std::nullopt},
        {"/x/a\rb", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(posix::exec_argument(c.argument, c.always_quote), c.written);
    }
}

TEST(Autostart, TheEntryRunsTheProgramQuotedWithItsArgumentsAndIsMarkedAsOurs) {
    const auto entry = posix::autostart_entry("/opt/Lumi vane/lumivane", {"--autostart"});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry->find("\nExec=\"/opt/Lumi vane/lumivane\" --autostart\n"), std::string::npos) << *entry;
    EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry->find(std::string("\n") + posix::AUTOSTART_MARK + "\n"), std::string::npos);
    EXPECT_FALSE(posix::autostart_entry("lumivane", {}).has_value()) << "a relative path never";
    EXPECT_FALSE(posix::autostart_entry("/x/a\nb/lumivane", {}).has_value());
}

// A path that some launcher would not carry is run through the link: the Exec line is then the
// same fixed command whatever the path, and the path is nowhere in the entry.
TEST(Autostart, APathTheLaunchersWouldNotCarryIsRunThroughTheLinkAndStandsNowhereInTheEntry) {
    struct Case {
        const char* program;
        bool through_link;
    };
    const Case cases[] = {
        {"/opt/Lumi vane/lumivane", false}, {"/x/it's \"q\"/lumivane", false}, {"/x/a;b&c|d/lumivane", false},
        {"/x/夜间/lumivane", false},        {"/home/p/100%/lumivane", true},   {"/home/p/%f/lumivane", true},
        {"/x/$HOME/lumivane", true},        {"/x/a`id`b/lumivane", true},      {"/x/a\\b/lumivane", true},
    };
    const std::string fixed =
        std::string("\nExec=/bin/sh -c \"cd && exec ./") + posix::AUTOSTART_LINK + " --autostart\"\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(posix::runs_through_link(c.program), c.through_link);
        const auto entry = posix::autostart_entry(c.program, {"--autostart"});
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->find(fixed) != std::string::npos, c.through_link) << *entry;
        if (c.through_link) {
            EXPECT_EQ(entry->find(std::filesystem::path(c.program).parent_path().string()),
                      std::string::npos);
        }
    }
    // Through the link only plain words follow the command: nothing there is quoted.
    EXPECT_FALSE(posix::autostart_entry("/x/100%/lumivane", {"a b"}).has_value());
    EXPECT_FALSE(posix::autostart_entry("/x/100%/lumivane", {"$x"}).has_value());
    EXPECT_FALSE(posix::autostart_entry("/x/100%/a\nb", {}).has_value());
    EXPECT_TRUE(posix::autostart_entry("/x/100%/lumivane", {"--autostart", "-x=1"}).has_value());
    // And directly no argument that a launcher would change.
    EXPECT_FALSE(posix::autostart_entry("/opt/lumivane", {"100%"}).has_value());
}

// A private home with its own environment, put back afterwards.
class AutostartFolder : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("lumivane-autostart-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(home_);
    }
    // An executable that writes its tag and its arguments, one a line, to the file named by
    // LUMIVANE_PROBE_OUT: which program a launcher ran, and with what.
    static fs::path make_probe(const fs::path& program, const std::string& tag) {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' '" << tag
                               << "' \"$@\" > \"$LUMIVANE_PROBE_OUT\"\n";
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return program;
    }
    static std::size_t entries(const fs::path& folder) {
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path home_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartFolder, OnAndOffUnderTheHomeOrTheConfigFolderGiveExactlyOneEntryThenNone) {
    struct Case {
        const char* what;
        std::optional<std::string> xdg;  // relative to the home; none: unset
        fs::path folder;                 // relative to the home
    };
    const Case cases[] = {
        {"no XDG_CONFIG_HOME", std::nullopt, ".config/autostart"},
        {"XDG_CONFIG_HOME", "elsewhere/config", "elsewhere/config/autostart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.xdg) ::setenv("XDG_CONFIG_HOME", (home_ / *c.xdg).c_str(), 1);
        const fs::path folder = home_ / c.folder;
        EXPECT_EQ(posix::autostart_folder(), folder);
        const fs::path program = make_probe(home_ / "Lumi vane" / "lumivane", "p");
        EXPECT_FALSE(autostart_enabled(program, {"--autostart"}));
        EXPECT_EQ(enable_autostart(program, {"--autostart"}), std::nullopt);
        EXPECT_TRUE(autostart_enabled(program, {"--autostart"}));
        EXPECT_EQ(entries(folder), 1u);
        // Again: still one.
        EXPECT_EQ(enable_autostart(program, {"--autostart"}), std::nullopt);
        EXPECT_EQ(entries(folder), 1u);
        EXPECT_EQ(disable_autostart(), std::nullopt);
        EXPECT_FALSE(autostart_enabled(program, {"--autostart"}));
        EXPECT_EQ(entries(folder), 0u);
        EXPECT_EQ(disable_autostart(), std::nullopt) << "off when off: nothing to do";
    }
}

TEST_F(AutostartFolder, AFileOfThatNameThatIsNotOursStays) {
    const fs::path folder = home_ / ".config" / "autostart";
    fs::create_directories(folder);
    const std::string theirs = "[Desktop Entry]\nType=Application\nExec=something-else\n";
    std::ofstream(folder / posix::AUTOSTART_FILE) << theirs;
    EXPECT_FALSE(autostart_enabled(make_probe(home_ / "lumivane", "p"), {"--autostart"}));
    EXPECT_EQ(disable_autostart(), std::nullopt);
    std::ifstream in(folder / posix::AUTOSTART_FILE);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
}

// The check mark shows what the session will really start: this program, by an entry that the
// launchers run. An entry of another program, of a program that is gone, or one written the way
// the launchers refuse (a "%%" in the program's own word) is no check mark; turning it on then
// writes the entry that works.
TEST_F(AutostartFolder, TheCheckMarkShowsOnlyWhatTheSessionWillStart) {
    const fs::path folder = home_ / ".config" / "autostart";
    const std::vector<std::string> args = {"--autostart"};
    const fs::path plain = make_probe(home_ / "games" / "lumivane", "plain");
    const fs::path percent = make_probe(home_ / "100% games" / "lumivane", "percent");
    const fs::path link = home_ / posix::AUTOSTART_LINK;

    // The earlier form for a path with '%': marked as ours, but no launcher starts it.
    fs::create_directories(folder);
    std::ofstream(folder / posix::AUTOSTART_FILE)
        << "[Desktop Entry]\nType=Application\nName=Lumivane\nExec=\"" << home_.string()
        << "/100%% games/lumivane\" --autostart\n"
        << posix::AUTOSTART_MARK << "\n";
    EXPECT_FALSE(autostart_enabled(percent, args));
    ASSERT_EQ(enable_autostart(percent, args), std::nullopt);
    EXPECT_TRUE(autostart_enabled(percent, args));
    EXPECT_EQ(fs::read_symlink(link), percent);
    // Another program's entry, or other arguments, do not count for this one.
    EXPECT_FALSE(autostart_enabled(plain, args));
    EXPECT_FALSE(autostart_enabled(percent, {}));
    // The link taken away or pointed elsewhere: nothing of ours would start.
    fs::remove(link);
    EXPECT_FALSE(autostart_enabled(percent, args));
    fs::create_symlink(plain, link);
    EXPECT_FALSE(autostart_enabled(percent, args));

    // The program's own path again: the link of the other form goes, the entry runs it directly.
    ASSERT_EQ(enable_autostart(plain, args), std::nullopt);
    EXPECT_TRUE(autostart_enabled(plain, args));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // The program gone (moved, deleted): the entry would start nothing.
    fs::rename(plain, home_ / "games" / "moved");
    EXPECT_FALSE(autostart_enabled(plain, args));
    fs::rename(home_ / "games" / "moved", plain);

    // Off takes the link too, and only a link: a file the user put there stays.
    ASSERT_EQ(enable_autostart(percent, args), std::nullopt);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(disable_autostart(), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(entries(folder), 0u);
    std::ofstream(link) << "mine";
    EXPECT_EQ(disable_autostart(), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(link));
}

// A program's run with an environment of this test's (HOME and the rest) plus `extra`: its exit
// status, or -1.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

// Waits for the probe's report; empty when none came.
std::string probe_report(const fs::path& out) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(out);
        std::string text(std::istreambuf_iterator<char>(in), {});
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// ExecStart of a unit as systemd reads it: words, double quotes, the C escapes it knows, "%%"
// for '%'. None where systemd would read something else than was meant (an escape it does not
// know keeps its backslash, a lone '%' is a specifier).
std::optional<std::vector<std::string>> unit_words(std::string line) {
    if (!line.empty() && line[0] == ':') line.erase(0, 1);  // no environment expansion
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '\\') {
            if (i + 1 == line.size()) return std::nullopt;
            const char next = line[++i];
            if (next != '"' && next != '\\' && next != '\'') return std::nullopt;
            word.push_back(next);
            in_word = true;
        } else if (ch == '%') {
            if (i + 1 == line.size() || line[i + 1] != '%') return std::nullopt;
            word.push_back('%');
            ++i;
            in_word = true;
        } else if (ch == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (ch == ' ' && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word.push_back(ch);
            in_word = true;
        }
    }
    if (quoted) return std::nullopt;
    if (in_word) words.push_back(word);
    return words;
}

// Both launchers start the right program, with --autostart, from folders of every awkward kind;
// none of those names can make a launcher run anything else (the probe of each folder says which
// ran, and a command hidden in a name would leave a file behind).
TEST_F(AutostartFolder, BothLaunchersStartTheRightProgramWhateverItsFolderIsCalled) {
    const char* const GIO = "/usr/bin/gio";
    const char* const GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    if (!executable(GIO) || !executable(GENERATOR))
        GTEST_SKIP() << "needs gio (libglib2.0-bin) and systemd's autostart generator (systemd)";
    const std::string pwned = (home_ / "pwned").string();
    const std::vector<std::string> folders = {
        "Lumi vane",
        "it's \"quoted\"",
        "$HOME and ${PATH}",
        "a`touch " + pwned + "`b",
        "x; touch " + pwned + ";",
        "$(touch " + pwned + ")",
        "夜间 游戏",
        "100% %f %u %%",
        "back\\slash\\n",
        "all 'of' \"them\" $x `y` ; % \\ 夜",
    };
    const fs::path out = home_ / "report";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i]);
        const std::string tag = "program " + std::to_string(i);
        const fs::path program = make_probe(home_ / folders[i] / "lumivane", tag);
        ASSERT_EQ(enable_autostart(program, {"--autostart"}), std::nullopt);
        EXPECT_TRUE(autostart_enabled(program, {"--autostart"}));
        const fs::path entry = home_ / ".config" / "autostart" / posix::AUTOSTART_FILE;
        const std::string expected = tag + "\n--autostart\n";

        fs::remove(out);
        EXPECT_EQ(run_program({GIO, "launch", entry.string()}, {"LUMIVANE_PROBE_OUT=" + out.string()}), 0)
            << "GLib would not load the entry";
        EXPECT_EQ(probe_report(out), expected) << "started by GLib";

        // The generator's unit, its command read as systemd reads it and run as systemd would.
        const fs::path units = home_ / "units";
        fs::remove_all(units);
        fs::create_directories(units);
        ASSERT_EQ(run_program({GENERATOR, units.string(), units.string(), units.string()},
                              {"XDG_CONFIG_HOME=" + (home_ / ".config").string()}),
                  0);
        std::string exec_start;
        for (const auto& unit : fs::directory_iterator(units)) {
            if (!unit.is_regular_file()) continue;
            std::ifstream in(unit.path());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("ExecStart=", 0) == 0) exec_start = line.substr(10);
                EXPECT_NE(line.rfind("WorkingDirectory=", 0), 0u) << line;
            }
        }
        ASSERT_FALSE(exec_start.empty()) << "the generator made no unit of the entry";
        const auto words = unit_words(exec_start);
        ASSERT_TRUE(words.has_value()) << "systemd would misread: " << exec_start;
        fs::remove(out);
        EXPECT_EQ(run_program(*words, {"LUMIVANE_PROBE_OUT=" + out.string()}), 0) << exec_start;
        EXPECT_EQ(probe_report(out), expected) << "started as systemd would: " << exec_start;
        EXPECT_FALSE(fs::exists(pwned));
        EXPECT_EQ(disable_autostart(), std::nullopt);
    }
}

}  // namespace
}  // namespace lumivane::platform
