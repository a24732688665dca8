// Started by a UI test, with SIGPIPE at its default disposition, to see when Tcl starts in a
// program built like the real one. On Unix, Tcl ignores SIGPIPE as it starts, so the disposition
// tells whether Tcl has started yet. Prints it as main begins, as run() declares the process
// DPI-aware, and once run() is over (where Tcl must have started: the check itself works), then
// run()'s exit status. No display is offered, so run() ends right after building the window.

#include <csignal>
#include <cstdio>

#include "app/startup.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"

namespace {

bool tcl_started() {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

class Probe : public lumivane::fake::FakePlatform {
public:
    bool tcl_at_dpi = true;
    void set_dpi_aware() override {
        tcl_at_dpi = tcl_started();
        FakePlatform::set_dpi_aware();
    }
};

}  // namespace

int main() {
    const bool tcl_at_main = tcl_started();
    Probe platform;
    lumivane::fake::ScriptedMessageBoxes boxes;
    const int status = lumivane::run(platform, "/nonexistent-lumivane-probe/config.json", &boxes);
    std::printf("main=%d dpi=%d end=%d status=%d\n", tcl_at_main, platform.tcl_at_dpi, tcl_started(), status);
    return 0;
}

// Tk's Xft font code keeps fontconfig patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
