// The compose cache: a private folder in the user's cache folder, made only there, and the X
// library's input method really writing its compiled table into it (on a private Xvfb, as an
// unprivileged user: the library ignores per-user caches for root).

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/compose_cache.h"
#include "x_test_environment.h"

// Last: its macros (None, Bool) would break the test framework's headers.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using lumivane::platform::compose_cache_folder;
using lumivane::platform::use_compose_cache;

using lumivane::testing::server;

// Google Test owns the registered environment and sets it up before the first test, so the server
// is already running when a test forks a child that asks for its display name.
const auto* const env = ::testing::AddGlobalTestEnvironment(
    new lumivane::testing::XServerEnvironment(lumivane::testing::XServer::Kind::Xvfb));

class ComposeCache : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/lumivane-compose-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every path below dir, relative, sorted: what was made.
    std::string tree() const {
        std::vector<std::string> names;
        // The iterator does not descend into links to folders: a link shows up as one entry, and
        // what lies in its target is listed only under the target's own path. Hence a linked cache
        // folder gives "cache" and "elsewhere/lumivane", but no "cache/lumivane".
        for (const auto& e : fs::recursive_directory_iterator(dir))
            names.push_back(e.path().lexically_relative(dir).string());
        // Directory order is unspecified; sorting makes the result comparable with a fixed string.
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) out += n + "\n";
        return out;
    }

    // Runs `body` in a child process (as "nobody" when this is root), with XCOMPOSECACHE as given
    // (unset for null); what it prints comes back.
    std::string in_child(const char* compose_cache, bool as_root, const std::function<std::string()>& body) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        const passwd* nobody = getpwnam("nobody");
        // as_root matters only when the tests run as root; an ordinary user's child keeps that
        // user's identity either way.
        const bool drop = geteuid() == 0 && !as_root;
        if (drop) {
            if (!nobody) return "no user nobody";
            // Ownership is handed over before the fork, while this process still has the right to
            // do so. It covers what exists now, so a test must create its folders before calling
            // in_child. lchown changes a link itself and not its target.
            for (const auto& e : fs::recursive_directory_iterator(dir))
                if (lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
            // mkdtemp made this folder accessible to its owner alone, so without the change the
            // child could not even enter it.
            if (chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "chown failed";
        }
        // The fork confines the changed identity, environment and locale to the child; later tests
        // in this process see none of it.
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The order matters: groups first, then the group id, then the user id, because a
            // process that has given up root may no longer change its groups. Setting the real,
            // effective and saved ids together leaves no way back to root.
            if (drop && (setgroups(0, nullptr) != 0 ||
                         setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                         setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0))
                _exit(3);
            // No fallback of the library's own (a cache in the home folder) may answer instead.
            setenv("HOME", dir.c_str(), 1);
            if (compose_cache)
                setenv("XCOMPOSECACHE", compose_cache, 1);
            else
                unsetenv("XCOMPOSECACHE");
            const std::string out = body();
            if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
            // _exit skips the exit handlers and stream buffers inherited from the test process,
            // which would otherwise run or be written a second time.
            _exit(0);
        }
        // While the parent holds a write end of its own, the read loop below would never see the
        // end of the data.
        close(fds[1]);
        // The pipe is drained before waiting: a child whose output exceeds the pipe's capacity
        // would block in write while the parent blocked in waitpid.
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A failure is added to the text instead of replacing it, so the caller's exact comparison
        // fails and shows how far the child got. A child killed by a signal counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child failed";
        return out;
    }

    fs::path dir;
};

TEST_F(ComposeCache, TheFolderIsMadeOnlyInsideTheCacheFolderAndOnlyWhenItIsOurs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& cache)> prepare;
        bool usable;
        std::string made;  // the tree below dir afterwards
    };
    const fs::path elsewhere = "elsewhere";
    const Case cases[] = {
        {"fresh cache folder", [](const fs::path& c) { fs::create_directory(c); }, true,
         "cache\ncache/lumivane\ncache/lumivane/compose\n"},
        {"cache folder missing, its parent there", [](const fs::path&) {}, true,
         "cache\ncache/lumivane\ncache/lumivane/compose\n"},
        {"already there, its files kept",
         [](const fs::path& c) {
             fs::create_directories(c / "lumivane" / "compose");
             // The temporary stream is closed at the end of the statement, so the file is complete
             // before the folder is asked for.
             std::ofstream(c / "lumivane" / "compose" / "table") << "x";
         },
         true, "cache\ncache/lumivane\ncache/lumivane/compose\ncache/lumivane/compose/table\n"},
        {"cache folder a link to a folder (another disk)",
         [&](const fs::path& c) {
             fs::create_directory(dir / elsewhere);
             fs::create_directory_symlink(dir / elsewhere, c);
         },
         true, "cache\nelsewhere\nelsewhere/lumivane\nelsewhere/lumivane/compose\n"},
        {"our folder a link elsewhere",
         [&](const fs::path& c) {
             fs::create_directories(c);
             fs::create_directory(dir / elsewhere);
             fs::create_directory_symlink(dir / elsewhere, c / "lumivane");
         },
         false, "cache\ncache/lumivane\nelsewhere\n"},
        {"compose a link elsewhere",
         [&](const fs::path& c) {
             fs::create_directories(c / "lumivane");
             fs::create_directory(dir / elsewhere);
             fs::create_directory_symlink(dir / elsewhere, c / "lumivane" / "compose");
         },
         false, "cache\ncache/lumivane\ncache/lumivane/compose\nelsewhere\n"},
        {"compose a file",
         [](const fs::path& c) {
             fs::create_directories(c / "lumivane");
             std::ofstream(c / "lumivane" / "compose") << "x";
         },
         false, "cache\ncache/lumivane\ncache/lumivane/compose\n"},
        {"cache folder a file", [](const fs::path& c) { std::ofstream(c) << "x"; }, false, "cache\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty dir, as tree() would otherwise list the previous case's
        // entries. remove_all deletes a link without touching its target.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        const fs::path cache = dir / "cache";
        c.prepare(cache);
        const fs::path folder = compose_cache_folder(cache);
        EXPECT_EQ(folder, c.usable ? cache / "lumivane" / "compose" : fs::path());
        EXPECT_EQ(tree(), c.made);
        if (c.usable) {
            struct stat st {};
            // lstat does not follow the last component, so a link named compose would fail the
            // check below, while a linked cache folder earlier in the path is still allowed.
            ASSERT_EQ(lstat((cache / "lumivane" / "compose").c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
    }
    // Its parent missing too, or a relative or empty path: nothing at all.
    for (const fs::path& cache : {dir / "no" / "cache", fs::path("cache"), fs::path()}) {
        SCOPED_TRACE(cache.string());
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        EXPECT_EQ(compose_cache_folder(cache), fs::path());
        EXPECT_EQ(tree(), "");
    }
}

TEST_F(ComposeCache, MadeFoldersAreTheUsersAlone) {
    // The cache folder does not exist yet, so all three levels checked below are made by this
    // call.
    const fs::path folder = compose_cache_folder(dir / "cache");
    ASSERT_FALSE(folder.empty());
    for (const fs::path& p : {folder, folder.parent_path(), dir / "cache"}) {
        struct stat st {};
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        // The mask drops the file type bits, leaving the permissions: 0700 gives group and others
        // nothing.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        EXPECT_EQ(st.st_uid, geteuid()) << p;
    }
}

TEST_F(ComposeCache, AnotherUsersFolderIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directories(dir / "cache" / "lumivane");
    ASSERT_EQ(chown((dir / "cache" / "lumivane").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(compose_cache_folder(dir / "cache"), fs::path());
    // The refusal has to come before anything is created inside the other user's folder.
    EXPECT_FALSE(fs::exists(dir / "cache" / "lumivane" / "compose"));
}

// The variable, and the X library's use of the folder: the input method opened as Tk opens it
// leaves its compiled Compose table in the folder.
std::string open_input_method_and_report(const fs::path& cache) {
    std::ostringstream out;
    // This comes before XOpenIM, so that the variable is in place when the library looks for its
    // cache.
    const fs::path used = use_compose_cache(cache);
    const char* value = std::getenv("XCOMPOSECACHE");
    out << "returned=" << used.string() << "\n";
    out << "XCOMPOSECACHE=" << (value ? value : "(unset)") << "\n";
    // The input method is opened for the current locale, and a program starts in plain "C". The
    // modifiers are set after it because they apply to the locale in force.
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("");
    Display* d = XOpenDisplay(server->display().c_str());
    if (!d) return out.str() + "no display\n";
    XIM im = XOpenIM(d, nullptr, nullptr, nullptr);
    out << "im=" << (im ? "yes" : "no") << "\n";
    if (im) XCloseIM(im);
    XCloseDisplay(d);
    int files = 0;
    // With an error code, a missing cache folder yields an empty iteration and a count of 0
    // instead of an exception; the tests where no folder is made rely on this.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache, ec)) files += e.is_regular_file() ? 1 : 0;
    out << "cache files=" << files << "\n";
    return out.str();
}

TEST_F(ComposeCache, UnsetItPointsAtTheFolderWhichTheInputMethodFills) {
    const fs::path cache = dir / "cache";
    const fs::path folder = cache / "lumivane" / "compose";
    const std::string report = in_child(nullptr, false, [&] { return open_input_method_and_report(cache); });
    EXPECT_EQ(report, "returned=" + folder.string() + "\nXCOMPOSECACHE=" + folder.string() +
                          "\nim=yes\ncache files=1\n");
}

TEST_F(ComposeCache, TheUsersOwnSettingIsLeftAlone) {
    const fs::path cache = dir / "cache";
    const fs::path own = dir / "own";
    // Made before in_child, so that a child that drops root is given this folder too and can write
    // to it.
    fs::create_directory(own);
    const std::string report =
        in_child(own.c_str(), false, [&] { return open_input_method_and_report(cache); });
    EXPECT_EQ(report, "returned=\nXCOMPOSECACHE=" + own.string() + "\nim=yes\ncache files=0\n");
    EXPECT_FALSE(fs::exists(cache));
    // The library wrote to the user's folder instead.
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
}

TEST_F(ComposeCache, RootGetsNoFolderTheLibraryWouldIgnore) {
    if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
    const fs::path cache = dir / "cache";
    // With true the child stays root, and the report must still say "im=yes": the input method
    // opens without a cache.
    const std::string report = in_child(nullptr, true, [&] { return open_input_method_and_report(cache); });
    EXPECT_EQ(report, "returned=\nXCOMPOSECACHE=(unset)\nim=yes\ncache files=0\n");
    EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
