// The crash guardian, end to end: the built program and its guardian on a private Xorg with the
// dummy driver. DUMMY0 is darkened through the window (a drag on the brightness slider), then the
// program is ended in one way after another; the ramp is read back with ramp_probe (plain
// xcb-randr, none of our code). Whatever ends it, DUMMY0 has its start ramp back within a second;
// after a clean quit the guardian writes nothing, so a ramp another client sets afterwards stays.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gamma/monitor_settings.h"
#include "x11_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using lumivane::testing::probe;
using lumivane::testing::server;
using lumivane::testing::wait_until;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(false));

GammaRamp ramp_of(const std::string& output) { return probe(*server, "get", output).as_ramp(); }

// Processes whose executable is `exe` (the guardian of one copy of the program).
std::vector<pid_t> processes_of(const fs::path& exe) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && target == exe) found.push_back(std::stoi(name));
    }
    return found;
}

// A copy of the program, its guardian and its resources in a scratch folder, running on the server.
class Program {
public:
    explicit Program(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        fs::copy_file(LUMIVANE_PROGRAM, folder_ / "lumivane", fs::copy_options::overwrite_existing);
        fs::copy_file(LUMIVANE_GUARDIAN, guardian(), fs::copy_options::overwrite_existing);
        fs::copy(LUMIVANE_RESOURCES, folder_ / "resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string exe = (folder_ / "lumivane").string();
        const std::string log = (folder_ / "program.log").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (v.substr(0, 13) != "ASAN_OPTIONS=") env_text.emplace_back(v);
        }
        // A crash takes the system's default action, as in a build without the sanitizers.
        env_text.emplace_back("ASAN_OPTIONS=handle_segv=0");
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    fs::path guardian() const { return folder_ / "lumivane-guardian"; }
    std::string log() const {
        std::ifstream in(folder_ / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits for the end; the raw wait status, or -1 when it did not end in time.
    int wait_status(std::chrono::milliseconds timeout = 20s) {
        int status = 0;
        pid_t done = 0;
        wait_until([&] { return (done = waitpid(pid_, &status, WNOHANG)) == pid_; }, timeout);
        if (done != pid_) return -1;
        pid_ = -1;
        return status;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

std::vector<long> visible_main_windows() {
    std::istringstream in(server->output_of({"xdotool", "search", "--onlyvisible", "--name", "^Korvath"}));
    std::vector<long> ids;
    for (long id; in >> id;) ids.push_back(id);
    return ids;
}

struct Win {
    long id = 0;
    int w = 0, h = 0, x = 0, y = 0;
};

// The brightness slider: the topmost canvas 28 pixels high of a slider's width.
Win brightness_slider(long main_window) {
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(main_window), "-tree"});
    static const std::regex line(
        R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    Win best;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        const Win w{std::stol(m[1], nullptr, 16), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                    std::stoi(m[5])};
        if (w.h == 28 && w.w >= 150 && w.w <= 420 && (best.id == 0 || w.y < best.y)) best = w;
    }
    return best;
}

// Starts the program, darkens DUMMY0 through the window and returns the main window's id.
long start_and_darken(Program& program, const GammaRamp& start0) {
    std::vector<long> found;
    EXPECT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    if (found.empty()) return 0;
    Win slider;
    EXPECT_TRUE(wait_until([&] { return (slider = brightness_slider(found.front())).id != 0; }, 10s));
    if (slider.id == 0) return 0;
    // From the middle (neutral) far to the left: a dark ramp.
    const std::string y = std::to_string(slider.y + slider.h / 2);
    const int from = slider.x + slider.w / 2, to = slider.x + 30;
    EXPECT_EQ(
        server->run({"xdotool", "mousemove", std::to_string(from), y, "mousedown", "1", "mousemove",
                     std::to_string((from + to) / 2), y, "mousemove", std::to_string(to), y, "mouseup", "1"}),
        0);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") != start0; }, 5s)) << "the drag changed nothing";
    return found.front();
}

struct CrashCase {
    const char* name;
    void (*end)(Program& program, long window);
    bool (*status_ok)(int wait_status);
};

const CrashCase CRASHES[] = {
    {"kill -9", [](Program& p, long) { kill(p.pid(), SIGKILL); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGKILL; }},
    {"SIGSEGV", [](Program& p, long) { kill(p.pid(), SIGSEGV); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV; }},
    {"SIGQUIT", [](Program& p, long) { kill(p.pid(), SIGQUIT); },
     [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGQUIT; }},
    // The X server drops the window's client: the quit routine's ramps part runs, status 0.
    {"xkill",
     [](Program&, long w) {
         server->run({"xkill", "-id", std::to_string(w)});
     },
     [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
    // Another client destroys the window: BadWindow is not fatal; the quit routine runs.
    {"window destroyed by another client",
     [](Program&, long w) {
         server->run({"xdotool", "windowclose", std::to_string(w)});
     },
     [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
};

class GuardianEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A crash must not spend its time writing a core file with the descriptors still open.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        probe(*server, "pattern", "DUMMY0");
        start0_ = ramp_of("DUMMY0");
        ASSERT_NE(start0_, compute_gamma_ramp(1, 1, 1, 1, 1));
    }
    GammaRamp start0_;
};

TEST_F(GuardianEndToEnd, EveryUncleanEndPutsTheStartRampBackWithinASecond) {
    int run = 0;
    for (const CrashCase& c : CRASHES) {
        SCOPED_TRACE(c.name);
        Program program(server->work_dir() / ("crash" + std::to_string(run++)));
        ASSERT_GT(program.pid(), 0);
        const long window = start_and_darken(program, start0_);
        ASSERT_NE(window, 0) << program.log();
        ASSERT_EQ(processes_of(program.guardian()).size(), 1u) << "one guardian runs beside the program";

        c.end(program, window);
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 1s))
            << "the dark ramp stayed on DUMMY0";
        const int status = program.wait_status();
        EXPECT_TRUE(c.status_ok(status)) << "wait status " << status << "\n" << program.log();
        EXPECT_LT(std::chrono::steady_clock::now() - ended, 20s);
        // The guardian's work is done: it ends too.
        EXPECT_TRUE(wait_until([&] { return processes_of(program.guardian()).empty(); }, 5s));
    }
}

TEST_F(GuardianEndToEnd, AfterACleanQuitTheGuardianWritesNothing) {
    Program program(server->work_dir() / "clean");
    ASSERT_GT(program.pid(), 0);
    ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();

    kill(program.pid(), SIGTERM);
    const int status = program.wait_status();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_) << "the quit routine put the start ramp back";

    // Another client sets a ramp after the quit: it stays, the guardian having ended quietly.
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY0", "--gamma", "0.5:0.7:0.9"}), 0);
    const GammaRamp theirs = ramp_of("DUMMY0");
    ASSERT_NE(theirs, start0_);
    EXPECT_TRUE(wait_until([&] { return processes_of(program.guardian()).empty(); }, 5s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ramp_of("DUMMY0"), theirs);
}

}  // namespace
