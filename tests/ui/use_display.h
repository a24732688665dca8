#pragma once

// Tests that need a screen of another size or resolution than the process's Xvfb: a private
// Xvfb per screen, and DISPLAY pointed at it while a window is made there.

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "x_server.h"

namespace lumivane::testing {

// Points DISPLAY at a server for as long as it lives.
class UseDisplay {
public:
    explicit UseDisplay(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~UseDisplay() {
        if (old_) {
            setenv("DISPLAY", old_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    UseDisplay(const UseDisplay&) = delete;
    UseDisplay& operator=(const UseDisplay&) = delete;

private:
    std::optional<std::string> old_;
};

// One server per screen for the whole program, ended with it: Tk keeps its connection to a
// display until the process ends, and a server that went away before would end the process.
inline const XServer& server_for(XServer::Screen screen) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<XServer>> servers;
    auto& server = servers[{screen.width, screen.height, screen.dpi}];
    if (!server) server = std::make_unique<XServer>(XServer::Kind::Xvfb, screen);
    return *server;
}

}  // namespace lumivane::testing
