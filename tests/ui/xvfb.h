#pragma once

// A private Xvfb for one test process: it picks a free display number itself (-displayfd),
// listens on no TCP port, and is stopped when the process's tests end. DISPLAY is set to it,
// so nothing here can reach the user's desktop.

#include <string>
#include <sys/types.h>

namespace lumivane::testing {

class Xvfb {
public:
    // width x height x 24; throws std::runtime_error when Xvfb cannot be started.
    explicit Xvfb(int width = 1280, int height = 1024);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    int width_;
    int height_;
};

// The server of the running test program (started by ui_main).
Xvfb& xvfb();

}  // namespace lumivane::testing
