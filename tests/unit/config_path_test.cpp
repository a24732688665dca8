// Where config.json lives: beside a build or unpacked copy, in the user's folder for an
// installed one.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "config/config.h"

namespace fs = std::filesystem;

namespace lumivane {
namespace {

class ConfigLocation : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("lumivane-config-path-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(exe_dir());
        fs::create_directories(user_dir());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path exe_dir() const { return root_ / "app"; }
    fs::path user_dir() const { return root_ / "home" / ".config"; }
    static void touch(const fs::path& p) { std::ofstream(p) << "{}"; }

    fs::path root_;
};

TEST_F(ConfigLocation, BesideTheExecutableUnlessInstalled) {
    struct Case {
        const char* what;
        bool installed;
        bool config_beside;
        bool user_folder;
        bool expect_beside;
    };
    const Case cases[] = {
        {"a build folder that takes files", false, false, true, true},
        {"a build folder with its config.json", false, true, true, true},
        {"an installed copy", true, false, true, false},
        {"an installed copy with a stray config.json beside it", true, true, true, false},
        {"an installed copy of a user with no settings folder", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(exe_dir() / INSTALLED_MARKER);
        fs::remove(exe_dir() / "config.json");
        fs::remove_all(user_dir() / "lumivane");
        if (c.installed) touch(exe_dir() / INSTALLED_MARKER);
        if (c.config_beside) touch(exe_dir() / "config.json");

        const fs::path chosen = choose_config_path(exe_dir(), c.user_folder ? user_dir() : fs::path{});
        if (c.expect_beside) {
            EXPECT_EQ(chosen, exe_dir() / "config.json");
        } else {
            EXPECT_EQ(chosen, user_dir() / "lumivane" / "config.json");
            // Made at once, so that the first save (and the folder's lock) finds it.
            EXPECT_TRUE(fs::is_directory(user_dir() / "lumivane"));
        }
    }
}

TEST_F(ConfigLocation, AFolderThatTakesNoFilesSendsTheFileToTheUser) {
    // A missing folder stands for one that takes no files: even root cannot create files in it.
    const fs::path gone = root_ / "not-there";
    EXPECT_EQ(choose_config_path(gone, user_dir()), user_dir() / "lumivane" / "config.json");
}

// A folder that holds a config.json but takes no files (left by one run with more rights, such as
// an elevated one in a system folder): the user's folder is used, starting from that copy; the
// copy stays, and a user's own file, once there, is not overwritten by it.
TEST_F(ConfigLocation, AConfigInAFolderThatTakesNoFilesIsCarriedToTheUsersFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder that takes no files from its user needs root to set up";
    constexpr uid_t USER = 4242;
    fs::permissions(root_, fs::perms::all);
    std::ofstream(exe_dir() / "config.json") << "beside";
    ASSERT_EQ(::chmod(exe_dir().c_str(), 0755), 0);  // root's; the user may read, not write
    ASSERT_EQ(::chown(user_dir().c_str(), USER, USER), 0);
    ASSERT_EQ(::chown((root_ / "home").c_str(), USER, USER), 0);
    const fs::path own = user_dir() / "lumivane" / "config.json";
    auto choose_as_user = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(USER) != 0 || ::setuid(USER) != 0) ::_exit(100);
            ::_exit(choose_config_path(exe_dir(), user_dir()) == own ? 0 : 1);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(choose_as_user(), 0);
    std::string text;
    std::getline(std::ifstream(own), text);
    EXPECT_EQ(text, "beside");
    std::getline(std::ifstream(exe_dir() / "config.json"), text);
    EXPECT_EQ(text, "beside");
    // Later starts keep the user's own file.
    std::ofstream(own) << "mine";
    ASSERT_EQ(choose_as_user(), 0);
    std::getline(std::ifstream(own), text);
    EXPECT_EQ(text, "mine");
    // Root, who may write there, stays beside the executable.
    EXPECT_EQ(choose_config_path(exe_dir(), user_dir()), exe_dir() / "config.json");
}

}  // namespace
}  // namespace lumivane
