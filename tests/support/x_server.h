#pragma once

// A private X server for one test program: Xorg with the dummy driver (ramps that read back
// exactly, outputs DUMMY0..DUMMY15) or Xvfb. The server picks a free display number itself
// (-displayfd), so test programs running side by side never clash; it is stopped on destruction.
// Nothing here touches the user's own display.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace lumivane::testing {

class XServer {
public:
    // XvfbTwoScreens: one server with two X screens (:N.0 and :N.1).
    enum class Kind { XorgDummy, Xvfb, XvfbTwoScreens };
    // Xvfb's first screen: its size, and the resolution it reports (0: Xvfb's own, 100 DPI).
    struct Screen {
        int width = 1280;
        int height = 1024;
        int dpi = 0;
    };

    // Throws std::runtime_error (with the server's log) when it does not come up.
    explicit XServer(Kind kind);
    XServer(Kind kind, Screen screen);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    // A private scratch folder, removed with the server.
    const std::filesystem::path& work_dir() const { return dir_; }
    // Points this process's DISPLAY at the server.
    void export_display() const;
    // Runs a program (looked up in PATH) against this server and waits for it; its exit status,
    // or -1 when it could not run. Output goes to the server's scratch folder.
    int run(const std::vector<std::string>& argv) const;
    // Like run, but returns what the program wrote to stdout.
    std::string output_of(const std::vector<std::string>& argv) const;
    // Lights DUMMY2 right of DUMMY0, leaving DUMMY1 dark between them (Xorg dummy only), and
    // has the outputs probed so that DUMMY2 also reads as connected.
    void light_dummy2() const;
    // Lights DUMMY1 .. DUMMY<count - 1> beside DUMMY0 (Xorg dummy only; count up to 16), in rows
    // that fit the screen, and has the outputs probed as light_dummy2 does.
    void light_dummies(int count) const;
    // Stops the server now (also done by the destructor).
    void stop();
    std::string log() const;

private:
    // A client of this server: DISPLAY set, stdout to `out`, stderr to the commands' log.
    ChildProcess::Options client_options(const std::filesystem::path& out) const;

    std::filesystem::path dir_;
    std::string display_;
    std::unique_ptr<ChildProcess> process_;
};

// The server that the tests of one program share, while they run (XServerEnvironment sets it);
// the helpers that look at windows and ramps from outside run their tools against it.
extern XServer* server;

}  // namespace lumivane::testing
