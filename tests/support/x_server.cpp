/*
 * Starts a private X server in a scratch folder, learns its display number through a pipe, and
 * runs client programs against it. The constructor returns only once the server has written its
 * number, so display_ is set before a client can be started. The clients get that display in their
 * environment and leave their output in the scratch folder, where the error messages and output_of
 * pick it up. stop() ends the server first and then removes the folder, so logs must be read
 * before it.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumivane::testing {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so callers need not check which logs exist.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

XServer* server = nullptr;

XServer::XServer(Kind kind) : XServer(kind, Screen{}) {}

XServer::XServer(Kind kind, Screen screen) {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char tmpl[] = "/tmp/lumivane-x-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Kept above 3 so that the dup2 onto 3 in the child always clears close-on-exec.
    const int write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);

    std::vector<std::string> argv;
    if (kind == Kind::XorgDummy) {
        // -sharevts: stay on the current console instead of switching to a new one.
        argv = {"Xorg",       "-noreset",
                "-sharevts",  "-novtswitch",
                "-nolisten",  "tcp",
                "-displayfd", "3",
                "-config",    LUMIVANE_XORG_DUMMY_CONF,
                "-logfile",   (dir_ / "xorg.log").string()};
    } else {
        argv = {"Xvfb",
                "-noreset",
                "-nolisten",
                "tcp",
                "-displayfd",
                "3",
                "-screen",
                "0",
                std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"};
        if (screen.dpi > 0) {
            argv.emplace_back("-dpi");
            argv.push_back(std::to_string(screen.dpi));
        }
        if (kind == Kind::XvfbTwoScreens) {
            for (const char* a : {"-screen", "1", "800x600x24"}) argv.emplace_back(a);
        }
    }
    {
        ChildProcess::Options options;
        options.in = ChildProcess::Stream::Null;
        options.out = ChildProcess::Stream::File;
        options.out_file = dir_ / "server.out";
        options.err = ChildProcess::Stream::LikeStdout;
        // The server finds the pipe's write end as descriptor 3, the number given to -displayfd
        // above.
        options.fd3 = write_end;
        process_ = std::make_unique<ChildProcess>(argv, options);
    }
    // The parent's copy has to go: while it is open, read() below would not see end of file if the
    // server died, and the wait would last until the deadline.
    close(write_end);
    if (!process_->started()) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number may come in pieces, so only the newline shows that it is whole: "12" and then
    // "\n" become ":12". The 30 seconds cover the whole wait, not each read.
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the server died before it was ready
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        // The log is taken before stop() deletes it. stop() is called by hand because a
        // constructor that throws does not get its destructor run.
        const std::string why = log();
        stop();
        throw std::runtime_error(argv[0] + " did not start:\n" + why);
    }
    number.pop_back();
    display_ = ":" + number;
}

XServer::~XServer() { stop(); }

// Can be called again without effect: the process pointer is reset and the folder name cleared.
// The error code overload keeps a failed removal from throwing out of the destructor.
void XServer::stop() {
    if (process_ && process_->started()) process_->terminate(std::chrono::seconds(5));
    process_.reset();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

std::string XServer::log() const { return slurp(dir_ / "server.out") + slurp(dir_ / "xorg.log"); }

void XServer::export_display() const { setenv("DISPLAY", display_.c_str(), 1); }

ChildProcess::Options XServer::client_options(const fs::path& out) const {
    ChildProcess::Options options;
    options.env = environment_with({"DISPLAY=" + display_});
    options.in = ChildProcess::Stream::Null;
    options.out = ChildProcess::Stream::File;
    options.out_file = out;
    options.err = ChildProcess::Stream::File;
    options.err_file = dir_ / "commands.out";
    return options;
}

int XServer::run(const std::vector<std::string>& argv) const {
    return run_to_end(argv, client_options(dir_ / "commands.out"));
}

// The old output is removed first so that a program that cannot start leaves no earlier text
// behind. The exit status is not looked at: a failing command still returns what it printed.
std::string XServer::output_of(const std::vector<std::string>& argv) const {
    const fs::path out = dir_ / "output.txt";
    std::error_code ec;
    fs::remove(out, ec);
    ChildProcess child(argv, client_options(out));
    if (!child.started()) return {};
    child.wait();
    return slurp(out);
}

// Each step needs the one before it: a mode must exist before an output can be given it, and be
// given before it can be selected. The chain stops at the first failure. The mode's 40 MHz clock
// over 1056 x 628 total pixels gives about 60 Hz.
void XServer::light_dummy2() const {
    const bool ok =
        run({"xrandr", "--newmode", "lv800x600", "40", "800", "840", "968", "1056", "600", "601", "605",
             "628"}) == 0 &&
        run({"xrandr", "--addmode", "DUMMY2", "lv800x600"}) == 0 &&
        run({"xrandr", "--output", "DUMMY2", "--mode", "lv800x600", "--right-of", "DUMMY0"}) == 0 &&
        // A full query makes the driver probe its outputs; until then the server's cached state
        // (what a client sees without probing) still calls DUMMY2 disconnected.
        run({"xrandr", "--query"}) == 0;
    if (!ok) throw std::runtime_error("xrandr could not light DUMMY2:\n" + slurp(dir_ / "commands.out"));
}

void XServer::light_dummies(int count) const {
    bool ok = run({"xrandr", "--newmode", "lv640x480", "25", "640", "656", "752", "800", "480", "490", "492",
                   "525"}) == 0;
    // Six to a row of 3840 pixels: the dummy screen is at most 4096 wide.
    for (int i = 1; ok && i < count; ++i) {
        const std::string output = "DUMMY" + std::to_string(i);
        // Column and row come from the remainder and the quotient by six: output 7 goes to
        // 640x480, output 15 to 1920x960.
        const std::string at = std::to_string((i % 6) * 640) + "x" + std::to_string((i / 6) * 480);
        ok = run({"xrandr", "--addmode", output, "lv640x480"}) == 0 &&
             run({"xrandr", "--output", output, "--mode", "lv640x480", "--pos", at}) == 0;
    }
    ok = ok && run({"xrandr", "--query"}) == 0;
    if (!ok) throw std::runtime_error("xrandr could not light the outputs:\n" + slurp(dir_ / "commands.out"));
}

}  // namespace lumivane::testing
