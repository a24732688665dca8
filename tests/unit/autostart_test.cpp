// The session's autostart entry on Linux: the Exec line's quoting as a table, and the entry made
// and removed under a private home and configuration folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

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
        EXPECT_FALSE(autostart_enabled());
        EXPECT_EQ(enable_autostart("/opt/Lumi vane/lumivane", {"--autostart"}), std::nullopt);
        EXPECT_TRUE(autostart_enabled());
        EXPECT_EQ(entries(folder), 1u);
        // Again: still one.
        EXPECT_EQ(enable_autostart("/opt/Lumi vane/lumivane", {"--autostart"}), std::nullopt);
        EXPECT_EQ(entries(folder), 1u);
        EXPECT_EQ(disable_autostart(), std::nullopt);
        EXPECT_FALSE(autostart_enabled());
        EXPECT_EQ(entries(folder), 0u);
        EXPECT_EQ(disable_autostart(), std::nullopt) << "off when off: nothing to do";
    }
}

TEST_F(AutostartFolder, AFileOfThatNameThatIsNotOursStays) {
    const fs::path folder = home_ / ".config" / "autostart";
    fs::create_directories(folder);
    const std::string theirs = "[Desktop Entry]\nType=Application\nExec=something-else\n";
    std::ofstream(folder / posix::AUTOSTART_FILE) << theirs;
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(disable_autostart(), std::nullopt);
    std::ifstream in(folder / posix::AUTOSTART_FILE);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
}

}  // namespace
}  // namespace lumivane::platform
